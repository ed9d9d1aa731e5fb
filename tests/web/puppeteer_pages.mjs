// SPDX-License-Identifier: MIT
// CranePage in Chromium (headless) and Firefox (on the display it is
// given), driven by puppeteer-core: the instruments are installed before
// the page's own script, and the browser tells what the page says on its
// console, the dialogs it asks for and the requests it makes.
import { createRequire } from "node:module";

import { chromiumArguments } from "./browser.mjs";
import { CranePage, kOnlyInChromium, kPollMs, kStartMs, kWaitMs } from "./crane_page.mjs";
import { instrumentPage } from "./instruments.mjs";

const require = createRequire(import.meta.url);
const puppeteer = require("puppeteer-core");

class PuppeteerFrame extends CranePage {
    // FRAME: puppeteer's Frame, or its Page for the page in a tab.
    constructor(frame, host, frameId) {
        super(host, frameId);
        this.frame = frame;
    }

    evaluate(fn, ...args) {
        return this.frame.evaluate(fn, ...args);
    }

    // Puppeteer's own wait, which outlives a navigation of the page.
    async waitFor(condition, what, ...args) {
        try {
            await this.frame.waitForFunction(condition, { timeout: kWaitMs, polling: kPollMs }, ...args);
        } catch (error) {
            throw new Error(`waited ${kWaitMs} ms for ${what}: ${error.message}`);
        }
    }

    // As an expression: puppeteer evaluates a string as one.
    runScript(source) {
        return this.frame.evaluate(source);
    }
}

class PuppeteerTab extends PuppeteerFrame {
    constructor(page) {
        super(page, null, null);
        this.page = page;
        this.dialogs = [];
        this.said = [];
        this.told = [];
        this.otherTab = null;
        page.on("dialog", (dialog) => {
            this.dialogs.push(dialog.message());
            dialog.dismiss().catch(() => {});
        });
        page.on("console", (message) => this.said.push(`${message.type()}: ${message.text()}`));
        page.on("pageerror", (error) => this.said.push(`uncaught: ${error.message ?? error}`));
        page.on("request", (request) => request.url().startsWith("data:") || this.told.push(request.url()));
    }

    keyDown(code) {
        return this.page.keyboard.down(code);
    }

    keyUp(code) {
        return this.page.keyboard.up(code);
    }

    // A second press of a key that is down is the browser's repeat.
    async sendBrowserRepeats(code, count) {
        for (let i = 0; i < count; i += 1) await this.page.keyboard.down(code);
    }

    pointerTo(x, y) {
        return this.page.mouse.move(x, y);
    }

    pointerDown() {
        return this.page.mouse.down();
    }

    pointerUp() {
        return this.page.mouse.up();
    }

    goto(url) {
        return this.page.goto(url);
    }

    // Through the page's history: puppeteer's goBack waits in Firefox for
    // a load that a page the browser kept never makes.
    back() {
        return this.page.evaluate(() => history.back());
    }

    title() {
        return this.page.title();
    }

    // Another tab brought to the front, which hides this one.
    async hide() {
        this.otherTab = await this.page.browser().newPage();
        await this.otherTab.bringToFront();
    }

    async show() {
        const other = this.otherTab;
        this.otherTab = null;
        await other?.close();
        await this.page.bringToFront();
    }

    // Headless Chromium's software WebGL adds a line of its own as it reads
    // frames back to show them ("GPU stall due to ReadPixels"), for any
    // WebGL page; those are the browser's, not the page's.
    consoleSaid() {
        return this.said.filter((line) => !/^warn(ing)?: \[\.WebGL-[0-9a-fx]+\]GL Driver Message/.test(line));
    }

    dialogsAsked() {
        return this.dialogs;
    }

    requestsTold() {
        return this.told;
    }

    // The page in this tab's frame FRAMEID.
    async inFrame(frameId) {
        const element = await this.page.$(`#${frameId}`);
        try {
            return new PuppeteerFrame(await element.contentFrame(), this, frameId);
        } finally {
            await element.dispose();
        }
    }

    // Waits until the page in the frame CRANE has the focus: Chromium
    // sends the keys to a frame once the frame's own page has taken it,
    // which comes a little after the host page has moved it (a frame from
    // another origin runs in a process of its own).
    frameTakesTheFocus(crane) {
        return crane.waitFor(() => document.hasFocus(), `the page in ${crane.frameId} to take the focus`);
    }

