// SPDX-License-Identifier: MIT
// The WebGL context taken away, as a GPU reset or a page with many copies
// does: the crane drawn again in the pose it had when the page is used, the
// line when no new context comes, and the programs that ended let go.
import assert from "node:assert/strict";
import { test } from "node:test";

import { kPollMs, kWaitMs, sleep } from "./crane_page.mjs";
import { kDrawAgainLine, useBrowser } from "./fixture.mjs";
import { assertDrawnAgainAndGoesOn, assertQuiet, assertSaidOnce, assertShows, assertUpMovesOn, buttonFor,
    kDefaultPose, kLostLine, kSlowComputer, lastFrame, loseContext, loseWithNoNewContext, moveAway, poseSpoken } from "./helpers.mjs";

const web = useBrowser();

// How a student uses a crane whose context was taken, which draws it again.
const uses = [
    { used: "clicked", use: (page) => page.click("#picture") },
    { used: "a key is pressed", use: (page) => page.tap("ArrowUp") },
    { used: "a button is pressed", use: (page) => page.click(buttonFor("ArrowDown")) },
];
for (const { used, use } of uses)
    test(`a copy whose WebGL context was taken draws again when ${used}, in its pose, with no line before`, async (t) => {
        const page = await web.open(t);
        const kept = await moveAway(page);
        await loseContext(page);
        const framesBefore = await page.framesDrawn();
        await page.assertNoFrames("before the page was used", { frames: framesBefore });
        assert.equal(await page.evaluate(() => document.getElementById("failure").hidden), true, "a line came");
        assert.equal(await page.evaluate(() => document.getElementById("keys").textContent), kDrawAgainLine);
        assert.deepEqual(await poseSpoken(page), kept);
        await use(page);
        await assertDrawnAgainAndGoesOn(page, kept, framesBefore);
        await assertQuiet(page);
    });

// A key or button held as the context goes: its repeats stop with the
// program, the words say the pose last drawn (not one a held key's
// slower words lagged behind), and the program drawn again, by a use
// while the input is still held, sees no hold: nothing moves until the
// next press.
const heldThroughALoss = [
    { held: "a key held down", hold: (page) => page.holdKey("ArrowDown"), useWhileHeld: (page) => page.click("#picture") },
    { held: "a button held down", hold: (page) => page.holdPointerOn(buttonFor("ArrowDown")),
        useWhileHeld: (page) => page.tap("ShiftRight") },
];
for (const { held, hold, useWhileHeld } of heldThroughALoss)
    test(`${held} as the WebGL context is taken stops, and the crane comes back in the pose last drawn`, async (t) => {
        const page = await web.open(t);
        const release = await hold(page);
        await page.waitForFrames((await page.framesDrawn()) + 10, `the repeats of ${held}`);
        await loseContext(page);
        const stopped = await page.waitUntilSettled("the context went");
        // Firefox tells of the loss a task later: the frame drawn
        // meanwhile, on the lost context, shows nothing, and its pose is
        // the one kept.
        const kept = await poseSpoken(page);
        assert.notDeepEqual(kept, kDefaultPose, `${held} moved nothing before the context went`);
        await page.assertNoFrames(`while ${held} waited for the page's use`, { frames: stopped });
        await useWhileHeld(page);
        await page.waitForFrameAfter(stopped, "the crane drawn again");
        const drawnAgain = await page.waitUntilSettled("the crane was drawn again");
        await page.assertNoFrames(`after the crane was drawn again, ${held} still down`, { frames: drawnAgain });
        assertShows(await lastFrame(page), kept);
        assert.deepEqual(await poseSpoken(page), kept);
        await release();
        await assertDrawnAgainAndGoesOn(page, kept, stopped);
        await assertQuiet(page);
    });

