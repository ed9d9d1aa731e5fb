// SPDX-License-Identifier: MIT
// The web page measured in headless Chromium, opened from file:// as a user
// would: its weight, navigation to first frame, key press to frame (in the
// page's own clock), and the script time of an idle page. Prints rows of the
// benchmark's Markdown table.
// Usage: node web_bench.mjs PAGE
import fs from "node:fs";
import { createRequire } from "node:module";
import os from "node:os";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import zlib from "node:zlib";

import { chromiumArguments, findOnPath } from "../tests/web/browser.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(path.join(here, "..", "tests", "web", "package.json"));
const puppeteer = require("puppeteer-core");

const kLoads = 10;
const kPresses = 200;
const kIdleMs = 5000;
const kRuntime = "Chromium page";

const builtPage = process.argv[2];
const folder = fs.mkdtempSync(path.join(os.tmpdir(), "crane-bench-"));
const pageFile = path.join(folder, "crane.html");
fs.copyFileSync(builtPage, pageFile);
const pageUrl = pathToFileURL(pageFile).href;

// In the page before it runs: when each frame's drawing was done (it ends
// with a flush) and when the page saw each key go down.
function instrumentPage() {
    const watch = { frameTimes: [], keyTimes: [] };
    window.craneBench = watch;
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
const row = (figure, middle, spread, unit, against = "") =>
    console.log(`| ${figure} | ${kRuntime} | ${middle} | ${spread} | ${unit} | ${against} |`);

async function openPage(browser) {
    const page = await browser.newPage();
    await page.evaluateOnNewDocument(instrumentPage);
    await page.goto(pageUrl);
    await page.waitForFunction(() => window.craneBench.frameTimes.length >= 1, { timeout: 10000 });
    return page;
}

const browser = await puppeteer.launch({ executablePath: findOnPath(["chromium"]), headless: true, args: chromiumArguments() });
try {
    const bytes = fs.readFileSync(builtPage);
    row("page weight", fixed(bytes.length / 1024, 1), `${fixed(zlib.gzipSync(bytes, { level: 9 }).length / 1024, 1)} gzipped`,
        "KB", "goal ≤ 300 KB, 100 KB gzipped");

    const firstFrames = [];
    for (let i = 0; i < kLoads; i += 1) {
        const page = await openPage(browser);
        // performance.now() counts from the navigation's start.
        firstFrames.push(await page.evaluate(() => window.craneBench.frameTimes[0]));
        await page.close();
    }
    row("navigation to first frame", fixed(median(firstFrames), 1),
        `${fixed(Math.min(...firstFrames), 1)}–${fixed(Math.max(...firstFrames), 1)}, ${kLoads} loads`, "ms",
        "goal ≤ 150 ms");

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
} finally {
    await browser.close();
    fs.rmSync(folder, { recursive: true, force: true });
}
