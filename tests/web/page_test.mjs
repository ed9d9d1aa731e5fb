// SPDX-License-Identifier: MIT
// The web page in a real browser, opened from file:// alone in an empty
// folder: headless Chromium, or Firefox on a private Xvfb, driven by
// puppeteer-core. Frames are counted in the page (each one clears the WebGL
// canvas) and read back as they are drawn, then held against the scene model.
// Environment: CRANE_TEST_BROWSER (chromium or firefox), CRANE_TEST_WEB_PAGE
// (the built page), CRANE_TEST_SCENE_CHECK (the scene model's checker).
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import fs from "node:fs";
import { createRequire } from "node:module";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { pathToFileURL } from "node:url";
import zlib from "node:zlib";

import { chromiumArguments, findOnPath } from "./browser.mjs";

const require = createRequire(import.meta.url);
const browserName = process.env.CRANE_TEST_BROWSER;
const builtPage = process.env.CRANE_TEST_WEB_PAGE;
const sceneCheck = process.env.CRANE_TEST_SCENE_CHECK;

const kSkipped = 77;
function skip(reason) {
    console.log(`skipped: ${reason}`);
    process.exit(kSkipped);
}

const kBrowserPrograms = { chromium: ["chromium"], firefox: ["firefox-esr", "firefox"] };
if (!kBrowserPrograms[browserName]) throw new Error(`CRANE_TEST_BROWSER is "${browserName}", not chromium or firefox`);
if (!fs.existsSync(builtPage)) skip(`the page ${builtPage} is not built (scripts/web makes it)`);
const browserProgram = findOnPath(kBrowserPrograms[browserName]);
if (!browserProgram) skip(`${kBrowserPrograms[browserName].join(" or ")} is not installed`);
let puppeteer;
try {
    puppeteer = require("puppeteer-core");
} catch {
    skip("puppeteer-core is not installed (npm ci in tests/web)");
}

const kWidth = 260;
const kHeight = 230;
const kDefaultPose = { boom: 45, jib: -20, cable: 50 };
const kLimits = { boom: [10, 90], jib: [-90, 90], cable: [10, 100] };
const kWaitMs = 10000;
const kHoldMs = 500;
// The page's repeat rate: a 10 ms delay, then one every 10 ms.
const kRepeatIntervalMs = 10;
const kMostPageBytes = 300 * 1024;
const kMostGzippedBytes = 100 * 1024;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The page alone in an empty folder, as a user who saved it would have it.
const pageFolder = fs.mkdtempSync(path.join(os.tmpdir(), "crane-page-"));
const pageFile = path.join(pageFolder, "crane.html");
fs.copyFileSync(builtPage, pageFile);
const pageUrl = pathToFileURL(pageFile).href;

// Installed in the page before it runs: counts frames and the timers the
// page sets, keeps each frame's pixels as it is drawn, notes how long the
// page saw each key or pointer held (from when it handled the press to when
// it handled the release) and when it lost the focus, and can make the next
// frame fail inside the program.
function instrumentPage(width, height) {
    const watch = { frames: 0, timersSet: 0, pixels: null, failAtFrame: 0, keysTaken: [], pressedAt: {}, holds: [],
        blurAt: 0 };
    window.craneTest = watch;
    // After every listener: which key presses the page kept from the browser.
    window.addEventListener("keydown", (event) => event.defaultPrevented && watch.keysTaken.push(event.key));
    const held = (event) => (event.type.startsWith("pointer") ? "pointer" : event.code);
    for (const type of ["keydown", "pointerdown"])
        window.addEventListener(type, (event) => event.repeat || (watch.pressedAt[held(event)] = performance.now()), true);
    for (const type of ["keyup", "pointerup"])
        window.addEventListener(type, (event) => {
            const since = watch.pressedAt[held(event)];
            if (since !== undefined) watch.holds.push({ held: held(event), ms: performance.now() - since });
        }, true);
    window.addEventListener("blur", () => (watch.blurAt = performance.now()), true);
    const context = WebGLRenderingContext.prototype;
    const clear = context.clear;
    context.clear = function (mask) {
        watch.frames += 1;
        if (watch.frames === watch.failAtFrame) throw new Error("a fault put in by the test");
        return clear.call(this, mask);
    };
    const flush = context.flush;
    context.flush = function () {
        const pixels = new Uint8Array(width * height * 4);
        this.readPixels(0, 0, width, height, this.RGBA, this.UNSIGNED_BYTE, pixels);
        watch.pixels = pixels;
        return flush.call(this);
    };
    for (const name of ["setTimeout", "setInterval", "requestAnimationFrame"]) {
        const original = window[name];
        window[name] = function (...args) {
            watch.timersSet += 1;
            return original.apply(this, args);
        };
    }
}

