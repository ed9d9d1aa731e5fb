// SPDX-License-Identifier: MIT
// The page as the browser tests use it, whatever the browser: a CranePage
// is the crane's page in a tab, or in a frame of a host page. What it does
// here is built on what each browser's library does in its own terms
// (puppeteer_pages.mjs for Chromium and Firefox, webdriver_pages.mjs for
// WebKit), which a subclass gives, each an async function:
//   evaluate(fn, ...args)   FN run in the page with ARGS, its result awaited
//   runScript(source)       a script's source (a library's file) run in the page
//   waitFor(condition, what, ...args)   as below, in the library's own way
// and, for a page in a tab (a frame's input goes through its host page's):
//   keyDown(code), keyUp(code)         a key, by its DOM code
//   pressAgainWhileDown(code, count)   the key, already down, pressed again COUNT
//                                      times through the browser's input, as the
//                                      browser's own repeats come
//   pointerTo(x, y), pointerDown(), pointerUp()   the mouse, in the tab's viewport
//   goto(url), back(), title()         the tab's address, history and title
//   hide(), show()                     the tab hidden from the reader, and shown again
//   consoleSaid()                      what the page said on the console, each "TYPE: WORDS"
//   dialogsAsked(), requestsTold()     the dialogs it asked for, the requests the browser told of
//   inFrame(id)                        the page in the tab's frame ID
//   frameTakesTheFocus(crane)          waits until the page in a frame has the focus
//   closeTab()                         the tab closed, whatever it still holds
//   slowTheCpu(times), collectGarbage(), scriptSeconds()
// What a browser cannot do (its `cannot` says why) fails with that reason
// when it is asked for. Every command to the browser has a deadline
// (BrowserSession): one that runs out fails naming the command, and ends
// the browser, so that the next case starts another.
import assert from "node:assert/strict";

// How long the tests wait, each for one purpose.
// Any wait for the page: its deadline.
export const kWaitMs = 10000;
// How often a wait asks the page again.
export const kPollMs = 20;
// A browser's start, and a driver's: its deadline.
export const kStartMs = 3 * kWaitMs;
// Any command to a browser (a script, a key, a tab opened or closed): its
// deadline, far past what any of them takes.
export const kCommandMs = 3 * kWaitMs;
// A page's load: its deadline.
export const kPageLoadMs = 3 * kWaitMs;
// No frame for this long: the page has stopped drawing.
const kSettleMs = 200;
// How long a quiet period lasts, in which no frame may come: many times the
// page's repeat interval, and longer than the page takes to draw again.
export const kQuietMs = 300;
// How long a page is left alone to show that it does nothing: far longer
// than any frame, repeat or animation the page could be stuck in.
export const kIdleMs = 1000;

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// What only Chromium lets the tests do, with the reason another browser gives.
export const kOnlyInChromium = {
    slowTheCpu: "only Chromium lets a test slow its CPU",
    collectGarbage: "only Chromium lets a test collect the garbage",
    measureScript: "only Chromium tells how long a page's script has run",
};

// FN's answer, or an error naming WHAT once MS have passed without one,
// whose `deadlinePassed` is set.
export async function withDeadline(what, ms, fn) {
    let timer = null;
    const late = new Promise((resolve, reject) => {
        timer = setTimeout(() => reject(Object.assign(new Error(`${what}: no answer within ${ms} ms`),
            { deadlinePassed: true })), ms);
    });
    const answer = Promise.resolve().then(fn);
    // An answer after the deadline, or its error, goes nowhere.
    answer.catch(() => {});
    try {
        return await Promise.race([answer, late]);
    } finally {
        clearTimeout(timer);
    }
}

// A browser as the tests drive it: every command goes through command(),
// which gives it a deadline; one that runs out ends the browser (END, which
// kills its processes), and every command after that fails at once. A
// fixture starts another browser in place of an ended one.
export class BrowserSession {
    // CANNOT: what the tests cannot do in this browser, each with the reason.
    constructor(cannot, end) {
        this.cannot = cannot;
        this.endProcesses = end;
        this.ended = null;
    }

