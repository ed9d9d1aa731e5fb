// SPDX-License-Identifier: MIT
// When the crane cannot go on: the line where the picture was, said once on
// the console, in English and in French, and never a silent stop.
import assert from "node:assert/strict";
import { test } from "node:test";

import { framesDrawn, openPage, pageUrl, useBrowser, waitForFrames, webKit } from "./fixture.mjs";
import { assertSaidOnce, clickOnThePicture, failureShown, loseContext, loseWithNoNewContext } from "./helpers.mjs";

const web = useBrowser();

// Makes the next frame fail inside the program, and draws one.
async function failInsideTheProgram(page) {
    await page.evaluate(() => (window.craneTest.failAtFrame = window.craneTest.frames + 1));
    await page.keyboard.press("ArrowUp");
}

test("an error inside the program shows its line, said once, not a silent stop", async (t) => {
    const opened = await web.open(t);
    await failInsideTheProgram(opened.page);
    const shown = await failureShown(opened.page);
    // WebKit tells a page opened from disk no more of its own errors
    // than "Script error." (it counts the file an origin of its own).
    const detail = webKit ? "Script error\\." : ".*a fault put in by the test";
    assert.match(shown.line, new RegExp(`^crane: stopped by an error inside the program \\(${detail}`));
    await assertSaidOnce(opened, shown.line);
});

test("a display where OpenGL draws nothing shows its line where the picture would be, said once", async (t) => {
    const opened = await web.open(t, { firstFrame: false, url: `${pageUrl}?draw-nothing` });
    const shown = await failureShown(opened.page);
    assert.match(shown.line, /^crane: OpenGL draws nothing on this display: the first frame did not reach /);
    assert.ok(shown.pictureHidden);
    await assertSaidOnce(opened, shown.line);
});

test("a browser with WebGL turned off shows its line where the picture would be, said once, with no alert", async (t) => {
    const withoutWebGl = await web.launch(t, { webGl: false });
    const opened = await openPage(t, withoutWebGl, { firstFrame: false });
    const shown = await failureShown(opened.page);
    assert.match(shown.line, /^crane: this browser gives the page no WebGL/);
    assert.ok(shown.pictureHidden);
    await assertSaidOnce(opened, shown.line);
});

// The lines the page can show when the crane stops, in French.
test("on the French page, the lines where the picture was are in French, said once", async (t) => {
    const lost = await web.open(t, { url: `${pageUrl}?lang=fr` });
    const kFrenchLostLine = "crane\u00a0: le navigateur a repris à la page son contexte WebGL et ne lui en donne " +
        "pas d\u2019autre\u202f; cliquez ici ou appuyez sur une touche pour réessayer";
    await loseContext(lost.page);
    assert.equal(await lost.page.$eval("#keys", (element) => element.textContent),
        "Cliquez sur l\u2019image ou appuyez sur une touche pour dessiner de nouveau la grue.");
    const framesBefore = await framesDrawn(lost.page);
    await clickOnThePicture(lost.page);
    await waitForFrames(lost.page, framesBefore + 1, "the crane drawn again");
    assert.equal((await loseWithNoNewContext(lost.page)).line, kFrenchLostLine);
    assert.equal(await lost.page.$eval("#failure", (element) => element.lang), "fr");
    await assertSaidOnce(lost, kFrenchLostLine);
    await lost.close();
    const blank = await web.open(t, { firstFrame: false, url: `${pageUrl}?lang=fr&draw-nothing` });
    assert.match((await failureShown(blank.page)).line,
        /^crane\u00a0: OpenGL ne dessine rien sur cet écran\u00a0: la première image n\u2019a pas atteint la fenêtre du pilote vidéo «\u00a0.+\u00a0»$/);
    await blank.close();
    const faulty = await web.open(t, { url: `${pageUrl}?lang=fr` });
    await failInsideTheProgram(faulty.page);
    assert.match((await failureShown(faulty.page)).line, /^crane\u00a0: le programme s\u2019est arrêté sur une erreur \(/);
});