// A private X server for Firefox, which draws WebGL only with a display.
async function startXServer() {
    const server = spawn("Xvfb", ["-displayfd", "3", "-noreset", "-nolisten", "tcp", "-screen", "0", "1280x1024x24"], {
        stdio: ["ignore", "ignore", "pipe", "pipe"],
    });
    let errors = "";
    server.stderr.on("data", (data) => (errors += data));
    const display = await new Promise((resolve, reject) => {
        const timer = setTimeout(() => reject(new Error(`Xvfb gave no display within ${kWaitMs} ms: ${errors}`)), kWaitMs);
        let said = "";
        server.stdio[3].on("data", (data) => {
            said += data;
            if (said.includes("\n")) {
                clearTimeout(timer);
                resolve(`:${said.trim()}`);
            }
        });
        server.on("exit", (code) => reject(new Error(`Xvfb ended (status ${code}): ${errors}`)));
    });
    return { server, display };
}

// A browser of the kind under test, with a new profile that goes when it
// closes; `webGl` false starts it with WebGL off.
async function launch(display, { webGl = true } = {}) {
    if (browserName === "chromium") {
        const args = chromiumArguments();
        if (!webGl) args.push("--disable-webgl", "--disable-3d-apis");
        return puppeteer.launch({ executablePath: browserProgram, headless: true, args,
            timeout: kWaitMs * 3 });
    }
    return puppeteer.launch({
        browser: "firefox", executablePath: browserProgram, headless: false, timeout: kWaitMs * 3,
        env: { ...process.env, DISPLAY: display },
        extraPrefsFirefox: webGl ? {} : { "webgl.disabled": true },
    });
}

// The page opened with its instruments, with what it said on the console and
// any dialog it tried to show; waits for the first frame unless told not to.
async function openPage(browser, { firstFrame = true, viewport = { width: 800, height: 1000 } } = {}) {
    const page = await browser.newPage();
    const opened = { page, dialogs: [], console: [] };
    page.on("dialog", (dialog) => {
        opened.dialogs.push(dialog.message());
        dialog.dismiss().catch(() => {});
    });
    page.on("console", (message) => opened.console.push(`${message.type()}: ${message.text()}`));
    await page.setViewport(viewport);
    await page.evaluateOnNewDocument(instrumentPage, kWidth, kHeight);
    await page.goto(pageUrl);
    if (firstFrame) await waitForFrames(page, 1, "the first frame");
    return opened;
}

const framesDrawn = (page) => page.evaluate(() => window.craneTest.frames);

async function waitFor(page, condition, what, ...args) {
    try {
        await page.waitForFunction(condition, { timeout: kWaitMs, polling: 20 }, ...args);
    } catch (error) {
        throw new Error(`waited ${kWaitMs} ms for ${what}: ${error.message}`);
    }
}

const waitForFrames = (page, count, what) =>
    waitFor(page, (n) => window.craneTest && window.craneTest.frames >= n, `${what} (frame ${count})`, count);

// Waits until no frame has come for a while: a held key has stopped.
async function waitUntilSettled(page) {
    const quietMs = 200;
    const deadline = Date.now() + kWaitMs;
    let last = await framesDrawn(page);
    for (;;) {
        await sleep(quietMs);
        const now = await framesDrawn(page);
        if (now === last) return now;
        assert.ok(Date.now() < deadline, `frames still came ${kWaitMs} ms after the key was let go`);
        last = now;
    }
}

