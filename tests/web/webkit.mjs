// SPDX-License-Identifier: MIT
// WebKitGTK, the engine of Safari, for the browser tests: its small browser
// (MiniBrowser) driven by WebKitWebDriver, spoken to through
// selenium-webdriver, behind the part of puppeteer's Browser and Page that
// the tests use. WebDriver cannot run a script before a page's own, nor
// report what a page says on its console: the fixture builds its
// instruments into the page for WebKit instead.
import { spawn, spawnSync } from "node:child_process";
import fs from "node:fs";
import { createRequire } from "node:module";
import os from "node:os";
import path from "node:path";

const require = createRequire(import.meta.url);
const { By, Button, Capabilities, Key, Origin, WebDriver } = require("selenium-webdriver");
const { Executor, HttpClient } = require("selenium-webdriver/http");
const { waitForServer } = require("selenium-webdriver/http/util");
const { findFreePort } = require("selenium-webdriver/net/portprober");

const kStartMs = 30000;
// Any one WebDriver command answers well within this.
const kCommandMs = 30000;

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

// A WebDriver session, one command at a time, in the window and frame a
// page last asked for.
class Session {
    constructor(driver) {
        this.driver = driver;
        this.queue = Promise.resolve();
        this.window = null;
        this.frame = null;
    }

    // Runs STEP (given the driver) alone, in the window HANDLE and the frame
    // FRAME (an element of that window's page; null: the page itself). It
    // switches windows only when it must: WebKit gives a window it switches
    // to the keys, away from a frame in it that had them.
    run(handle, frame, step, what) {
        const next = this.queue.then(async () => {
            if (this.window !== handle) {
                await this.driver.switchTo().window(handle);
                this.window = handle;
                this.frame = null;
            }
            if (this.frame !== frame) {
                await this.driver.switchTo().defaultContent();
                if (frame) await this.driver.switchTo().frame(frame);
                this.frame = frame;
            }
            let timer;
            const late = new Promise((resolve, reject) => {
                timer = setTimeout(() => reject(new Error(`WebDriver ${what}: no answer within ${kCommandMs} ms`)), kCommandMs);
            });
            try {
                return await Promise.race([step(this.driver), late]);
            } finally {
                clearTimeout(timer);
            }
        });
        this.queue = next.catch(() => {});
        return next;
    }
}

// A script run in the page with ARGS: FUNCTION's result, awaited there.
const callScript = (fn) => `return (${fn}).apply(null, arguments);`;

class Frame {
    // FRAME: the frame element in PAGE's document, or null for PAGE itself.
    constructor(session, handle, frame, page) {
        this.session = session;
        this.handle = handle;
        this.frame = frame;
        this.page = page ?? this;
    }

    run(what, step) {
        return this.session.run(this.handle, this.frame, step, what);
    }

    evaluate(fn, ...args) {
        return this.run("execute", (driver) => driver.executeScript(callScript(fn), ...args));
    }

    async waitForFunction(fn, { timeout, polling }, ...args) {
        const deadline = Date.now() + timeout;
        for (;;) {
            if (await this.evaluate(fn, ...args)) return;
            if (Date.now() >= deadline) throw new Error(`no true value within ${timeout} ms`);
            await new Promise((resolve) => setTimeout(resolve, polling));
        }
    }

    async $(selector) {
        const found = await this.run("find", (driver) => driver.findElements(By.css(selector)));
        return found.length ? new Element(this, found[0]) : null;
    }

    $eval(selector, fn, ...args) {
        return this.evaluate(`(selector, ...rest) => (${fn})(document.querySelector(selector), ...rest)`, selector, ...args);
    }

    $$eval(selector, fn, ...args) {
        return this.evaluate(`(selector, ...rest) => (${fn})([...document.querySelectorAll(selector)], ...rest)`,
            selector, ...args);
    }

    focus(selector) {
        return this.$eval(selector, (element) => element.focus());
    }
}

class Element {
    // ELEMENT: selenium-webdriver's WebElement, in FRAME's page.
    constructor(frame, element) {
        this.frame = frame;
        this.element = element;
    }

    // As puppeteer gives it: in the top page's viewport, whatever frame the
    // element is in.
    async boundingBox() {
        const box = await this.frame.evaluate((element) => {
            const rect = element.getBoundingClientRect();
            return { x: rect.x, y: rect.y, width: rect.width, height: rect.height };
        }, this.element);
        const { page, frame } = this.frame;
        if (frame) {
            const [left, top] = await page.evaluate((element) => {
                const rect = element.getBoundingClientRect();
                return [rect.x + element.clientLeft, rect.y + element.clientTop];
            }, frame);
            box.x += left;
            box.y += top;
        }
        return box;
    }

    // The page inside this frame element.
    async contentFrame() {
        return new Frame(this.frame.session, this.frame.handle, this.element, this.frame.page);
    }
}

