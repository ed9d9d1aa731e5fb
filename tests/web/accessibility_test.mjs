// SPDX-License-Identifier: MIT
// The page for everyone: axe-core's WCAG 2.2 AA audit alone, in French, in
// a frame and with a failure's line; a phone's width; and the sign of
// where the keys go, which follows the focus.
import assert from "node:assert/strict";
import { test } from "node:test";

import { kHeight, kWidth, useBrowser } from "./fixture.mjs";
import { assertKeysSign, axeViolations, kKeysLine, kNoKeysLine } from "./helpers.mjs";
import { keysSignIn } from "./instruments.mjs";

const web = useBrowser();

// Where axe looks: the page a case opens, and the page axe audits in it.
const audits = [
    { where: "alone", open: (t) => web.open(t) },
    { where: "alone, in French", open: (t) => web.open(t, { language: "fr" }) },
    { where: "with a failure's line, in French", open: async (t) => {
        const page = await web.open(t, { firstFrame: false, url: `${web.pageUrl}?draw-nothing`, language: "fr" });
        await page.lineShown();
        return page;
    } },
    { where: "in a frame of a host page", open: async (t) => {
        const { cranes: [crane] } = await web.openHost(t, { path: "/audited.html", frames: [{ src: web.server.url("/crane.html") }] });
        return crane;
    } },
    { where: "with a failure's line", open: async (t) => {
        const page = await web.open(t, { firstFrame: false, url: `${web.pageUrl}?draw-nothing` });
        await page.lineShown();
        return page;
    } },
];
for (const { where, open } of audits)
    test(`axe-core finds nothing against WCAG 2.2 AA nor its best practices: ${where}`, async (t) => {
        assert.deepEqual(await axeViolations(await open(t)), []);
    });

// In a frame 320 pixels wide, the page's own window is that wide in
// every browser (WebKitGTK's window cannot be made so narrow).
test("at 320 CSS pixels wide (a phone, or 400 % zoom of 1280) nothing scrolls sideways, and the picture keeps its size",
    async (t) => {
    const { cranes: [crane] } = await web.openHost(t, { path: "/narrow.html",
        frames: [{ src: web.server.url("/crane.html"), width: 320 }] });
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
// frame's document itself: going into the frame may give it the focus.
const keysLineInFrame = (line) => document.getElementById("crane0").contentDocument.getElementById("keys")
    .textContent === line;
async function openSign(t) {
    const { page, cranes: [crane] } = await web.openHost(t, { path: "/sign.html", frames: [{ src: web.server.url("/crane.html") }] });
    return { page, crane, sign: () => page.evaluate(keysSignIn, "crane0") };
}

test("in a frame, the sign says the crane does not have the keys while the host page has the focus",
    { skip: web.cannot.focusTheWindow }, async (t) => {
    const { sign } = await openSign(t);
    assertKeysSign(await sign(), { hasKeys: false, when: "with the host page's button focused" });
});

test("in a frame, a click on the picture gives it the keys, and the sign says so", { skip: web.cannot.focusTheWindow },
    async (t) => {
    const { page, crane, sign } = await openSign(t);
    await crane.clickPictureInFrame();
    await page.waitFor(keysLineInFrame, "the sign that the crane has the keys", kKeysLine);
    assertKeysSign(await sign(), { hasKeys: true, when: "after a click on the picture" });
});

test("in a frame, the sign says the crane has lost the keys once the host page takes the focus back",
    { skip: web.cannot.focusTheWindow }, async (t) => {
    const { page, crane, sign } = await openSign(t);
    await crane.clickPictureInFrame();
    await page.waitFor(keysLineInFrame, "the sign that the crane has the keys", kKeysLine);
    await page.evaluate(() => document.getElementById("lesson").focus());
    await page.waitFor(keysLineInFrame, "the sign that the crane has lost the keys", kNoKeysLine);
    assertKeysSign(await sign(), { hasKeys: false, when: "with the host page's button focused again" });
});

test("alone, a click on the picture gives it the keys, and the sign says so", { skip: web.cannot.focusTheWindow },
    async (t) => {
    const page = await web.open(t);
    await page.click("#picture");
    await page.waitFor((line) => document.getElementById("keys").textContent === line, "the sign of the keys", kKeysLine);
    assertKeysSign(await page.evaluate(keysSignIn, null), { hasKeys: true, when: "alone" });
});