test("a copy whose WebGL context was taken, and given no new one, says so once", async (t) => {
    const page = await web.open(t);
    const kept = await moveAway(page);
    const shown = await loseWithNoNewContext(page);
    assert.equal(shown.line, kLostLine);
    assert.ok(shown.pictureHidden);
    assert.deepEqual(await poseSpoken(page), kept);
    await assertSaidOnce(page, kLostLine);
});

test("a click on the line of a copy given no new WebGL context tries again, and the crane goes on", async (t) => {
    const page = await web.open(t);
    const kept = await moveAway(page);
    await loseWithNoNewContext(page);
    await page.evaluate(() => (HTMLCanvasElement.prototype.getContext = window.craneGetContext));
    const framesBefore = await page.framesDrawn();
    await page.click("#failure");
    await page.waitFor(() => document.getElementById("failure").hidden, "the line to go");
    await assertDrawnAgainAndGoesOn(page, kept, framesBefore);
    assert.deepEqual(await page.consoleSaid(), [`error: ${kLostLine}`]);
});

// A GPU reset: the browser takes every context and gives them back.
test("after a GPU reset, twice, the crane comes back in the pose it had and goes on from it", async (t) => {
    const page = await web.open(t);
    await moveAway(page);
    for (let loss = 1; loss <= 2; loss += 1) {
        const kept = await poseSpoken(page);
        await loseContext(page);
        const framesBefore = await page.framesDrawn();
        await page.evaluate(() => window.craneContext.restoreContext());
        await assertDrawnAgainAndGoesOn(page, kept, framesBefore);
    }
    await assertQuiet(page);
});

// The programs the page started, and those still alive, once the garbage
// has been collected with no task holding them: a weak reference read in a
// task keeps its target until that task ends, so the garbage is collected
// again, each time in a task of its own, until only one is alive or the
// wait's deadline has passed.
async function programsAfterTheGarbage(page) {
    const deadline = Date.now() + kWaitMs;
    for (;;) {
        await page.collectGarbage();
        const programs = await page.evaluate(() => ({ started: window.craneTest.programs.length,
            alive: window.craneTest.programs.filter((program) => program.deref()).length }));
        if (programs.alive <= 1 || Date.now() >= deadline) return programs;
        await sleep(kPollMs);
    }
}
// On a slow computer the program gives the browser turns while its window
// opens, and notes the listeners added after each.
const kDrawnAgainBy = [
    { how: "on a fresh picture, once clicked", drawAgain: (page) => page.click("#picture"), samePicture: false },
    { how: "on its own picture, given its context back", samePicture: true,
        drawAgain: (page) => page.evaluate(() => window.craneContext.restoreContext()) },
    { how: `on a fresh picture, once clicked, on a slow computer (the CPU slowed ${kSlowComputer} times)`,
        drawAgain: (page) => page.click("#picture"), samePicture: false, cpuSlowdown: kSlowComputer },
];
for (const { how, drawAgain, samePicture, cpuSlowdown } of kDrawnAgainBy)
    test(`a crane drawn again five times ${how} holds on to one program: the ended ones are let go`,
        { skip: web.cannot.collectGarbage || (cpuSlowdown && web.cannot.slowTheCpu) }, async (t) => {
        const page = await web.open(t, cpuSlowdown ? { cpuSlowdown } : {});
        await page.evaluate(() => (document.getElementById("picture").craneFirstPicture = true));
        const kDrawnAgain = 5;
        for (let time = 0; time < kDrawnAgain; time += 1) {
            await loseContext(page);
            const framesBefore = await page.framesDrawn();
            await drawAgain(page);
            await page.waitForFrameAfter(framesBefore, "the crane drawn again");
        }
        assert.equal(await page.evaluate(() => document.getElementById("picture").craneFirstPicture === true),
            samePicture, "the crane was not drawn again on the picture this case asks for");
        // The test's own hold on the last context lost goes.
        await page.evaluate(() => delete window.craneContext);
        assert.deepEqual(await programsAfterTheGarbage(page), { started: kDrawnAgain + 1, alive: 1 },
            `the ended programs were still alive after ${kWaitMs} ms of collecting the garbage`);
    });

