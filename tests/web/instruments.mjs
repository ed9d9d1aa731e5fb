// SPDX-License-Identifier: MIT
// Code the browser tests run inside the page: each function is sent to the
// page as its source, and uses nothing from this module.

// Installed in the page before it runs (or, in a frame, once it has run):
// counts frames (and notes when it drew the last), key events, the timers
// the page sets and the runs of its callbacks,
// notes every address it asks for, keeps each frame's pixels as it is
// drawn, notes how long the page saw each key or pointer held (from
// when it handled the press to when it handled the release), when it lost
// the focus or was hidden, what its security policy refused and whether
// it came back from the browser's back/forward cache, and every instance of
// the program started (weakly held, to tell which ones are still alive), and
// can make the next frame fail inside the program. Opened with
// ?draw-nothing, the page's WebGL draws nothing, as a broken driver would.
export function instrumentPage(width, height) {
    if (window.craneTest) return;
    const watch = { frames: 0, lastFrameAt: 0, timersSet: 0, pixels: null, failAtFrame: 0, keyEvents: 0, keysTaken: [], pressedAt: {},
        holds: [], blurAt: 0, hiddenAt: 0, refused: [], keptByTheBrowser: false };
    window.craneTest = watch;
    watch.programs = [];
    const instantiate = WebAssembly.instantiate;
    WebAssembly.instantiate = function (...args) {
        return instantiate.apply(this, args).then((made) => {
            watch.programs.push(new WeakRef(made instanceof WebAssembly.Instance ? made : made.instance));
            return made;
        });
    };
    window.addEventListener("pageshow", (event) => event.persisted && (watch.keptByTheBrowser = true));
    document.addEventListener("securitypolicyviolation", (event) => watch.refused.push(`${event.violatedDirective} ${event.blockedURI}`));
    // Each key press and release the page is sent (installed in a frame
    // after the page has run, it misses those the page stops: Tab, say).
    for (const type of ["keydown", "keyup"]) window.addEventListener(type, () => (watch.keyEvents += 1), true);
    // After every listener: which key presses the page kept from the browser.
    window.addEventListener("keydown", (event) => event.defaultPrevented && watch.keysTaken.push(event.key));
    const held = (event) => (event.type.startsWith("pointer") ? "pointer" : event.code);
    for (const type of ["keydown", "pointerdown"])
        window.addEventListener(type, (event) => event.repeat || (watch.pressedAt[held(event)] = performance.now()), true);
    for (const type of ["keyup", "pointerup"])
        window.addEventListener(type, (event) => {
            const since = watch.pressedAt[held(event)];
            if (since !== undefined) watch.holds.push({ held: held(event), ms: performance.now() - since });
        }, true);
    window.addEventListener("blur", () => (watch.blurAt = performance.now()), true);
    document.addEventListener("visibilitychange",
        () => document.visibilityState === "hidden" && (watch.hiddenAt = performance.now()));
    // Every address the page asks for, in full, as it asks: its fetches,
    // XMLHttpRequests, beacons, workers and sockets, and what its elements
    // load, in the document or not. Firefox and WebKit tell of no request
    // that a page from disk makes, and list no load that failed.
    watch.asked = [];
    const ask = (address) => {
        try {
            watch.asked.push(new URL(address, document.baseURI).href);
        } catch {
            watch.asked.push(String(address));
        }
    };
    const fetchFrom = window.fetch;
    window.fetch = function (resource, ...rest) {
        ask(resource instanceof Request ? resource.url : resource);
        return fetchFrom.call(this, resource, ...rest);
    };
    const open = XMLHttpRequest.prototype.open;
    XMLHttpRequest.prototype.open = function (method, address, ...rest) {
        ask(address);
        return open.call(this, method, address, ...rest);
    };
    const beacon = navigator.sendBeacon;
    navigator.sendBeacon = function (address, ...rest) {
        ask(address);
        return beacon.call(this, address, ...rest);
    };
    for (const name of ["Worker", "SharedWorker", "WebSocket", "EventSource"]) {
        const Made = window[name];
        if (Made)
            window[name] = class extends Made {
                constructor(address, ...rest) {
                    ask(address);
                    super(address, ...rest);
                }
            };
    }
    for (const [element, name] of [[HTMLImageElement, "src"], [HTMLScriptElement, "src"], [HTMLLinkElement, "href"],
        [HTMLMediaElement, "src"], [HTMLSourceElement, "src"], [HTMLIFrameElement, "src"]]) {
        const property = Object.getOwnPropertyDescriptor(element.prototype, name);
        Object.defineProperty(element.prototype, name, { ...property, set(address) {
            ask(address);
            property.set.call(this, address);
        } });
    }
    for (const type of ["load", "error"])
        window.addEventListener(type, (event) => {
            const element = event.target;
            const address = element instanceof Element && (element.currentSrc || element.src || element.href);
            if (address) ask(address);
        }, true);
    // Every run of a callback the page gave the browser after this, which
    // is how a page's script runs once it has started: its timers', its
    // animation frames', its idle callbacks' and the listeners it adds
    // (Emscripten's main loop and its setImmediate among them). Each
    // callback is wrapped once, so that a listener is removed as it was added.
    watch.callbacksRun = 0;
    const wrappers = new WeakMap();
    const counted = (callback) => {
        if (typeof callback !== "function" && (typeof callback !== "object" || callback === null)) return callback;
        if (!wrappers.has(callback))
            wrappers.set(callback, function (...args) {
                watch.callbacksRun += 1;
                return typeof callback === "function" ? callback.apply(this, args) : callback.handleEvent(...args);
            });
        return wrappers.get(callback);
    };
    const listeners = EventTarget.prototype;
    const addListener = listeners.addEventListener;
    const removeListener = listeners.removeEventListener;
    listeners.addEventListener = function (type, listener, ...rest) {
        return addListener.call(this, type, counted(listener), ...rest);
    };
    listeners.removeEventListener = function (type, listener, ...rest) {
        return removeListener.call(this, type, wrappers.get(listener) ?? listener, ...rest);
    };
    // A browser with WebGL off may have no WebGL at all.
    if (!window.WebGLRenderingContext) return;
    const context = WebGLRenderingContext.prototype;
    if (new URLSearchParams(location.search).has("draw-nothing"))
        for (const name of ["drawArrays", "drawElements"]) context[name] = () => {};
    const clear = context.clear;
    context.clear = function (mask) {
        watch.frames += 1;
        watch.lastFrameAt = performance.now();
        if (watch.frames === watch.failAtFrame) throw new Error("a fault put in by the test");
        return clear.call(this, mask);
    };
    const flush = context.flush;
    context.flush = function () {
        const pixels = new Uint8Array(width * height * 4);
        this.readPixels(0, 0, width, height, this.RGBA, this.UNSIGNED_BYTE, pixels);
        watch.pixels = pixels;
        return flush.call(this);
    };
    for (const name of ["setTimeout", "setInterval", "requestAnimationFrame", "requestIdleCallback"]) {
        const original = window[name];
        if (!original) continue;
        window[name] = function (callback, ...rest) {
            watch.timersSet += 1;
            return original.call(this, counted(callback), ...rest);
        };
    }
    // The turns the program gives the browser, where it has scheduler.yield.
    watch.turns = 0;
    const turn = window.scheduler && window.scheduler.yield;
    if (turn)
        window.scheduler.yield = function (...args) {
            watch.turns += 1;
            return turn.apply(this, args);
        };
}

