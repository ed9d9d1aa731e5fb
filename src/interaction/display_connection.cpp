// SPDX-License-Identifier: MIT
// This is the one place where the program reaches past SDL to the window
// system. SDL 1.2's event wait does not block: it looks for events, sleeps
// 10 ms and looks again, so an idle window would wake the process a hundred
// times a second and every key press would wait up to 10 ms to be seen. And
// when the X server goes away, sdl12-compat's shutdown, run as an exit
// handler, would wait forever on the dead connection.
#include "interaction/display_connection.h"

#if defined(SDL_VIDEO_DRIVER_X11)

#include <SDL_syswm.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>

namespace {

Display* x11Display = nullptr;

[[noreturn]] int endOnLostDisplay(Display*) {
    // Exit handlers would shut SDL down over the dead connection, and hang.
    static const char message[] = "crane: lost the connection to the display\n";
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, message, sizeof message - 1);
    _exit(EXIT_FAILURE);
}

// SDL makes its own repeats of the last key pressed while it is down; the
// lock and modifier keys never repeat.
constexpr SDLKey kKeysThatNeverRepeat[] = {SDLK_NUMLOCK, SDLK_CAPSLOCK, SDLK_LSHIFT, SDLK_RSHIFT,
                                           SDLK_LCTRL,   SDLK_RCTRL,    SDLK_LALT,   SDLK_RALT,
                                           SDLK_LMETA,   SDLK_RMETA,    SDLK_MODE};

bool repeatingKeyHeld() {
    int count = 0;
    const Uint8* keys = SDL_GetKeyState(&count);
    for (int key = 0; key < count; ++key) {
        if (keys[key] && std::find(std::begin(kKeysThatNeverRepeat), std::end(kKeysThatNeverRepeat), key) ==
                             std::end(kKeysThatNeverRepeat))
            return true;
    }
    return false;
}

}  // namespace

void watchDisplayConnection() {
    SDL_SysWMinfo window;
    SDL_VERSION(&window.version);
    if (SDL_GetWMInfo(&window) != 1 || window.subsystem != SDL_SYSWM_X11) return;
    x11Display = window.info.x11.display;
    XSetIOErrorHandler(endOnLostDisplay);
}

int waitForEvent(SDL_Event* event) {
    if (x11Display == nullptr) return SDL_WaitEvent(event);

    // Ctrl-C and kill become quit events in SDL's signal handler. They are
    // let in only while asleep, so that one arriving just after the last look
    // still wakes the wait instead of waiting for the next X event.
    sigset_t quitSignals, others;
    sigemptyset(&quitSignals);
    sigaddset(&quitSignals, SIGINT);
    sigaddset(&quitSignals, SIGTERM);
    sigprocmask(SIG_BLOCK, &quitSignals, &others);

    int taken = 0;
    for (;;) {
        SDL_PumpEvents();
        taken = SDL_PeepEvents(event, 1, SDL_GETEVENT, SDL_ALLEVENTS);
        if (taken != 0 || repeatingKeyHeld()) break;
        XFlush(x11Display);
        if (XEventsQueued(x11Display, QueuedAlready) > 0) continue;
        pollfd connection{ConnectionNumber(x11Display), POLLIN, 0};
        ppoll(&connection, 1, nullptr, &others);
    }
    sigprocmask(SIG_SETMASK, &others, nullptr);
    // With a key held, the next repeat comes from SDL's own 10 ms timing.
    if (taken == 0) return SDL_WaitEvent(event);
    return taken > 0;
}

#else

void watchDisplayConnection() {}

int waitForEvent(SDL_Event* event) { return SDL_WaitEvent(event); }

#endif
