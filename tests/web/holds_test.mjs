// SPDX-License-Identifier: MIT
// Keys and buttons held down, and the page left alone: a hold steps at the
// page's repeat rate and stops when it should; an idle page does nothing.
// These cases time what they hold, and run beside no other timed test.
import assert from "node:assert/strict";
import { test } from "node:test";

import { browserName, closeAtEnd, framesDrawn, sleep, useBrowser, waitFor, waitForFrames, webKit } from "./fixture.mjs";
import { assertAHoldStepsAtTheRepeatRate, buttonFor, cableShown, centreOf, instrumentsRead, kHoldMs,
    kRepeatIntervalMs, lastFrame, press, waitUntilSettled } from "./helpers.mjs";

const web = useBrowser();

test("a key held down steps at the page's repeat rate; the browser's own repeats add none", async (t) => {
    const { page } = await web.open(t);
    const browserRepeats = 20;
    await assertAHoldStepsAtTheRepeatRate(page, "ArrowDown", () => page.keyboard.down("ArrowDown"),
        () => page.keyboard.up("ArrowDown"), async () => {
            await sleep(kHoldMs / 4);
            // A second press of a key that is down is the browser's repeat.
            // WebKit's WebDriver drops it: there the page is handed the
            // repeats the browser would send.
            if (webKit) {
                await page.evaluate((count) => {
                    for (let i = 0; i < count; i += 1)
                        document.activeElement.dispatchEvent(new KeyboardEvent("keydown",
                            { key: "ArrowDown", code: "ArrowDown", keyCode: 40, repeat: true, bubbles: true, cancelable: true }));
                }, browserRepeats);
            } else {
                for (let i = 0; i < browserRepeats; i += 1) await page.keyboard.down("ArrowDown");
            }
        });
});

test("a key held down stops when the student turns to another tab, or minimises the window", async (t) => {
    const { page } = await web.open(t);
    await press(page, "ArrowUp", { times: 30 });
    const start = cableShown(await lastFrame(page));
    await page.keyboard.down("ArrowDown");
    const pressedAt = await page.evaluate(() => window.craneTest.pressedAt.ArrowDown);
    await sleep(kHoldMs / 4);
    // WebKit's MiniBrowser opens a window for a WebDriver tab, and the
    // page's own stays shown and focused beside it: that window is
    // minimised instead.
    let closeOther = null;
    if (webKit) {
        await page.minimize();
    } else {
        const other = await web.browser.newPage();
        closeOther = closeAtEnd(t, () => other.close());
        await other.bringToFront();
    }
    await waitFor(page, () => document.visibilityState === "hidden", "the page to be hidden");
    const stopped = await waitUntilSettled(page);
    const cable = cableShown(await lastFrame(page));
    await sleep(kHoldMs);
    assert.equal(await framesDrawn(page), stopped, "frames came after the page lost the focus");
    if (webKit) {
        await page.restore();
    } else {
        await closeOther();
        await page.bringToFront();
    }
    await page.keyboard.up("ArrowDown");
    // The focus went, or the page was hidden, whichever came first (WebKit
    // 2.52 hides a minimised page without taking its focus).
    const { blurAt, hiddenAt } = await instrumentsRead(page);
    const wentAt = Math.min(...[blurAt, hiddenAt].filter((at) => at > pressedAt));
    assert.ok(Number.isFinite(wentAt), "the page saw no blur nor hiding after the press");
    const heldMs = wentAt - pressedAt;
    const mostBeforeTheFocusWent = 1 + Math.floor(heldMs / kRepeatIntervalMs);
    assert.ok(cable - start <= mostBeforeTheFocusWent, `${cable - start} steps in the ${heldMs} ms before the focus went`);
});

test("a page left alone draws nothing and runs no script", async (t) => {
    const { page } = await web.open(t);
    await press(page, "ArrowUp");
    await waitUntilSettled(page);
    // Chromium alone tells how long a page's script has run, by its
    // DevTools protocol: there, script run in ways the instruments do not
    // count is seen too.
    const metrics = browserName === "chromium" ? await page.createCDPSession() : null;
    const scriptSeconds = async () => {
        const { metrics: all } = await metrics.send("Performance.getMetrics");
        return all.find((metric) => metric.name === "ScriptDuration").value;
    };
    await metrics?.send("Performance.enable");
    const idleFrom = await instrumentsRead(page);
    const scriptBefore = metrics && (await scriptSeconds());
    await sleep(3000);
    const scriptAfter = metrics && (await scriptSeconds());
    const idleTo = await instrumentsRead(page);
    assert.equal(idleTo.frames, idleFrom.frames, "frames were drawn while idle");
    // WebKit's WebDriver sets a timer in the page for each script it runs
    // there, reading the instruments among them: the script's deadline,
    // cleared once it has answered, which never runs.
    const timersOfTheReading = webKit ? 1 : 0;
    assert.equal(idleTo.timersSet, idleFrom.timersSet + timersOfTheReading, "timers were set while idle");
    assert.equal(idleTo.callbacksRun, idleFrom.callbacksRun, "the page's callbacks ran while idle");
    // What reading the instruments costs, far below any polling loop.
    if (metrics)
        assert.ok(scriptAfter - scriptBefore < 0.002, `${(scriptAfter - scriptBefore) * 1000} ms of script while idle`);
});

test("an on-screen button held down repeats at the keys' rate", async (t) => {
    const { page } = await web.open(t);
    await page.mouse.move(...(await centreOf(page, buttonFor("ArrowDown"))));
    await assertAHoldStepsAtTheRepeatRate(page, "pointer", () => page.mouse.down(), () => page.mouse.up());
});

test("an on-screen button held down stops when the browser cancels the touch", async (t) => {
    const { page } = await web.open(t);
    const name = "ArrowDown";
    await page.mouse.move(...(await centreOf(page, buttonFor(name))));
    await page.mouse.down();
    await waitForFrames(page, (await framesDrawn(page)) + 5, "the held button's repeats");
    // As when a gesture or the system takes the touch: the pointer itself is still down.
    await page.$eval(buttonFor(name),
        (button) => button.dispatchEvent(new PointerEvent("pointercancel", { bubbles: true, pointerId: 1 })));
    const stopped = await waitUntilSettled(page, "the touch was cancelled");
    await sleep(kHoldMs);
    assert.equal(await framesDrawn(page), stopped, "frames came after the touch was cancelled");
    await page.mouse.up();
});
