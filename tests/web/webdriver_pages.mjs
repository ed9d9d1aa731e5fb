// SPDX-License-Identifier: MIT
// CranePage in WebKitGTK, the engine of Safari: its small browser
// (MiniBrowser) on the display it is given, driven by WebKitWebDriver
// through selenium-webdriver. A session has one current browsing context
// (a window, or a frame in it), which each command switches to as it
// needs. WebDriver cannot run a script before a page's own, nor report what
// a page says on its console: the page is saved with the instruments built
// into its head, where they keep what it says.
import { spawn, spawnSync } from "node:child_process";
import fs from "node:fs";
import { createRequire } from "node:module";
import os from "node:os";
import path from "node:path";

import { BrowserSession, CranePage, kOnlyInChromium, kPageLoadMs, kStartMs, kWaitMs, withDeadline } from "./crane_page.mjs";
import { instrumentPage, recordWhatThePageSays } from "./instruments.mjs";
import { processGroup } from "./processes.mjs";

const require = createRequire(import.meta.url);
const { By, Button, Capabilities, Key, Origin, WebDriver } = require("selenium-webdriver");
const { Executor, HttpClient } = require("selenium-webdriver/http");
const { waitForServer } = require("selenium-webdriver/http/util");
const { findFreePort } = require("selenium-webdriver/net/portprober");

// The driver ends a page load that takes longer than kPageLoadMs, and
// answers with an error. Scripts have no deadline of the driver's (WebKit's
// would set a timer in the page for each, which an idle page would show):
// the session's own deadline on every command ends the browser instead.

// WebDriver's keys for the keys the tests press, by their DOM `code`
// (W3C WebDriver's right Shift, which selenium-webdriver does not name).
const kKeys = {
    ArrowUp: Key.ARROW_UP, ArrowDown: Key.ARROW_DOWN, ArrowLeft: Key.ARROW_LEFT, ArrowRight: Key.ARROW_RIGHT,
    ShiftLeft: Key.SHIFT, ShiftRight: "\uE050", ControlLeft: Key.CONTROL, Tab: Key.TAB, Enter: Key.ENTER,
    KeyA: "a", Digit1: "1",
};
function keyFor(code) {
    const key = kKeys[code];
    if (key === undefined) throw new Error(`no WebDriver key for ${code}`);
    return key;
}

// The session's driver and its current browsing context; every command
// goes through in(), one at a time, each with its deadline.
class Session extends BrowserSession {
    constructor(cannot, driver, home, group) {
        super(cannot, group.end);
        this.driver = driver;
        this.window = home;
        this.frameId = null;
        this.busy = false;
    }

    // STEP's answer (given the driver), run in the window HANDLE and its
    // frame FRAMEID (an element's id; null: the window's page), within MS.
    // It switches windows only when it must: WebKit gives a window it
    // switches to the keys, away from a frame in it that had them.
    in(what, handle, frameId, step, ms) {
        return this.command(what, async () => {
            if (this.busy) throw new Error("a WebDriver command was sent before the last one answered");
            this.busy = true;
            try {
                if (this.window !== handle) {
                    await this.driver.switchTo().window(handle);
                    this.window = handle;
                    this.frameId = null;
                }
                if (this.frameId !== frameId) {
                    await this.driver.switchTo().defaultContent();
                    this.frameId = null;
                    if (frameId) await this.driver.switchTo().frame(await this.driver.findElement(By.id(frameId)));
                    this.frameId = frameId;
                }
                return await step(this.driver);
            } finally {
                this.busy = false;
            }
        }, ms);
    }
}

// A function's name in a command's words.
const named = (fn) => `the script ${fn.name || String(fn).slice(0, 60).replace(/\s+/g, " ")}`;

class WebDriverFrame extends CranePage {
    constructor(session, handle, host, frameId) {
        super(host, frameId);
        this.browser = session;
        this.session = session;
        this.handle = handle;
    }

    run(what, step, ms) {
        return this.session.in(what, this.handle, this.frameId, step, ms);
    }

    // FN called with ARGS in the page: its result, which the driver awaits.
    evaluate(fn, ...args) {
        return this.run(named(fn), (driver) => driver.executeScript(fn, ...args));
    }

    // A wait is CranePage's: its scripts one at a time, each with its deadline.

    runScript(source) {
        return this.run("a library's script", (driver) => driver.executeScript(source));
    }
}

class WebDriverTab extends WebDriverFrame {
    constructor(session, handle) {
        super(session, handle, null, null);
        this.shownRect = null;
    }

    // The tab's actions, each its own: no pauses added to keep the keyboard
    // and the pointer in step.
    act(what, build) {
        return this.run(what, (driver) => build(driver.actions({ async: true })).perform());
    }

