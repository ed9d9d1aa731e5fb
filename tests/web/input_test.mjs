// SPDX-License-Identifier: MIT
// The keys and the on-screen buttons: what each moves, within its limits,
// in English and in French; a frame for each event; the keys the page keeps
// from the browser.
import assert from "node:assert/strict";
import { test } from "node:test";

import { sleep } from "./crane_page.mjs";
import { useBrowser } from "./fixture.mjs";
import { assertQuiet, assertShows, assertShowsAndSays, buttonFor, holdsSeen, kDefaultPose, kHoldMs, kLimits, lastFrame,
    posesAfter } from "./helpers.mjs";

const web = useBrowser();

// An input: its name, what the page sees held (a key's code, "pointer",
// or null for a press the page makes at once) and how a test uses it.
const keys = (key, { modifiers = [], times = 1 } = {}) => ({
    name: `pressing ${[...modifiers, key].join("+")}${times > 1 ? ` ${times} times` : ""}`,
    held: key,
    use: (page) => page.press(key, { times, modifiers }),
});
const button = (name) => ({
    name: `a click on the on-screen button for ${name}`,
    held: "pointer",
    use: async (page) => {
        await page.click(buttonFor(name));
        await page.waitUntilSettled();
    },
});
// A press the page makes at once, as a click from the keyboard does.
const buttonFromTheKeyboard = (name, key) => ({
    name: `the on-screen button for ${name} focused, and ${key}`,
    held: null,
    use: async (page) => {
        await page.focus(buttonFor(name));
        await page.press(key);
    },
});
// KEY (with MODIFIERS) pressed from the first pose until FIELD, which it
// steps DIRECTION-wards, has met its limit, and a few times more.
const kPressesPastTheLimit = 5;
const pastTheLimit = (key, field, direction, modifiers = []) => {
    const [lowest, highest] = kLimits[field];
    const toTheLimit = direction > 0 ? highest - kDefaultPose[field] : kDefaultPose[field] - lowest;
    return { input: keys(key, { modifiers, times: toTheLimit + kPressesPastTheLimit }), field, direction };
};
// Each input, the value it steps and which way (none: nothing changes),
// and whether it is used on the French page too: a key of each kind and
// every button.
const inputs = [
    { input: keys("ArrowUp"), field: "cable", direction: -1, inFrench: true },
    { input: keys("ArrowDown"), field: "cable", direction: +1 },
    { input: keys("ArrowLeft"), field: "jib", direction: +1, inFrench: true },
    { input: keys("ArrowRight"), field: "jib", direction: -1 },
    { input: keys("ArrowLeft", { modifiers: ["ShiftLeft"] }), field: "boom", direction: +1 },
    { input: keys("ArrowRight", { modifiers: ["ShiftLeft"] }), field: "boom", direction: -1, inFrench: true },
    { input: keys("ArrowLeft", { modifiers: ["ShiftRight"] }), field: "jib", direction: +1 },
    { input: keys("ArrowRight", { modifiers: ["ShiftRight"] }), field: "jib", direction: -1 },
    { input: keys("ArrowLeft", { modifiers: ["ControlLeft"] }), field: "jib", direction: +1 },
    { input: keys("ArrowLeft", { modifiers: ["ShiftLeft", "ControlLeft"] }), field: "boom", direction: +1 },
    { input: keys("ArrowUp", { modifiers: ["ShiftLeft"] }), field: "cable", direction: -1 },
    { input: keys("KeyA"), field: null, direction: 0 },
    pastTheLimit("ArrowUp", "cable", -1),
    pastTheLimit("ArrowDown", "cable", +1),
    pastTheLimit("ArrowRight", "boom", -1, ["ShiftLeft"]),
    pastTheLimit("ArrowLeft", "boom", +1, ["ShiftLeft"]),
    pastTheLimit("ArrowRight", "jib", -1),
    pastTheLimit("ArrowLeft", "jib", +1),
    { input: button("ArrowUp"), field: "cable", direction: -1, inFrench: true },
    { input: button("ArrowDown"), field: "cable", direction: +1, inFrench: true },
    { input: button("ArrowLeft"), field: "jib", direction: +1, inFrench: true },
    { input: button("ArrowRight"), field: "jib", direction: -1, inFrench: true },
    { input: button("Shift+ArrowLeft"), field: "boom", direction: +1, inFrench: true },
    { input: button("Shift+ArrowRight"), field: "boom", direction: -1, inFrench: true },
    { input: buttonFromTheKeyboard("ArrowDown", "Enter"), field: "cable", direction: +1 },
    { input: buttonFromTheKeyboard("Shift+ArrowLeft", "Enter"), field: "boom", direction: +1 },
];
const inFrench = inputs.filter((row) => row.inFrench);
assert.ok(inFrench.length > 0, "no input is marked to be used on the French page too");
const inEachLanguage = [...inputs.map((row) => ({ ...row, language: null })),
    ...inFrench.map((row) => ({ ...row, language: "fr" }))];
