// SPDX-License-Identifier: MIT
// The WebGL context taken away, as a GPU reset or a page with many copies
// does: the crane drawn again in the pose it had when the page is used, the
// line when no new context comes, and the programs that ended let go.
import assert from "node:assert/strict";
import { test } from "node:test";

import { browserName, framesDrawn, kDrawAgainLine, sleep, useBrowser, waitFor, waitForFrames }
    from "./fixture.mjs";
import { assertDrawnAgainAndGoesOn, assertQuiet, assertSaidOnce, assertShows, assertUpMovesOnInFrame, buttonFor,
    centreOf, clickOnThePicture, clickPicture, kDefaultPose, kHoldMs, kLostLine, lastFrame, loseContext,
    loseWithNoNewContext, moveAway, pageSaid, poseSpoken, waitUntilSettled } from "./helpers.mjs";

const web = useBrowser();

// How a student uses a crane whose context was taken, which draws it again.
const uses = [
    ["clicked", clickOnThePicture],
    ["a key is pressed", (page) => page.keyboard.press("ArrowUp")],
    ["a button is pressed", async (page) => page.mouse.click(...(await centreOf(page, buttonFor("ArrowDown"))))],
];
for (const [used, use] of uses)
    test(`a copy whose WebGL context was taken draws again when ${used}, in its pose, with no line before`, async (t) => {
        const opened = await web.open(t);
        const { page } = opened;
        const kept = await moveAway(page);
        await loseContext(page);
        const framesBefore = await framesDrawn(page);
        await sleep(kHoldMs);
        assert.equal(await page.evaluate(() => document.getElementById("failure").hidden), true, "a line came");
        assert.equal(await page.$eval("#keys", (element) => element.textContent), kDrawAgainLine);
        assert.equal(await framesDrawn(page), framesBefore, "frames came before the page was used");
        assert.deepEqual(await poseSpoken(page), kept);
        await use(page);
        await assertDrawnAgainAndGoesOn(page, kept, framesBefore);
        await assertQuiet(opened);
    });

// A key or button held as the context goes: its repeats stop with the
// program, the words say the pose last drawn (not one a held key's
// slower words lagged behind), and the program drawn again, by a use
// while the input is still held, sees no hold: nothing moves until the
// next press.
const heldThroughALoss = [
    ["a key held down", { down: (page) => page.keyboard.down("ArrowDown"), up: (page) => page.keyboard.up("ArrowDown"),
        useWhileHeld: clickOnThePicture }],
    ["a button held down", {
        down: async (page) => {
            await page.mouse.move(...(await centreOf(page, buttonFor("ArrowDown"))));
            await page.mouse.down();
        },
        up: (page) => page.mouse.up(),
        useWhileHeld: (page) => page.keyboard.press("ShiftRight"),
    }],
];
for (const [held, { down, up, useWhileHeld }] of heldThroughALoss)
    test(`${held} as the WebGL context is taken stops, and the crane comes back in the pose last drawn`, async (t) => {
        const opened = await web.open(t);
        const { page } = opened;
        await down(page);
        await waitForFrames(page, (await framesDrawn(page)) + 10, `the repeats of ${held}`);
        await loseContext(page);
        const stopped = await waitUntilSettled(page, "the context went");
        // Firefox tells of the loss a task later: the frame drawn
        // meanwhile, on the lost context, shows nothing, and its pose is
        // the one kept.
        const kept = await poseSpoken(page);
        assert.notDeepEqual(kept, kDefaultPose, `${held} moved nothing before the context went`);
        await sleep(kHoldMs);
        assert.equal(await framesDrawn(page), stopped, `frames came while ${held} waited for the page's use`);
        await useWhileHeld(page);
        await waitForFrames(page, stopped + 1, "the crane drawn again");
        const drawnAgain = await waitUntilSettled(page, "the crane was drawn again");
        await sleep(kHoldMs);
        assert.equal(await framesDrawn(page), drawnAgain, `frames came after the crane was drawn again, ${held} still down`);
        assertShows(await lastFrame(page), kept);
        assert.deepEqual(await poseSpoken(page), kept);
        await up(page);
        await assertDrawnAgainAndGoesOn(page, kept, stopped);
        await assertQuiet(opened);
    });

test("a copy whose WebGL context was taken, and given no new one, says so once, and a click on the line tries again",
    async (t) => {
    const opened = await web.open(t);
    const { page } = opened;
    const kept = await moveAway(page);
    const shown = await loseWithNoNewContext(page);
    assert.equal(shown.line, kLostLine);
    assert.ok(shown.pictureHidden);
    assert.deepEqual(await poseSpoken(page), kept);
    await assertSaidOnce(opened, kLostLine);
    await page.evaluate(() => (HTMLCanvasElement.prototype.getContext = window.craneGetContext));
    const framesBefore = await framesDrawn(page);
    await page.mouse.click(...(await centreOf(page, "#failure")));
    await waitFor(page, () => document.getElementById("failure").hidden, "the line to go");
    await assertDrawnAgainAndGoesOn(page, kept, framesBefore);
    assert.deepEqual(await pageSaid(opened), [`error: ${kLostLine}`]);
});

