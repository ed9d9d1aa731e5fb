// SPDX-License-Identifier: MIT
// WebKitGTK, the engine of Safari, for the browser tests: its small browser
// (MiniBrowser) driven through WebKitWebDriver, W3C WebDriver over HTTP,
// behind the part of puppeteer's Browser and Page that the tests use.
// WebDriver cannot run a script before a page's own, nor report what a page
// says on its console: the tests build their instruments into the page for
// WebKit instead (see page_test.mjs).
import { spawn, spawnSync } from "node:child_process";
import fs from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";

const kElement = "element-6066-11e4-a52e-4f735466cecf";
const kStartMs = 30000;
// Any one WebDriver command answers well within this.
const kRequestMs = 30000;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// WebDriver's codes for the keys the tests press, by their DOM `code`.
const kKeyValues = {
    ArrowUp: "\uE013", ArrowDown: "\uE015", ArrowLeft: "\uE012", ArrowRight: "\uE014",
    ShiftLeft: "\uE008", ShiftRight: "\uE050", ControlLeft: "\uE009", Tab: "\uE004", Enter: "\uE007",
    KeyA: "a", Digit1: "1",
};
function keyValue(code) {
    const value = kKeyValues[code];
    if (value === undefined) throw new Error(`no WebDriver key for ${code}`);
    return value;
}

async function freePort() {
    const server = net.createServer();
    await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
    const { port } = server.address();
    await new Promise((resolve) => server.close(resolve));
    return port;
}

// A WebDriver session, one request at a time, in the window and frame a
// page last asked for.
class Session {
    constructor(base, id) {
        this.base = base;
        this.id = id;
        this.queue = Promise.resolve();
        this.window = null;
        this.frame = null;
    }

    async request(method, where, body) {
        let value;
        try {
            const response = await fetch(`${this.base}/session/${this.id}${where}`, {
                method, headers: { "content-type": "application/json; charset=utf-8" },
                body: body === undefined ? undefined : JSON.stringify(body), signal: AbortSignal.timeout(kRequestMs),
            });
            ({ value } = await response.json());
        } catch (error) {
            if (error.name !== "TimeoutError") throw error;
            throw new Error(`WebDriver ${method} ${where}: no answer within ${kRequestMs} ms`);
        }
        if (value && value.error) throw new Error(`WebDriver ${method} ${where}: ${value.error}: ${value.message}`);
        return value;
    }

