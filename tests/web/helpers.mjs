// SPDX-License-Identifier: MIT
// What the browser tests read from the page and check in it, shared by the
// themes: frames and the poses they show, holds, the context taken away,
// the console, the sign of the keys and axe. TARGET and PAGE are a
// CranePage (crane_page.mjs): a page in a tab, or in a frame.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import { createRequire } from "node:module";

import { kAxeOptions } from "./browser.mjs";
import { kQuietMs, sleep } from "./crane_page.mjs";
import { sceneCheck } from "./fixture.mjs";

const require = createRequire(import.meta.url);

// The program's first pose, its limits (each field's lowest and highest)
// and its key repeat, as scene_check reads them from the program's code.
function programRead() {
    const result = spawnSync(sceneCheck, ["program"], { encoding: "utf8" });
    assert.equal(result.status, 0, `${sceneCheck} program told nothing of the program: ${result.error ?? ""}${result.stderr}`);
    return JSON.parse(result.stdout);
}
const kProgram = programRead();
export const kDefaultPose = kProgram.start;
export const kLimits = kProgram.limits;
// The page's repeat: the first once the delay and an interval have passed
// since the press, then one each interval.
export const kRepeatIntervalMs = kProgram.repeatIntervalMs;
const kFirstRepeatMs = kProgram.repeatDelayMs + kProgram.repeatIntervalMs;
// How long a hold of a key or button lasts.
export const kHoldMs = 500;
// How many times the tests slow the CPU for a slow computer.
export const kSlowComputer = 8;
export const kNoKeysLine = "Click the picture to use the arrow keys.";
export const kKeysLine = "The arrow keys move the crane.";
export const kLostLine = "crane: the browser took the page's WebGL context away and gave it no new one; " +
    "click here or press a key to try again";

// The last frame drawn, as the canvas's RGBA pixels, the bottom row first.
export async function lastFrame(target) {
    const encoded = await target.evaluate(() => {
        const pixels = window.craneTest.pixels;
        let text = "";
        const chunk = 8192;
        for (let i = 0; i < pixels.length; i += chunk) text += String.fromCharCode(...pixels.subarray(i, i + chunk));
        return btoa(text);
    });
    return Buffer.from(encoded, "base64");
}

export function assertShows(frame, pose) {
    const result = spawnSync(sceneCheck, [pose.boom, pose.jib, pose.cable].map(String), { input: frame });
    assert.equal(result.status, 0, `the frame is not the pose ${JSON.stringify(pose)}:\n${result.stdout}${result.stderr}`);
}

// The cable's length in the frame, the boom and jib in their first pose.
export function cableShown(frame) {
    const result = spawnSync(sceneCheck, ["cable", String(kDefaultPose.boom), String(kDefaultPose.jib)], { input: frame });
    assert.equal(result.status, 0, `no cable read off the frame: ${result.stderr}`);
    return Number(result.stdout);
}

// What the instruments hold, without the last frame's pixels.
export const instrumentsRead = (target) => target.evaluate(() => ({ ...window.craneTest, pixels: null }));

// The holds the page saw since the last call, each { held, ms }:
// `held` is the key's code, or "pointer".
export const holdsSeen = (target) =>
    target.read((frame) => {
        const watch = (frame ? document.getElementById(frame).contentWindow : window).craneTest;
        const holds = watch.holds;
        watch.holds = [];
        return holds;
    });

// How many steps presses held this long may make. The first repeat comes
// kFirstRepeatMs after the program took the press, which it does as the
// page handles it: a press let go sooner is one step. A longer one is the
// press and at most a step per interval.
function stepsOfPresses(holds) {
    let most = 0;
    for (const { ms } of holds) most += ms < kFirstRepeatMs ? 1 : 1 + Math.floor(ms / kRepeatIntervalMs);
    return { fewest: holds.length, most };
}

// The poses that presses of an input (held as long as HOLDS say) may have
// moved FIELD to from the pose FROM, DIRECTION a step, within its limits;
// FIELD null: nothing moves.
export function posesAfter(from, field, direction, holds) {
    if (!field) return [from];
    const { fewest, most } = holds ? stepsOfPresses(holds) : { fewest: 1, most: 1 };
    const [lowest, highest] = kLimits[field];
    const poses = [];
    for (let steps = fewest; steps <= most; steps += 1) {
        const value = Math.min(highest, Math.max(lowest, from[field] + direction * steps));
        if (!poses.some((pose) => pose[field] === value)) poses.push({ ...from, [field]: value });
    }
    return poses;
}

// The pose in words in each of the page's languages: the minus sign before
// a negative angle, and in French a no-break space before the unit.
const kPoseWords = {
    en: /^Boom (\u2212?\d+)\u00b0, jib (\u2212?\d+)\u00b0, cable (\d+) pixels$/,
    fr: /^Flèche (\u2212?\d+)\u00b0, fléchette (\u2212?\d+)\u00b0, câble (\d+)\u00a0pixels$/,
};