class Page extends Frame {
    constructor(session, handle) {
        super(session, handle, null);
        // Each call its own actions, async: no pauses added to keep the
        // keyboard and the pointer in step.
        const act = (what, build) => this.run(what, (driver) => build(driver.actions({ async: true })).perform());
        const move = (actions, x, y) => actions.move({ x: Math.round(x), y: Math.round(y), origin: Origin.VIEWPORT });
        this.keyboard = {
            down: (code) => act("key down", (actions) => actions.keyDown(keyFor(code))),
            up: (code) => act("key up", (actions) => actions.keyUp(keyFor(code))),
            press: (code) => act("key press", (actions) => actions.keyDown(keyFor(code)).keyUp(keyFor(code))),
        };
        this.mouse = {
            move: (x, y) => act("pointer move", (actions) => move(actions, x, y)),
            down: () => act("pointer down", (actions) => actions.press(Button.LEFT)),
            up: () => act("pointer up", (actions) => actions.release(Button.LEFT)),
            click: (x, y) => act("click", (actions) => move(actions, x, y).press(Button.LEFT).release(Button.LEFT)),
        };
    }

    goBack() {
        return this.run("back", (driver) => driver.navigate().back());
    }

    goto(url) {
        return this.run("navigate", (driver) => driver.get(url));
    }

    title() {
        return this.run("title", (driver) => driver.getTitle());
    }

    // The window sized so that the page inside it has WIDTH x HEIGHT (the
    // browser's own bar takes room). The window takes its new size a little
    // after WebDriver has answered: the page's size is read once it has
    // stopped changing.
    async setViewport({ width, height }) {
        const kSettledReads = 3;
        const kReadMs = 30;
        const kMostReads = 50;
        let size = { width, height };
        let last = null;
        for (let attempt = 0; attempt < 3; attempt += 1) {
            await this.run("window size", (driver) => driver.manage().window().setRect(size));
            let inner = null;
            for (let read = 0, same = 0; read < kMostReads && same < kSettledReads; read += 1) {
                await new Promise((resolve) => setTimeout(resolve, kReadMs));
                const now = await this.evaluate(() => [window.innerWidth, window.innerHeight]);
                same = inner && now[0] === inner[0] && now[1] === inner[1] ? same + 1 : 0;
                inner = now;
            }
            if (inner[0] === width && inner[1] === height) return;
            size = { width: size.width + width - inner[0], height: size.height + height - inner[1] };
            last = inner;
        }
        throw new Error(`the window would not give the page ${width} x ${height}: it has ${last.join(" x ")}`);
    }

    // The page's window minimised, which hides the page and takes its
    // focus, and shown again.
    minimize() {
        return this.run("minimise", (driver) => driver.manage().window().minimize());
    }

    restore() {
        return this.run("maximise", (driver) => driver.manage().window().maximize());
    }

    close() {
        return this.run("close", async (driver) => {
            await driver.close();
            this.session.window = null;
        });
    }
}

class Browser {
    constructor(driverProcess, session, home, locale) {
        this.driverProcess = driverProcess;
        this.session = session;
        this.home = home;
        this.locale = locale;
    }

    // A new window of its own; the first window stays, so that the session
    // outlives every page. The driver switches to the new window.
    async newPage() {
        const handle = await this.session.run(this.home, null, async (driver) => {
            await driver.switchTo().newWindow("window");
            return driver.getWindowHandle();
        }, "new window");
        this.session.window = handle;
        this.session.frame = null;
        return new Page(this.session, handle);
    }

    async close() {
        try {
            await this.session.driver.quit();
        } finally {
            this.driverProcess.kill();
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
    if (!fs.existsSync(path.join(folder, `${locale}.UTF-8`)))
        throw new Error(`localedef could not make the locale ${locale}.UTF-8: ${made.error ?? ""}${made.stderr}`);
    return { folder, environment: { LOCPATH: folder, LC_ALL: `${locale}.UTF-8` } };
}

// MiniBrowser on DISPLAY through a WebKitWebDriver of its own; `webGl`
// false turns WebGL off, `scale` is GTK's scale of the window (the page's
// devicePixelRatio).
export async function launchWebKit({ driver, browser, display, webGl = true, scale = 1, languages = null }) {
    const port = await findFreePort("127.0.0.1");
    const locale = localeFor(languages);
    const driverProcess = spawn(driver, [`--port=${port}`], {
        stdio: ["ignore", "ignore", "pipe"],
        env: { ...process.env, DISPLAY: display, GDK_SCALE: String(scale), ...locale.environment },
    });
    let said = "";
    driverProcess.stderr.on("data", (data) => (said += data));
    const base = `http://127.0.0.1:${port}`;
    try {
        await waitForServer(base, kStartMs);
        const capabilities = new Capabilities({
            "webkitgtk:browserOptions": { binary: browser, args: ["--automation", `--enable-webgl=${webGl}`] },
        });
        const webDriver = WebDriver.createSession(new Executor(new HttpClient(base)), capabilities);
        const home = await webDriver.getWindowHandle();
        const session = new Session(webDriver);
        session.window = home;
        return new Browser(driverProcess, session, home, locale.folder);
    } catch (error) {
        driverProcess.kill();
        if (locale.folder) fs.rmSync(locale.folder, { recursive: true, force: true });
        throw new Error(`WebKitWebDriver gave no session within ${kStartMs} ms: ${error.message} ${said}`);
    }
}