    // Runs STEP alone, in the window HANDLE and the frame FRAME (an
    // element of that window's page; null: the page itself). It switches
    // windows only when it must: WebKit gives a window it switches to the
    // keys, away from a frame in it that had them.
    run(handle, frame, step) {
        const next = this.queue.then(async () => {
            if (this.window !== handle) {
                await this.request("POST", "/window", { handle });
                this.window = handle;
                this.frame = null;
            }
            if (this.frame !== frame) {
                await this.request("POST", "/frame", { id: null });
                if (frame) await this.request("POST", "/frame", { id: frame });
                this.frame = frame;
            }
            return step();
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

    run(step) {
        return this.session.run(this.handle, this.frame, step);
    }

    evaluate(fn, ...args) {
        return this.run(() => this.session.request("POST", "/execute/sync", { script: callScript(fn), args }));
    }

    async waitForFunction(fn, { timeout, polling }, ...args) {
        const deadline = Date.now() + timeout;
        for (;;) {
            if (await this.evaluate(fn, ...args)) return;
            if (Date.now() >= deadline) throw new Error(`no true value within ${timeout} ms`);
            await sleep(polling);
        }
    }

    async $(selector) {
        const found = await this.run(() =>
            this.session.request("POST", "/elements", { using: "css selector", value: selector }));
        return found.length ? new Element(this, found[0][kElement]) : null;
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
    constructor(frame, id) {
        this.frame = frame;
        this.id = id;
    }

    // As puppeteer gives it: in the top page's viewport, whatever frame the
    // element is in.
    async boundingBox() {
        const box = await this.frame.evaluate((element) => {
            const rect = element.getBoundingClientRect();
            return { x: rect.x, y: rect.y, width: rect.width, height: rect.height };
        }, { [kElement]: this.id });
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
        return new Frame(this.frame.session, this.frame.handle, { [kElement]: this.id }, this.frame.page);
    }
}

class Page extends Frame {
    constructor(session, handle) {
        super(session, handle, null);
        const actions = (source) => this.run(() => session.request("POST", "/actions", { actions: [source] }));
        const keys = (...steps) => actions({ type: "key", id: "keyboard", actions: steps });
        const pointer = (...steps) =>
            actions({ type: "pointer", id: "mouse", parameters: { pointerType: "mouse" }, actions: steps });
        const move = (x, y) => ({ type: "pointerMove", x: Math.round(x), y: Math.round(y), origin: "viewport" });
        this.keyboard = {
            down: (code) => keys({ type: "keyDown", value: keyValue(code) }),
            up: (code) => keys({ type: "keyUp", value: keyValue(code) }),
            press: (code) => keys({ type: "keyDown", value: keyValue(code) }, { type: "keyUp", value: keyValue(code) }),
        };
        this.mouse = {
            move: (x, y) => pointer(move(x, y)),
            down: () => pointer({ type: "pointerDown", button: 0 }),
            up: () => pointer({ type: "pointerUp", button: 0 }),
            click: (x, y) => pointer(move(x, y), { type: "pointerDown", button: 0 }, { type: "pointerUp", button: 0 }),
        };
    }

    goBack() {
        return this.run(() => this.session.request("POST", "/back", {}));
    }

    goto(url) {
        return this.run(() => this.session.request("POST", "/url", { url }));
    }

    title() {
        return this.run(() => this.session.request("GET", "/title"));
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
            await this.run(() => this.session.request("POST", "/window/rect", size));
            let inner = null;
            for (let read = 0, same = 0; read < kMostReads && same < kSettledReads; read += 1) {
                await sleep(kReadMs);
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
        return this.run(() => this.session.request("POST", "/window/minimize", {}));
    }

    restore() {
        return this.run(() => this.session.request("POST", "/window/maximize", {}));
    }

    close() {
        return this.run(async () => {
            await this.session.request("DELETE", "/window");
            this.session.window = null;
        });
    }
}

class Browser {
    constructor(driver, session, home, locale) {
        this.driver = driver;
        this.session = session;
        this.home = home;
        this.locale = locale;
    }

    // A new window of its own; the first window stays, so that the session
    // outlives every page.
    async newPage() {
        const { handle } = await this.session.run(this.home, null, () =>
            this.session.request("POST", "/window/new", { type: "window" }));
        return new Page(this.session, handle);
    }

    async close() {
        try {
            await fetch(`${this.session.base}/session/${this.session.id}`, { method: "DELETE" });
        } finally {
            this.driver.kill();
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
    const port = await freePort();
    const locale = localeFor(languages);
    const process_ = spawn(driver, [`--port=${port}`], {
        stdio: ["ignore", "ignore", "pipe"],
        env: { ...process.env, DISPLAY: display, GDK_SCALE: String(scale), ...locale.environment },
    });
    let said = "";
    process_.stderr.on("data", (data) => (said += data));
    const base = `http://127.0.0.1:${port}`;
    const deadline = Date.now() + kStartMs;
    const args = ["--automation", `--enable-webgl=${webGl}`];
    for (;;) {
        try {
            const response = await fetch(`${base}/session`, {
                method: "POST", headers: { "content-type": "application/json; charset=utf-8" },
                body: JSON.stringify({ capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary: browser, args } } } }),
            });
            const { value } = await response.json();
            if (value.error) throw new Error(`${value.error}: ${value.message}`);
            const session = new Session(base, value.sessionId);
            const home = await session.request("GET", "/window");
            return new Browser(process_, session, home, locale.folder);
        } catch (error) {
            if (Date.now() >= deadline) {
                process_.kill();
                throw new Error(`WebKitWebDriver gave no session within ${kStartMs} ms: ${error.message} ${said}`);
            }
            await sleep(100);
        }
    }
}