// The pose the page says in words, for screen readers, read back, in the
// language the page says it is in.
export async function poseSpoken(target) {
    const { text, live, language } = await target.read((frame) => {
        const read = frame ? document.getElementById(frame).contentDocument : document;
        const element = read.getElementById("pose");
        return { text: element.textContent, live: element.getAttribute("aria-live"), language: read.documentElement.lang };
    });
    assert.equal(live, "polite", "the pose in words is not a polite live region");
    assert.ok(kPoseWords[language], `the page says it is in "${language}"`);
    const match = kPoseWords[language].exec(text);
    assert.ok(match, `the pose in words reads "${text}"`);
    const number = (digits) => Number(digits.replace("\u2212", "-"));
    return { boom: number(match[1]), jib: number(match[2]), cable: number(match[3]) };
}

// The last frame shows the pose the page says, and that pose is one of
// POSES. Returns it.
export async function assertShowsAndSays(target, poses) {
    const spoken = await poseSpoken(target);
    const same = (pose) => pose.boom === spoken.boom && pose.jib === spoken.jib && pose.cable === spoken.cable;
    assert.ok(poses.some(same), `the page says ${JSON.stringify(spoken)}, none of ${JSON.stringify(poses)}`);
    assertShows(await lastFrame(target), spoken);
    return spoken;
}

// One press of Up in PAGE (which has the keys; a page in a frame too), from
// the pose FROM: the page sees the press, and the cable one step shorter,
// or the steps of the repeats if the machine held the key that long.
// Returns the pose it moved to.
export async function assertUpMovesOn(page, from) {
    await holdsSeen(page);
    await page.press("ArrowUp");
    const presses = (await holdsSeen(page)).filter((hold) => hold.held === "ArrowUp");
    assert.equal(presses.length, 1, "the page did not see the press");
    return assertShowsAndSays(page, posesAfter(from, "cable", -1, presses));
}

// One press of Up in CRANE, the page in a frame that has the keys, from
// the pose it says once its frames have settled.
export async function assertUpMovesOnInFrame(crane) {
    await crane.waitUntilSettled();
    await assertUpMovesOn(crane, await poseSpoken(crane));
}

// A hold's steps: the press, and a step per interval from the first
// repeat on, which comes kFirstRepeatMs after the press, or up to an
// interval later; a loaded machine may hold a repeat back (a share of them
// on time, and a few lost at the ends), and the late one counts the steps
// it stands for.
const kShareOfRepeatsOnTime = 3 / 4;
const kStepsLostAtTheEnds = 4;
function assertStepsOfAHold(steps, heldMs) {
    const most = 1 + Math.floor(heldMs / kRepeatIntervalMs);
    const fewest = Math.floor(most * kShareOfRepeatsOnTime) - kStepsLostAtTheEnds;
    assert.ok(steps >= fewest && steps <= most, `${steps} steps in a hold of ${heldMs} ms: ${fewest} to ${most}`);
}

// Holds an input that lengthens the cable for kHoldMs, from a cable short
// enough that no limit is met, and checks its steps, that each repeat has
// a frame of its own, and that the page then says the pose it shows:
// HELD is what the page sees held (a key's code, or "pointer"), HOLD
// presses it and gives its release, DURING runs while it is held.
export async function assertAHoldStepsAtTheRepeatRate(page, { held, hold, during = async () => {} }) {
    await page.press("ArrowUp", { times: 30 });
    const start = cableShown(await lastFrame(page));
    await holdsSeen(page);
    const framesBefore = await page.framesDrawn();
    const release = await hold();
    const started = Date.now();
    await during();
    await sleep(Math.max(0, kHoldMs - (Date.now() - started)));
    await release();
    const framesAfter = await page.waitUntilSettled();
    const seen = (await holdsSeen(page)).find((one) => one.held === held);
    assert.ok(seen, `the page saw no hold of ${held}`);
    const steps = cableShown(await lastFrame(page)) - start;
    assertStepsOfAHold(steps, seen.ms);
    // A frame for the press, one for the release and one for each repeat;
    // a repeat the machine held back stands for the steps it missed.
    const repeatFrames = framesAfter - framesBefore - 2;
    assert.ok(repeatFrames >= (steps - 1) * kShareOfRepeatsOnTime, `${repeatFrames} frames for the ${steps - 1} steps of the repeats`);
    assert.equal((await poseSpoken(page)).cable, start + steps, "the page does not say the pose it shows");
}

// The on-screen button that does what the keys KEYS do.
export const buttonFor = (keys) => `button[aria-keyshortcuts="${keys}"]`;

// Whether the element takes any room on the page, as a reader sees it.
export const shownOnThePage = (page, id) =>
    page.evaluate((element) => document.getElementById(element).getClientRects().length > 0, id);

// The page's window and document and its picture listen through the
// browser's own addEventListener: the program's hold on it, while its window
// opened, has gone.
export async function assertListensAsTheBrowserDoes(page) {
    const shadowed = await page.evaluate(() => Object.entries({ window, document,
        picture: document.getElementById("picture") }).filter(([, target]) =>
        Object.prototype.hasOwnProperty.call(target, "addEventListener")).map(([name]) => name));
    assert.deepEqual(shadowed, [], "these still listen through the program's addEventListener");
}