const kFieldNames = { cable: "the cable", jib: "the jib", boom: "the boom" };
for (const { input, field, direction, language } of inEachLanguage) {
    const what = field ? `${kFieldNames[field]} ${direction > 0 ? "+" : "-"}1 a press, within its limits` : "nothing moves";
    test(`${input.name}${language ? `, on the French page (?lang=${language})` : ""}: ${what}`, async (t) => {
        const page = await web.open(t, { language });
        await holdsSeen(page);
        await input.use(page);
        const presses = input.held ? (await holdsSeen(page)).filter((hold) => hold.held === input.held) : null;
        await assertShowsAndSays(page, posesAfter(kDefaultPose, field, direction, presses));
    });
}

test("each key press and release draws one frame", async (t) => {
    const page = await web.open(t);
    const framesBefore = await page.framesDrawn();
    // Shift never repeats, however long the machine takes to let it go.
    await page.press("ShiftRight", { times: 3 });
    assert.equal(await page.framesDrawn(), framesBefore + 6);
    assertShows(await lastFrame(page), kDefaultPose);
});

test("each move of the pointer over the picture draws one frame", async (t) => {
    const page = await web.open(t);
    const framesBefore = await page.framesDrawn();
    const [x, y] = await page.centreOf("#picture");
    const moves = 5;
    for (let i = 0; i < moves; i += 1) await page.pointerTo(x - 50 + 10 * i, y - 50);
    await page.waitForFrames(framesBefore + moves, "a frame for each pointer motion");
    await page.waitUntilSettled("the pointer stopped");
    assert.equal(await page.framesDrawn(), framesBefore + moves);
    assertShows(await lastFrame(page), kDefaultPose);
});

test("the arrow keys scroll nothing in a page too short for the crane", async (t) => {
    const page = await web.open(t, { viewport: { width: 800, height: 200 } });
    await page.press("ArrowDown", { times: 3 });
    assert.equal(await page.evaluate(() => window.scrollY), 0, "the arrow keys scrolled the page");
});

test("the page keeps the arrow keys from the browser, and leaves it every other key", async (t) => {
    const page = await web.open(t);
    for (const key of ["ArrowUp", "ArrowLeft", "KeyA", "Digit1", "Tab"]) await page.tap(key);
    await page.waitUntilSettled();
    assert.deepEqual(await page.evaluate(() => window.craneTest.keysTaken), ["ArrowUp", "ArrowLeft"]);
});

test("a student's keys, a button and a held key leave the console quiet", async (t) => {
    const page = await web.open(t);
    await page.press("ArrowDown", { times: 2 });
    await page.press("ArrowLeft", { modifiers: ["ShiftLeft"] });
    await page.click(buttonFor("ArrowRight"));
    const release = await page.holdKey("ArrowUp");
    await sleep(kHoldMs / 2);
    await release();
    await page.waitUntilSettled();
    await assertQuiet(page);
});