// A GPU reset: the browser takes every context and gives them back.
test("after a GPU reset, twice, the crane comes back in the pose it had and goes on from it", async (t) => {
    const opened = await web.open(t);
    const { page } = opened;
    await moveAway(page);
    for (let loss = 1; loss <= 2; loss += 1) {
        const kept = await poseSpoken(page);
        await loseContext(page);
        const framesBefore = await framesDrawn(page);
        await page.evaluate(() => window.craneContext.restoreContext());
        await assertDrawnAgainAndGoesOn(page, kept, framesBefore);
    }
    await assertQuiet(opened);
});

// Chromium alone lets a test collect the garbage.
test("a crane drawn again five times holds on to one program: the ended ones are let go",
    { skip: browserName !== "chromium" && "only Chromium lets a test collect the garbage" }, async (t) => {
    const { page } = await web.open(t);
    const kDrawnAgain = 5;
    for (let time = 0; time < kDrawnAgain; time += 1) {
        await loseContext(page);
        const framesBefore = await framesDrawn(page);
        await clickOnThePicture(page);
        await waitForFrames(page, framesBefore + 1, "the crane drawn again");
    }
    // The test's own hold on the last context lost goes; weak references
    // are cleared once the task that read them has ended.
    await page.evaluate(() => delete window.craneContext);
    const session = await page.createCDPSession();
    await session.send("HeapProfiler.collectGarbage");
    await sleep(kHoldMs);
    await session.send("HeapProfiler.collectGarbage");
    const programs = await page.evaluate(() => ({ started: window.craneTest.programs.length,
        alive: window.craneTest.programs.filter((program) => program.deref()).length }));
    assert.deepEqual(programs, { started: kDrawnAgain + 1, alive: 1 });
});

// A course page with a copy in each section, more than the browser keeps
// live WebGL contexts for: Chromium and WebKit keep 16, Firefox 300 to an
// origin (its preference webgl.max-contexts-per-principal; a few here,
// so that the test stays small), and Firefox gives a context it took
// back. The host page reads whether a copy has lost its context from
// outside it: WebKit's WebDriver, going into a frame, gives it the
// focus, which would draw it again.
const kContextsKept = { chromium: 16, firefox: 4, webkit: 16 }[browserName];
const kGivesBack = browserName === "firefox";
const kCopies = kContextsKept + 2;
const copyState = (page, number) => page.evaluate((id) => {
    const frame = document.getElementById(id);
    const inside = frame.contentDocument;
    return { lost: inside.getElementById("picture").getContext("webgl").isContextLost(),
        frames: frame.contentWindow.craneTest.frames, pose: inside.getElementById("pose").textContent };
}, `crane${number}`);
test(`a course page with ${kCopies} copies, more than the browser keeps contexts for: each clicked in turn moves on ` +
    `from its pose, ${kGivesBack ? "and none is lost for good (Firefox gives the contexts back)"
        : "and so does one clicked again after another took its context"}`, async (t) => {
    const limited = browserName === "firefox"
        ? await web.launch(t, { firefoxPrefs: { "webgl.max-contexts-per-principal": kContextsKept } })
        : web.browser;
    const copies = Array.from({ length: kCopies }, () => ({ src: web.server.url("/crane.html") }));
    const { page, cranes } = await web.openHost(t, "/many.html", copies, limited);
    // Clicks copy NUMBER (scrolled into view) and presses Up: once it
    // has drawn again if it had lost its context, Up moves it on from
    // the pose it had. Whether it had lost it.
    const use = async (number) => {
        const crane = cranes[number];
        // Scrolled into view, its picture's centre, read from the
        // host page too.
        const pictures = [];
        pictures[number] = await page.evaluate((id) => {
            const frame = document.getElementById(id);
            frame.scrollIntoView({ block: "center" });
            const outer = frame.getBoundingClientRect();
            const inner = frame.contentDocument.getElementById("picture").getBoundingClientRect();
            return [outer.x + frame.clientLeft + inner.x + inner.width / 2,
                outer.y + frame.clientTop + inner.y + inner.height / 2];
        }, `crane${number}`);
        const { lost, frames, pose } = await copyState(page, number);
        await clickPicture(page, cranes, pictures, number);
        if (lost) await waitForFrames(crane, frames + 1, `copy ${number} drawn again`);
        await waitUntilSettled(crane, `copy ${number} was clicked`);
        // A copy whose context went before its first frame starts afresh.
        if (pose) assert.equal((await copyState(page, number)).pose, pose, `copy ${number} lost its pose`);
        else assert.deepEqual(await poseSpoken(crane), kDefaultPose);
        assertShows(await lastFrame(crane), await poseSpoken(crane));
        await assertUpMovesOnInFrame(page, crane);
        return lost;
    };
    let lostAtTheirTurn = 0;
    for (let number = 0; number < kCopies; number += 1) if (await use(number)) lostAtTheirTurn += 1;
    const lines = await page.evaluate((count) => Array.from({ length: count }, (_, i) =>
        document.getElementById(`crane${i}`).contentDocument.getElementById("failure").hidden), kCopies);
    assert.ok(lines.every((hidden) => hidden), "a copy shows a line");
    if (kGivesBack) return;
    assert.ok(lostAtTheirTurn >= 1, "no copy had lost its context when its turn came");
    let lostSinceTheirTurn = null;
    for (let number = 0; number < kCopies && lostSinceTheirTurn === null; number += 1)
        if ((await copyState(page, number)).lost) lostSinceTheirTurn = number;
    assert.notEqual(lostSinceTheirTurn, null, "no copy lost its context to the others after its turn");
    assert.ok(await use(lostSinceTheirTurn), `copy ${lostSinceTheirTurn} drew again before it was used`);
});
