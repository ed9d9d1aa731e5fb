// SPDX-License-Identifier: MIT
// The web page measured in headless Chromium, opened from file:// as a user
// would, beside two floors: the WebGL floor (a page that only makes a
// 260 x 230 context, clears it and reads a pixel back) and the bare page
// (bench/web_floor.cpp: Emscripten's SDL and GL emulation alone, linked as
// the page is, drawing one square). Its weight and what it is made of,
// navigation to first frame and where the page's time goes, the same with
// the CPU slowed 4 and 8 times as DevTools does it (a school laptop), with
// the longest task of the start (the floors' too, and the page's longest
// that ran its scripts),
// key press to frame (in the page's own clock), the script time
// of an idle page, and Lighthouse's four
// scores with its mobile and desktop presets, the page served over loopback
// http as a course site has it. Prints rows of the benchmark's Markdown
// table, then a line naming the browser and the Emscripten that built the
// page.
// Usage: node web_bench.mjs [--quick] PAGE BARE_PAGE (--quick: a few runs of
// each figure, to try the benchmark)
import fs from "node:fs";
import http from "node:http";
import { createRequire } from "node:module";
import os from "node:os";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import zlib from "node:zlib";

import lighthouse from "lighthouse";
import desktopConfig from "lighthouse/core/config/desktop-config.js";

import { chromiumArguments, findOnPath } from "../tests/web/browser.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(path.join(here, "..", "tests", "web", "package.json"));
const puppeteer = require("puppeteer-core");

const quick = process.argv[2] === "--quick";
const kLoads = quick ? 2 : 12;
const kSlowedLoads = quick ? 2 : 8;
const kSlowdowns = [4, 8];
const kPresses = quick ? 10 : 200;
const kIdleMs = quick ? 1000 : 5000;
const kRuntime = "Chromium page";
const kBare = "bare page";

const [builtPage, builtBarePage] = process.argv.slice(quick ? 3 : 2);
const folder = fs.mkdtempSync(path.join(os.tmpdir(), "crane-bench-"));
const pageFile = path.join(folder, "crane.html");
fs.copyFileSync(builtPage, pageFile);
const pageUrl = pathToFileURL(pageFile).href;
const bareFile = path.join(folder, "bare.html");
fs.copyFileSync(builtBarePage, bareFile);
const bareUrl = pathToFileURL(bareFile).href;

// The floor: as little as a page can do to show a first WebGL frame.
const floorFile = path.join(folder, "floor.html");
fs.writeFileSync(floorFile, `<!doctype html><canvas width="260" height="230"></canvas><script>
window.floorStarted = performance.now();
const gl = document.querySelector("canvas").getContext("webgl");
gl.clear(gl.COLOR_BUFFER_BIT);
gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, new Uint8Array(4));
window.floorDrawn = performance.now();
</script>`);
const floorUrl = pathToFileURL(floorFile).href;

