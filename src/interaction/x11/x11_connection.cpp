// SPDX-License-Identifier: MIT
// The one place where the program reaches past SDL to an X server. SDL
// 1.2's event wait does not block: it looks for events, sleeps
// 10 ms and looks again, so an idle window would wake the process a hundred
// times a second and every key press would wait up to 10 ms to be seen. SDL
// repeats a key from its own record of what is down, so a press whose
// release never reaches the window (a window manager that forwards only the
// press, another client's synthetic event) would repeat forever. And when
// the X server goes away, sdl12-compat's shutdown, run as an exit handler,
// would wait forever on the dead connection.
#include "interaction/x11/x11_connection.h"

#include <SDL_syswm.h>
#include <unistd.h>

#include <bitset>
#include <cstdlib>

#include "interaction/failure.h"
#include "interaction/failure_lines.h"
#include "interaction/posix/connection_sleep.h"

namespace {

// Exit handlers would shut SDL down over a dead connection, and hang, or
// over a destroyed window, and raise the same errors again.
[[noreturn]] int endOnLostDisplay(Display*) {
    writeErrorLine(kLostDisplay);
    _exit(EXIT_FAILURE);
}

[[noreturn]] int endOnRefusedRequest(Display* display, XErrorEvent* error) {
    char text[256] = "";
    XGetErrorText(display, error->error_code, text, sizeof text);
    writeErrorLine(kRequestRefused, {printable(text), decimal(error->request_code)});
    _exit(EXIT_FAILURE);
}

Display* x11Display = nullptr;

// The server's key codes of the modifier and lock keys, which never repeat.
std::bitset<256> modifierKeyCodes;

void learnModifierKeyCodes() {
    XModifierKeymap* map = XGetModifierMapping(x11Display);
    if (map == nullptr) return;
    for (int i = 0; i < 8 * map->max_keypermod; ++i) modifierKeyCodes.set(map->modifiermap[i]);
    XFreeModifiermap(map);
}

// When the server last said it held a key: a repeat taken within an
// interval of that needs no second question, which would cost a round trip
// per repeat on a remote display.
RepeatClock::time_point keyLastHeld;

bool serverHoldsARepeatingKey() {
    char keys[32] = {};
    XQueryKeymap(x11Display, keys);
    for (int code = 0; code < 256; ++code) {
        if ((keys[code / 8] >> (code % 8) & 1) != 0 && !modifierKeyCodes.test(code)) {
            keyLastHeld = RepeatClock::now();
            return true;
        }
    }
    return false;
}

// Brings SDL's record in line with the server, as SDL itself does when the
// window regains the focus: the keys are up, and their repeat stops.
void stopRepeat(KeyRepeat& repeat) {
    repeat = {};
    int count = 0;
    Uint8* keys = SDL_GetKeyState(&count);
    for (int key = 0; key < count; ++key)
        if (keyRepeats(static_cast<SDLKey>(key))) keys[key] = SDL_RELEASED;
    int delay = 0, interval = 0;
    SDL_GetKeyRepeat(&delay, &interval);
    SDL_EnableKeyRepeat(delay, interval);  // starts the repeat timing afresh, with no key
}

}  // namespace

void watchX11Errors() {
    XSetErrorHandler(endOnRefusedRequest);
    // Also while SDL starts: a server that dies then (one that crashes on
    // what the GL driver asks of it, say) would otherwise end the process in
    // Xlib's handler, whose message is held back with SDL's.
    XSetIOErrorHandler(endOnLostDisplay);
}

bool x11DisplayAnswers() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return false;
    XCloseDisplay(display);
    return true;
}

bool watchX11Connection() {
    SDL_SysWMinfo window;
    SDL_VERSION(&window.version);
    if (SDL_GetWMInfo(&window) != 1 || window.subsystem != SDL_SYSWM_X11) return false;
    // Again, over any handler SDL put in place as it started.
    XSetIOErrorHandler(endOnLostDisplay);
    x11Display = window.info.x11.display;
    learnModifierKeyCodes();
    return true;
}

bool staleX11Repeat(const SDL_Event& event, KeyRepeat& repeat) {
    if (x11Display == nullptr || event.type != SDL_KEYDOWN || !isRepeat(repeat, event.key.keysym.sym)) return false;
    if (RepeatClock::now() - keyLastHeld < kKeyRepeatInterval) return false;
    if (serverHoldsARepeatingKey()) return false;
    stopRepeat(repeat);
    return true;
}

int waitForX11Event(SDL_Event* event, KeyRepeat& repeat) {
    const ConnectionSleep sleep;
    int taken = 0;
    for (;;) {
        SDL_PumpEvents();
        taken = SDL_PeepEvents(event, 1, SDL_GETEVENT, SDL_ALLEVENTS);
        if (taken != 0) break;
        XFlush(x11Display);
        // SDL makes a held key's next repeat when it looks for events after
        // the interval; with no key held it has nothing to make.
        bool untilNextRepeat = false;
        if (repeatExpected(repeat)) {
            if (serverHoldsARepeatingKey()) {
                untilNextRepeat = true;
            } else {
                // Events the server sent before its answer, a key's release
                // among them, are queued now; SDL reads them first.
                if (XEventsQueued(x11Display, QueuedAlready) > 0) continue;
                stopRepeat(repeat);
            }
        }
        if (XEventsQueued(x11Display, QueuedAlready) > 0) continue;
        sleep.sleepOn(ConnectionNumber(x11Display), untilNextRepeat);
    }
    return taken > 0;
}