// The page said nothing on the console and asked for no dialog.
export async function assertQuiet(page) {
    assert.deepEqual(await page.consoleSaid(), [], "the page said something on the console");
    assert.deepEqual(await page.dialogsAsked(), [], "the page asked for a dialog");
}

// The page said LINE once on the console, as an error, and nothing else,
// still after a quiet period once it showed it, and asked for no dialog.
export async function assertSaidOnce(page, line) {
    await sleep(kQuietMs);
    assert.deepEqual(await page.consoleSaid(), [`error: ${line}`]);
    assert.deepEqual(await page.dialogsAsked(), [], "the page asked for a dialog");
}

// Takes the picture's WebGL context away, as a GPU reset does, or a page
// with more live contexts than the browser keeps, and waits until the
// page has seen it go; window.craneContext, the same extension, gives it back.
export async function loseContext(page) {
    await page.evaluate(() => {
        const picture = document.getElementById("picture");
        picture.addEventListener("webglcontextlost", () => (window.craneTest.lostSeen = true));
        window.craneTest.lostSeen = false;
        window.craneContext = picture.getContext("webgl").getExtension("WEBGL_lose_context");
        window.craneContext.loseContext();
    });
    await page.waitFor(() => window.craneTest.lostSeen, "the page to see its WebGL context go");
}

// The context taken away, and none given for the fresh picture that the
// page then draws on, as a browser that blocks WebGL after GPU resets
// does: the page's line, once the page is used. window.craneGetContext
// gives contexts again.
export async function loseWithNoNewContext(page) {
    await loseContext(page);
    await page.evaluate(() => {
        window.craneGetContext = HTMLCanvasElement.prototype.getContext;
        HTMLCanvasElement.prototype.getContext = () => null;
    });
    await page.click("#picture");
    return page.lineShown();
}

// A pose away from the first one, as a student leaves it.
export async function moveAway(page) {
    await page.press("ArrowDown", { times: 3 });
    await page.press("ArrowLeft", { modifiers: ["ShiftLeft"] });
    const kept = await poseSpoken(page);
    assertShows(await lastFrame(page), kept);
    return kept;
}

// The crane drawn again in the pose KEPT, after a frame past FRAMESBEFORE,
// and one press of Up then moves it on from there.
export async function assertDrawnAgainAndGoesOn(page, kept, framesBefore) {
    await page.waitForFrameAfter(framesBefore, "the crane drawn again");
    await page.waitUntilSettled("the crane was drawn again");
    assert.ok(await shownOnThePage(page, "picture"), "the picture is not back on the page");
    assertShows(await lastFrame(page), kept);
    assert.deepEqual(await poseSpoken(page), kept);
    await assertUpMovesOn(page, kept);
}

// What axe finds wrong in the page in TARGET, one line a rule, with the
// elements it found.
export async function axeViolations(target) {
    if (!(await target.evaluate(() => typeof window.axe === "object")))
        await target.runScript(fs.readFileSync(require.resolve("axe-core/axe.min.js"), "utf8"));
    return target.evaluate(async (options) => (await window.axe.run(document, options)).violations
        .map((rule) => `${rule.id}: ${rule.nodes.map((node) => node.target.join(" ")).join(", ")}`), kAxeOptions);
}

// WCAG's contrast ratio of two CSS colours (rgb() or rgba(), opaque).
function contrast(first, second) {
    const luminance = (color) => {
        const [r, g, b] = color.match(/[\d.]+/g).slice(0, 3).map((value) => {
            const c = Number(value) / 255;
            return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
        });
        return 0.2126 * r + 0.7152 * g + 0.0722 * b;
    };
    const [light, dark] = [luminance(first), luminance(second)].sort((x, y) => y - x);
    return (light + 0.05) / (dark + 0.05);
}
const transparent = (color) => color === "transparent" || /^rgba\(.*, 0\)$/.test(color);

// SIGN (from keysSignIn) says whether the page has the keys, as HASKEYS,
// WHEN (words for a failure's message).
export function assertKeysSign(sign, { hasKeys, when }) {
    if (!hasKeys) {
        assert.equal(sign.line, kNoKeysLine, `${when}: the line`);
        assert.ok(transparent(sign.outline), `${when}: the picture has an outline (${sign.outline}) without the keys`);
        return;
    }
    assert.equal(sign.line, kKeysLine, `${when}: the line`);
    assert.equal(sign.outlineStyle, "solid", `${when}: the outline`);
    assert.ok(sign.outlineWidth >= 2, `${when}: an outline ${sign.outlineWidth} px wide`);
    const ratio = contrast(sign.outline, sign.background);
    assert.ok(ratio >= 3, `${when}: the outline ${sign.outline} stands out only ${ratio.toFixed(2)}:1 against ${sign.background}`);
}
