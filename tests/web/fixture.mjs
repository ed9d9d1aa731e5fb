// SPDX-License-Identifier: MIT
// What every browser test stands on: the browser under test and a server on
// loopback, started once for a test file, and the pages, host pages and
// other browsers a case opens, each closed when the case ends, pass or fail.
// Headless Chromium, or Firefox on a private Xvfb, are driven by
// puppeteer-core; WebKitGTK's MiniBrowser, on a private Xvfb, through
// WebDriver (webkit.mjs). The page is opened from file:// alone in an empty
// folder, or from the server. Environment: CRANE_TEST_BROWSER (chromium,
// firefox or webkit), CRANE_TEST_WEB_PAGE (the built page),
// CRANE_TEST_SCENE_CHECK (the scene model's checker).
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import { createRequire } from "node:module";
import os from "node:os";
import path from "node:path";
import { after, before } from "node:test";
import { pathToFileURL } from "node:url";

import { chromiumArguments, findOnPath } from "./browser.mjs";
import { instrumentPage, recordWhatThePageSays } from "./instruments.mjs";
import { launchWebKit } from "./webkit.mjs";

const require = createRequire(import.meta.url);
export const browserName = process.env.CRANE_TEST_BROWSER;
export const builtPage = process.env.CRANE_TEST_WEB_PAGE;
export const sceneCheck = process.env.CRANE_TEST_SCENE_CHECK;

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
export const webKit = browserName === "webkit";
if (!fs.existsSync(builtPage)) skip(`the page ${builtPage} is not built (scripts/web makes it)`);
const browserProgram = findOnPath(kBrowserPrograms[browserName]);
if (!browserProgram) skip(`${kBrowserPrograms[browserName].join(" or ")} is not installed`);
if (webKit && !fs.existsSync(kMiniBrowser)) skip(`WebKitGTK's MiniBrowser is not installed (${kMiniBrowser})`);
let puppeteer;
try {
    if (webKit) require.resolve("selenium-webdriver");
    else puppeteer = require("puppeteer-core");
} catch {
    skip(`${webKit ? "selenium-webdriver" : "puppeteer-core"} is not installed (npm ci in tests/web)`);
}

export const kWidth = 260;
export const kHeight = 230;
export const kWaitMs = 10000;
// A policy of the kind course platforms send with their pages.
const kStrictPolicy = "default-src 'none'; script-src 'unsafe-inline' 'wasm-unsafe-eval'; style-src 'unsafe-inline'; " +
    "img-src data:; connect-src 'none'";

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The page alone in an empty folder, as a user who saved it would have it:
// as built, or for WebKit with the instruments built in, first in its head.
const pageFolder = fs.mkdtempSync(path.join(os.tmpdir(), "crane-page-"));
const pageFile = path.join(pageFolder, "crane.html");
export const pageUrl = pathToFileURL(pageFile).href;
if (webKit) {
    const instruments = `<script>(${instrumentPage})(${kWidth}, ${kHeight}); (${recordWhatThePageSays})();</script>`;
    const built = fs.readFileSync(builtPage, "utf8");
    const head = built.indexOf("<head>");
    assert.ok(head >= 0, "the page has no <head>");
    fs.writeFileSync(pageFile, built.slice(0, head + 6) + instruments + built.slice(head + 6));
} else {
    fs.copyFileSync(builtPage, pageFile);
}