// A course page with a copy in each section, more than the browser keeps
// live WebGL contexts for (web.webglContexts), in a browser that keeps so
// few. Whether a copy has lost its context is read from the host page,
// outside it: going into a frame may give it the focus, which would draw
// it again.
const { kept: kContextsKept, givesBack: kGivesBack, browser: kFewContexts } = web.webglContexts;
const kCopies = kContextsKept + 2;
const copyState = (page, number) => page.evaluate((id) => {
    const frame = document.getElementById(id);
    const inside = frame.contentDocument;
    return { lost: inside.getElementById("picture").getContext("webgl").isContextLost(),
        frames: frame.contentWindow.craneTest.frames, pose: inside.getElementById("pose").textContent };
}, `crane${number}`);

// The course page, a click on copy NUMBER (scrolled into view), which
// waits for it to draw again if it had lost its context, and a use of it:
// the click, and Up then moves it on from the pose it had. Each says
// whether the copy had lost its context.
async function openCourse(t) {
    const copies = Array.from({ length: kCopies }, () => ({ src: web.server.url("/crane.html") }));
    const { page, cranes } = await web.openHost(t, { path: "/many.html", frames: copies, ...kFewContexts });
    const click = async (number) => {
        const crane = cranes[number];
        await page.evaluate((id) => document.getElementById(id).scrollIntoView({ block: "center" }), `crane${number}`);
        const { lost, frames, pose } = await copyState(page, number);
        await crane.clickPictureInFrame();
        if (lost) await crane.waitForFrameAfter(frames, `copy ${number} drawn again`);
        return { lost, pose };
    };
    const use = async (number) => {
        const crane = cranes[number];
        const { lost, pose } = await click(number);
        await crane.waitUntilSettled(`copy ${number} was clicked`);
        // A copy whose context went before its first frame starts afresh.
        if (pose) assert.equal((await copyState(page, number)).pose, pose, `copy ${number} lost its pose`);
        else assert.deepEqual(await poseSpoken(crane), kDefaultPose);
        const spoken = await poseSpoken(crane);
        assertShows(await lastFrame(crane), spoken);
        await assertUpMovesOn(crane, spoken);
        return lost;
    };
    return { page, click, use };
}

test("a course page with more copies than the browser keeps WebGL contexts for: each clicked in turn moves on " +
    "from its pose, and none shows a line", async (t) => {
    const { page, use } = await openCourse(t);
    let lostAtTheirTurn = 0;
    for (let number = 0; number < kCopies; number += 1) if (await use(number)) lostAtTheirTurn += 1;
    const lines = await page.evaluate((count) => Array.from({ length: count }, (_, i) =>
        document.getElementById(`crane${i}`).contentDocument.getElementById("failure").hidden), kCopies);
    assert.ok(lines.every((hidden) => hidden), "a copy shows a line");
    if (!kGivesBack) assert.ok(lostAtTheirTurn >= 1, "no copy had lost its context when its turn came");
});

test("on a course page with more copies than the browser keeps WebGL contexts for, a copy clicked again after " +
    "another took its context moves on from its pose", { skip: kGivesBack && "the browser gives the contexts back" },
async (t) => {
    const { page, click, use } = await openCourse(t);
    for (let number = 0; number < kCopies; number += 1) await click(number);
    let lostSinceTheirTurn = null;
    for (let number = 0; number < kCopies && lostSinceTheirTurn === null; number += 1)
        if ((await copyState(page, number)).lost) lostSinceTheirTurn = number;
    assert.notEqual(lostSinceTheirTurn, null, "no copy lost its context to the others after its turn");
    assert.ok(await use(lostSinceTheirTurn), `copy ${lostSinceTheirTurn} drew again before it was used`);
});
