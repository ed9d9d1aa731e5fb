// SPDX-License-Identifier: MIT
// When the crane cannot go on: the line where the picture was, said once on
// the console, in English and in French, and never a silent stop.
import assert from "node:assert/strict";
import { test } from "node:test";

import { useBrowser } from "./fixture.mjs";
import { assertListensAsTheBrowserDoes, assertSaidOnce, loseContext, loseWithNoNewContext } from "./helpers.mjs";

const web = useBrowser();

// Makes the next frame fail inside the program, and draws one.
async function failInsideTheProgram(page) {
    await page.evaluate(() => (window.craneTest.failAtFrame = window.craneTest.frames + 1));
    await page.tap("ArrowUp");
}

// What the browser told the page of the error, or, from disk, what a
// browser that tells it no more says (web.cannot).
test("an error inside the program shows its line, said once, not a silent stop", async (t) => {
    const page = await web.open(t);
    await failInsideTheProgram(page);
    const shown = await page.lineShown();
    assert.match(shown.line, /^crane: stopped by an error inside the program \((Script error\.|.*a fault put in by the test)/);
    assert.ok(shown.onThePage, "the failure line is not on the page");
    await assertSaidOnce(page, shown.line);
});

const kSaysTheError = /^crane: stopped by an error inside the program \(.*a fault put in by the test/;
test("saved to disk, the line of an error inside the program says what the error was",
    { skip: web.cannot.tellAPageFromDiskItsErrors }, async (t) => {
    const page = await web.open(t);
    await failInsideTheProgram(page);
    assert.match((await page.lineShown()).line, kSaysTheError);
});

test("served over http, the line of an error inside the program says what the error was", async (t) => {
    const page = await web.open(t, { url: web.server.url("/crane.html") });
    await failInsideTheProgram(page);
    assert.match((await page.lineShown()).line, kSaysTheError);
});

test("a display where OpenGL draws nothing shows its line where the picture would be, said once", async (t) => {
    const page = await web.open(t, { firstFrame: false, url: `${web.pageUrl}?draw-nothing` });
    const shown = await page.lineShown();
    assert.equal(shown.line, "crane: OpenGL draws nothing on this display: the first frame did not reach the " +
        `"${kEmscriptenVideoDriver}" video driver's window`);
    assert.ok(shown.onThePage, "the failure line is not on the page");
    assert.ok(shown.pictureHidden);
    await assertSaidOnce(page, shown.line);
});

test("a browser with WebGL turned off shows its line where the picture would be, said once, with no alert", async (t) => {
    const page = await web.open(t, { firstFrame: false, webGl: false });
    const shown = await page.lineShown();
    assert.match(shown.line, /^crane: this browser gives the page no WebGL/);
    assert.ok(shown.onThePage, "the failure line is not on the page");
    assert.ok(shown.pictureHidden);
    await assertSaidOnce(page, shown.line);
    await assertListensAsTheBrowserDoes(page);
});

// The internals of Emscripten's JavaScript the program reaches past its
// documented API, each taken away in the page's test build, and the line
// that names it, in English or in French.
const kMissingInternalLines = {
    en: (internal) => `crane: this page was built with an Emscripten that has no ${internal}, which the program needs`,
    fr: (internal) => `crane\u00a0: cette page a été construite avec un Emscripten qui n\u2019a pas ${internal}, ` +
        "dont le programme a besoin",
};
const kMissingInternals = [
    { internal: "SDL.receiveEvent", language: "en" },
    { internal: "SDL.events", language: "fr" },
    { internal: "Asyncify.handleSleep", language: "en" },
];
for (const { internal, language } of kMissingInternals)
    test(`built with an Emscripten that has no ${internal}, the page shows the line that names it, in ${language}`,
        async (t) => {
        const page = await web.open(t, { firstFrame: false, language,
            url: `${web.pageWithoutInternalUrl()}?without=${encodeURIComponent(internal)}` });
        const shown = await page.lineShown();
        assert.equal(shown.line, kMissingInternalLines[language](internal));
        assert.equal(shown.lang, language);
        assert.ok(shown.onThePage, "the failure line is not on the page");
        assert.ok(shown.pictureHidden);
        await assertSaidOnce(page, shown.line);
    });

// What Emscripten's SDL calls its video driver: a line's value, which the
// program hands the page whole.
const kEmscriptenVideoDriver = "emscripten_sdl_driver";

// The lines the page can show when the crane stops, in French.
const kFrenchLostLine = "crane\u00a0: le navigateur a repris à la page son contexte WebGL et ne lui en donne " +
    "pas d\u2019autre\u202f; cliquez ici ou appuyez sur une touche pour réessayer";
test("on the French page, the line of a lost WebGL context is in French, said once", async (t) => {
    const page = await web.open(t, { language: "fr" });
    await loseContext(page);
    const framesBefore = await page.framesDrawn();
    await page.click("#picture");
    await page.waitForFrameAfter(framesBefore, "the crane drawn again");
    const shown = await loseWithNoNewContext(page);
    assert.equal(shown.line, kFrenchLostLine);
    assert.equal(shown.lang, "fr");
    await assertSaidOnce(page, kFrenchLostLine);
});

test("on the French page, the line under a picture whose WebGL context was taken is in French", async (t) => {
    const page = await web.open(t, { language: "fr" });
    await loseContext(page);
    assert.equal(await page.evaluate(() => document.getElementById("keys").textContent),
        "Cliquez sur l\u2019image ou appuyez sur une touche pour dessiner de nouveau la grue.");
});

test("in a French reader's browser with WebGL turned off, the line is in French", async (t) => {
    const page = await web.open(t, { firstFrame: false, webGl: false, language: "fr" });
    const shown = await page.lineShown();
    assert.equal(shown.line, "crane\u00a0: ce navigateur ne donne pas WebGL à la page (il est désactivé, ou non " +
        "pris en charge), et la grue est dessinée avec");
    assert.equal(shown.lang, "fr");
});

test("on the French page, the line of a display where OpenGL draws nothing is in French", async (t) => {
    const page = await web.open(t, { firstFrame: false, url: `${web.pageUrl}?draw-nothing`, language: "fr" });
    assert.equal((await page.lineShown()).line, "crane\u00a0: OpenGL ne dessine rien sur cet écran\u00a0: la première " +
        `image n\u2019a pas atteint la fenêtre du pilote vidéo «\u00a0${kEmscriptenVideoDriver}\u00a0»`);
});

test("on the French page, the line of an error inside the program is in French", async (t) => {
    const page = await web.open(t, { language: "fr" });
    await failInsideTheProgram(page);
    assert.match((await page.lineShown()).line, /^crane\u00a0: le programme s\u2019est arrêté sur une erreur \(/);
});