// What a case T opened, closed as it ends, the last opened first, whether
// it passed or failed; the first failure to close fails the case. Returns
// the close, which a case may call sooner: it closes once.
const openedBy = new WeakMap();
export function closeAtEnd(t, close) {
    let closers = openedBy.get(t);
    if (!closers) {
        closers = [];
        openedBy.set(t, closers);
        t.after(async () => {
            const failures = [];
            while (closers.length) await closers.pop()().catch((error) => failures.push(error));
            if (failures.length) throw failures[0];
        });
    }
    let closing = null;
    const closeOnce = () => (closing ??= Promise.resolve().then(close));
    closers.push(closeOnce);
    return closeOnce;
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
async function launchBrowser(display, { webGl = true, scale = 1, languages = null, firefoxPrefs = {} } = {}) {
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

export async function waitFor(target, condition, what, ...args) {
    try {
        await target.waitForFunction(condition, { timeout: kWaitMs, polling: 20 }, ...args);
    } catch (error) {
        throw new Error(`waited ${kWaitMs} ms for ${what}: ${error.message}`);
    }
}

export const framesDrawn = (target) => target.evaluate(() => window.craneTest.frames);

export const waitForFrames = (target, count, what) =>
    waitFor(target, (n) => window.craneTest && window.craneTest.frames >= n, `${what} (frame ${count})`, count);

// Which element of the host page has the focus: a frame's, when the
// page in it has it.
export const focusedInHost = (page) => page.evaluate(() => document.activeElement?.id);

// A long page of a course with the crane in frames, scrolled to them.
const hostPage = (frames) => `<!doctype html><html lang="en"><head><meta charset="utf-8"><title>A lesson</title>
<link rel="icon" href="data:,"></head><body><p style="height: 1500px">The lesson <button id="lesson">Next</button></p>
${frames.map(({ src, sandbox, width = 600, height = 400 }, i) =>
        `<iframe id="crane${i}" src="${src}" width="${width}" height="${height}"${sandbox ? ` sandbox="${sandbox}"` : ""}></iframe>`).join("\n")}
<p style="height: 3000px">More of the lesson</p></body></html>`;

export const kDrawAgainLine = "Click the picture or press a key to draw the crane again.";

// The browser under test and the server, started before a file's cases and
// stopped after them, and what a case T opens with them:
//   open(t, options): the page in a new tab (openPage);
//   launch(t, options): another browser of the kind under test, on the
//     same display (launchBrowser);
//   openHost(t, where, frames, using): a host page holding the crane in frames.
export function useBrowser() {
    const web = { xServer: null, browser: null, server: null };

    before(async () => {
        if (browserName !== "chromium") web.xServer = await startXServer();
        web.browser = await launchBrowser(web.xServer?.display);
        web.server = await startServer();
    });

    after(async () => {
        await web.browser?.close();
        web.xServer?.server.kill();
        web.server?.server.close();
        fs.rmSync(pageFolder, { recursive: true, force: true });
    });

    web.launch = async (t, options) => {
        const launched = await launchBrowser(web.xServer?.display, options);
        closeAtEnd(t, () => launched.close());
        return launched;
    };

    web.open = (t, options) => openPage(t, web.browser, options);

    // The host page at WHERE on the server, scrolled to its cranes (FRAMES:
    // each { src, sandbox, width, height }) once each has drawn its first
    // frame; each then has the instruments, and the host page's own button
    // has the focus. Returns the page, the cranes' frames, the centres of
    // their pictures and how far the host page is scrolled.
    web.openHost = async (t, where, frames, using = web.browser) => {
        web.server.pages.set(where, hostPage(frames));
        closeAtEnd(t, () => web.server.pages.delete(where));
        const page = await using.newPage();
        closeAtEnd(t, () => page.close());
        await page.setViewport({ width: 800, height: 1000 });
        await page.goto(web.server.url(where));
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
            // Its picture's centre in the host page's viewport; out of view,
            // a frame may have no boxes laid out yet.
            const box = await (await crane.$("#picture")).boundingBox();
            cranes.push(crane);
            pictures.push(box && [box.x + box.width / 2, box.y + box.height / 2]);
        }
        await page.evaluate(() => document.getElementById("lesson").focus({ preventScroll: true }));
        assert.equal(await focusedInHost(page), "lesson", "the host page's button does not have the focus");
        return { page, cranes, pictures, scrollY: await page.evaluate(() => window.scrollY) };
    };

    return web;
}

// The page opened in BROWSER with its instruments, with what it said on the
// console (and what it left uncaught, which the browser reports there), any
// dialog it tried to show and every request it made; waits for the first
// frame unless told not to. Closed when the case T ends, or by its close().
export async function openPage(t, browser, { firstFrame = true, viewport = { width: 800, height: 1000 }, url = pageUrl,
    cpuSlowdown = 1 } = {}) {
    const page = await browser.newPage();
    const opened = { page, dialogs: [], console: [], requests: [] };
    opened.close = closeAtEnd(t, () => page.close());
    if (cpuSlowdown !== 1) await (await page.createCDPSession()).send("Emulation.setCPUThrottlingRate", { rate: cpuSlowdown });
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
