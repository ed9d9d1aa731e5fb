// SPDX-License-Identifier: MIT
// The one place where the program reaches past SDL to the web page.
// Emscripten's SDL 1.2 has no blocking wait and makes no key repeats: SDL
// queues what the page's listeners receive, and the browser sends a held
// key again at its own rate. Here the wait awaits the page's next input
// through Asyncify, so that an idle page runs no script at all, and a held
// key repeats at SDL's rate, made by the program, as on the desktop.
#include "interaction/web/web_connection.h"

#include <emscripten.h>

#include <algorithm>
#include <chrono>

#include "interaction/failure.h"

namespace {

// The last press of a key that repeats: a repeat is a copy of it, with the
// modifiers held at the press, as SDL makes them.
SDL_Event lastRepeatablePress{};

// clang-format off
EM_JS(void, watchPageInput, (), {
    const wake = () => {
        const wakeWait = Module["craneWake"];
        Module["craneWake"] = null;
        if (wakeWait) wakeWait();
    };
    // SDL's listeners all call this; wrapped before SDL starts, every event
    // it queues wakes the wait.
    const receive = SDL.receiveEvent;
    SDL.receiveEvent = (event) => {
        receive(event);
        wake();
    };
    // The browser's own repeats of a held key stop here, before SDL's
    // listeners see them, and the arrows scroll nothing. Tab moves the focus
    // (to the buttons, say) as in any page, and Enter or Space presses the
    // button that has it: SDL would cancel them.
    const kArrows = ["ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight"];
    const forTheBrowser = (event) =>
        event.key === "Tab" ||
        ((event.key === "Enter" || event.key === " ") && event.target.closest && event.target.closest("[data-key-code]"));
    const takeKey = (event) => {
        if (forTheBrowser(event)) {
            event.stopImmediatePropagation();
            return;
        }
        if (kArrows.includes(event.key) || event.repeat) event.preventDefault();
        if (event.repeat) event.stopImmediatePropagation();
    };
    window.addEventListener("keydown", takeKey, true);
    window.addEventListener("keyup", takeKey, true);
    window.addEventListener("keypress", takeKey, true);
    // The page's key buttons: held down, they press the key they name (and
    // left Shift first where they say so) until they are let go.
    const push = (type, keyCode, location) => {
        SDL.events.push({type: type, keyCode: keyCode, location: location});
        wake();
    };
    const kShiftKeyCode = 16;
    const kLeftLocation = 1;
    document.querySelectorAll("[data-key-code]").forEach((button) => {
        const keyCode = Number(button.dataset.keyCode);
        const withLeftShift = button.hasAttribute("data-left-shift");
        let held = false;
        const press = () => {
            if (held) return;
            held = true;
            if (withLeftShift) push("keydown", kShiftKeyCode, kLeftLocation);
            push("keydown", keyCode, 0);
        };
        const release = () => {
            if (!held) return;
            held = false;
            push("keyup", keyCode, 0);
            if (withLeftShift) push("keyup", kShiftKeyCode, kLeftLocation);
        };
        button.addEventListener("pointerdown", (event) => {
            event.preventDefault();
            button.setPointerCapture(event.pointerId);
            press();
        });
        ["pointerup", "pointercancel", "lostpointercapture"].forEach((type) => button.addEventListener(type, release));
        // Enter or Space on a focused button: one press, and its release in
        // a task of its own, once the program has taken the press: SDL reads
        // the modifiers held when it hands an event out, not when it queued it.
        button.addEventListener("click", (event) => {
            if (event.detail !== 0) return;
            press();
            setTimeout(release, 0);
        });
        button.addEventListener("contextmenu", (event) => event.preventDefault());
    });
    Module["canvas"].addEventListener("webglcontextlost", wake);
});

EM_JS(int, canvasHasWebGl, (), { return Module["ctx"] ? 1 : 0; });

EM_JS(int, webGlContextLost, (), { return Module["ctx"].isContextLost() ? 1 : 0; });

EM_JS(int, sdlEventsQueued, (), { return SDL.events.length; });

// Until the page has input for SDL, or for timeoutMs when it is not negative.
EM_ASYNC_JS(void, sleepUntilInput, (int timeoutMs), {
    await new Promise((resolve) => {
        const timer = timeoutMs >= 0 ? setTimeout(resolve, timeoutMs) : null;
        Module["craneWake"] = () => {
            clearTimeout(timer);
            resolve();
        };
    });
});
// clang-format on

int takeEvent(SDL_Event* event) {
    if (SDL_PollEvent(event) == 0) return 0;
    if (event->type == SDL_KEYDOWN && keyRepeats(event->key.keysym.sym)) lastRepeatablePress = *event;
    return 1;
}

}  // namespace

void watchWebPage() {
    watchPageInput();
    // Taking text, SDL leaves the page's other keys to the browser (reloading,
    // finding, the menus) instead of cancelling every key press; a letter then
    // also brings a text event, and its frame.
    SDL_StartTextInput();
}

std::string webGlMissing() {
    if (canvasHasWebGl() != 0) return "";
    return "this browser gives the page no WebGL (it is turned off, or not supported), and the crane is drawn "
           "with it";
}

int waitForWebEvent(SDL_Event* event, const KeyRepeat& repeat) {
    for (;;) {
        if (webGlContextLost() != 0)
            endWithError("the browser took the page's WebGL context away; reload the page to draw the crane again");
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

int webEventsWaiting() { return sdlEventsQueued(); }

int takeWebEvents(SDL_Event* events, int capacity) {
    int taken = 0;
    while (taken < capacity && takeEvent(&events[taken]) != 0) ++taken;
    return taken;
}