    refuse(capability) {
        return refuse(this.cannot, capability);
    }

    async command(what, fn, ms = kCommandMs) {
        if (this.ended) throw new Error(`${what}: the browser was ended, as ${this.ended}`);
        try {
            return await withDeadline(what, ms, fn);
        } catch (error) {
            if (!error.deadlinePassed) throw error;
            this.end(`${what} had no answer within ${ms} ms`);
            throw new Error(`${what}: the browser gave no answer within ${ms} ms, and was ended`);
        }
    }

    // Its processes killed, whatever they were doing.
    end(why) {
        this.ended ??= why;
        this.endProcesses();
    }

    // Closed through its library (QUIT), within a deadline, and its
    // processes ended whatever the library did.
    async closeWith(quit) {
        try {
            if (!this.ended) await this.command("closing the browser", quit);
        } finally {
            this.end("it was closed");
        }
    }
}

// The options a browser takes, for the tab (TAB) or for a browser of their
// own (BROWSER), each a list of names; REFUSED: why it takes others. Splits
// OPTIONS into the two, and fails on one it does not take, with the
// reason: a case that forgets to skip where its option cannot be honoured
// fails there, and never runs without it.
export function optionsTaken({ tab, browser, refused }, options) {
    const taken = { tab: {}, browser: {} };
    for (const [name, value] of Object.entries(options)) {
        if (value === undefined || value === null) continue;
        if (tab.includes(name)) taken.tab[name] = value;
        else if (browser.includes(name)) taken.browser[name] = value;
        else throw new Error(`this browser cannot be given the option ${name}: ${refused[name] ?? "no browser takes it"}`);
    }
    return taken;
}

// What a browser cannot do, refused with its reason, from its `cannot`.
export function refuse(cannot, capability) {
    if (!cannot[capability]) throw new Error(`nothing says why this browser cannot ${capability}`);
    throw new Error(`this browser cannot ${capability}: ${cannot[capability]}`);
}

// The centre of the element SELECTOR in the page's viewport, read with no
// handle to it: a handle would keep the element, and a program listening
// on it, alive.
function centreIn(selector) {
    const box = document.querySelector(selector)?.getBoundingClientRect();
    return box && [box.x + box.width / 2, box.y + box.height / 2];
}

// The DOM's keyCode of the keys a repeat is made for, which Emscripten's SDL reads.
const kKeyCodes = { ArrowUp: 38, ArrowDown: 40, ArrowLeft: 37, ArrowRight: 39 };

export class CranePage {
    // HOST: the page in a tab that holds this one in its frame FRAMEID
    // (an element's id), or null for the page in a tab.
    constructor(host = null, frameId = null) {
        this.host = host;
        this.frameId = frameId;
        // The BrowserSession the page is in (a tab sets it).
        this.browser = host?.browser ?? null;
        // The tab the input goes through.
        this.tab = host ?? this;
        // What is held down, each with its release.
        this.held = new Map();
        // Centres of elements in a frame's page, noted by noteWhereItIs.
        this.centresNoted = new Map();
    }

    // Waits until CONDITION (a function, run in the page with ARGS) is
    // true, asking the page every so often (each browser's page has its
    // library's own wait).
    async waitFor(condition, what, ...args) {
        const deadline = Date.now() + kWaitMs;
        while (!(await this.evaluate(condition, ...args))) {
            if (Date.now() >= deadline) throw new Error(`waited ${kWaitMs} ms for ${what}`);
            await sleep(kPollMs);
        }
    }

    // READER's answer: a function run in this page (or, for a page read from
    // its host, in the host page) whose first argument is the frame id of the
    // page it reads there, or null for that page itself.
    read(reader, ...args) {
        return this.evaluate(reader, null, ...args);
    }

    // Waits until READER (as read() runs it) answers true.
    waitForReading(reader, what, ...args) {
        return this.waitFor(reader, what, null, ...args);
    }

    framesDrawn() {
        return this.read((frame) => (frame ? document.getElementById(frame).contentWindow : window).craneTest.frames);
    }

