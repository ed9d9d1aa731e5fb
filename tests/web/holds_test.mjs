// SPDX-License-Identifier: MIT
// Keys and buttons held down, and the page left alone: a hold steps at the
// page's repeat rate and stops when it should; an idle page does nothing.
// These cases time what they hold, and run beside no other timed test.
import assert from "node:assert/strict";
import { test } from "node:test";

import { kIdleMs, sleep } from "./crane_page.mjs";
import { useBrowser } from "./fixture.mjs";
import { assertAHoldStepsAtTheRepeatRate, buttonFor, cableShown, instrumentsRead, kHoldMs, kRepeatIntervalMs,
    lastFrame } from "./helpers.mjs";

const web = useBrowser();

// The repeats a held key is sent besides the page's own: the browser's,
// through its input, where its driver can send them, and keydowns marked as
// repeats that a script makes.
const kRepeatsSent = 20;
const repeatsSent = [
    { what: "the browser's own repeats", send: (page, key) => page.pressAgainWhileDown(key, kRepeatsSent),
        skip: web.cannot.pressAgainWhileDown },
    { what: "repeats a script makes", send: (page, key) => page.dispatchRepeatEvents(key, kRepeatsSent), skip: false },
];
for (const { what, send, skip } of repeatsSent)
    test(`a key held down steps at the page's repeat rate; ${what} add none`, { skip }, async (t) => {
        const page = await web.open(t);
        await assertAHoldStepsAtTheRepeatRate(page, {
            held: "ArrowDown",
            hold: () => page.holdKey("ArrowDown"),
            during: async () => {
                await sleep(kHoldMs / 4);
                await send(page, "ArrowDown");
            },
        });
    });

test("a key held down stops when the page is hidden", async (t) => {
    const page = await web.open(t);
    await page.press("ArrowUp", { times: 30 });
    const start = cableShown(await lastFrame(page));
    const release = await page.holdKey("ArrowDown");
    const pressedAt = await page.evaluate(() => window.craneTest.pressedAt.ArrowDown);
    await sleep(kHoldMs / 4);
    await page.hide();
    await page.waitFor(() => document.visibilityState === "hidden", "the page to be hidden");
    const stopped = await page.waitUntilSettled("the page was hidden");
    const cable = cableShown(await lastFrame(page));
    await page.assertNoFrames("after the page was hidden", { frames: stopped });
    await page.show();
    await release();
    // The focus went, or the page was hidden, whichever came first (WebKit
    // 2.52 hides a minimised page without taking its focus).
    const { blurAt, hiddenAt } = await instrumentsRead(page);
    const wentAt = Math.min(...[blurAt, hiddenAt].filter((at) => at > pressedAt));
    assert.ok(Number.isFinite(wentAt), "the page saw no blur nor hiding after the press");
    const heldMs = wentAt - pressedAt;
    const mostBeforeTheFocusWent = 1 + Math.floor(heldMs / kRepeatIntervalMs);
    assert.ok(cable - start <= mostBeforeTheFocusWent, `${cable - start} steps in the ${heldMs} ms before the focus went`);
});

// A page used once, then left alone for kIdleMs: what the instruments
// saw in that time, and, where the browser tells it, its script's time.
async function leftAlone(t, { measureScript = false } = {}) {
    const page = await web.open(t);
    await page.press("ArrowUp");
    const from = await instrumentsRead(page);
    const scriptBefore = measureScript && (await page.scriptSeconds());
    await sleep(kIdleMs);
    const scriptAfter = measureScript && (await page.scriptSeconds());
    return { from, to: await instrumentsRead(page), scriptSeconds: scriptAfter - scriptBefore };
}

test("a page left alone draws nothing", async (t) => {
    const { from, to } = await leftAlone(t);
    assert.equal(to.frames, from.frames, "frames were drawn while idle");
});

test("a page left alone sets no timer and runs none of its callbacks", async (t) => {
    const { from, to } = await leftAlone(t);
    assert.equal(to.timersSet, from.timersSet, "timers were set while idle");
    assert.equal(to.callbacksRun, from.callbacksRun, "the page's callbacks ran while idle");
});

// Script run in ways the instruments do not count is seen too. Reading
// the instruments costs a little script, far below any polling loop.
const kMostScriptWhileIdleSeconds = 0.002;
test("a page left alone runs no script, by the browser's own measure", { skip: web.cannot.measureScript },
    async (t) => {
    const { scriptSeconds } = await leftAlone(t, { measureScript: true });
    assert.ok(scriptSeconds < kMostScriptWhileIdleSeconds, `${scriptSeconds * 1000} ms of script while idle`);
});

test("an on-screen button held down repeats at the keys' rate", async (t) => {
    const page = await web.open(t);
    await assertAHoldStepsAtTheRepeatRate(page, { held: "pointer", hold: () => page.holdPointerOn(buttonFor("ArrowDown")) });
});

test("an on-screen button held down stops when the browser cancels the touch", async (t) => {
    const page = await web.open(t);
    const button = buttonFor("ArrowDown");
    await page.holdPointerOn(button);
    await page.waitForFrames((await page.framesDrawn()) + 5, "the held button's repeats");
    // As when a gesture or the system takes the touch: the pointer itself is still down.
    await page.evaluate((selector) => document.querySelector(selector)
        .dispatchEvent(new PointerEvent("pointercancel", { bubbles: true, pointerId: 1 })), button);
    const stopped = await page.waitUntilSettled("the touch was cancelled");
    await page.assertNoFrames("after the touch was cancelled", { frames: stopped });
});
