// SPDX-License-Identifier: MIT
// The web page in a real browser, opened from file:// alone in an empty
// folder: headless Chromium, or Firefox on a private Xvfb, driven by
// puppeteer-core, or WebKitGTK's MiniBrowser on a private Xvfb, driven
// through WebDriver (webkit.mjs). Frames are counted in the page (each one
// clears the WebGL canvas) and read back as they are drawn, then held
// against the scene model. Environment: CRANE_TEST_BROWSER (chromium,
// firefox or webkit), CRANE_TEST_WEB_PAGE (the built page),
// CRANE_TEST_SCENE_CHECK (the scene model's checker).
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import { createRequire } from "node:module";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { fileURLToPath, pathToFileURL } from "node:url";
import zlib from "node:zlib";

import { chromiumArguments, findOnPath } from "./browser.mjs";
import { launchWebKit } from "./webkit.mjs";

const require = createRequire(import.meta.url);
const browserName = process.env.CRANE_TEST_BROWSER;
const builtPage = process.env.CRANE_TEST_WEB_PAGE;
const sceneCheck = process.env.CRANE_TEST_SCENE_CHECK;

const kSkipped = 77;
function skip(reason) {
    console.log(`skipped: ${reason}`);
    process.exit(kSkipped);
}

// WebKitGTK's browser is not on PATH: it lives with the engine's own programs.
const kMultiarch = { x64: "x86_64-linux-gnu", arm64: "aarch64-linux-gnu" }[process.arch];
const kMiniBrowser = `/usr/lib/${kMultiarch}/webkit2gtk-4.1/MiniBrowser`;
const kBrowserPrograms = { chromium: ["chromium"], firefox: ["firefox-esr", "firefox"], webkit: ["WebKitWebDriver"] };
if (!kBrowserPrograms[browserName])
    throw new Error(`CRANE_TEST_BROWSER is "${browserName}", not chromium, firefox or webkit`);
