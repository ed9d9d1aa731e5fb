// SPDX-License-Identifier: MIT
// The web page's display connection (display_connection.h), the one place
// where the program reaches past SDL to the page. Needs Emscripten's SDL 1.2
// and Asyncify. Emscripten's SDL 1.2 has no blocking wait and makes no key
// repeats: SDL queues what the page's listeners receive, and the page
// (page.html; docs/code.md lists the Module fields the two share) keeps the
// browser's own repeats of a held key from it. Here the wait awaits the
// page's next input through Asyncify, so that an idle page runs no script at
// all, and a held key repeats at SDL's rate, made by the program, as on the
// desktop.
#include "interaction/display_connection.h"

#include <emscripten.h>

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "interaction/failure.h"
#include "interaction/failure_lines.h"
#include "interaction/keyboard.h"

namespace {

// The last press of a key that repeats: a repeat is a copy of it, with the
// modifiers held at the press, as SDL makes them.
SDL_Event lastRepeatablePress{};

// From the program's start until its window is open.
bool openingWindow = false;
// Once SDL has made its WebGL context on the picture.
bool pictureHasWebGl = false;

// The internals of Emscripten's JavaScript that the program reaches past
// its documented API; a new Emscripten may rename any of them (docs/code.md
// says what each is for).
constexpr const char* kEmscriptenInternals[] = {"SDL.receiveEvent", "SDL.events", "Asyncify.handleSleep"};

// clang-format off
// Whether this Emscripten has the internal NAME; one not known here is missing.
// Each is read as it is written elsewhere (SDL.events, not through another
// name for SDL), so that Closure minifies them all alike.
EM_JS(int, emscriptenHas, (const char* name), {
    const present = {
        "SDL.receiveEvent": () => typeof SDL.receiveEvent === "function",
        "SDL.events": () => Array.isArray(SDL.events),
        "Asyncify.handleSleep": () => typeof Asyncify.handleSleep === "function",
    }[UTF8ToString(name)];
    try {
        return present && present() ? 1 : 0;
    } catch (error) {
        return 0;  // no SDL, or no Asyncify, at all
    }
});

// Emscripten's SDL and its browser support listen on the page's window and
// document, and on the picture, as the window opens, and never stop. The page
// outlives a program it ends (when the browser takes the WebGL context away
// it draws again with a new one, on the same picture where the context is
// given back), so the listeners added while the window opens are noted, and
// the page has them removed (craneStopListening): an ended program holds on
// to nothing. SDL's unload listener is left out: the program needs no word of
// the page's end, and such a listener keeps the page out of the browser's
// back/forward cache. The noting lasts until this run of the program's code
// ends (at its next turn given to the browser, or its end), so that nothing
// else is noted.
EM_JS(void, noteListenersWhileThisRunLasts, (), {
    const noted = Module["craneListenersNoted"];
    const targets = [window, document, Module["canvas"]];
    for (const target of targets) {
        const add = target.addEventListener;
        target.addEventListener = function(type, listener, options) {
            // Called on another element (the method lent), it is that
            // element's own, not noted.
            if (this === target) {
                if (type === "unload") return;
                noted.push(() => target.removeEventListener(type, listener, options));
            }
            add.call(this, type, listener, options);
        };
    }
    queueMicrotask(() => targets.forEach((target) => delete target.addEventListener));
});

EM_JS(void, watchPageInput, (), {
    const wake = () => {
        if (Module["craneWake"]) Module["craneWake"]();
    };
    // SDL's listeners all call this; wrapped before SDL starts, every event
    // it queues wakes the wait. Once the page has ended this program, nothing
    // reaches it.
    const receive = SDL.receiveEvent;
    SDL.receiveEvent = (event) => {
        if (Module["craneEnded"]) return;
        receive(event);
        wake();
    };
    // The page's key buttons press and let go of keys here.
    Module["craneKeyEvent"] = (type, keyCode, location) => {
        if (Module["craneEnded"]) return;
        SDL.events.push({type: type, keyCode: keyCode, location: location});
        wake();
    };
});

EM_JS(void, startNotingListeners, (), {
    const noted = [];
    Module["craneListenersNoted"] = noted;
    Module["craneStopListening"] = () => noted.splice(0).forEach((remove) => remove());
});

// The pose the page kept from a program before this one, if any.
EM_JS(int, readKeptPose, (std::int32_t* values), {
    const pose = Module["craneStartPose"];
    if (!pose) return 0;
    ["boom", "jib", "cable"].forEach((part, i) => {
        HEAP32[(values >> 2) + i] = pose[part];
    });
    return 1;
});

EM_JS(void, tellPoseDrawn, (int boom, int jib, int cable, int held), {
    Module["cranePoseDrawn"]({"boom": boom, "jib": jib, "cable": cable, "held": held !== 0});
});

// The WebGL context SDL made on the picture, if it could: getContext gives a
// canvas's context once it has one, and tries again where none was made (so
// these are asked only once SDL has tried, lest they make one of their own).
EM_JS(int, canvasHasWebGl, (), { return Module["canvas"].getContext("webgl") ? 1 : 0; });

EM_JS(int, webGlContextLost, (), {
    const context = Module["canvas"].getContext("webgl");
    return context && context.isContextLost() ? 1 : 0;
});

EM_JS(int, endedByThePage, (), { return Module["craneEnded"] ? 1 : 0; });

EM_JS(double, msSinceThePageStartedTheProgram, (), { return performance.now() - Module["craneStartedAt"]; });

EM_JS(int, sdlEventsQueued, (), { return SDL.events.length; });

// Until the page has input for SDL, or for timeoutMs when it is not negative.
// The program wakes inside the listener, timer or continuation that ends the
// wait, so that what it throws (its exit after its line, say) reaches the
// page as an error event, which the page keeps off the console, and not as a
// rejected promise, which Firefox reports there all the same.
EM_JS(void, sleepUntilInput, (int timeoutMs), {
    Asyncify.handleSleep((wakeUp) => {
        let timer = null;
        const wake = () => {
            clearTimeout(timer);
            Module["craneWake"] = null;
            wakeUp();
        };
        Module["craneWake"] = wake;
        // A turn given to the browser goes on, where the browser can, as a
        // continuation of this task, which runs ahead of the browser's
        // other work (Chromium paints the page after it): a start on a fast
        // computer is not held back by its turns. An error is reported as a
        // timer's would be.
        const scheduler = globalThis["scheduler"];
        if (timeoutMs === 0 && scheduler && scheduler["yield"]) {
            scheduler["yield"]().then(() => {
                if (Module["craneWake"] !== wake) return;
                try {
                    wake();
                } catch (error) {
                    globalThis["reportError"](error);
                }
            });
        } else if (timeoutMs >= 0) {
            timer = setTimeout(wake, timeoutMs);
        }
    });
});
// clang-format on

// A program the page has ended stops where it is, without the exception an
// exit throws (which WebKit reports to a page opened from disk only as
// "Script error."): nothing wakes it, and it holds nothing the page keeps.
[[noreturn]] void stopForGood() {
    for (;;) sleepUntilInput(-1);
}

int takeEvent(SDL_Event* event) {
    if (SDL_PollEvent(event) == 0) return 0;
    if (event->type == SDL_KEYDOWN && keyRepeats(event->key.keysym.sym)) lastRepeatablePress = *event;
    return 1;
}

}  // namespace