// For WebKit, where WebDriver cannot run a script before the page's own nor
// tell what the page says: kept in the page, after the instruments, what it
// says on its console, what it leaves uncaught (an error no listener of the
// page cancelled, which the browser would report) and the dialogs it asks
// for, which are not shown.
export function recordWhatThePageSays() {
    const watch = window.craneTest;
    watch.said = [];
    watch.dialogs = [];
    const kConsoleTypes = { log: "log", info: "info", debug: "debug", warn: "warning", error: "error" };
    for (const [method, type] of Object.entries(kConsoleTypes)) {
        const original = console[method];
        console[method] = function (...said) {
            watch.said.push(`${type}: ${said.map(String).join(" ")}`);
            return original.apply(this, said);
        };
    }
    for (const name of ["alert", "confirm", "prompt"]) window[name] = (message) => watch.dialogs.push(String(message));
    // Listened to after the page's own listeners, which it sets as it starts.
    document.addEventListener("DOMContentLoaded", () => {
        window.addEventListener("error", (event) => event.defaultPrevented || watch.said.push(`uncaught: ${event.message}`));
        window.addEventListener("unhandledrejection",
            (event) => event.defaultPrevented || watch.said.push(`uncaught: ${event.reason}`));
    });
}

// The sign of where the keys go, in the page or in the page of its frame
// FRAME (an id): the line under the picture and the picture's outline,
// against the page's background.
export function keysSignIn(frame) {
    const document = frame ? window.document.getElementById(frame).contentDocument : window.document;
    const style = getComputedStyle(document.getElementById("picture"));
    return { line: document.getElementById("keys").textContent, outline: style.outlineColor,
        outlineStyle: style.outlineStyle, outlineWidth: parseFloat(style.outlineWidth),
        background: getComputedStyle(document.body).backgroundColor };
}