    keyDown(code) {
        return this.act(`the press of ${code}`, (actions) => actions.keyDown(keyFor(code)));
    }

    keyUp(code) {
        return this.act(`the release of ${code}`, (actions) => actions.keyUp(keyFor(code)));
    }

    // WebKit's WebDriver drops a second press of a key that is down.
    async pressAgainWhileDown() {
        this.session.refuse("pressAgainWhileDown");
    }

    pointerTo(x, y) {
        return this.act("a move of the mouse", (actions) => actions.move({ x: Math.round(x), y: Math.round(y), origin: Origin.VIEWPORT }));
    }

    pointerDown() {
        return this.act("the press of the mouse button", (actions) => actions.press(Button.LEFT));
    }

    pointerUp() {
        return this.act("the release of the mouse button", (actions) => actions.release(Button.LEFT));
    }

    goto(url) {
        return this.run(`the load of ${url}`, (driver) => driver.get(url), kPageLoadMs + kWaitMs);
    }

    // WebDriver's Back waits for the page, as a script that navigates may not.
    back() {
        return this.run("the way back", (driver) => driver.navigate().back(), kPageLoadMs + kWaitMs);
    }

    title() {
        return this.run("the title", (driver) => driver.getTitle());
    }

    // The window sized so that the page inside it has WIDTH x HEIGHT (the
    // browser's own bar takes room); the window takes its new size a little
    // after the driver has answered.
    async setViewport({ width, height }) {
        const rect = await this.run("the window's size", (driver) => driver.manage().window().getRect());
        const [innerWidth, innerHeight] = await this.evaluate(function innerSize() {
            return [window.innerWidth, window.innerHeight];
        });
        await this.run("the window resized", (driver) => driver.manage().window().setRect({
            width: rect.width + width - innerWidth, height: rect.height + height - innerHeight }));
        await this.waitFor((wide, high) => window.innerWidth === wide && window.innerHeight === high,
            `the window to give the page ${width} x ${height}`, width, height);
    }

    // MiniBrowser opens a window for each tab: minimised, it hides the
    // page; given its size again, it shows it.
    async hide() {
        this.shownRect = await this.run("the window's size", (driver) => driver.manage().window().getRect());
        await this.run("the window minimised", (driver) => driver.manage().window().minimize());
    }

    async show() {
        const { width, height } = this.shownRect;
        await this.run("the window shown again", (driver) => driver.manage().window().setRect({ width, height }));
        await this.waitFor(() => document.visibilityState === "visible", "the page to be shown again");
    }

    consoleSaid() {
        return this.evaluate(function consoleSaid() {
            return window.craneTest.said;
        });
    }

    dialogsAsked() {
        return this.evaluate(function dialogsAsked() {
            return window.craneTest.dialogs;
        });
    }

    // WebDriver tells of no request.
    async requestsTold() {
        this.session.refuse("tellTheRequests");
    }

    async inFrame(frameId) {
        return new WebDriverFrame(this.session, this.handle, this, frameId);
    }

    // WebKitGTK's window, under Xvfb, is never the one with the focus: its
    // pages never say they have it. The frame has the keys once the host
    // page has moved the focus to it.
    async frameTakesTheFocus() {}

    slowTheCpu() {
        return this.session.refuse("slowTheCpu");
    }

    async collectGarbage() {
        this.session.refuse("collectGarbage");
    }

    async scriptSeconds() {
        this.session.refuse("measureScript");
    }

    // Whatever the session still holds let go, and the window closed.
    async closeTab() {
        try {
            await this.run("the release of all input", (driver) => driver.actions().clear());
        } finally {
            await this.run("the tab closed", async (driver) => {
                await driver.close();
                this.session.window = null;
            });
        }
    }
}

class WebDriverBrowser {
    constructor(session, locale) {
        this.session = session;
        this.home = session.window;
        this.locale = locale;
    }

    get ended() {
        return this.session.ended;
    }

    // A new window of its own, with VIEWPORT; the first window stays, so
    // that the session outlives every tab.
    async newTab({ viewport }) {
        const handle = await this.session.in("a new tab", this.home, null, async (driver) => {
            await driver.switchTo().newWindow("window");
            return driver.getWindowHandle();
        });
        this.session.window = handle;
        this.session.frameId = null;
        const tab = new WebDriverTab(this.session, handle);
        try {
            await tab.setViewport(viewport);
        } catch (error) {
            await tab.closeTab().catch(() => {});
            throw error;
        }
        return tab;
    }

    async close() {
        try {
            await this.session.closeWith(() => this.session.driver.quit());
        } finally {
            if (this.locale) fs.rmSync(this.locale, { recursive: true, force: true });
        }
    }
}