    // Waits until the page has drawn AT_LEAST frames in all.
    waitForFrames(atLeast, what) {
        return this.waitFor((count) => window.craneTest && window.craneTest.frames >= count, `${what} (${atLeast} frames in all)`,
            atLeast);
    }

    // Waits for a frame past the frame AFTER (a count of frames drawn).
    waitForFrameAfter(after, what) {
        return this.waitForFrames(after + 1, what);
    }

    // Waits until no frame has come for a while since it was called: the
    // page has stopped drawing. Returns the frames drawn.
    async waitUntilSettled(what = "the input was let go") {
        const from = await this.read((frame) => (frame ? document.getElementById(frame).contentWindow : window).performance.now());
        await this.waitForReading((frame, since, quietMs) => {
            const read = frame ? document.getElementById(frame).contentWindow : window;
            return read.performance.now() - Math.max(since, read.craneTest.lastFrameAt) >= quietMs;
        }, `no frame for ${kSettleMs} ms after ${what}`, from, kSettleMs);
        return this.framesDrawn();
    }

    // No frame comes for a quiet period: the frames drawn stay at FRAMES
    // (by default, those drawn as it starts).
    async assertNoFrames(what, { frames = null, forMs = kQuietMs } = {}) {
        const before = frames ?? (await this.framesDrawn());
        await sleep(forMs);
        assert.equal(await this.framesDrawn(), before, `frames came ${what}`);
    }

    // The key events the page has seen, by its instruments.
    keyEventsSeen() {
        return this.evaluate(() => window.craneTest.keyEvents);
    }

    // Presses KEY (a DOM code) TIMES times with MODIFIERS held, and waits
    // until this page has seen every press and release, has drawn for them
    // (a program behind takes several events before a frame) and its
    // frames have stopped.
    async press(key, { times = 1, modifiers = [] } = {}) {
        const seenBefore = await this.keyEventsSeen();
        const framesBefore = await this.framesDrawn();
        for (const modifier of modifiers) await this.tab.keyDown(modifier);
        for (let i = 0; i < times; i += 1) {
            await this.tab.keyDown(key);
            await this.tab.keyUp(key);
        }
        for (const modifier of [...modifiers].reverse()) await this.tab.keyUp(modifier);
        const events = 2 * (times + modifiers.length);
        await this.waitFor((count) => window.craneTest.keyEvents >= count, `the page to see ${events} key events`,
            seenBefore + events);
        await this.waitForFrameAfter(framesBefore, `a frame for the ${events} key events`);
        await this.waitUntilSettled();
    }

    // COUNT keydown events of KEY (a DOM code) marked as repeats, made by a
    // script in the page (untrusted, unlike the browser's own repeats) and
    // sent to the element with the focus.
    dispatchRepeatEvents(key, count) {
        assert.ok(kKeyCodes[key], `no DOM keyCode for ${key}`);
        return this.evaluate((code, keyCode, times) => {
            for (let i = 0; i < times; i += 1)
                document.activeElement.dispatchEvent(new KeyboardEvent("keydown",
                    { key: code, code, keyCode, repeat: true, bubbles: true, cancelable: true }));
        }, key, kKeyCodes[key], count);
    }

    // Holds KEY down until the returned release, or until the case ends.
    holdKey(key) {
        return this.tab.holding(`key ${key}`, () => this.tab.keyDown(key), () => this.tab.keyUp(key));
    }

    // Holds the mouse button down over the element SELECTOR until the
    // returned release, or until the case ends.
    async holdPointerOn(selector) {
        await this.pointerOver(selector);
        return this.tab.holding("the mouse button", () => this.tab.pointerDown(), () => this.tab.pointerUp());
    }

    // The tab's input WHAT pressed by DOWN, let go by UP; the release,
    // which the tab's close makes too.
    async holding(what, down, up) {
        assert.ok(!this.held.has(what), `${what} is already held`);
        const release = async () => {
            if (this.held.get(what) !== release) return;
            this.held.delete(what);
            await up();
        };
        this.held.set(what, release);
        await down();
        return release;
    }

