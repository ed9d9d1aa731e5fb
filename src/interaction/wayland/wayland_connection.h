// SPDX-License-Identifier: MIT
// The Wayland connection under SDL's window, where sdl12-compat opened one:
// a wait that truly sleeps, and a lost compositor told from a quit request.
// Needs SDL 1.2 over SDL 2 (sdl12-compat) and, at run time, libwayland-client.
#pragma once

#include <SDL.h>

#include "interaction/key_repeat.h"

// Call once the window is open; whether it is a Wayland one.
bool watchWaylandConnection();

// Takes the next event, like SDL_WaitEvent, and with the same result,
// sleeping on the connection until the compositor sends something (while
// `repeat` says SDL is repeating a key, it looks once a repeat interval).
int waitForWaylandEvent(SDL_Event* event, const KeyRepeat& repeat);

// Whether the connection has failed or the compositor has hung up: SDL
// turns a lost compositor into a quit request.
bool waylandConnectionLost();