// WebKitGTK gives its pages one language, its locale's: the first of
// LANGUAGES (tags), made with localedef (from Debian's locales) in a folder
// of its own, as the machine may have no such locale. Returns the folder
// and the environment that selects it.
function localeFor(languages) {
    if (!languages) return { folder: null, environment: {} };
    const [language, country] = languages[0].split("-");
    const locale = `${language}_${country ?? language.toUpperCase()}`;
    const folder = fs.mkdtempSync(path.join(os.tmpdir(), "crane-locale-"));
    const made = spawnSync("localedef", ["-i", locale, "-f", "UTF-8", path.join(folder, `${locale}.UTF-8`)], { encoding: "utf8" });
    if (!fs.existsSync(path.join(folder, `${locale}.UTF-8`))) {
        fs.rmSync(folder, { recursive: true, force: true });
        throw new Error(`localedef could not make the locale ${locale}.UTF-8: ${made.error ?? ""}${made.stderr}`);
    }
    return { folder, environment: { LOCPATH: folder, LC_ALL: `${locale}.UTF-8` } };
}

// MiniBrowser (BROWSER) through the WebKitWebDriver PROGRAM, each launched on DISPLAY with what a case needs.
export function webDriverBrowsers({ program, browser, width, height }) {
    const cannot = {
        ...kOnlyInChromium,
        pressAgainWhileDown: "WebKit's WebDriver drops a second press of a key that is down",
        tellTheRequests: "WebDriver tells of no request a page makes",
        giveSeveralLanguages: "WebKitGTK gives its pages only the reader's first language",
        focusTheWindow: "WebKitGTK's window under Xvfb never has the focus, so no page in it sees one",
        tellAPageFromDiskItsErrors: "WebKit tells a page opened from disk no more of its own errors than " +
            "\"Script error.\" (it counts the file an origin of its own)",
    };
    return {
        width, height, cannot,
        // WebKit keeps 16 live WebGL contexts, and never gives one back.
        webglContexts: { kept: 16, givesBack: false, browser: {} },
        // The page with the instruments first in its head, which must come
        // once, and before any script of the page's.
        pageFile(built) {
            const instruments = `<script>(${instrumentPage})(${width}, ${height}); (${recordWhatThePageSays})();</script>`;
            const kHead = "<head>";
            const head = built.indexOf(kHead);
            if (head < 0 || built.indexOf(kHead, head + 1) >= 0 || built.slice(0, head).includes("<script"))
                throw new Error("the page has no single <head> before its scripts, for the instruments to come first");
            return built.slice(0, head + kHead.length) + instruments + built.slice(head + kHead.length);
        },
        // The options a tab takes, and those that need a browser of its own
        // (the devicePixelRatio is GTK's scale of the window, set as the
        // browser starts); why it takes no other.
        options: {
            tab: ["viewport"], browser: ["webGl", "languages", "pixelRatio"],
            refused: { cpuSlowdown: kOnlyInChromium.slowTheCpu,
                webglContextsKept: "WebKit keeps 16 live WebGL contexts, and lets no test change it" },
        },
        async launch({ display, webGl = true, languages = null, pixelRatio = 1 }) {
            const port = await findFreePort("127.0.0.1");
            const locale = localeFor(languages);
            const group = processGroup({ ...process.env, DISPLAY: display, GDK_SCALE: String(pixelRatio), ...locale.environment });
            const driverProcess = spawn(program, [`--port=${port}`], { stdio: ["ignore", "ignore", "pipe"], env: group.environment });
            let said = "";
            driverProcess.stderr.on("data", (data) => (said += data));
            const base = `http://127.0.0.1:${port}`;
            try {
                await withDeadline("WebKitWebDriver's start", kStartMs + kWaitMs, () => waitForServer(base, kStartMs));
                const capabilities = new Capabilities({
                    "webkitgtk:browserOptions": { binary: browser, args: ["--automation", `--enable-webgl=${webGl}`] },
                });
                return await withDeadline("the WebDriver session", kStartMs, async () => {
                    const driver = WebDriver.createSession(new Executor(new HttpClient(base)), capabilities);
                    await driver.manage().setTimeouts({ script: null, pageLoad: kPageLoadMs });
                    return new WebDriverBrowser(new Session(cannot, driver, await driver.getWindowHandle(), group), locale.folder);
                });
            } catch (error) {
                group.end();
                if (locale.folder) fs.rmSync(locale.folder, { recursive: true, force: true });
                throw new Error(`WebKitWebDriver gave no session: ${error.message} ${said}`);
            }
        },
    };
}