// The last frame drawn, as the canvas's RGBA pixels, the bottom row first.
async function lastFrame(page) {
    const encoded = await page.evaluate(() => {
        const pixels = window.craneTest.pixels;
        let text = "";
        const chunk = 8192;
        for (let i = 0; i < pixels.length; i += chunk) text += String.fromCharCode(...pixels.subarray(i, i + chunk));
        return btoa(text);
    });
    return Buffer.from(encoded, "base64");
}

function assertShows(frame, pose) {
    assertShowsOneOf(frame, [pose]);
}

// One of the poses, for presses that may each have repeated.
function assertShowsOneOf(frame, poses) {
    const differences = [];
    for (const pose of poses) {
        const result = spawnSync(sceneCheck, [pose.boom, pose.jib, pose.cable].map(String), { input: frame });
        if (result.status === 0) return;
        differences.push(`${result.stdout}${result.stderr}`);
    }
    assert.fail(`the frame is none of the poses ${JSON.stringify(poses)}:\n${differences.join("")}`);
}

function cableShown(frame) {
    const result = spawnSync(sceneCheck, ["cable", String(kDefaultPose.boom), String(kDefaultPose.jib)], { input: frame });
    assert.equal(result.status, 0, `no cable read off the frame: ${result.stderr}`);
    return Number(result.stdout);
}

// The holds the page saw since the last call, each { held, ms }:
// `held` is the key's code, or "pointer".
const holdsSeen = (page) =>
    page.evaluate(() => {
        const holds = window.craneTest.holds;
        window.craneTest.holds = [];
        return holds;
    });

// Presses KEY TIMES times with MODIFIERS held, and waits until the frames
// have stopped: there is one for every press and release, the modifiers'
// too, and for every repeat of a press that was held long enough.
async function press(page, key, { times = 1, modifiers = [] } = {}) {
    const before = await framesDrawn(page);
    for (const modifier of modifiers) await page.keyboard.down(modifier);
    for (let i = 0; i < times; i += 1) await page.keyboard.press(key);
    for (const modifier of [...modifiers].reverse()) await page.keyboard.up(modifier);
    const events = 2 * (times + modifiers.length);
    await waitForFrames(page, before + events, `a frame for each of ${events} key events`);
    await waitUntilSettled(page);
}

// How many steps presses held this long may make. The first repeat comes
// once the delay and an interval (20 ms) have passed since the program took
// the press, which it does as the page handles it: a press let go sooner is
// one step. A longer one is the press and at most a step per interval.
function stepsOfPresses(holds) {
    const kFirstRepeatMs = 20;
    let most = 0;
    for (const { ms } of holds) most += ms < kFirstRepeatMs ? 1 : 1 + Math.floor(ms / kRepeatIntervalMs);
    return { fewest: holds.length, most };
}

// The press, and a step per interval from the first repeat on, which comes
// 20 to 40 ms after the press; a loaded machine may hold a repeat back, and
// the late one counts the steps it stands for. Half a second: 34 to 51.
function assertStepsOfAHold(steps, heldMs) {
    const fewest = Math.floor(((1 + Math.floor(heldMs / kRepeatIntervalMs)) * 3) / 4) - 4;
    const most = 1 + Math.floor(heldMs / kRepeatIntervalMs);
    assert.ok(steps >= fewest && steps <= most, `${steps} steps in a hold of ${heldMs} ms: ${fewest} to ${most}`);
}

// Holds an input that lengthens the cable for the usual time, from a cable
// short enough that no limit is met, and checks its steps: DOWN and UP press
// and let go of it, DURING runs while it is held.
async function assertAHoldStepsAtTheRepeatRate(page, held, down, up, during = async () => {}) {
    await press(page, "ArrowUp", { times: 30 });
    const start = cableShown(await lastFrame(page));
    await holdsSeen(page);
    await down();
    const started = Date.now();
    await during();
    await sleep(Math.max(0, kHoldMs - (Date.now() - started)));
    await up();
    await waitUntilSettled(page);
    const hold = (await holdsSeen(page)).find((seen) => seen.held === held);
    assert.ok(hold, `the page saw no hold of ${held}`);
    assertStepsOfAHold(cableShown(await lastFrame(page)) - start, hold.ms);
}

// Whether the element takes any room on the page, as a reader sees it.
const shownOnThePage = (page, id) => page.evaluate((element) => document.getElementById(element).getClientRects().length > 0, id);

