// SPDX-License-Identifier: MIT
// The page for everyone: axe-core's WCAG 2.2 AA audit alone, in French, in
// a frame and with a failure's line; a phone's width; and the sign of
// where the keys go, which follows the focus.
import assert from "node:assert/strict";
import { test } from "node:test";

import { kHeight, kWidth, pageUrl, useBrowser, waitFor, webKit } from "./fixture.mjs";
import { assertKeysSign, axeViolations, clickOnThePicture, clickPicture, failureShown, kKeysLine, kNoKeysLine }
    from "./helpers.mjs";
import { keysSignIn } from "./instruments.mjs";

const web = useBrowser();

// Where axe looks: the page a case opens, and the page axe audits in it.
const audits = [
    ["alone", async (t) => {
        const { page } = await web.open(t);
        return page;
    }],
    ["alone, in French", async (t) => {
        const { page } = await web.open(t, { url: `${pageUrl}?lang=fr` });
        return page;
    }],
    ["with a failure's line, in French", async (t) => {
        const { page } = await web.open(t, { firstFrame: false, url: `${pageUrl}?lang=fr&draw-nothing` });
        await failureShown(page);
        return page;
    }],
    ["in a frame of a host page", async (t) => {
        const { cranes: [crane] } = await web.openHost(t, "/audited.html", [{ src: web.server.url("/crane.html") }]);
        return crane;
    }],
    ["with a failure's line", async (t) => {
        const { page } = await web.open(t, { firstFrame: false, url: `${pageUrl}?draw-nothing` });
        await failureShown(page);
        return page;
    }],
];
for (const [where, open] of audits)
    test(`axe-core finds nothing against WCAG 2.2 AA nor its best practices: ${where}`, async (t) => {
        assert.deepEqual(await axeViolations(await open(t)), []);
    });

// In a frame 320 pixels wide, the page's own window is that wide in
// every browser (WebKitGTK's window cannot be made so narrow).
test("at 320 CSS pixels wide (a phone, or 400 % zoom of 1280) nothing scrolls sideways, and the picture keeps its size",
    async (t) => {
    const { cranes: [crane] } = await web.openHost(t, "/narrow.html", [{ src: web.server.url("/crane.html"), width: 320 }]);
    const laidOut = await crane.evaluate(() => {
        const box = document.getElementById("picture").getBoundingClientRect();
        return { wide: document.documentElement.scrollWidth, window: document.documentElement.clientWidth,
            picture: [box.width, box.height], right: Math.max(...[...document.querySelectorAll("body *")]
                .map((element) => element.getBoundingClientRect().right)) };
    });
    assert.ok(laidOut.wide <= laidOut.window, `${laidOut.wide} pixels of page in ${laidOut.window}`);
    assert.ok(laidOut.right <= laidOut.window, `something reaches ${laidOut.right} pixels, past ${laidOut.window}`);
    assert.deepEqual(laidOut.picture, [kWidth, kHeight]);
});

// In a frame from the same origin, the host page reads the sign in the
// frame's document itself: WebKit's WebDriver would give the frame the
// focus to read it from inside.
// WebKitGTK's window under Xvfb never holds the focus, with or without a
// window manager, so that its pages never see a focus event.
const kNoWindowFocus = webKit && "WebKitGTK's window under Xvfb never has the focus, so no page in it sees one";
const keysLineInFrame = (line) => document.getElementById("crane0").contentDocument.getElementById("keys")
    .textContent === line;
test("in a frame, the sign of where the keys go follows the focus, and a click on the picture gives both",
    { skip: kNoWindowFocus }, async (t) => {
    const { page, cranes, pictures } = await web.openHost(t, "/sign.html", [{ src: web.server.url("/crane.html") }]);
    const sign = () => page.evaluate(keysSignIn, "crane0");
    assertKeysSign(await sign(), false, "with the host page's button focused");
    await clickPicture(page, cranes, pictures, 0);
    await waitFor(page, keysLineInFrame, "the sign that the crane has the keys", kKeysLine);
    assertKeysSign(await sign(), true, "after a click on the picture");
    await page.evaluate(() => document.getElementById("lesson").focus());
    await waitFor(page, keysLineInFrame, "the sign that the crane has lost the keys", kNoKeysLine);
    assertKeysSign(await sign(), false, "with the host page's button focused again");
});

test("alone, a click on the picture gives it the keys, and the sign says so", { skip: kNoWindowFocus }, async (t) => {
    const { page } = await web.open(t);
    await clickOnThePicture(page);
    await waitFor(page, (line) => document.getElementById("keys").textContent === line, "the sign of the keys", kKeysLine);
    assertKeysSign(await page.evaluate(keysSignIn, null), true, "alone");
});
