// SPDX-License-Identifier: MIT
// CranePage in Chromium (headless) and Firefox (on the display it is
// given), driven by puppeteer-core: the instruments are installed before
// the page's own script, and the browser tells what the page says on its
// console, the dialogs it asks for and the requests it makes.
import { createRequire } from "node:module";

import { chromiumArguments } from "./browser.mjs";
import { BrowserSession, CranePage, kOnlyInChromium, kPageLoadMs, kPollMs, kStartMs, kWaitMs } from "./crane_page.mjs";
import { instrumentPage } from "./instruments.mjs";
import { processGroup } from "./processes.mjs";

const require = createRequire(import.meta.url);
const puppeteer = require("puppeteer-core");

// A function's name in a command's words.
const named = (fn) => `the script ${fn.name || String(fn).slice(0, 60).replace(/\s+/g, " ")}`;

class PuppeteerFrame extends CranePage {
    // FRAME: puppeteer's Frame, or its Page for the page in a tab.
    constructor(frame, host, frameId) {
        super(host, frameId);
        this.frame = frame;
    }

    evaluate(fn, ...args) {
        return this.browser.command(named(fn), () => this.frame.evaluate(fn, ...args));
    }

    // Puppeteer's own wait, which outlives a navigation of the page.
    async waitFor(condition, what, ...args) {
        try {
            await this.browser.command(`the wait for ${what}`,
                () => this.frame.waitForFunction(condition, { timeout: kWaitMs, polling: kPollMs }, ...args));
        } catch (error) {
            // A wait that had no answer at all says so itself.
            if (this.browser.ended) throw error;
            throw new Error(`waited ${kWaitMs} ms for ${what}: ${error.message}`);
        }
    }

    // As an expression: puppeteer evaluates a string as one.
    runScript(source) {
        return this.browser.command("a library's script", () => this.frame.evaluate(source));
    }
}

class PuppeteerTab extends PuppeteerFrame {
    constructor(page, browser) {
        super(page, null, null);
        this.browser = browser;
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

    command(what, fn, ms) {
        return this.browser.command(what, fn, ms);
    }

    keyDown(code) {
        return this.command(`the press of ${code}`, () => this.page.keyboard.down(code));
    }

    keyUp(code) {
        return this.command(`the release of ${code}`, () => this.page.keyboard.up(code));
    }

    // A second press of a key that is down is the browser's repeat.
    async pressAgainWhileDown(code, count) {
        for (let i = 0; i < count; i += 1) await this.command(`a repeat of ${code}`, () => this.page.keyboard.down(code));
    }

    pointerTo(x, y) {
        return this.command("a move of the mouse", () => this.page.mouse.move(x, y));
    }

    pointerDown() {
        return this.command("the press of the mouse button", () => this.page.mouse.down());
    }

    pointerUp() {
        return this.command("the release of the mouse button", () => this.page.mouse.up());
    }

    goto(url) {
        return this.command(`the load of ${url}`, () => this.page.goto(url, { timeout: kPageLoadMs }), kPageLoadMs + kWaitMs);
    }

    // Through the page's history: puppeteer's goBack waits in Firefox for
    // a load that a page the browser kept never makes.
    back() {
        return this.evaluate(function historyBack() {
            history.back();
        });
    }

    title() {
        return this.command("the title", () => this.page.title());
    }

    // Another tab brought to the front, which hides this one.
    async hide() {
        this.otherTab = await this.command("another tab", () => this.page.browser().newPage());
        await this.command("another tab brought to the front", () => this.otherTab.bringToFront());
    }

    async show() {
        const other = this.otherTab;
        this.otherTab = null;
        if (other) await this.command("the other tab closed", () => other.close());
        await this.command("the tab brought to the front", () => this.page.bringToFront());
    }

    // Headless Chromium's software WebGL adds a line of its own as it reads
    // frames back to show them ("GPU stall due to ReadPixels"), for any
    // WebGL page; those are the browser's, not the page's.
    async consoleSaid() {
        return this.said.filter((line) => !/^warn(ing)?: \[\.WebGL-[0-9a-fx]+\]GL Driver Message/.test(line));
    }

    async dialogsAsked() {
        return this.dialogs;
    }

    async requestsTold() {
        return this.told;
    }

    // The page in this tab's frame FRAMEID.
    async inFrame(frameId) {
        return this.command(`the frame ${frameId}`, async () => {
            const element = await this.page.$(`#${frameId}`);
            try {
                return new PuppeteerFrame(await element.contentFrame(), this, frameId);
            } finally {
                await element.dispose();
            }
        });
    }

    // Waits until the page in the frame CRANE has the focus: Chromium
    // sends the keys to a frame once the frame's own page has taken it,
    // which comes a little after the host page has moved it (a frame from
    // another origin runs in a process of its own).
    frameTakesTheFocus(crane) {
        return crane.waitFor(() => document.hasFocus(), `the page in ${crane.frameId} to take the focus`);
    }

    // Chromium's DevTools protocol, for what only Chromium can do; NAME
    // (with PARAMETERS) refused, with the reason, where CAPABILITY is not.
    async devTools(capability, name, parameters) {
        if (this.browser.cannot[capability]) this.browser.refuse(capability);
        return this.command(`DevTools' ${name}`, async () => {
            this.session ??= await this.page.createCDPSession();
            return this.session.send(name, parameters);
        });
    }

    slowTheCpu(times) {
        return this.devTools("slowTheCpu", "Emulation.setCPUThrottlingRate", { rate: times });
    }

    collectGarbage() {
        return this.devTools("collectGarbage", "HeapProfiler.collectGarbage");
    }

    // How long the page's script has run, in seconds: script that the
    // instruments do not count too.
    async scriptSeconds() {
        if (!this.measuring) await this.devTools("measureScript", "Performance.enable");
        this.measuring = true;
        const { metrics } = await this.devTools("measureScript", "Performance.getMetrics");
        return metrics.find((metric) => metric.name === "ScriptDuration").value;
    }

    async closeTab() {
        try {
            if (this.otherTab) await this.command("the other tab closed", () => this.otherTab.close());
        } finally {
            await this.command("the tab closed", () => this.page.close());
        }
    }
}

class PuppeteerBrowser extends BrowserSession {
    constructor(kind, group) {
        super(kind.cannot, group.end);
        this.kind = kind;
    }

