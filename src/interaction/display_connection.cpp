// SPDX-License-Identifier: MIT
// Which desktop window system SDL's window is on, and its code for each
// call. Built without the sleeping wait (CRANE_SLEEPING_WAIT), every wait is
// SDL's own. The web page has its own connection (web/web_connection.cpp).
#include "interaction/display_connection.h"

#include <cstdlib>

#include "interaction/failure.h"
#include "interaction/failure_lines.h"

#if defined(CRANE_WITH_X11)
#include "interaction/x11/x11_connection.h"
#endif
#if defined(CRANE_WITH_WAYLAND)
#include "interaction/wayland/wayland_connection.h"
#endif
#if defined(CRANE_WITH_WIN32)
#include "interaction/windows/windows_connection.h"
#endif

namespace {

enum class WindowSystem { Other, X11, Wayland, Win32 };
WindowSystem windowSystem = WindowSystem::Other;

// SDL turns a compositor that went away into a quit request; exit handlers
// would then shut SDL down over the dead connection.
void endIfCompositorLost([[maybe_unused]] int taken, [[maybe_unused]] const SDL_Event& event) {
#if defined(CRANE_WITH_WAYLAND)
    if (windowSystem != WindowSystem::Wayland || (taken > 0 && event.type != SDL_QUIT)) return;
    if (!waylandConnectionLost()) return;
    writeErrorLine(kLostDisplay);
    std::_Exit(EXIT_FAILURE);
#endif
}

}  // namespace

void prepareDisplayConnection() {
#if defined(CRANE_WITH_X11)
    watchX11Errors();
#endif
}

bool displayAnswers() {
#if defined(CRANE_WITH_X11)
    return x11DisplayAnswers();
#else
    return false;
#endif
}

// A desktop window system opens an SDL_OPENGL window with OpenGL or not at all.
bool windowHasOpenGl() { return true; }

void watchDisplayConnection() {
#if defined(CRANE_WITH_X11)
    if (watchX11Connection()) windowSystem = WindowSystem::X11;
#endif
#if defined(CRANE_WITH_WAYLAND)
    if (windowSystem == WindowSystem::Other && watchWaylandConnection()) windowSystem = WindowSystem::Wayland;
#endif
#if defined(CRANE_WITH_WIN32)
    windowSystem = WindowSystem::Win32;
#endif
}

int waitForEvent(SDL_Event* event, [[maybe_unused]] KeyRepeat& repeat) {
    int taken = 0;
    switch (windowSystem) {
#if defined(CRANE_SLEEPING_WAIT) && defined(CRANE_WITH_X11)
    case WindowSystem::X11:
        taken = waitForX11Event(event, repeat);
        break;
#endif
#if defined(CRANE_SLEEPING_WAIT) && defined(CRANE_WITH_WAYLAND)
    case WindowSystem::Wayland:
        taken = waitForWaylandEvent(event, repeat);
        break;
#endif
#if defined(CRANE_SLEEPING_WAIT) && defined(CRANE_WITH_WIN32)
    case WindowSystem::Win32:
        taken = waitForWindowsEvent(event, repeat);
        break;
#endif
    default:
        taken = SDL_WaitEvent(event);
        break;
    }
    endIfCompositorLost(taken, *event);
    return taken;
}

// A desktop program keeps no pose between runs and has no page to give turns to.
void resumeKeptPose(CranePose&) {}

void notePoseDrawn(const CranePose&, const KeyRepeat&) {}

void yieldToThePage() {}

void yieldToThePageIfSlow() {}

int eventsWaiting() {
    static SDL_Event peeked[kEventQueueCapacity];
    return SDL_PeepEvents(peeked, kEventQueueCapacity, SDL_PEEKEVENT, SDL_ALLEVENTS);
}

int takeWaitingEvents(SDL_Event* events, int capacity) {
    return SDL_PeepEvents(events, capacity, SDL_GETEVENT, SDL_ALLEVENTS);
}

bool staleRepeat([[maybe_unused]] const SDL_Event& event, [[maybe_unused]] KeyRepeat& repeat) {
#if defined(CRANE_SLEEPING_WAIT) && defined(CRANE_WITH_X11)
    return windowSystem == WindowSystem::X11 && staleX11Repeat(event, repeat);
#else
    return false;
#endif
}
