// SPDX-License-Identifier: MIT
// The one place where the program reaches past SDL to a Wayland compositor.
// Only sdl12-compat opens Wayland windows, through SDL 2 (or sdl2-compat over
// SDL3), whose wait, like SDL 1.2's, wakes every 10 ms to look for events;
// and SDL turns a compositor that went away into a quit request, which would
// end the program with status 0. Nothing here is linked: the libraries are
// the ones SDL already loaded, found by name.
#include "interaction/wayland/wayland_connection.h"

#include <dlfcn.h>
#include <poll.h>

#include "interaction/posix/connection_sleep.h"

namespace {

// SDL 2's SDL_SysWMinfo, as far as this needs it: the version it was asked
// with, the window system, and for Wayland the display first in the union.
struct Sdl2WindowInfo {
    Uint8 major, minor, patch;
    int subsystem;
    union {
        void* waylandDisplay;
        Uint8 padding[64];
    } info;
};
constexpr int kSdl2SubsystemWayland = 6;

using GetCurrentWindow = void* (*)();
using GetWindowInfo = int (*)(void*, Sdl2WindowInfo*);
using DisplayQuery = int (*)(void*);

void* waylandDisplay = nullptr;
DisplayQuery displayFd = nullptr;
DisplayQuery displayError = nullptr;

template <typename Function>
Function loadedFunction(const char* library, const char* name) {
    void* handle = dlopen(library, RTLD_LAZY | RTLD_NOLOAD);
    return handle != nullptr ? reinterpret_cast<Function>(dlsym(handle, name)) : nullptr;
}

}  // namespace

bool watchWaylandConnection() {
    const auto currentWindow = loadedFunction<GetCurrentWindow>("libSDL2-2.0.so.0", "SDL_GL_GetCurrentWindow");
    const auto windowInfo = loadedFunction<GetWindowInfo>("libSDL2-2.0.so.0", "SDL_GetWindowWMInfo");
    displayFd = loadedFunction<DisplayQuery>("libwayland-client.so.0", "wl_display_get_fd");
    displayError = loadedFunction<DisplayQuery>("libwayland-client.so.0", "wl_display_get_error");
    if (currentWindow == nullptr || windowInfo == nullptr || displayFd == nullptr || displayError == nullptr)
        return false;
    void* window = currentWindow();
    Sdl2WindowInfo info{};
    // The layout of SDL 2.0.6, which every SDL 2 since (and sdl2-compat) fills in.
    info.major = 2;
    info.patch = 6;
    if (window == nullptr || windowInfo(window, &info) == 0 || info.subsystem != kSdl2SubsystemWayland) return false;
    waylandDisplay = info.info.waylandDisplay;
    return waylandDisplay != nullptr;
}

bool waylandConnectionLost() {
    if (waylandDisplay == nullptr) return false;
    if (displayError(waylandDisplay) != 0) return true;
    // SDL3 can see the compositor hang up, and ask to quit, before the
    // library has read to the end of the connection and noted the error.
    pollfd connection{displayFd(waylandDisplay), POLLIN, 0};
    return poll(&connection, 1, 0) > 0 && (connection.revents & (POLLHUP | POLLERR)) != 0;
}

int waitForWaylandEvent(SDL_Event* event, const KeyRepeat& repeat) {
    const ConnectionSleep sleep;
    int taken = 0;
    for (;;) {
        // SDL's look sends what is pending, reads what the compositor sent
        // and dispatches it, so that the connection holds nothing unread.
        SDL_PumpEvents();
        taken = SDL_PeepEvents(event, 1, SDL_GETEVENT, SDL_ALLEVENTS);
        if (taken != 0 || waylandConnectionLost()) break;
        sleep.sleepOn(displayFd(waylandDisplay), repeatExpected(repeat));
    }
    return taken > 0;
}