    // A new tab with the instruments, set up before it is given a page:
    // VIEWPORT, at PIXELRATIO CSS pixels a device pixel, its CPU slowed
    // CPUSLOWDOWN times.
    async newTab({ viewport, pixelRatio = 1, cpuSlowdown = 1 }) {
        const page = await this.command("a new tab", () => this.browser.newPage());
        const tab = new PuppeteerTab(page, this);
        try {
            if (cpuSlowdown !== 1) await tab.slowTheCpu(cpuSlowdown);
            await this.command("the instruments", () => page.evaluateOnNewDocument(instrumentPage, this.kind.width, this.kind.height));
            await this.command("the viewport", () => page.setViewport({ ...viewport, deviceScaleFactor: pixelRatio }));
        } catch (error) {
            await tab.closeTab().catch(() => {});
            throw error;
        }
        return tab;
    }

    close() {
        return this.closeWith(() => this.browser.close());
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
            pressAgainWhileDown: false,
            tellTheRequests: false,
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
        // The options a tab takes, and those that need a browser of its own;
        // why it takes no other.
        options: chromium ? {
            tab: ["viewport", "pixelRatio", "cpuSlowdown"], browser: ["webGl", "languages"],
            refused: { webglContextsKept: "Chromium keeps 16 live WebGL contexts, and lets no test change it" },
        } : {
            tab: ["viewport", "pixelRatio"], browser: ["webGl", "languages", "webglContextsKept"],
            refused: { cpuSlowdown: kOnlyInChromium.slowTheCpu },
        },
        // A browser with a new profile that goes when it closes; `webGl`
        // false starts it with WebGL off, `languages` (tags, the first
        // choice first) sets the languages it gives its pages.
        async launch({ display, webGl = true, languages = null, webglContextsKept = null }) {
            const group = processGroup(display ? { ...process.env, DISPLAY: display } : process.env);
            const browser = new PuppeteerBrowser(this, group);
            try {
                browser.browser = await browser.command(`${name}'s start`, () => {
                    if (chromium) {
                        const args = chromiumArguments();
                        if (!webGl) args.push("--disable-webgl", "--disable-3d-apis");
                        if (languages) args.push(`--lang=${languages[0]}`, `--accept-lang=${languages.join(",")}`);
                        return puppeteer.launch({ executablePath: program, headless: true, args, timeout: kStartMs, env: group.environment });
                    }
                    const prefs = {};
                    if (!webGl) prefs["webgl.disabled"] = true;
                    if (languages) prefs["intl.accept_languages"] = languages.join(", ");
                    if (webglContextsKept) prefs["webgl.max-contexts-per-principal"] = webglContextsKept;
                    return puppeteer.launch({ browser: "firefox", executablePath: program, headless: false, timeout: kStartMs,
                        env: group.environment, extraPrefsFirefox: prefs });
                }, kStartMs + kWaitMs);
            } catch (error) {
                browser.end("it did not start");
                throw error;
            }
            return browser;
        },
    };
}
