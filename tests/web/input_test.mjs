// SPDX-License-Identifier: MIT
// The keys and the on-screen buttons: what each moves, within its limits,
// in English and in French; a frame for each event; the keys the page keeps
// from the browser.
import assert from "node:assert/strict";
import { test } from "node:test";

import { framesDrawn, pageUrl, sleep, useBrowser, waitForFrames } from "./fixture.mjs";
import { assertQuiet, assertShows, assertShowsAndSays, buttonFor, centreOf, holdsSeen, kDefaultPose, kHoldMs,
    lastFrame, press, posesAfter, waitUntilSettled } from "./helpers.mjs";

const web = useBrowser();

// An input: its name, what the page sees held (a key's code, "pointer",
// or null for a press the page makes at once) and how a test uses it.
const keys = (key, modifiers = [], times = 1) => ({
    name: `pressing ${[...modifiers, key].join("+")}${times > 1 ? ` ${times} times` : ""}`,
    held: key,
    use: (page) => press(page, key, { times, modifiers }),
});
const button = (name) => ({
    name: `a click on the on-screen button for ${name}`,
    held: "pointer",
    use: async (page) => {
        await page.mouse.click(...(await centreOf(page, buttonFor(name))));
        await waitUntilSettled(page);
    },
});
// A press the page makes at once, as a click from the keyboard does.
const buttonFromTheKeyboard = (name, key) => ({
    name: `the on-screen button for ${name} focused, and ${key}`,
    held: null,
    use: async (page) => {
        await page.focus(buttonFor(name));
        await press(page, key);
    },
});
// Again on the French page, where the pose in words is French.
const alsoInFrench = (input) => ({ ...input, inFrench: true });
// input | the value it steps, and which way (none: nothing changes).
// In French: a key of each kind and every button.
const inputs = [
    [alsoInFrench(keys("ArrowUp")), "cable", -1],
    [keys("ArrowDown"), "cable", +1],
    [alsoInFrench(keys("ArrowLeft")), "jib", +1],
    [keys("ArrowRight"), "jib", -1],
    [keys("ArrowLeft", ["ShiftLeft"]), "boom", +1],
    [alsoInFrench(keys("ArrowRight", ["ShiftLeft"])), "boom", -1],
    [keys("ArrowLeft", ["ShiftRight"]), "jib", +1],
    [keys("ArrowRight", ["ShiftRight"]), "jib", -1],
    [keys("ArrowLeft", ["ControlLeft"]), "jib", +1],
    [keys("ArrowLeft", ["ShiftLeft", "ControlLeft"]), "boom", +1],
    [keys("ArrowUp", ["ShiftLeft"]), "cable", -1],
    [keys("KeyA"), null, 0],
    [keys("ArrowUp", [], 45), "cable", -1],
    [keys("ArrowDown", [], 55), "cable", +1],
    [keys("ArrowRight", ["ShiftLeft"], 40), "boom", -1],
    [keys("ArrowLeft", ["ShiftLeft"], 50), "boom", +1],
    [keys("ArrowRight", [], 75), "jib", -1],
    [keys("ArrowLeft", [], 115), "jib", +1],
    [alsoInFrench(button("ArrowUp")), "cable", -1],
    [alsoInFrench(button("ArrowDown")), "cable", +1],
    [alsoInFrench(button("ArrowLeft")), "jib", +1],
    [alsoInFrench(button("ArrowRight")), "jib", -1],
    [alsoInFrench(button("Shift+ArrowLeft")), "boom", +1],
    [alsoInFrench(button("Shift+ArrowRight")), "boom", -1],
    [buttonFromTheKeyboard("ArrowDown", "Enter"), "cable", +1],
    [buttonFromTheKeyboard("Shift+ArrowLeft", "Enter"), "boom", +1],
];
const inFrench = inputs.filter(([input]) => input.inFrench);
assert.ok(inFrench.length > 0, "no input is marked to be used on the French page too");
const inEachLanguage = [...inputs.map((row) => ["", row]), ...inFrench.map((row) => ["?lang=fr", row])];
const kFieldNames = { cable: "the cable", jib: "the jib", boom: "the boom" };
for (const [query, [input, field, direction]] of inEachLanguage) {
    const what = field ? `${kFieldNames[field]} ${direction > 0 ? "+" : "-"}1 a press, within its limits` : "nothing moves";
    test(`${input.name}${query ? `, on the French page (${query})` : ""}: ${what}`, async (t) => {
        const { page } = await web.open(t, { url: pageUrl + query });
        await holdsSeen(page);
        await input.use(page);
        const presses = input.held ? (await holdsSeen(page)).filter((hold) => hold.held === input.held) : null;
        await assertShowsAndSays(page, posesAfter(kDefaultPose, field, direction, presses));
    });
}

test("each key press and release, and each move of the pointer, draws one frame; the arrows scroll nothing", async (t) => {
    const { page } = await web.open(t, { viewport: { width: 800, height: 200 } });
    const framesBefore = await framesDrawn(page);
    // Shift never repeats, however long the machine takes to let it go.
    await press(page, "ShiftRight", { times: 3 });
    assert.equal(await framesDrawn(page), framesBefore + 6);
    const box = await (await page.$("#picture")).boundingBox();
    const moves = 5;
    for (let i = 0; i < moves; i += 1) await page.mouse.move(box.x + 20 + 10 * i, box.y + 20);
    await waitForFrames(page, framesBefore + 6 + moves, "a frame for each pointer motion");
    await waitUntilSettled(page);
    assert.equal(await framesDrawn(page), framesBefore + 6 + moves);
    assertShows(await lastFrame(page), kDefaultPose);
    await press(page, "ArrowDown", { times: 3 });
    assert.equal(await page.evaluate(() => window.scrollY), 0, "the arrow keys scrolled the page");
});

test("the page keeps the arrow keys from the browser, and leaves it every other key", async (t) => {
    const { page } = await web.open(t);
    for (const key of ["ArrowUp", "ArrowLeft", "KeyA", "Digit1", "Tab"]) await page.keyboard.press(key);
    await waitUntilSettled(page);
    assert.deepEqual(await page.evaluate(() => window.craneTest.keysTaken), ["ArrowUp", "ArrowLeft"]);
});

test("a student's keys, a button and a held key leave the console quiet", async (t) => {
    const opened = await web.open(t);
    const { page } = opened;
    await press(page, "ArrowDown", { times: 2 });
    await press(page, "ArrowLeft", { modifiers: ["ShiftLeft"] });
    await page.mouse.click(...(await centreOf(page, buttonFor("ArrowRight"))));
    await page.keyboard.down("ArrowUp");
    await sleep(kHoldMs / 2);
    await page.keyboard.up("ArrowUp");
    await waitUntilSettled(page);
    await assertQuiet(opened);
});