const webKit = browserName === "webkit";
if (!fs.existsSync(builtPage)) skip(`the page ${builtPage} is not built (scripts/web makes it)`);
const browserProgram = findOnPath(kBrowserPrograms[browserName]);
if (!browserProgram) skip(`${kBrowserPrograms[browserName].join(" or ")} is not installed`);
if (webKit && !fs.existsSync(kMiniBrowser)) skip(`WebKitGTK's MiniBrowser is not installed (${kMiniBrowser})`);
let puppeteer;
try {
    if (!webKit) puppeteer = require("puppeteer-core");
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
const kIcon = fs.readFileSync(path.join(path.dirname(fileURLToPath(import.meta.url)), "..", "..", "data", "crane.svg"),
    "utf8");
// A policy of the kind course platforms send with their pages.
const kStrictPolicy = "default-src 'none'; script-src 'unsafe-inline' 'wasm-unsafe-eval'; style-src 'unsafe-inline'; " +
    "img-src data:; connect-src 'none'";
const kMostPageBytes = 140 * 1024;
const kMostGzippedBytes = 52 * 1024;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The page alone in an empty folder, as a user who saved it would have it.
const pageFolder = fs.mkdtempSync(path.join(os.tmpdir(), "crane-page-"));
const pageFile = path.join(pageFolder, "crane.html");
const pageUrl = pathToFileURL(pageFile).href;

// Installed in the page before it runs (or, in a frame, once it has run):
// counts frames and the timers the page sets, keeps each frame's pixels as
// it is drawn, notes how long the page saw each key or pointer held (from
// when it handled the press to when it handled the release), when it lost
// the focus or was hidden, what its security policy refused and whether
// it came back from the browser's back/forward cache, and every instance of
// the program started (weakly held, to tell which ones are still alive), and
// can make the next frame fail inside the program. Opened with ?draw-nothing, the page's
// WebGL draws nothing, as a broken driver would.
function instrumentPage(width, height) {
    if (window.craneTest) return;
    const watch = { frames: 0, timersSet: 0, pixels: null, failAtFrame: 0, keysTaken: [], pressedAt: {}, holds: [],
        blurAt: 0, hiddenAt: 0, refused: [], keptByTheBrowser: false };
    window.craneTest = watch;
    watch.programs = [];
    const instantiate = WebAssembly.instantiate;
    WebAssembly.instantiate = function (...args) {
        return instantiate.apply(this, args).then((made) => {
            watch.programs.push(new WeakRef(made instanceof WebAssembly.Instance ? made : made.instance));
            return made;
        });
    };
    window.addEventListener("pageshow", (event) => event.persisted && (watch.keptByTheBrowser = true));
    document.addEventListener("securitypolicyviolation", (event) => watch.refused.push(`${event.violatedDirective} ${event.blockedURI}`));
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
    document.addEventListener("visibilitychange",
        () => document.visibilityState === "hidden" && (watch.hiddenAt = performance.now()));
    // A browser with WebGL off may have no WebGL at all.
    if (!window.WebGLRenderingContext) return;
    const context = WebGLRenderingContext.prototype;
    if (new URLSearchParams(location.search).has("draw-nothing"))
        for (const name of ["drawArrays", "drawElements"]) context[name] = () => {};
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
    // The turns the program gives the browser, where it has scheduler.yield.
    watch.turns = 0;
    const turn = window.scheduler && window.scheduler.yield;
    if (turn)
        window.scheduler.yield = function (...args) {
            watch.turns += 1;
            return turn.apply(this, args);
        };
}

// For WebKit, where WebDriver cannot run a script before the page's own nor
// tell what the page says: kept in the page, after the instruments, what it
// says on its console, what it leaves uncaught (an error no listener of the
// page cancelled, which the browser would report) and the dialogs it asks
// for, which are not shown.
function recordWhatThePageSays() {
    const watch = window.craneTest;
    watch.said = [];
    watch.dialogs = [];
    const kConsoleTypes = { log: "log", info: "info", debug: "debug", warn: "warning", error: "error" };
    for (const [method, type] of Object.entries(kConsoleTypes)) {
        const original = console[method];
        console[method] = function (...said) {
            watch.said.push(`${type}: ${said.map(String).join(" ")}`);
            return original.apply(this, said);
        };
    }
    for (const name of ["alert", "confirm", "prompt"]) window[name] = (message) => watch.dialogs.push(String(message));
    // Listened to after the page's own listeners, which it sets as it starts.
    document.addEventListener("DOMContentLoaded", () => {
        window.addEventListener("error", (event) => event.defaultPrevented || watch.said.push(`uncaught: ${event.message}`));
        window.addEventListener("unhandledrejection",
            (event) => event.defaultPrevented || watch.said.push(`uncaught: ${event.reason}`));
    });
}

// The page as the tests open it: as built, or for WebKit with the instruments
// built in, first in its head.
if (webKit) {
    const instruments = `<script>(${instrumentPage})(${kWidth}, ${kHeight}); (${recordWhatThePageSays})();</script>`;
    const built = fs.readFileSync(builtPage, "utf8");
    const head = built.indexOf("<head>");
    assert.ok(head >= 0, "the page has no <head>");
    fs.writeFileSync(pageFile, built.slice(0, head + 6) + instruments + built.slice(head + 6));
} else {
    fs.copyFileSync(builtPage, pageFile);
}

// A private X server for Firefox and WebKit, which draw WebGL only with a display.
async function startXServer() {
    const server = spawn("Xvfb", ["-displayfd", "3", "-noreset", "-nolisten", "tcp", "-screen", "0", "1600x1200x24"], {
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
// closes; `webGl` false starts it with WebGL off, and `languages` (tags,
// the reader's first choice first) sets the languages it gives its pages.
// WebKit's devicePixelRatio is set as it starts (`scale`); the others' with
// each page's viewport. `firefoxPrefs` are Firefox's own preferences.
async function launch(display, { webGl = true, scale = 1, languages = null, firefoxPrefs = {} } = {}) {
    if (webKit) return launchWebKit({ driver: browserProgram, browser: kMiniBrowser, display, webGl, scale, languages });
    if (browserName === "chromium") {
        const args = chromiumArguments();
        if (!webGl) args.push("--disable-webgl", "--disable-3d-apis");
        if (languages) args.push(`--lang=${languages[0]}`, `--accept-lang=${languages.join(",")}`);
        return puppeteer.launch({ executablePath: browserProgram, headless: true, args,
            timeout: kWaitMs * 3 });
    }
    return puppeteer.launch({
        browser: "firefox", executablePath: browserProgram, headless: false, timeout: kWaitMs * 3,
        env: { ...process.env, DISPLAY: display },
        extraPrefsFirefox: { ...firefoxPrefs, ...(webGl ? {} : { "webgl.disabled": true }),
            ...(languages ? { "intl.accept_languages": languages.join(", ") } : {}) },
    });
}

// The page opened with its instruments, with what it said on the console
// (and what it left uncaught, which the browser reports there), any dialog it tried to show and every request it made; waits for the
// first frame unless told not to.
async function openPage(browser, { firstFrame = true, viewport = { width: 800, height: 1000 }, url = pageUrl,
    cpuSlowdown = 1 } = {}) {
    const page = await browser.newPage();
    if (cpuSlowdown !== 1) await (await page.createCDPSession()).send("Emulation.setCPUThrottlingRate", { rate: cpuSlowdown });
    const opened = { page, dialogs: [], console: [], requests: [] };
    if (!webKit) {
        page.on("dialog", (dialog) => {
            opened.dialogs.push(dialog.message());
            dialog.dismiss().catch(() => {});
        });
        page.on("console", (message) => opened.console.push(`${message.type()}: ${message.text()}`));
        page.on("pageerror", (error) => opened.console.push(`uncaught: ${error.message ?? error}`));
        page.on("request", (request) => request.url().startsWith("data:") || opened.requests.push(request.url()));
        await page.evaluateOnNewDocument(instrumentPage, kWidth, kHeight);
    }
    await page.setViewport(viewport);
    await page.goto(url);
    if (firstFrame) await waitForFrames(page, 1, "the first frame");
    return opened;
}

// What the page said on the console. Headless Chromium's software WebGL
// adds a line of its own as it reads frames back to show them ("GPU stall
// due to ReadPixels"), for any WebGL page; those are the browser's, not the
// page's.
async function pageSaid(opened) {
    const said = webKit ? await opened.page.evaluate(() => window.craneTest.said) : opened.console;
    return said.filter((line) => !/^warn(ing)?: \[\.WebGL-[0-9a-fx]+\]GL Driver Message/.test(line));
}

// The dialogs the page asked for.
const dialogsAsked = async (opened) => (webKit ? opened.page.evaluate(() => window.craneTest.dialogs) : opened.dialogs);

// What the page asked the network for besides data: addresses; in WebKit,
// what it fetched itself, as its resource timing lists it.
const requestsMade = async (opened) =>
    webKit ? opened.page.evaluate(() => performance.getEntriesByType("resource").map((entry) => entry.name)
        .filter((name) => !name.startsWith("data:"))) : opened.requests;

// A server on loopback for the page and pages that hold it in frames, as a
// static web host has them; it notes every request. The page is there as
// /crane.html, and with ?policy=strict under the strict policy.
async function startServer() {
    const pages = new Map();
    const requests = [];
    const server = http.createServer((request, response) => {
        requests.push(request.url);
        const [where, query] = request.url.split("?");
        const headers = { "content-type": "text/html; charset=utf-8" };
        if (query === "policy=strict") headers["content-security-policy"] = kStrictPolicy;
        const body = where === "/crane.html" ? fs.readFileSync(pageFile) : pages.get(where);
        response.writeHead(body === undefined ? 404 : 200, headers);
        response.end(body);
    });
    await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
    const { port } = server.address();
    return {
        server, pages, requests,
        // The same server under two names: two origins.
        url: (where) => `http://127.0.0.1:${port}${where}`,
        otherOriginUrl: (where) => `http://localhost:${port}${where}`,
    };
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
async function waitUntilSettled(page, what = "the key was let go") {
    const quietMs = 200;
    const deadline = Date.now() + kWaitMs;
    let last = await framesDrawn(page);
    for (;;) {
        await sleep(quietMs);
        const now = await framesDrawn(page);
        if (now === last) return now;
        assert.ok(Date.now() < deadline, `frames still came ${kWaitMs} ms after ${what}`);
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
    const result = spawnSync(sceneCheck, [pose.boom, pose.jib, pose.cable].map(String), { input: frame });
    assert.equal(result.status, 0, `the frame is not the pose ${JSON.stringify(pose)}:\n${result.stdout}${result.stderr}`);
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
// of the page (or of the page in FRAME, which has the keys) have stopped:
// there is one for every press and release, the modifiers' too, and for
// every repeat of a press that was held long enough.
async function press(page, key, { times = 1, modifiers = [], frame = page } = {}) {
    const before = await framesDrawn(frame);
    for (const modifier of modifiers) await page.keyboard.down(modifier);
    for (let i = 0; i < times; i += 1) await page.keyboard.press(key);
    for (const modifier of [...modifiers].reverse()) await page.keyboard.up(modifier);
    const events = 2 * (times + modifiers.length);
    await waitForFrames(frame, before + events, `a frame for each of ${events} key events`);
    await waitUntilSettled(frame);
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

// The poses that presses of an input (held as long as HOLDS say) may have
// moved FIELD to from the pose FROM, DIRECTION a step, within its limits;
// FIELD null: nothing moves.
function posesAfter(from, field, direction, holds) {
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
async function poseSpoken(target) {
    const { text, live, language } = await target.evaluate(() => {
        const element = document.getElementById("pose");
        return { text: element.textContent, live: element.getAttribute("aria-live"), language: document.documentElement.lang };
    });
    assert.equal(live, "polite", "the pose in words is not a polite live region");
    assert.ok(kPoseWords[language], `the page says it is in "${language}"`);
    const match = kPoseWords[language].exec(text);
    assert.ok(match, `the pose in words reads "${text}"`);
    const number = (digits) => Number(digits.replace("\u2212", "-"));
    return { boom: number(match[1]), jib: number(match[2]), cable: number(match[3]) };
}

// The last frame shows the pose the page says, and that pose is one of POSES.
async function assertShowsAndSays(target, poses) {
    const spoken = await poseSpoken(target);
    const same = (pose) => pose.boom === spoken.boom && pose.jib === spoken.jib && pose.cable === spoken.cable;
    assert.ok(poses.some(same), `the page says ${JSON.stringify(spoken)}, none of ${JSON.stringify(poses)}`);
    assertShows(await lastFrame(target), spoken);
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
// short enough that no limit is met, and checks its steps, that each repeat
// has a frame of its own, and that the page then says the pose it shows:
// DOWN and UP press and let go of it, DURING runs while it is held.
async function assertAHoldStepsAtTheRepeatRate(page, held, down, up, during = async () => {}) {
    await press(page, "ArrowUp", { times: 30 });
    const start = cableShown(await lastFrame(page));
    await holdsSeen(page);
    const framesBefore = await framesDrawn(page);
    await down();
    const started = Date.now();
    await during();
    await sleep(Math.max(0, kHoldMs - (Date.now() - started)));
    await up();
    const framesAfter = await waitUntilSettled(page);
    const hold = (await holdsSeen(page)).find((seen) => seen.held === held);
    assert.ok(hold, `the page saw no hold of ${held}`);
    const steps = cableShown(await lastFrame(page)) - start;
    assertStepsOfAHold(steps, hold.ms);
    // A frame for the press, one for the release and one for each repeat;
    // a repeat the machine held back stands for the steps it missed.
    const repeatFrames = framesAfter - framesBefore - 2;
    assert.ok(repeatFrames >= ((steps - 1) * 3) / 4, `${repeatFrames} frames for the ${steps - 1} steps of the repeats`);
    assert.equal((await poseSpoken(page)).cable, start + steps, "the page does not say the pose it shows");
}

// Back to the page before, as the browser's Back button goes: in WebKit by
// WebDriver's own Back, which waits for the page as a script that navigates
// may not; elsewhere through the page's history, as puppeteer's goBack waits
// in Firefox for a load that a page the browser kept never makes.
const goBack = (page) => (webKit ? page.goBack() : page.evaluate(() => history.back()));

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

// axe-core (as package-lock.json pins it), with its WCAG 2.2 A and AA rules
// and its best practices, and the check that a control's name holds the
// words it shows (WCAG 2.5.3), which axe counts as experimental.
const kAxeSource = fs.readFileSync(require.resolve("axe-core/axe.min.js"), "utf8");
const kAxeOptions = {
    runOnly: { type: "tag", values: ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa", "wcag22a", "wcag22aa", "best-practice"] },
    rules: { "label-content-name-mismatch": { enabled: true } },
};

// What axe finds wrong in the page in TARGET (a page, or a frame's page),
// one line a rule, with the elements it found.
async function axeViolations(target) {
    if (!(await target.evaluate(() => typeof window.axe === "object")))
        await target.evaluate(webKit ? `() => { ${kAxeSource}\n; return true; }` : kAxeSource);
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

// The sign of where the keys go, in the page or in the page of its frame
// FRAME (an id): the line under the picture and the picture's outline,
// against the page's background.
function keysSignIn(frame) {
    const document = frame ? window.document.getElementById(frame).contentDocument : window.document;
    const style = getComputedStyle(document.getElementById("picture"));
    return { line: document.getElementById("keys").textContent, outline: style.outlineColor,
        outlineStyle: style.outlineStyle, outlineWidth: parseFloat(style.outlineWidth),
        background: getComputedStyle(document.body).backgroundColor };
}
const kNoKeysLine = "Click the picture to use the arrow keys.";
const kKeysLine = "The arrow keys move the crane.";
const kDrawAgainLine = "Click the picture or press a key to draw the crane again.";

function assertKeysSign(sign, hasKeys, when) {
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

describe(`the page in ${browserName}`, () => {
    let xServer = null;
    let browser = null;
    let server = null;

    before(async () => {
        if (browserName !== "chromium") xServer = await startXServer();
        browser = await launch(xServer?.display);
        server = await startServer();
    });

    after(async () => {
        await browser?.close();
        xServer?.server.kill();
        server?.server.close();
        fs.rmSync(pageFolder, { recursive: true, force: true });
    });

    test("the page file weighs at most 140 KB, 52 KB gzipped", () => {
        const page = fs.readFileSync(builtPage);
        assert.ok(page.length <= kMostPageBytes, `${page.length} bytes`);
        const gzipped = zlib.gzipSync(page, { level: 9 }).length;
        assert.ok(gzipped <= kMostGzippedBytes, `${gzipped} bytes gzipped`);
    });

    test("its title, a crisp 260 x 230 canvas at any pixel ratio, names for screen readers, none of Emscripten's own page", async () => {
        const scaled = webKit ? await launch(xServer.display, { scale: 2 }) : browser;
        const { page } = await openPage(scaled, { viewport: { width: 800, height: 1000, deviceScaleFactor: 2 } });
        assert.equal(await page.title(), "Exercice : une grue");
        const icon = await page.$eval('link[rel="icon"]', (link) => link.getAttribute("href"));
        const kSvgAddress = "data:image/svg+xml,";
        assert.ok(icon.startsWith(kSvgAddress), `the icon is at ${icon.slice(0, 40)}`);
        assert.equal(decodeURIComponent(icon.slice(kSvgAddress.length)), kIcon, "the icon is not data/crane.svg");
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
        // Each button is named by the words it shows, which a voice-control
        // user says, and names the keys that do the same.
        const buttons = await page.$$eval("button", (all) => all.map((button) =>
            ({ text: button.textContent.trim(), label: button.getAttribute("aria-label"),
                keys: button.getAttribute("aria-keyshortcuts") })));
        assert.equal(buttons.length, 6);
        for (const { text, label, keys } of buttons) {
            assert.match(text, /^\p{L}+ \p{L}+$/u, "a button shows no words");
            assert.ok(label === null || label.startsWith(text), `the button "${text}" is named "${label}"`);
            assert.ok(keys, `the button "${text}" names no keys`);
        }
        // The French title is marked as French in the English page.
        const french = await page.$$eval('[lang="fr"]', (all) => all.map((element) => element.tagName));
        assert.deepEqual(french.sort(), ["H1", "TITLE"]);
        const emscriptenPage = await page.$$eval("#spinner, #status, #progress, #output, textarea, .emscripten",
            (all) => all.length);
        assert.equal(emscriptenPage, 0, "the page shows Emscripten's logo, spinner or console");
        await page.close();
        if (scaled !== browser) await scaled.close();
    });

    test("the first frame is the default pose, pixel for pixel", async () => {
        const opened = await openPage(browser);
        const { page } = opened;
        assertShows(await lastFrame(page), kDefaultPose);
        assert.deepEqual(await dialogsAsked(opened), []);
        await page.close();
    });

    // A computer this slow starts in turns, which keep the page answering:
    // after SDL's start and the window's, and after the first frame, before
    // its check; a fast one takes the last alone.
    test("on a slow computer (the CPU slowed 8 times) the start gives the browser its turns, and draws the default pose",
        { skip: browserName !== "chromium" && "only Chromium lets a test slow its CPU" }, async () => {
        const opened = await openPage(browser, { cpuSlowdown: 8 });
        const { page } = opened;
        await waitUntilSettled(page, "the first frame");
        const turns = await page.evaluate(() => window.craneTest.turns);
        assert.ok(turns >= 3, `the slowed start gave the browser ${turns} turns`);
        assertShows(await lastFrame(page), kDefaultPose);
        // A press the slow page took long to let go of may repeat.
        await holdsSeen(page);
        await press(page, "ArrowUp");
        const presses = (await holdsSeen(page)).filter((hold) => hold.held === "ArrowUp");
        await assertShowsAndSays(page, posesAfter(kDefaultPose, "cable", -1, presses));
        assert.deepEqual(await pageSaid(opened), []);
        await page.close();
    });

    // The on-screen button that does what the keys KEYS do.
    const buttonFor = (keys) => `button[aria-keyshortcuts="${keys}"]`;
    const buttonCentre = async (page, name) => {
        const box = await (await page.$(buttonFor(name))).boundingBox();
        return [box.x + box.width / 2, box.y + box.height / 2];
    };
    const keys = (key, modifiers = [], times = 1) => ({
        name: `the keys ${[...modifiers, key].join("+")} ${times} times`,
        held: key,
        use: (page) => press(page, key, { times, modifiers }),
    });
    const button = (name) => ({
        name: `the on-screen button for ${name}`,
        held: "pointer",
        use: async (page) => {
            await page.mouse.click(...(await buttonCentre(page, name)));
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
        [button("ArrowUp"), "cable", -1],
        [button("ArrowDown"), "cable", +1],
        [button("ArrowLeft"), "jib", +1],
        [button("ArrowRight"), "jib", -1],
        [button("Shift+ArrowLeft"), "boom", +1],
        [button("Shift+ArrowRight"), "boom", -1],
        [buttonFromTheKeyboard("ArrowDown", "Enter"), "cable", +1],
        [buttonFromTheKeyboard("Shift+ArrowLeft", "Enter"), "boom", +1],
    ];
    // Again in French, where the pose in words is French: a key of each
    // kind and every button.
    const kInFrench = ["the keys ArrowUp 1 times", "the keys ArrowLeft 1 times", "the keys ShiftLeft+ArrowRight 1 times"];
    const inEachLanguage = [
        ...inputs.map((row) => ["", row]),
        ...inputs.filter(([input]) => input.held === "pointer" || kInFrench.includes(input.name)).map((row) => ["?lang=fr", row]),
    ];
    for (const [query, [input, field, direction]] of inEachLanguage) {
        const what = field ? `${field} ${direction > 0 ? "+" : "-"}1 a press` : "nothing changes";
        test(`${input.name}${query ? `, in French (${query})` : ""}: ${what}, within its limits`, async () => {
            const { page } = await openPage(browser, { url: pageUrl + query });
            await holdsSeen(page);
            await input.use(page);
            const presses = input.held ? (await holdsSeen(page)).filter((hold) => hold.held === input.held) : null;
            await assertShowsAndSays(page, posesAfter(kDefaultPose, field, direction, presses));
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
        await page.close();
    });

    test("a held key stops when the page is hidden and loses the focus: another tab in front, or its window minimised", async () => {
        const { page } = await openPage(browser);
        await press(page, "ArrowUp", { times: 30 });
        const start = cableShown(await lastFrame(page));
        await page.keyboard.down("ArrowDown");
        const pressedAt = await page.evaluate(() => window.craneTest.pressedAt.ArrowDown);
        await sleep(kHoldMs / 4);
        // WebKit's MiniBrowser opens a window for a WebDriver tab, and the
        // page's own stays shown and focused beside it: that window is
        // minimised instead.
        let other = null;
        if (webKit) {
            await page.minimize();
        } else {
            other = await browser.newPage();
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
            await other.close();
            await page.bringToFront();
        }
        await page.keyboard.up("ArrowDown");
        // The focus went, or the page was hidden, whichever came first (WebKit
        // 2.52 hides a minimised page without taking its focus).
        const { blurAt, hiddenAt } = await page.evaluate(() => ({ ...window.craneTest, pixels: null }));
        const wentAt = Math.min(...[blurAt, hiddenAt].filter((at) => at > pressedAt));
        assert.ok(Number.isFinite(wentAt), "the page saw no blur nor hiding after the press");
        const heldMs = wentAt - pressedAt;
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
        // WebKit's WebDriver sets a timer in the page for each script it runs
        // there, reading the instruments among them.
        const timersOfTheReading = webKit ? 1 : 0;
        assert.equal(afterwards.timersSet, before.timersSet + timersOfTheReading, "timers were set while idle");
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
        await page.mouse.move(...(await buttonCentre(page, "ArrowDown")));
        await assertAHoldStepsAtTheRepeatRate(page, "pointer", () => page.mouse.down(), () => page.mouse.up());
        await page.close();
    });

    test("a held on-screen button stops when the browser cancels its touch", async () => {
        const { page } = await openPage(browser);
        const name = "ArrowDown";
        await page.mouse.move(...(await buttonCentre(page, name)));
        await page.mouse.down();
        await waitForFrames(page, (await framesDrawn(page)) + 5, "the held button's repeats");
        // As when a gesture or the system takes the touch: the pointer itself is still down.
        await page.$eval(buttonFor(name),
            (button) => button.dispatchEvent(new PointerEvent("pointercancel", { bubbles: true, pointerId: 1 })));
        const stopped = await waitUntilSettled(page, "the touch was cancelled");
        await sleep(kHoldMs);
        assert.equal(await framesDrawn(page), stopped, "frames came after the touch was cancelled");
        await page.mouse.up();
        await page.close();
    });

    const kLostLine = "crane: the browser took the page's WebGL context away and gave it no new one; " +
        "click here or press a key to try again";
    // Takes the picture's WebGL context away, as a GPU reset does, or a page
    // with more live contexts than the browser keeps, and waits until the
    // page has seen it go; the same extension gives it back.
    const loseContext = async (page) => {
        await page.evaluate(() => {
            const picture = document.getElementById("picture");
            picture.addEventListener("webglcontextlost", () => (window.craneTest.lostSeen = true));
            window.craneTest.lostSeen = false;
            window.craneContext = picture.getContext("webgl").getExtension("WEBGL_lose_context");
            window.craneContext.loseContext();
        });
        await waitFor(page, () => window.craneTest.lostSeen, "the page to see its WebGL context go");
    };
    // A pose away from the first one, as a student leaves it.
    const moveAway = async (page) => {
        await press(page, "ArrowDown", { times: 3 });
        await press(page, "ArrowLeft", { modifiers: ["ShiftLeft"] });
        const kept = await poseSpoken(page);
        assertShows(await lastFrame(page), kept);
        return kept;
    };
    // The crane drawn again in the pose KEPT, after a frame past BEFORE, and
    // one press of Up then moves it on from there.
    async function assertDrawnAgainAndGoesOn(page, kept, before) {
        await waitForFrames(page, before + 1, "the crane drawn again");
        await waitUntilSettled(page, "the crane was drawn again");
        assert.ok(await shownOnThePage(page, "picture"), "the picture is not back on the page");
        assertShows(await lastFrame(page), kept);
        assert.deepEqual(await poseSpoken(page), kept);
        await holdsSeen(page);
        await press(page, "ArrowUp");
        const presses = (await holdsSeen(page)).filter((hold) => hold.held === "ArrowUp");
        await assertShowsAndSays(page, posesAfter(kept, "cable", -1, presses));
    }

    // The uses that draw a crane again whose context the browser took.
    // Read in the page, with no handle to the picture: puppeteer's would keep
    // it, and a program listening on it, alive.
    const clickOnThePicture = async (page) => {
        const centre = await page.evaluate(() => {
            const box = document.getElementById("picture").getBoundingClientRect();
            return [box.x + box.width / 2, box.y + box.height / 2];
        });
        await page.mouse.click(...centre);
    };
    const uses = [
        ["a click on the picture", clickOnThePicture],
        ["a key", (page) => page.keyboard.press("ArrowUp")],
        ["a press of a button", async (page) => page.mouse.click(...(await buttonCentre(page, "ArrowDown")))],
    ];
    for (const [use, act] of uses)
        test(`the WebGL context taken away and not given back: no line, and ${use} draws the crane again in its pose`, async () => {
            const opened = await openPage(browser);
            const { page } = opened;
            const kept = await moveAway(page);
            await loseContext(page);
            const before = await framesDrawn(page);
            await sleep(kHoldMs);
            assert.equal(await page.evaluate(() => document.getElementById("failure").hidden), true, "a line came");
            assert.equal(await page.$eval("#keys", (element) => element.textContent), kDrawAgainLine);
            assert.equal(await framesDrawn(page), before, "frames came before the page was used");
            assert.deepEqual(await poseSpoken(page), kept);
            await act(page);
            await assertDrawnAgainAndGoesOn(page, kept, before);
            assert.deepEqual(await pageSaid(opened), []);
            assert.deepEqual(await dialogsAsked(opened), []);
            await page.close();
        });

    // A key or button held as the context goes: its repeats stop with the
    // program, the words say the pose last drawn (not one a held key's
    // slower words lagged behind), and the program drawn again, by a use
    // while the input is still held, sees no hold: nothing moves until the
    // next press.
    const heldThroughALoss = [
        ["a held key", { down: (page) => page.keyboard.down("ArrowDown"), up: (page) => page.keyboard.up("ArrowDown"),
            useWhileHeld: clickOnThePicture }],
        ["a held button", {
            down: async (page) => {
                await page.mouse.move(...(await buttonCentre(page, "ArrowDown")));
                await page.mouse.down();
            },
            up: (page) => page.mouse.up(),
            useWhileHeld: (page) => page.keyboard.press("ShiftRight"),
        }],
    ];
    for (const [held, { down, up, useWhileHeld }] of heldThroughALoss)
        test(`${held} as the WebGL context is taken away: let go, and drawn again in the pose last drawn`, async () => {
            const opened = await openPage(browser);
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
            assert.deepEqual(await pageSaid(opened), []);
            await page.close();
        });

    // The context taken away, and none given for the fresh picture that the
    // page then draws on, as a browser that blocks WebGL after GPU resets
    // does: the page's line, once the page is used.
    const loseWithNoNewContext = async (page) => {
        await loseContext(page);
        await page.evaluate(() => {
            window.craneGetContext = HTMLCanvasElement.prototype.getContext;
            HTMLCanvasElement.prototype.getContext = () => null;
        });
        await clickOnThePicture(page);
        return failureShown(page);
    };
    test("the WebGL context taken away and no new one given: the line says so, once, and a click on it tries again", async () => {
        const opened = await openPage(browser);
        const { page } = opened;
        const kept = await moveAway(page);
        const shown = await loseWithNoNewContext(page);
        assert.equal(shown.line, kLostLine);
        assert.ok(shown.pictureHidden);
        assert.deepEqual(await poseSpoken(page), kept);
        await sleep(kHoldMs);
        assert.deepEqual(await pageSaid(opened), [`error: ${kLostLine}`]);
        await page.evaluate(() => (HTMLCanvasElement.prototype.getContext = window.craneGetContext));
        const before = await framesDrawn(page);
        const box = await (await page.$("#failure")).boundingBox();
        await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
        await waitFor(page, () => document.getElementById("failure").hidden, "the line to go");
        await assertDrawnAgainAndGoesOn(page, kept, before);
        assert.deepEqual(await pageSaid(opened), [`error: ${kLostLine}`]);
        await page.close();
    });

    // A GPU reset: the browser takes every context and gives them back.
    test("the WebGL context lost and given back, twice: the crane comes back in the pose it had and goes on from it", async () => {
        const opened = await openPage(browser);
        const { page } = opened;
        await moveAway(page);
        for (let loss = 1; loss <= 2; loss += 1) {
            const kept = await poseSpoken(page);
            await loseContext(page);
            const before = await framesDrawn(page);
            await page.evaluate(() => window.craneContext.restoreContext());
            await assertDrawnAgainAndGoesOn(page, kept, before);
        }
        assert.deepEqual(await pageSaid(opened), []);
        await page.close();
    });

    // Chromium alone lets a test collect the garbage.
    test("drawn again five times, the page holds on to one program: the ended ones are collected",
        { skip: browserName !== "chromium" && "only Chromium lets a test collect the garbage" }, async () => {
        const { page } = await openPage(browser);
        const kDrawnAgain = 5;
        for (let time = 0; time < kDrawnAgain; time += 1) {
            await loseContext(page);
            const before = await framesDrawn(page);
            await clickOnThePicture(page);
            await waitForFrames(page, before + 1, "the crane drawn again");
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
        await page.close();
    });

    test("a failure inside the program: the line, said once, not a silent stop", async () => {
        const opened = await openPage(browser);
        const { page } = opened;
        await page.evaluate(() => (window.craneTest.failAtFrame = window.craneTest.frames + 1));
        await page.keyboard.press("ArrowUp");
        const shown = await failureShown(page);
        // WebKit tells a page opened from disk no more of its own errors
        // than "Script error." (it counts the file an origin of its own).
        const detail = webKit ? "Script error\\." : ".*a fault put in by the test";
        assert.match(shown.line, new RegExp(`^crane: stopped by an error inside the program \\(${detail}`));
        await sleep(kHoldMs);
        assert.deepEqual(await pageSaid(opened), [`error: ${shown.line}`]);
        await page.close();
    });

    test("a first frame that does not reach the picture: the line where it would be, and once on the console", async () => {
        const opened = await openPage(browser, { firstFrame: false, url: `${pageUrl}?draw-nothing` });
        const shown = await failureShown(opened.page);
        assert.match(shown.line, /^crane: OpenGL draws nothing on this display: the first frame did not reach /);
        assert.ok(shown.pictureHidden);
        await sleep(kHoldMs);
        assert.deepEqual(await pageSaid(opened), [`error: ${shown.line}`]);
        await opened.page.close();
    });

    test("no WebGL: the line where the picture would be, and once on the console", async () => {
        const withoutWebGl = await launch(xServer?.display, { webGl: false });
        try {
            const opened = await openPage(withoutWebGl, { firstFrame: false });
            const shown = await failureShown(opened.page);
            assert.match(shown.line, /^crane: this browser gives the page no WebGL/);
            assert.ok(shown.pictureHidden);
            await sleep(kHoldMs);
            assert.deepEqual(await pageSaid(opened), [`error: ${shown.line}`]);
            assert.deepEqual(await dialogsAsked(opened), []);
        } finally {
            await withoutWebGl.close();
        }
    });

    test("a quiet console through a start, keys, a button and a held key", async () => {
        const opened = await openPage(browser);
        const { page } = opened;
        await press(page, "ArrowDown", { times: 2 });
        await press(page, "ArrowLeft", { modifiers: ["ShiftLeft"] });
        await page.mouse.click(...(await buttonCentre(page, "ArrowRight")));
        await page.keyboard.down("ArrowUp");
        await sleep(kHoldMs / 2);
        await page.keyboard.up("ArrowUp");
        await waitUntilSettled(page);
        assert.deepEqual(await pageSaid(opened), []);
        await page.close();
    });

    // The page from disk, and served over http, under the strict policy too.
    const whereFrom = [
        ["from disk", () => pageUrl, pageUrl],
        ["over http", () => server.url("/crane.html"), "/crane.html"],
        ["over http under a strict security policy", () => server.url("/crane.html?policy=strict"), "/crane.html?policy=strict"],
    ];
    for (const [where, url, served] of whereFrom)
        test(`${where}: it draws and moves, says nothing on the console and asks for nothing but itself`, async () => {
            server.requests.length = 0;
            const opened = await openPage(browser, { url: url() });
            const { page } = opened;
            await holdsSeen(page);
            await press(page, "ArrowUp");
            const presses = (await holdsSeen(page)).filter((hold) => hold.held === "ArrowUp");
            await assertShowsAndSays(page, posesAfter(kDefaultPose, "cable", -1, presses));
            // A browser asks for a page's icon once the page has loaded.
            await sleep(kHoldMs);
            assert.deepEqual(await page.evaluate(() => window.craneTest.refused), [], "the security policy refused these");
            assert.deepEqual(await pageSaid(opened), []);
            // Firefox tells of no request for a file.
            assert.deepEqual((await requestsMade(opened)).filter((request) => request !== url()), []);
            assert.deepEqual(server.requests, url() === pageUrl ? [] : [served]);
            await page.close();
        });

    // Back from another page, the browser shows the page as it was left
    // (from its back/forward cache, which a page that listens for its
    // unload may not enter), and the crane goes on from there.
    test("back from another page: the page as it was left, and the crane goes on", async () => {
        server.pages.set("/elsewhere.html",
            '<!doctype html><title>Elsewhere</title><link rel="icon" href="data:,"><p>Another page of the course');
        const opened = await openPage(browser, { url: server.url("/crane.html") });
        const { page } = opened;
        await press(page, "ArrowUp");
        await page.goto(server.url("/elsewhere.html"));
        await goBack(page);
        await waitFor(page, () => document.getElementById("pose")?.textContent, "the page to be back");
        assert.ok(await page.evaluate(() => window.craneTest?.keptByTheBrowser),
            "the browser loaded the page again instead of keeping it in its back/forward cache");
        const left = { ...kDefaultPose, cable: kDefaultPose.cable - 1 };
        await assertShowsAndSays(page, [left]);
        await press(page, "ArrowUp");
        await assertShowsAndSays(page, [{ ...left, cable: left.cable - 1 }]);
        assert.deepEqual(await pageSaid(opened), []);
        await page.close();
    });

    // A long page of a course with the crane in frames, scrolled to them.
    const hostPage = (frames) => `<!doctype html><html lang="en"><head><meta charset="utf-8"><title>A lesson</title>
<link rel="icon" href="data:,"></head><body><p style="height: 1500px">The lesson <button id="lesson">Next</button></p>
${frames.map(({ src, sandbox, width = 600, height = 400 }, i) =>
        `<iframe id="crane${i}" src="${src}" width="${width}" height="${height}"${sandbox ? ` sandbox="${sandbox}"` : ""}></iframe>`).join("\n")}
<p style="height: 3000px">More of the lesson</p></body></html>`;
    // The host page at WHERE, scrolled to its COUNT cranes once each has
    // drawn its first frame; each then has the instruments, and the host
    // page's own button has the focus.
    async function openHost(where, frames, using = browser) {
        server.pages.set(where, hostPage(frames));
        const page = await using.newPage();
        await page.setViewport({ width: 800, height: 1000 });
        await page.goto(server.url(where));
        await page.evaluate(() => window.scrollTo(0, 1400));
        const cranes = [];
        const pictures = [];
        for (let i = 0; i < frames.length; i += 1) {
            const crane = await (await page.$(`#crane${i}`)).contentFrame();
            // Or, on a page with more copies than the browser keeps contexts
            // for, its context taken before it.
            await waitFor(crane, (drawAgain) => document.getElementById("pose")?.textContent ||
                document.getElementById("keys")?.textContent === drawAgain, `crane ${i}'s first frame`, kDrawAgainLine);
            await crane.evaluate(instrumentPage, kWidth, kHeight);
            // Out of view, a frame may have no boxes laid out yet.
            const box = await (await crane.$("#picture")).boundingBox();
            cranes.push(crane);
            pictures.push(box && [box.x + box.width / 2, box.y + box.height / 2]);
        }
        await page.evaluate(() => document.getElementById("lesson").focus({ preventScroll: true }));
        assert.equal(await focusedInHost(page), "lesson", "the host page's button does not have the focus");
        return { page, cranes, pictures, scrollY: await page.evaluate(() => window.scrollY) };
    }

    // Which element of the host page has the focus: a frame's, when the
    // page in it has it.
    const focusedInHost = (page) => page.evaluate(() => document.activeElement?.id);

    // A click on the picture of crane NUMBER (its centre in PICTURES), which
    // must give its frame the focus. WebKit's WebDriver gives a frame the
    // focus as it goes into it to read its instruments: the click is made,
    // and its focus read, from the host page alone.
    // Chromium sends the keys to a frame once the frame's own page has taken
    // the focus, which comes a little after the host page has moved it (a
    // frame from another origin runs in a process of its own). WebKit's
    // window, under Xvfb with no window manager, may never be the one with
    // the focus, so that its pages never say they have it.
    async function clickPicture(page, cranes, pictures, number) {
        await page.mouse.click(...pictures[number]);
        assert.equal(await focusedInHost(page), `crane${number}`, "the click did not give the crane's frame the focus");
        if (browserName === "chromium")
            await waitFor(cranes[number], () => document.hasFocus(), `crane ${number}'s page to take the focus`);
    }

    // One press of Up in CRANE, which has the keys: one step, or the steps
    // of the repeats, if the machine held the key that long.
    async function assertUpSteps(page, crane) {
        await waitUntilSettled(crane);
        const from = await poseSpoken(crane);
        await holdsSeen(crane);
        await press(page, "ArrowUp", { frame: crane });
        const presses = (await holdsSeen(crane)).filter((hold) => hold.held === "ArrowUp");
        assert.equal(presses.length, 1, "the crane's page did not see the press");
        await assertShowsAndSays(crane, posesAfter(from, "cable", -1, presses));
    }

    const embeddings = [
        ["the same origin", () => ({ src: server.url("/crane.html") })],
        ["another origin", () => ({ src: server.otherOriginUrl("/crane.html") })],
        ["a sandbox that allows scripts alone", () => ({ src: server.url("/crane.html"), sandbox: "allow-scripts" })],
    ];
    for (const [name, frame] of embeddings)
        test(`in a frame from ${name}: a click on the picture gives it the keys, and the arrows scroll nothing`, async () => {
            const { page, cranes: [crane], pictures, scrollY } = await openHost("/one.html", [frame()]);
            await clickPicture(page, [crane], pictures, 0);
            await assertUpSteps(page, crane);
            await press(page, "ArrowDown", { times: 3, frame: crane });
            assert.equal(await page.evaluate(() => window.scrollY), scrollY, "the arrows scrolled the host page");
            assert.equal(await crane.evaluate(() => window.scrollY), 0, "the arrows scrolled the crane's page");
            await page.close();
        });

    test("two copies on one page: the keys reach the one clicked last, and the other draws nothing", async () => {
        const { page, cranes, pictures } = await openHost("/two.html", [{ src: server.url("/crane.html") }, { src: server.url("/crane.html") }]);
        for (const [clicked, other] of [[0, 1], [1, 0]]) {
            await clickPicture(page, cranes, pictures, clicked);
            const otherFrames = await waitUntilSettled(cranes[other], "the other copy lost the focus");
            const otherPose = await poseSpoken(cranes[other]);
            await holdsSeen(cranes[other]);
            await assertUpSteps(page, cranes[clicked]);
            assert.deepEqual(await holdsSeen(cranes[other]), [], "the other copy saw keys");
            // In WebKit the other copy draws a frame for each focus it gains
            // and loses as WebDriver goes into its frame and out.
            if (!webKit) assert.equal(await framesDrawn(cranes[other]), otherFrames, "the other copy drew frames");
            assert.deepEqual(await poseSpoken(cranes[other]), otherPose);
        }
        await page.close();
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
    test(`${kCopies} copies on one page, more than the browser keeps contexts for: each used in turn moves on from its pose, ` +
        (kGivesBack ? "and none is lost for good (Firefox gives the contexts back)"
            : "and so does one used again after another took its context"), async () => {
        const limited = browserName === "firefox"
            ? await launch(xServer.display, { firefoxPrefs: { "webgl.max-contexts-per-principal": kContextsKept } })
            : browser;
        try {
            const copies = Array.from({ length: kCopies }, () => ({ src: server.url("/crane.html") }));
            const { page, cranes } = await openHost("/many.html", copies, limited);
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
                await assertUpSteps(page, crane);
                return lost;
            };
            let lostAtTheirTurn = 0;
            for (let number = 0; number < kCopies; number += 1) if (await use(number)) lostAtTheirTurn += 1;
            const lines = await page.evaluate((count) => Array.from({ length: count }, (_, i) =>
                document.getElementById(`crane${i}`).contentDocument.getElementById("failure").hidden), kCopies);
            assert.ok(lines.every((hidden) => hidden), "a copy shows a line");
            if (kGivesBack) {
                await page.close();
                return;
            }
            assert.ok(lostAtTheirTurn >= 1, "no copy had lost its context when its turn came");
            let lostSinceTheirTurn = null;
            for (let number = 0; number < kCopies && lostSinceTheirTurn === null; number += 1)
                if ((await copyState(page, number)).lost) lostSinceTheirTurn = number;
            assert.notEqual(lostSinceTheirTurn, null, "no copy lost its context to the others after its turn");
            assert.ok(await use(lostSinceTheirTurn), `copy ${lostSinceTheirTurn} drew again before it was used`);
            await page.close();
        } finally {
            if (limited !== browser) await limited.close();
        }
    });

    // axe alone, in a frame, and with the line a failure shows, in English
    // and in French.
    const audits = [
        ["alone", async () => {
            const { page } = await openPage(browser);
            return { page, target: page };
        }],
        ["alone, in French", async () => {
            const { page } = await openPage(browser, { url: `${pageUrl}?lang=fr` });
            return { page, target: page };
        }],
        ["with a failure's line, in French", async () => {
            const { page } = await openPage(browser, { firstFrame: false, url: `${pageUrl}?lang=fr&draw-nothing` });
            await failureShown(page);
            return { page, target: page };
        }],
        ["in a frame of a host page", async () => {
            const { page, cranes: [crane] } = await openHost("/audited.html", [{ src: server.url("/crane.html") }]);
            return { page, target: crane };
        }],
        ["with a failure's line", async () => {
            const { page } = await openPage(browser, { firstFrame: false, url: `${pageUrl}?draw-nothing` });
            await failureShown(page);
            return { page, target: page };
        }],
    ];
    for (const [where, open] of audits)
        test(`axe-core finds nothing against WCAG 2.2 AA nor its best practices: ${where}`, async () => {
            const { page, target } = await open();
            assert.deepEqual(await axeViolations(target), []);
            await page.close();
        });

    // The page's language, from the browser's languages (as the reader set
    // them, the first choice first; null: the browser's own, English here)
    // and the page's address: each case is an address and the language the
    // page must then be in.
    const kEnglishPage = { firstButton: "Raise boom", keys: [kNoKeysLine, kKeysLine] };
    const kFrenchPage = { firstButton: "Lever la flèche",
        keys: ["Cliquez sur l\u2019image pour utiliser les touches fléchées.", "Les touches fléchées déplacent la grue."] };
    const kPageIn = { en: kEnglishPage, fr: kFrenchPage };
    const languageChoices = [
        [null, [["", "en"], ["?lang=fr", "fr"], ["?lang=FR", "fr"], ["?lang=de", "en"], ["?lang=", "en"]]],
        [["fr-FR", "fr", "en-US", "en"], [["", "fr"], ["?lang=en", "en"], ["?lang=xx", "fr"]]],
        [["de-DE", "fr", "en"], [["", "fr"]], webKit && "WebKitGTK gives its pages only the reader's first language"],
        [["en-GB", "fr-FR"], [["", "en"], ["?lang=fr", "fr"]]],
    ];
    for (const [languages, cases, skipped] of languageChoices)
        test(`the page's language in a browser that reads ${languages ? languages.join(", ") : "its own languages"}, ` +
            `with ${cases.map(([query]) => query || "no lang").join(", ")} in the address`, { skip: skipped }, async () => {
            const reader = languages ? await launch(xServer?.display, { languages }) : browser;
            try {
                for (const [query, language] of cases) {
                    const { page } = await openPage(reader, { url: pageUrl + query });
                    const shown = await page.evaluate(() => ({ lang: document.documentElement.lang,
                        heading: document.querySelector("h1").textContent, headingLang: document.querySelector("h1").lang,
                        button: document.querySelector("button").textContent, keys: document.getElementById("keys").textContent }));
                    const where = `${languages ?? "its own languages"}, "${query}"`;
                    assert.equal(shown.lang, language, `<html lang> with ${where}`);
                    assert.equal(shown.heading, "Exercice : une grue", `the title with ${where}`);
                    assert.equal(shown.headingLang, "fr", `the title's language with ${where}`);
                    assert.equal(await page.title(), "Exercice : une grue");
                    assert.equal(shown.button, kPageIn[language].firstButton, `the first button with ${where}`);
                    assert.ok(kPageIn[language].keys.includes(shown.keys), `the line about the keys with ${where}: "${shown.keys}"`);
                    await holdsSeen(page);
                    await press(page, "ArrowUp");
                    const presses = (await holdsSeen(page)).filter((hold) => hold.held === "ArrowUp");
                    await assertShowsAndSays(page, posesAfter(kDefaultPose, "cable", -1, presses));
                    await page.close();
                }
            } finally {
                if (reader !== browser) await reader.close();
            }
        });

    // The lines the page can show when the crane stops, in French.
    test("in French: the lines where the picture was are French, said once on the console", async () => {
        const lost = await openPage(browser, { url: `${pageUrl}?lang=fr` });
        const kFrenchLostLine = "crane\u00a0: le navigateur a repris à la page son contexte WebGL et ne lui en donne " +
            "pas d\u2019autre\u202f; cliquez ici ou appuyez sur une touche pour réessayer";
        await loseContext(lost.page);
        assert.equal(await lost.page.$eval("#keys", (element) => element.textContent),
            "Cliquez sur l\u2019image ou appuyez sur une touche pour dessiner de nouveau la grue.");
        const before = await framesDrawn(lost.page);
        await clickOnThePicture(lost.page);
        await waitForFrames(lost.page, before + 1, "the crane drawn again");
        assert.equal((await loseWithNoNewContext(lost.page)).line, kFrenchLostLine);
        assert.equal(await lost.page.$eval("#failure", (element) => element.lang), "fr");
        await sleep(kHoldMs);
        assert.deepEqual(await pageSaid(lost), [`error: ${kFrenchLostLine}`]);
        await lost.page.close();
        const blank = await openPage(browser, { firstFrame: false, url: `${pageUrl}?lang=fr&draw-nothing` });
        assert.match((await failureShown(blank.page)).line,
            /^crane\u00a0: OpenGL ne dessine rien sur cet écran\u00a0: la première image n\u2019a pas atteint la fenêtre du pilote vidéo «\u00a0.+\u00a0»$/);
        await blank.page.close();
        const faulty = await openPage(browser, { url: `${pageUrl}?lang=fr` });
        await faulty.page.evaluate(() => (window.craneTest.failAtFrame = window.craneTest.frames + 1));
        await faulty.page.keyboard.press("ArrowUp");
        assert.match((await failureShown(faulty.page)).line, /^crane\u00a0: le programme s\u2019est arrêté sur une erreur \(/);
        await faulty.page.close();
    });

    // In a frame 320 pixels wide, the page's own window is that wide in
    // every browser (WebKitGTK's window cannot be made so narrow).
    test("at 320 CSS pixels wide (a phone, or 400 % zoom of 1280): no sideways scrolling, the picture at its size", async () => {
        const { page, cranes: [crane] } = await openHost("/narrow.html", [{ src: server.url("/crane.html"), width: 320 }]);
        const laidOut = await crane.evaluate(() => {
            const box = document.getElementById("picture").getBoundingClientRect();
            return { wide: document.documentElement.scrollWidth, window: document.documentElement.clientWidth,
                picture: [box.width, box.height], right: Math.max(...[...document.querySelectorAll("body *")]
                    .map((element) => element.getBoundingClientRect().right)) };
        });
        assert.ok(laidOut.wide <= laidOut.window, `${laidOut.wide} pixels of page in ${laidOut.window}`);
        assert.ok(laidOut.right <= laidOut.window, `something reaches ${laidOut.right} pixels, past ${laidOut.window}`);
        assert.deepEqual(laidOut.picture, [kWidth, kHeight]);
        await page.close();
    });

    // In a frame from the same origin, the host page reads the sign in the
    // frame's document itself: WebKit's WebDriver would give the frame the
    // focus to read it from inside.
    // WebKitGTK's window under Xvfb never holds the focus, with or without a
    // window manager, so that its pages never see a focus event.
    const kNoWindowFocus = webKit && "WebKitGTK's window under Xvfb never has the focus, so no page in it sees one";
    test("in a frame: the sign of where the keys go follows the focus, and a click on the picture gives both",
        { skip: kNoWindowFocus }, async () => {
        const { page, cranes, pictures } = await openHost("/sign.html", [{ src: server.url("/crane.html") }]);
        const sign = () => page.evaluate(keysSignIn, "crane0");
        assertKeysSign(await sign(), false, "with the host page's button focused");
        await clickPicture(page, cranes, pictures, 0);
        await waitFor(page, (line) => document.getElementById("crane0").contentDocument.getElementById("keys")
            .textContent === line, "the sign that the crane has the keys", kKeysLine);
        assertKeysSign(await sign(), true, "after a click on the picture");
        await page.evaluate(() => document.getElementById("lesson").focus());
        await waitFor(page, (line) => document.getElementById("crane0").contentDocument.getElementById("keys")
            .textContent === line, "the sign that the crane has lost the keys", kNoKeysLine);
        assertKeysSign(await sign(), false, "with the host page's button focused again");
        await page.close();
    });

    test("alone: a click on the picture, and the sign says the page has the keys", { skip: kNoWindowFocus }, async () => {
        const { page } = await openPage(browser);
        const box = await (await page.$("#picture")).boundingBox();
        await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
        await waitFor(page, (line) => document.getElementById("keys").textContent === line, "the sign of the keys", kKeysLine);
        assertKeysSign(await page.evaluate(keysSignIn, null), true, "alone");
        await page.close();
    });
});