void prepareDisplayConnection() {
    for (const char* internal : kEmscriptenInternals)
        if (emscriptenHas(internal) == 0) endWithError(kEmscriptenInternalMissing, {internal});
    startNotingListeners();
    openingWindow = true;
    noteListenersWhileThisRunLasts();
    watchPageInput();
    // Taking text, SDL leaves the page's other keys to the browser (reloading,
    // finding, the menus) instead of cancelling every key press; a letter then
    // also brings a text event, and its frame.
    SDL_StartTextInput();
}

bool windowHasOpenGl() {
    pictureHasWebGl = canvasHasWebGl() != 0;
    return pictureHasWebGl;
}

int waitForEvent(SDL_Event* event, KeyRepeat& repeat) {
    for (;;) {
        // The page ends the program when the browser takes its WebGL
        // context away, and draws again with a fresh one.
        if (endedByThePage() != 0) stopForGood();
        if (takeEvent(event) != 0) return 1;
        if (!repeatExpected(repeat) || repeat.key != lastRepeatablePress.key.keysym.sym) {
            sleepUntilInput(-1);
            continue;
        }
        // SDL's first repeat comes once the delay and one interval have
        // passed, and then one each interval.
        const auto due =
            repeat.lastRepeat + (repeat.repeated ? kKeyRepeatInterval : kKeyRepeatDelay + kKeyRepeatInterval);
        const auto now = RepeatClock::now();
        if (now >= due) {
            *event = lastRepeatablePress;
            return 1;
        }
        const auto untilDue = std::chrono::ceil<std::chrono::milliseconds>(due - now);
        sleepUntilInput(static_cast<int>(std::max<std::chrono::milliseconds::rep>(untilDue.count(), 1)));
    }
}

void resumeKeptPose(CranePose& pose) {
    std::int32_t values[3];
    if (readKeptPose(values) == 0) return;
    const CranePose kept{values[0], values[1], values[2]};
    if (withinLimits(kept)) pose = kept;
}

void notePoseDrawn(const CranePose& pose, const KeyRepeat& repeat) {
    tellPoseDrawn(pose.boomAngle, pose.jibAngle, pose.cableLength, repeatExpected(repeat) ? 1 : 0);
}

void yieldToThePage() {
    sleepUntilInput(0);
    if (openingWindow) noteListenersWhileThisRunLasts();
    // The browser may take the context away meanwhile, and tell the page
    // only after this task: the page draws again, this program stops.
    if (endedByThePage() != 0 || (pictureHasWebGl && webGlContextLost() != 0)) stopForGood();
}

void yieldToThePageIfSlow() {
    // Emscripten's start and SDL's, the first step, tell a slow computer:
    // here they take about 4 ms, and 15 to 35 with the CPU slowed 4 times,
    // where the rest of the start to the first frame would add a task of
    // 60 ms or more (some 20 ms unslowed).
    constexpr double kSlowStartMs = 8;
    static const bool slowComputer = msSinceThePageStartedTheProgram() > kSlowStartMs;
    if (slowComputer) yieldToThePage();
}

int eventsWaiting() { return sdlEventsQueued(); }

int takeWaitingEvents(SDL_Event* events, int capacity) {
    int taken = 0;
    while (taken < capacity && takeEvent(&events[taken]) != 0) ++taken;
    return taken;
}

// The page is no display to ask, and holds no keys of its own: its keys'
// repeats are made above.
bool displayAnswers() { return false; }

void watchDisplayConnection() { openingWindow = false; }

bool staleRepeat(const SDL_Event&, KeyRepeat&) { return false; }