async function failureShown(page) {
    await waitFor(page, () => !document.getElementById("failure").hidden, "the failure line");
    assert.ok(await shownOnThePage(page, "failure"), "the failure line is not on the page");
    return {
        line: await page.evaluate(() => document.getElementById("failure").textContent),
        pictureHidden: !(await shownOnThePage(page, "picture")),
    };
}

describe(`the page in ${browserName}`, () => {
    let xServer = null;
    let browser = null;

    before(async () => {
        if (browserName === "firefox") xServer = await startXServer();
        browser = await launch(xServer?.display);
    });

    after(async () => {
        await browser?.close();
        xServer?.server.kill();
        fs.rmSync(pageFolder, { recursive: true, force: true });
    });

    test("the page file weighs at most 300 KB, 100 KB gzipped", () => {
        const page = fs.readFileSync(builtPage);
        assert.ok(page.length <= kMostPageBytes, `${page.length} bytes`);
        const gzipped = zlib.gzipSync(page, { level: 9 }).length;
        assert.ok(gzipped <= kMostGzippedBytes, `${gzipped} bytes gzipped`);
    });

    test("its title, a crisp 260 x 230 canvas at any pixel ratio, names for screen readers, none of Emscripten's own page", async () => {
        const { page } = await openPage(browser, { viewport: { width: 800, height: 1000, deviceScaleFactor: 2 } });
        assert.equal(await page.title(), "Exercice : une grue");
        const canvas = await page.evaluate(() => {
            const element = document.getElementById("picture");
            const box = element.getBoundingClientRect();
            return { buffer: [element.width, element.height], shown: [box.width, box.height],
                rendering: getComputedStyle(element).imageRendering, ratio: window.devicePixelRatio,
                name: element.getAttribute("aria-label") };
        });
        assert.equal(canvas.ratio, 2);
        assert.deepEqual(canvas.buffer, [kWidth, kHeight]);
        assert.deepEqual(canvas.shown, [kWidth, kHeight]);
        assert.match(canvas.rendering, /^(pixelated|crisp-edges)$/);
        assert.ok(canvas.name, "the canvas has no name");
        assert.equal(await shownOnThePage(page, "failure"), false, "an empty failure line is on the page");
        const buttons = await page.$$eval("button", (all) => all.map((button) => button.getAttribute("aria-label")));
        assert.equal(buttons.length, 6);
        for (const name of buttons) assert.ok(name, "a button has no name");
        const emscriptenPage = await page.$$eval("#spinner, #status, #progress, #output, textarea, .emscripten",
            (all) => all.length);
        assert.equal(emscriptenPage, 0, "the page shows Emscripten's logo, spinner or console");
        await page.close();
    });

    test("the first frame is the default pose, pixel for pixel", async () => {
        const { page, dialogs } = await openPage(browser);
        assertShows(await lastFrame(page), kDefaultPose);
        assert.deepEqual(dialogs, []);
        await page.close();
    });

    const buttonCentre = async (page, name) => {
        const box = await (await page.$(`button[aria-label="${name}"]`)).boundingBox();
        return [box.x + box.width / 2, box.y + box.height / 2];
    };
    const keys = (key, modifiers = [], times = 1) => ({
        name: `the keys ${[...modifiers, key].join("+")} ${times} times`,
        held: key,
        use: (page) => press(page, key, { times, modifiers }),
    });
    const button = (name) => ({
        name: `the on-screen button "${name}"`,
        held: "pointer",
        use: async (page) => {
            await page.mouse.click(...(await buttonCentre(page, name)));
            await waitUntilSettled(page);
        },
    });
    // A press the page makes at once, as a click from the keyboard does.
    const buttonFromTheKeyboard = (name, key) => ({
        name: `the on-screen button "${name}" focused, and ${key}`,
        held: null,
        use: async (page) => {
            await page.focus(`button[aria-label="${name}"]`);
            await press(page, key);
        },
    });
    // input | the value it steps, and which way (none: nothing changes)
    const inputs = [
        [keys("ArrowUp"), "cable", -1],
        [keys("ArrowDown"), "cable", +1],
        [keys("ArrowLeft"), "jib", +1],
        [keys("ArrowRight"), "jib", -1],
        [keys("ArrowLeft", ["ShiftLeft"]), "boom", +1],
        [keys("ArrowRight", ["ShiftLeft"]), "boom", -1],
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
        [button("Shorten the cable (Up)"), "cable", -1],
        [button("Lengthen the cable (Down)"), "cable", +1],
        [button("Turn the jib counter-clockwise (Left)"), "jib", +1],
        [button("Turn the jib clockwise (Right)"), "jib", -1],
        [button("Raise the boom (left Shift and Left)"), "boom", +1],
        [button("Lower the boom (left Shift and Right)"), "boom", -1],
        [buttonFromTheKeyboard("Lengthen the cable (Down)", "Enter"), "cable", +1],
        [buttonFromTheKeyboard("Raise the boom (left Shift and Left)", "Enter"), "boom", +1],
    ];
    for (const [input, field, direction] of inputs) {
        const what = field ? `${field} ${direction > 0 ? "+" : "-"}1 a press` : "nothing changes";
        test(`${input.name}: ${what}, within its limits`, async () => {
            const { page } = await openPage(browser);
            await holdsSeen(page);
            await input.use(page);
            const presses = (await holdsSeen(page)).filter((hold) => hold.held === input.held);
            const { fewest, most } = input.held ? stepsOfPresses(presses) : { fewest: 1, most: 1 };
            const poses = [];
            for (let steps = fewest; field && steps <= most; steps += 1) {
                const [lowest, highest] = kLimits[field];
                const value = Math.min(highest, Math.max(lowest, kDefaultPose[field] + direction * steps));
                if (!poses.some((pose) => pose[field] === value)) poses.push({ ...kDefaultPose, [field]: value });
            }
            assertShowsOneOf(await lastFrame(page), field ? poses : [kDefaultPose]);
            await page.close();
        });
    }

    test("a held key steps at the page's repeat rate; the browser's own repeats add none", async () => {
        const { page } = await openPage(browser);
        const browserRepeats = 20;
        await assertAHoldStepsAtTheRepeatRate(page, "ArrowDown", () => page.keyboard.down("ArrowDown"),
            () => page.keyboard.up("ArrowDown"), async () => {
                await sleep(kHoldMs / 4);
                // A second press of a key that is down is the browser's repeat.
                for (let i = 0; i < browserRepeats; i += 1) await page.keyboard.down("ArrowDown");
            });
        await page.close();
    });

    test("a held key stops when the page loses the focus to another tab", async () => {
        const { page } = await openPage(browser);
        await press(page, "ArrowUp", { times: 30 });
        const start = cableShown(await lastFrame(page));
        await page.keyboard.down("ArrowDown");
        const pressedAt = await page.evaluate(() => window.craneTest.pressedAt.ArrowDown);
        await sleep(kHoldMs / 4);
        const other = await browser.newPage();
        await other.bringToFront();
        await waitFor(page, () => document.visibilityState === "hidden", "the page to be hidden");
        const stopped = await waitUntilSettled(page);
        const cable = cableShown(await lastFrame(page));
        await sleep(kHoldMs);
        assert.equal(await framesDrawn(page), stopped, "frames came after the page lost the focus");
        await other.close();
        await page.bringToFront();
        await page.keyboard.up("ArrowDown");
        const heldMs = (await page.evaluate(() => window.craneTest.blurAt)) - pressedAt;
        const mostBeforeTheFocusWent = 1 + Math.floor(heldMs / kRepeatIntervalMs);
        assert.ok(cable - start <= mostBeforeTheFocusWent, `${cable - start} steps in the ${heldMs} ms before the focus went`);
        await page.close();
    });

    test("an idle page draws nothing and runs no script", async () => {
        const { page } = await openPage(browser);
        await press(page, "ArrowUp");
        await waitUntilSettled(page);
        const metrics = browserName === "chromium" ? await page.createCDPSession() : null;
        const scriptSeconds = async () => {
            if (!metrics) return 0;
            const { metrics: all } = await metrics.send("Performance.getMetrics");
            return all.find((metric) => metric.name === "ScriptDuration").value;
        };
        await metrics?.send("Performance.enable");
        const before = await page.evaluate(() => ({ ...window.craneTest, pixels: null }));
        const scriptBefore = await scriptSeconds();
        await sleep(3000);
        const scriptAfter = await scriptSeconds();
        const afterwards = await page.evaluate(() => ({ ...window.craneTest, pixels: null }));
        assert.equal(afterwards.frames, before.frames, "frames were drawn while idle");
        assert.equal(afterwards.timersSet, before.timersSet, "timers were set while idle");
        // What reading the instruments costs, far below any polling loop.
        assert.ok(scriptAfter - scriptBefore < 0.002, `${(scriptAfter - scriptBefore) * 1000} ms of script while idle`);
        await page.close();
    });

    test("one frame per event: key presses and releases, and pointer motion; the arrows scroll nothing", async () => {
        const { page } = await openPage(browser, { viewport: { width: 800, height: 200 } });
        const before = await framesDrawn(page);
        // Shift never repeats, however long the machine takes to let it go.
        await press(page, "ShiftRight", { times: 3 });
        assert.equal(await framesDrawn(page), before + 6);
        const box = await (await page.$("#picture")).boundingBox();
        const moves = 5;
        for (let i = 0; i < moves; i += 1) await page.mouse.move(box.x + 20 + 10 * i, box.y + 20);
        await waitForFrames(page, before + 6 + moves, "a frame for each pointer motion");
        await waitUntilSettled(page);
        assert.equal(await framesDrawn(page), before + 6 + moves);
        assertShows(await lastFrame(page), kDefaultPose);
        await press(page, "ArrowDown", { times: 3 });
        assert.equal(await page.evaluate(() => window.scrollY), 0, "the arrow keys scrolled the page");
        await page.close();
    });

    test("the page keeps the arrows from the browser, and leaves it every other key", async () => {
        const { page } = await openPage(browser);
        for (const key of ["ArrowUp", "ArrowLeft", "KeyA", "Digit1", "Tab"]) await page.keyboard.press(key);
        await waitUntilSettled(page);
        assert.deepEqual(await page.evaluate(() => window.craneTest.keysTaken), ["ArrowUp", "ArrowLeft"]);
        await page.close();
    });

    test("a held on-screen button repeats at the keys' rate", async () => {
        const { page } = await openPage(browser);
        await page.mouse.move(...(await buttonCentre(page, "Lengthen the cable (Down)")));
        await assertAHoldStepsAtTheRepeatRate(page, "pointer", () => page.mouse.down(), () => page.mouse.up());
        await page.close();
    });

    test("the WebGL context taken away: the line where the picture was, no alert", async () => {
        const { page, dialogs } = await openPage(browser);
        await page.evaluate(() =>
            document.getElementById("picture").getContext("webgl").getExtension("WEBGL_lose_context").loseContext());
        const shown = await failureShown(page);
        assert.equal(shown.line,
            "crane: the browser took the page's WebGL context away; reload the page to draw the crane again");
        assert.ok(shown.pictureHidden);
        assert.deepEqual(dialogs, []);
        await page.close();
    });

    test("a failure inside the program: the line, not a silent stop", async () => {
        const { page, console: said } = await openPage(browser);
        await page.evaluate(() => (window.craneTest.failAtFrame = window.craneTest.frames + 1));
        await page.keyboard.press("ArrowUp");
        const shown = await failureShown(page);
        assert.match(shown.line, /^crane: stopped by an error inside the program \(.*a fault put in by the test/);
        assert.ok(said.some((line) => line.startsWith("error: crane: ")), `console: ${said.join("\n")}`);
        await page.close();
    });

    test("no WebGL: the line where the picture would be, and on the console", async () => {
        const withoutWebGl = await launch(xServer?.display, { webGl: false });
        try {
            const { page, dialogs, console: said } = await openPage(withoutWebGl, { firstFrame: false });
            const shown = await failureShown(page);
            assert.match(shown.line, /^crane: this browser gives the page no WebGL/);
            assert.ok(shown.pictureHidden);
            assert.ok(said.includes(`error: ${shown.line}`), `console: ${said.join("\n")}`);
            assert.deepEqual(dialogs, []);
        } finally {
            await withoutWebGl.close();
        }
    });
});