// In the page before it runs: when each frame's drawing was done (it ends
// with a flush) and when the page saw each key go down; and, for the first
// frame, when each step towards it began and ended (in the page's clock,
// from the navigation's start).
function instrumentPage() {
    const watch = { frameTimes: [], keyTimes: [], steps: {} };
    window.craneBench = watch;
    const timed = (owner, name, step) => {
        const original = owner[name];
        owner[name] = function (...args) {
            const start = performance.now();
            const result = new.target ? new original(...args) : original.apply(this, args);
            watch.steps[step] ??= { start, end: performance.now() };
            return result;
        };
        owner[name].prototype = original.prototype;
    };
    // The page's first script begins by finding the program's bytes;
    // Emscripten's script, once read and run, defines createCrane, which the
    // page then calls.
    timed(Document.prototype, "getElementById", "firstScript");
    let createCrane;
    Object.defineProperty(window, "createCrane", {
        configurable: true,
        get: () => createCrane,
        set: (defined) => {
            createCrane = (...args) => {
                watch.steps.emscriptenStart ??= { start: performance.now() };
                return defined(...args);
            };
        },
    });
    timed(HTMLCanvasElement.prototype, "getContext", "context");
    timed(WebGLRenderingContext.prototype, "clear", "clear");
    timed(WebGLRenderingContext.prototype, "readPixels", "readBack");
    const flush = WebGLRenderingContext.prototype.flush;
    WebGLRenderingContext.prototype.flush = function () {
        flush.call(this);
        watch.frameTimes.push(performance.now());
    };
    window.addEventListener("keydown", (event) => watch.keyTimes.push(event.timeStamp), true);
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const sorted = (values) => [...values].sort((a, b) => a - b);
const median = (values) => sorted(values)[Math.floor(values.length / 2)];
const percentile = (values, fraction) => sorted(values)[Math.min(values.length - 1, Math.floor(values.length * fraction))];
const fixed = (value, decimals = 2) => value.toFixed(decimals);
const range = (values) => `${fixed(Math.min(...values), 1)}–${fixed(Math.max(...values), 1)}`;
const row = (figure, middle, spread, unit, against = "", runtime = kRuntime) =>
    console.log(`| ${figure} | ${runtime} | ${middle} | ${spread} | ${unit} | ${against} |`);

// The first frame's time and the steps towards it, in the page's clock,
// of a page opened with the instruments.
const firstFrameSteps = (page) =>
    page.evaluate(() => ({ ...window.craneBench.steps, first: window.craneBench.frameTimes[0] }));

// Where the first frame's time went, step by step, over the loads' STEPS;
// then, for the crane's page, the read-back that proves it was drawn, which
// comes after it and is not part of it (the bare page reads nothing back).
function stepRows(steps, runtime = kRuntime) {
    const parts = [
        ["reading the page, to its first script", (t) => t.firstScript.start],
        ["the page's scripts, and reading Emscripten's", (t) => t.emscriptenStart.start - t.firstScript.start],
        ["Emscripten's start and the program's, to its WebGL context", (t) => t.context.start - t.emscriptenStart.start],
        ["the context and the GL emulation's start, to the first clear", (t) => t.clear.start - t.context.start],
        ["the first draw", (t) => t.first - t.clear.start],
    ];
    for (const [name, part] of parts) {
        const values = steps.map(part);
        row(`  of which ${name}`, fixed(median(values), 1), range(values), "ms", "", runtime);
    }
    if (runtime === kBare) return;
    const readBacks = steps.map((t) => t.readBack.end - t.readBack.start);
    row("  then the read-back that checks it, a task later", fixed(median(readBacks), 1), range(readBacks), "ms",
        "after the first frame, not in it");
}

// The floor reaches its script as the page does; the rest is its context,
// clear and read-back.
function floorRows(starts, drawn) {
    const parts = [
        ["reading the page, to its script", starts],
        ["its context, clear and read-back", drawn.map((at, i) => at - starts[i])],
    ];
    for (const [name, values] of parts)
        row(`  of which ${name}`, fixed(median(values), 1), range(values), "ms", "", "WebGL floor");
}

// With the CPU slowed SLOWDOWN times, as DevTools' throttling does.
async function slowed(page, slowdown) {
    if (slowdown === 1) return;
    const session = await page.createCDPSession();
    await session.send("Emulation.setCPUThrottlingRate", { rate: slowdown });
}

// The crane's page, or the bare page, with the instruments.
async function openPage(browser, slowdown = 1, url = pageUrl) {
    const page = await browser.newPage();
    await slowed(page, slowdown);
    await page.evaluateOnNewDocument(instrumentPage);
    await page.goto(url);
    // Started: the first frame drawn, and (the crane's) read back a task later.
    if (url === bareUrl) await page.waitForFunction(() => window.craneBench.frameTimes.length >= 1, { timeout: 10000 });
    else await page.waitForFunction(() => window.craneBench.steps.readBack, { timeout: 10000 });
    return page;
}

// The bare page's first frame and the steps to it, with the CPU slowed SLOWDOWN times.
async function bareFrame(browser, slowdown) {
    const page = await openPage(browser, slowdown, bareUrl);
    const steps = await firstFrameSteps(page);
    await page.close();
    return steps;
}

// Lighthouse's scores for the page on a loopback http server, with its
// mobile preset (a slow phone, simulated) and its desktop one, each with the
// audits that did not pass in full.
async function audit(browser) {
    const server = http.createServer((request, response) => {
        const found = request.url.split("?")[0] === "/crane.html";
        response.writeHead(found ? 200 : 404, { "content-type": "text/html; charset=utf-8" });
        response.end(found ? fs.readFileSync(pageFile) : "");
    });
    await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
    const url = `http://127.0.0.1:${server.address().port}/crane.html`;
    const port = Number(new URL(browser.wsEndpoint()).port);
    try {
        for (const [preset, config] of [["mobile", undefined], ["desktop", desktopConfig]]) {
            const { lhr } = await lighthouse(url, { port, output: "json", logLevel: "error" }, config);
            for (const category of Object.values(lhr.categories)) {
                const failed = category.auditRefs.map((ref) => lhr.audits[ref.id])
                    .filter((audit) => audit.score !== null && audit.score < 1).map((audit) => audit.id);
                row(`Lighthouse ${lhr.lighthouseVersion}, ${preset}: ${category.title}`, Math.round(category.score * 100),
                    failed.length ? `not in full: ${failed.join(", ")}` : "every audit passed", "of 100", "goal 100");
            }
        }
    } finally {
        server.close();
    }
}

// The floor's first frame, in the page's clock, with the CPU slowed SLOWDOWN times.
async function floorFrame(browser, slowdown) {
    const floor = await browser.newPage();
    await slowed(floor, slowdown);
    await floor.goto(floorUrl);
    await floor.waitForFunction(() => window.floorDrawn !== undefined, { timeout: 10000 });
    const times = await floor.evaluate(() => ({ started: window.floorStarted, drawn: window.floorDrawn }));
    await floor.close();
    return times;
}

// The longest task on the main thread of the page (or of a floor) from
// its navigation to half a second after its first frame, as Chromium's
// trace has it, and the longest that ran a script of the page's: the rest
// is the browser's own (committing the navigation, laying out the page).
const kScriptEvents = new Set(["EvaluateScript", "FunctionCall", "TimerFire", "RunYieldContinuation", "RunMicrotasks"]);
async function longestStartTasks(browser, slowdown, floor = false, url = pageUrl) {
    const page = await browser.newPage();
    await slowed(page, slowdown);
    const traceFile = path.join(folder, "start.trace.json");
    await page.tracing.start({ path: traceFile, categories: ["devtools.timeline", "disabled-by-default-devtools.timeline"] });
    if (floor) {
        await page.goto(floorUrl);
        await page.waitForFunction(() => window.floorDrawn !== undefined, { timeout: 10000 });
    } else {
        await page.evaluateOnNewDocument(instrumentPage);
        await page.goto(url);
        await page.waitForFunction(() => window.craneBench.frameTimes.length >= 1, { timeout: 10000 });
    }
    await sleep(500);
    await page.tracing.stop();
    await page.close();
    const { traceEvents } = JSON.parse(fs.readFileSync(traceFile, "utf8"));
    // The page's renderer thread: the one that ran its scripts.
    const ranScripts = new Map();
    for (const event of traceEvents)
        if (event.name === "EvaluateScript") ranScripts.set(`${event.pid}:${event.tid}`, (ranScripts.get(`${event.pid}:${event.tid}`) ?? 0) + 1);
    const [thread] = [...ranScripts].sort((a, b) => b[1] - a[1])[0];
    const onThread = traceEvents.filter((event) => event.ph === "X" && `${event.pid}:${event.tid}` === thread);
    const tasks = onThread.filter((event) => event.name === "RunTask");
    const scripts = onThread.filter((event) => kScriptEvents.has(event.name));
    const ranAScript = (task) => scripts.some((event) => event.ts >= task.ts && event.ts + event.dur <= task.ts + task.dur);
    const longest = (some) => Math.max(0, ...some.map((task) => task.dur / 1000));
    return { all: longest(tasks), scripts: longest(tasks.filter(ranAScript)) };
}

// Navigation to first frame against the floors', with the CPU slowed
// SLOWDOWN times (1: not slowed), and, slowed, the longest task of the
// start. The page and the floors are loaded in turn, so that all see the
// machine alike.
async function measureFirstFrames(browser, slowdown) {
    const loads = slowdown === 1 ? kLoads : kSlowedLoads;
    const steps = [];
    const bareSteps = [];
    const floors = [];
    const floorStarts = [];
    for (let i = 0; i < loads; i += 1) {
        const page = await openPage(browser, slowdown);
        // performance.now() counts from the navigation's start.
        steps.push(await firstFrameSteps(page));
        await page.close();
        const { started, drawn } = await floorFrame(browser, slowdown);
        floors.push(drawn);
        floorStarts.push(started);
        bareSteps.push(await bareFrame(browser, slowdown));
    }
    const firstFrames = steps.map((step) => step.first);
    const bareFrames = bareSteps.map((step) => step.first);
    const floor = median(floors);
    const bare = median(bareFrames);
    const slower = slowdown === 1 ? "" : `, CPU ${slowdown}× slower`;
    const floorGoal = { 1: " (goal ≤ 2)", 4: " (goal ≤ 1.5)" }[slowdown] ?? "";
    row(`navigation to first frame${slower}`, fixed(median(firstFrames), 1),
        `${range(firstFrames)}, ${loads} loads`, "ms", `WebGL floor ${fixed(floor, 1)} ms (${range(floors)}), ` +
        `ratio ${fixed(median(firstFrames) / floor)}${floorGoal}; bare page ${fixed(bare, 1)} ms, ` +
        `ratio ${fixed(median(firstFrames) / bare)} (goal ≤ 1.15)`);
    stepRows(steps);
    row(`navigation to first frame${slower}`, fixed(bare, 1), `${range(bareFrames)}, ${loads} loads`, "ms",
        `WebGL floor ratio ${fixed(bare / floor)}`, kBare);
    stepRows(bareSteps, kBare);
    floorRows(floorStarts, floors);
    if (slowdown === 1) return;

    const longest = [];
    const bareLongest = [];
    const floorLongest = [];
    for (let i = 0; i < loads; i += 1) {
        longest.push(await longestStartTasks(browser, slowdown));
        floorLongest.push((await longestStartTasks(browser, slowdown, true)).all);
        bareLongest.push(await longestStartTasks(browser, slowdown, false, bareUrl));
    }
    const all = longest.map((tasks) => tasks.all);
    const scripts = longest.map((tasks) => tasks.scripts);
    const bareAll = bareLongest.map((tasks) => tasks.all);
    const bareScripts = bareLongest.map((tasks) => tasks.scripts);
    row(`  longest task of the start, CPU ${slowdown}× slower`, fixed(median(all), 1),
        `${range(all)}, ${loads} traced loads`, "ms",
        `${slowdown === 4 ? "goal ≤ 50 ms; " : ""}the WebGL floor's ${fixed(median(floorLongest), 1)} ms ` +
        `(${range(floorLongest)}); the bare page's longest ${fixed(Math.max(...bareAll), 1)} ms (goal: none longer)`);
    row(`    of those, the longest that ran the page's scripts`, fixed(median(scripts), 1), range(scripts), "ms");
    row(`  longest task of the start, CPU ${slowdown}× slower`, fixed(median(bareAll), 1),
        `${range(bareAll)}, ${loads} traced loads`, "ms", "", kBare);
    row(`    of those, the longest that ran the page's scripts`, fixed(median(bareScripts), 1), range(bareScripts), "ms",
        "", kBare);
}

// The page's weight, and what it is made of: the program's WebAssembly (as
// base64 inside it), Emscripten's JavaScript (its largest script), and the
// rest, the page's own (HTML, CSS, words, icon and scripts).
function weighed(file) {
    const text = fs.readFileSync(file, "utf8");
    const bytes = Buffer.from(text);
    const base64 = text.match(/<script id="program-bytes"[^>]*>([^<]*)<\/script>/)[1];
    const scripts = [...text.matchAll(/<script>([\s\S]*?)<\/script>/g)].map((found) => found[1]);
    const emscripten = Math.max(...scripts.map((script) => Buffer.byteLength(script)));
    const kb = (count) => count / 1024;
    return {
        total: kb(bytes.length),
        gzipped: kb(zlib.gzipSync(bytes, { level: 9 }).length),
        wasm: kb(Buffer.from(base64, "base64").length),
        base64: kb(base64.length),
        emscripten: kb(emscripten),
        own: kb(bytes.length - base64.length - emscripten),
    };
}

function weightRows() {
    const page = weighed(builtPage);
    const bare = weighed(builtBarePage);
    const more = (figure) => `bare page ${fixed(bare[figure], 1)} KB, +${fixed(page[figure] - bare[figure], 1)} KB`;
    row("page weight", fixed(page.total, 1), `${fixed(page.gzipped, 1)} gzipped`, "KB",
        `goal ≤ 140 KB, 52 KB gzipped; ${more("total")} (goal ≤ 16), gzipped +${fixed(page.gzipped - bare.gzipped, 1)}`);
    row("  of which the WebAssembly", fixed(page.wasm, 1), `${fixed(page.base64, 1)} as base64`, "KB",
        `${more("wasm")} (goal ≤ 4)`);
    row("  of which Emscripten's JavaScript", fixed(page.emscripten, 1), "", "KB", more("emscripten"));
    row("  of which the page's own", fixed(page.own, 1), "HTML, CSS, words, icon, scripts", "KB", more("own"));
    row("page weight", fixed(bare.total, 1), `${fixed(bare.gzipped, 1)} gzipped`, "KB", "", kBare);
}

const browser = await puppeteer.launch({ executablePath: findOnPath(["chromium"]), headless: true, args: chromiumArguments() });
try {
    weightRows();
    for (const slowdown of [1, ...kSlowdowns]) await measureFirstFrames(browser, slowdown);

    const page = await openPage(browser);
    const delays = [];
    for (let i = 0; i < kPresses; i += 1) {
        const key = i % 2 === 0 ? "ArrowLeft" : "ArrowRight";
        const framesBefore = await page.evaluate(() => window.craneBench.frameTimes.length);
        await page.keyboard.down(key);
        await page.waitForFunction((n) => window.craneBench.frameTimes.length > n, { timeout: 10000 }, framesBefore);
        delays.push(await page.evaluate((n) => window.craneBench.frameTimes[n] - window.craneBench.keyTimes.at(-1),
            framesBefore));
        await page.keyboard.up(key);
        await sleep(5);
    }
    row("key press to frame", fixed(median(delays), 3), `p99 ${fixed(percentile(delays, 0.99), 3)}`, "ms",
        "goal ≤ 1 ms median");

    await sleep(500);
    const session = await page.createCDPSession();
    await session.send("Performance.enable");
    const scriptSeconds = async () =>
        (await session.send("Performance.getMetrics")).metrics.find((metric) => metric.name === "ScriptDuration").value;
    const framesBefore = await page.evaluate(() => window.craneBench.frameTimes.length);
    const before = await scriptSeconds();
    await sleep(kIdleMs);
    const idleScriptMs = ((await scriptSeconds()) - before) * 1000;
    const idleFrames = (await page.evaluate(() => window.craneBench.frameTimes.length)) - framesBefore;
    row("idle script time", fixed(idleScriptMs, 2), `over ${kIdleMs / 1000} s, ${idleFrames} frames`, "ms", "goal 0");
    await page.close();
    await audit(browser);
    console.log(`\nThe page's rows: headless ${await browser.version()}, the page from Emscripten ${process.env.CRANE_EMSCRIPTEN_VERSION ?? "unknown (scripts/bench names it)"}`);
} finally {
    await browser.close();
    fs.rmSync(folder, { recursive: true, force: true });
}