    // Chromium's DevTools protocol, for what only Chromium can do.
    async devTools() {
        this.session ??= await this.page.createCDPSession();
        return this.session;
    }

    async slowTheCpu(times) {
        await (await this.devTools()).send("Emulation.setCPUThrottlingRate", { rate: times });
    }

    async collectGarbage() {
        await (await this.devTools()).send("HeapProfiler.collectGarbage");
    }

    // How long the page's script has run, in seconds: script that the
    // instruments do not count too.
    async scriptSeconds() {
        const session = await this.devTools();
        if (!this.measuring) await session.send("Performance.enable");
        this.measuring = true;
        const { metrics } = await session.send("Performance.getMetrics");
        return metrics.find((metric) => metric.name === "ScriptDuration").value;
    }

    async closeTab() {
        try {
            await this.otherTab?.close();
        } finally {
            await this.page.close();
        }
    }
}

class PuppeteerBrowser {
    constructor(browser, kind) {
        this.browser = browser;
        this.kind = kind;
    }

    // A new tab with the instruments, set up before it is given a page:
    // VIEWPORT, at PIXELRATIO CSS pixels a device pixel, its CPU slowed
    // CPUSLOWDOWN times.
    async newTab({ viewport, pixelRatio = 1, cpuSlowdown = 1 }) {
        const page = await this.browser.newPage();
        const tab = new PuppeteerTab(page);
        try {
            if (cpuSlowdown !== 1) await tab.slowTheCpu(cpuSlowdown);
            await page.evaluateOnNewDocument(instrumentPage, this.kind.width, this.kind.height);
            await page.setViewport({ ...viewport, deviceScaleFactor: pixelRatio });
        } catch (error) {
            await page.close().catch(() => {});
            throw error;
        }
        return tab;
    }

    close() {
        return this.browser.close();
    }
}

// Chromium or Firefox (NAME), the program PROGRAM, each launched (Firefox on DISPLAY) with what a case needs.
export function puppeteerBrowsers({ name, program, width, height }) {
    const chromium = name === "chromium";
    return {
        width, height,
        // What the tests cannot do in this browser, and why.
        cannot: {
            slowTheCpu: !chromium && kOnlyInChromium.slowTheCpu,
            collectGarbage: !chromium && kOnlyInChromium.collectGarbage,
            measureScript: !chromium && kOnlyInChromium.measureScript,
            giveSeveralLanguages: false,
            focusTheWindow: false,
            tellAPageFromDiskItsErrors: false,
        },
        // Chromium keeps 16 live WebGL contexts, and never gives one back;
        // Firefox 300 to an origin (webgl.max-contexts-per-principal; a few
        // here, so that a test stays small), and gives one it took back.
        webglContexts: chromium ? { kept: 16, givesBack: false, browser: {} }
            : { kept: 4, givesBack: true, browser: { webglContextsKept: 4 } },
        // The page as it is saved to disk: the instruments come by puppeteer.
        pageFile: (built) => built,
        // Of a case's options, those that need a browser of its own.
        ownBrowser: ({ webGl = true, languages = null, webglContextsKept = null }) => ({ webGl, languages, webglContextsKept }),
        // A browser with a new profile that goes when it closes; `webGl`
        // false starts it with WebGL off, `languages` (tags, the first
        // choice first) sets the languages it gives its pages.
        async launch({ display, webGl, languages, webglContextsKept }) {
            if (chromium) {
                const args = chromiumArguments();
                if (!webGl) args.push("--disable-webgl", "--disable-3d-apis");
                if (languages) args.push(`--lang=${languages[0]}`, `--accept-lang=${languages.join(",")}`);
                return new PuppeteerBrowser(await puppeteer.launch({ executablePath: program, headless: true, args,
                    timeout: kStartMs }), this);
            }
            const prefs = {};
            if (!webGl) prefs["webgl.disabled"] = true;
            if (languages) prefs["intl.accept_languages"] = languages.join(", ");
            if (webglContextsKept) prefs["webgl.max-contexts-per-principal"] = webglContextsKept;
            return new PuppeteerBrowser(await puppeteer.launch({ browser: "firefox", executablePath: program, headless: false,
                timeout: kStartMs, env: { ...process.env, DISPLAY: display }, extraPrefsFirefox: prefs }), this);
        },
    };
}
