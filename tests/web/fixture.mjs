// SPDX-License-Identifier: MIT
// What every browser test stands on: the browser under test and a server on
// loopback, started once for a test file, and the pages and host pages a
// case opens, each closed when the case ends, pass or fail, with whatever
// it still held down let go. Headless Chromium, or Firefox on a private
// Xvfb, are driven by puppeteer-core (puppeteer_pages.mjs); WebKitGTK's
// MiniBrowser, on a private Xvfb, through WebDriver (webdriver_pages.mjs).
// Every process they start ends when this one does, however it ends
// (processes.mjs).
// The page is opened from file:// alone in an empty folder, or from the
// server. Environment: CRANE_TEST_BROWSER (chromium, firefox or webkit),
// CRANE_TEST_WEB_PAGE (the built page), CRANE_TEST_WEB_PAGE_WITHOUT_INTERNAL
// (its test build, tests/web/without_internal.js), CRANE_TEST_SCENE_CHECK (the
// scene model's checker). A file whose browser, driver or page is missing skips,
// saying why, before anything is loaded from them.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import { createRequire } from "node:module";
import os from "node:os";
import path from "node:path";
import { after, before } from "node:test";
import { pathToFileURL } from "node:url";

import { findOnPath } from "./browser.mjs";
import { kWaitMs, optionsTaken } from "./crane_page.mjs";
import { instrumentPage } from "./instruments.mjs";
import { endEveryProcess, processGroup } from "./processes.mjs";

const require = createRequire(import.meta.url);
const browserName = process.env.CRANE_TEST_BROWSER;
export const builtPage = process.env.CRANE_TEST_WEB_PAGE;
const builtPageWithoutInternal = process.env.CRANE_TEST_WEB_PAGE_WITHOUT_INTERNAL;
export const sceneCheck = process.env.CRANE_TEST_SCENE_CHECK;

const kSkipped = 77;
function skip(reason) {
    console.log(`skipped: ${reason}`);
    process.exit(kSkipped);
}

export const kWidth = 260;
export const kHeight = 230;

// Each browser: the programs that may run it, the packages from npm it
// needs (axe-core for every browser), whether it needs a display, and its
// implementation of CranePage, loaded once all that is known to be there.
// WebKitGTK's browser is not on PATH: it lives with the engine's own programs.
const kMultiarch = { x64: "x86_64-linux-gnu", arm64: "aarch64-linux-gnu" }[process.arch];
const kMiniBrowser = `/usr/lib/${kMultiarch}/webkit2gtk-4.1/MiniBrowser`;
const kBrowsers = {
    chromium: { programs: ["chromium"], packages: ["puppeteer-core"], display: false,
        pages: async (given) => (await import("./puppeteer_pages.mjs")).puppeteerBrowsers({ name: "chromium", ...given }) },
    firefox: { programs: ["firefox-esr", "firefox"], packages: ["puppeteer-core"], display: true,
        pages: async (given) => (await import("./puppeteer_pages.mjs")).puppeteerBrowsers({ name: "firefox", ...given }) },
    webkit: { programs: ["WebKitWebDriver"], packages: ["selenium-webdriver"], display: true, alsoNeeds: kMiniBrowser,
        pages: async (given) => (await import("./webdriver_pages.mjs")).webDriverBrowsers({ browser: kMiniBrowser, ...given }) },
};
const kind = kBrowsers[browserName];
if (!kind) throw new Error(`CRANE_TEST_BROWSER is "${browserName}", not chromium, firefox or webkit`);
if (!fs.existsSync(builtPage)) skip(`the page ${builtPage} is not built (scripts/web makes it)`);
const browserProgram = findOnPath(kind.programs);
if (!browserProgram) skip(`${kind.programs.join(" or ")} is not installed`);
if (kind.alsoNeeds && !fs.existsSync(kind.alsoNeeds)) skip(`WebKitGTK's MiniBrowser is not installed (${kind.alsoNeeds})`);
for (const needed of [...kind.packages, "axe-core"]) {
    try {
        require.resolve(needed);
    } catch {
        skip(`${needed} is not installed (npm ci in tests/web)`);
    }
}
if (kind.display && !findOnPath(["Xvfb"])) skip("Xvfb is not installed");