    // Lets go of whatever is still held, and closes the tab; nothing to do
    // once its browser was ended, which took them with it.
    async close() {
        if (this.browser.ended) return;
        try {
            for (const release of [...this.held.values()].reverse()) await release();
        } finally {
            await this.closeTab();
        }
    }

    // Notes where the element SELECTOR is in a frame's page, which does
    // not scroll, to be clicked later without going into the frame.
    async noteWhereItIs(selector) {
        const centre = await this.evaluate(centreIn, selector);
        assert.ok(centre, `the page has no ${selector}`);
        this.centresNoted.set(selector, centre);
    }

    // Where the element SELECTOR's centre lies in the tab's viewport.
    async centreOf(selector) {
        let centre = this.centresNoted.get(selector) ?? (await this.evaluate(centreIn, selector));
        assert.ok(centre, `the page has no ${selector}`);
        if (this.host) {
            const [left, top] = await this.host.evaluate((id) => {
                const frame = document.getElementById(id);
                const box = frame.getBoundingClientRect();
                return [box.x + frame.clientLeft, box.y + frame.clientTop];
            }, this.frameId);
            centre = [left + centre[0], top + centre[1]];
        }
        return centre;
    }

    async pointerOver(selector) {
        await this.tab.pointerTo(...(await this.centreOf(selector)));
    }

    // A click at the centre of the element SELECTOR.
    async click(selector) {
        await this.pointerOver(selector);
        await this.tab.pointerDown();
        await this.tab.pointerUp();
    }

    // A click on the picture of a page in a frame, which gives the frame
    // the focus, and through it the keys.
    async clickPictureInFrame() {
        await this.click("#picture");
        assert.equal(await this.host.focusedInHost(), this.frameId, "the click did not give the crane's frame the focus");
        await this.host.frameTakesTheFocus(this);
    }

    // Which element of the page has the focus: a frame's, when the page in
    // it has it.
    focusedInHost() {
        return this.evaluate(() => document.activeElement?.id);
    }

    // A press and release of KEY, with no wait.
    async tap(key) {
        await this.tab.keyDown(key);
        await this.tab.keyUp(key);
    }

    // Moves the focus to the element SELECTOR, as Tab would.
    focus(selector) {
        return this.evaluate((found) => document.querySelector(found).focus(), selector);
    }

    // What the page asked for besides data: addresses, each once: what the
    // instruments saw it ask for, what its resource timing lists and every
    // request the browser told of, where it tells of them.
    async requestsMade() {
        const inPage = await this.evaluate(() =>
            [...window.craneTest.asked, ...performance.getEntriesByType("resource").map((entry) => entry.name)]);
        const told = this.browser.cannot.tellTheRequests ? [] : await this.tab.requestsTold();
        return [...new Set([...inPage, ...told])].filter((name) => !name.startsWith("data:"));
    }

    // The line shown where the picture was, once it is on the page: its
    // words and language, and whether the picture has gone from the page.
    async lineShown() {
        await this.waitFor(() => !document.getElementById("failure").hidden, "the failure line");
        return this.evaluate(() => {
            const failure = document.getElementById("failure");
            return { line: failure.textContent, lang: failure.lang, onThePage: failure.getClientRects().length > 0,
                pictureHidden: document.getElementById("picture").getClientRects().length === 0 };
        });
    }
}

// A page in a frame, read from its host page alone, as a frame from the
// same origin may be: only readers (read(), waitForReading()) run, in the
// host page, and reach into the frame's window as properties, which no
// security policy forbids. A page to read, and not to use: going into the
// frame to read it gives it the focus in WebKit.
export class ReadFromTheHost extends CranePage {
    async evaluate(fn) {
        throw new Error(`a page read from its host runs readers alone, not ${fn.name || "this script"}`);
    }

    read(reader, ...args) {
        return this.host.evaluate(reader, this.frameId, ...args);
    }

    waitForReading(reader, what, ...args) {
        return this.host.waitFor(reader, what, this.frameId, ...args);
    }
}