const browsersOfThisKind = await kind.pages({ program: browserProgram, width: kWidth, height: kHeight });

// A policy of the kind course platforms send with their pages.
const kStrictPolicy = "default-src 'none'; script-src 'unsafe-inline' 'wasm-unsafe-eval'; style-src 'unsafe-inline'; " +
    "img-src data:; connect-src 'none'";

// A private X server for Firefox and WebKit, which draw WebGL only with a
// display; ended if it gives none in time.
async function startXServer() {
    const group = processGroup();
    const server = spawn("Xvfb", ["-displayfd", "3", "-noreset", "-nolisten", "tcp", "-screen", "0", "1600x1200x24"], {
        stdio: ["ignore", "ignore", "pipe", "pipe"], env: group.environment,
    });
    let errors = "";
    server.stderr.on("data", (data) => (errors += data));
    try {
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
            server.on("exit", (code) => {
                clearTimeout(timer);
                reject(new Error(`Xvfb ended (status ${code}): ${errors}`));
            });
        });
        return { end: group.end, display };
    } catch (error) {
        group.end();
        throw error;
    }
}

// A server on loopback for the page and pages that hold it in frames, as a
// static web host has them; it notes every request. The page is there as
// /crane.html, and with ?policy=strict under the strict policy.
async function startServer(pageFile) {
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

// A long page of a course with the crane in frames, scrolled to them.
const hostPage = (frames) => `<!doctype html><html lang="en"><head><meta charset="utf-8"><title>A lesson</title>
<link rel="icon" href="data:,"></head><body><p style="height: 1500px">The lesson <button id="lesson">Next</button></p>
${frames.map(({ src, sandbox, width = 600, height = 400 }, i) =>
        `<iframe id="crane${i}" src="${src}" width="${width}" height="${height}"${sandbox ? ` sandbox="${sandbox}"` : ""}></iframe>`).join("\n")}
<p style="height: 3000px">More of the lesson</p></body></html>`;

export const kDrawAgainLine = "Click the picture or press a key to draw the crane again.";
const kViewport = { width: 800, height: 1000 };

// The browser under test and the server, started before a file's cases and
// stopped after them, and what a case T opens with them:
//   open(t, options): the page in a new tab;
//   openHost(t, { path, frames, ...options }): a host page holding the crane in frames;
//   cannot: what the tests cannot do in this browser, each with the reason
//     (a case asking for one of them anyway fails with it);
//   webglContexts: how many live WebGL contexts the browser keeps (`kept`),
//     whether it gives one it took back (`givesBack`), and the options
//     that give a browser so few (`browser`).
// A case's options that need a browser of their own (WebGL off, the
// reader's languages; for WebKit the pixel ratio; for Firefox fewer WebGL
// contexts) open it in one, started the first time a file's case asks for
// it and stopped with the others after the file's cases; a browser ended
// by a command that had no answer is started again for the next case. An
// option the browser cannot honour fails the case, saying why.
export function useBrowser() {
    // Each browser by its options, and every browser started.
    const browsers = new Map();
    const launchedAll = [];
    const folder = fs.mkdtempSync(path.join(os.tmpdir(), "crane-page-"));
    const pageFile = path.join(folder, "crane.html");
    const pageWithoutInternalFile = path.join(folder, "without-internal.html");
    const web = { server: null, pageUrl: pathToFileURL(pageFile).href, cannot: browsersOfThisKind.cannot,
        webglContexts: browsersOfThisKind.webglContexts };
    // The page's test build, saved beside it: its address, which fails the
    // case that asks for it where that build is missing.
    web.pageWithoutInternalUrl = () => {
        assert.ok(builtPageWithoutInternal && fs.existsSync(builtPageWithoutInternal),
            `the page's test build ${builtPageWithoutInternal} is not built (scripts/web crane_page_without_internal makes it)`);
        if (!fs.existsSync(pageWithoutInternalFile))
            fs.writeFileSync(pageWithoutInternalFile, browsersOfThisKind.pageFile(fs.readFileSync(builtPageWithoutInternal, "utf8")));
        return pathToFileURL(pageWithoutInternalFile).href;
    };
    let xServer = null;

    before(async () => {
        if (kind.display) xServer = await startXServer();
        // The page alone in an empty folder, as a user who saved it would have it.
        fs.writeFileSync(pageFile, browsersOfThisKind.pageFile(fs.readFileSync(builtPage, "utf8")));
        await browserFor({});
        web.server = await startServer(pageFile);
    });

    after(async () => {
        const failures = [];
        try {
            for (const launched of launchedAll) {
                // One that failed to start failed the case that asked for it.
                const browser = await launched.catch(() => null);
                await browser?.close().catch((error) => failures.push(error));
            }
        } finally {
            xServer?.end();
            endEveryProcess();
            web.server?.server.close();
            fs.rmSync(folder, { recursive: true, force: true });
        }
        if (failures.length) throw failures[0];
    });

    // The browser for the options SETTINGS, started the first time they are
    // asked for, or again once it was ended.
    async function browserFor(settings) {
        const key = JSON.stringify(Object.entries(settings).sort());
        const known = browsers.get(key);
        if (known && !(await known.catch(() => null))?.ended) return known;
        const launched = browsersOfThisKind.launch({ ...settings, display: xServer?.display });
        browsers.set(key, launched);
        launchedAll.push(launched);
        return launched;
    }

    // The page in a new tab, with its instruments, what it says on the
    // console and any dialog it asks for: from URL (the page saved to disk
    // by default, in LANGUAGE where one is given), in VIEWPORT, at
    // PIXELRATIO, its CPU slowed CPUSLOWDOWN times, in a browser that gives
    // its pages the reader's LANGUAGES or (`webGl` false) no WebGL; it waits
    // for the first frame unless told not to. Closed when the case T ends.
    web.open = async (t, { url = web.pageUrl, language = null, firstFrame = true, viewport = kViewport, ...options } = {}) => {
        const taken = optionsTaken(browsersOfThisKind.options, { viewport, ...options });
        const browser = await browserFor(taken.browser);
        const page = await browser.newTab(taken.tab);
        closeAtEnd(t, () => page.close());
        await page.goto(language ? `${url}${url.includes("?") ? "&" : "?"}lang=${language}` : url);
        if (firstFrame) await page.waitForFrameAfter(0, "the first frame");
        return page;
    };

    // The host page at PATH on the server, scrolled to its cranes (FRAMES:
    // each { src, sandbox, width, height }) once each has drawn its first
    // frame; each then has the instruments, and the host page's own button
    // has the focus. Returns the host page and the pages in its frames.
    web.openHost = async (t, { path: where, frames, ...options }) => {
        web.server.pages.set(where, hostPage(frames));
        closeAtEnd(t, () => web.server.pages.delete(where));
        const page = await web.open(t, { url: web.server.url(where), firstFrame: false, ...options });
        await page.evaluate(() => window.scrollTo(0, 1400));
        const cranes = [];
        for (let i = 0; i < frames.length; i += 1) {
            const crane = await page.inFrame(`crane${i}`);
            // Or, on a page with more copies than the browser keeps contexts
            // for, its context taken before it.
            await crane.waitFor((drawAgain) => document.getElementById("pose")?.textContent ||
                document.getElementById("keys")?.textContent === drawAgain, `crane ${i}'s first frame`, kDrawAgainLine);
            await crane.evaluate(instrumentPage, kWidth, kHeight);
            // Its picture's centre in the frame, read now: going into the
            // frame later may give it the focus.
            await crane.noteWhereItIs("#picture");
            cranes.push(crane);
        }
        await page.evaluate(() => document.getElementById("lesson").focus({ preventScroll: true }));
        assert.equal(await page.focusedInHost(), "lesson", "the host page's button does not have the focus");
        return { page, cranes };
    };

    return web;
}
