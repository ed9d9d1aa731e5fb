// SPDX-License-Identifier: MIT
// The window's thread and its messages on Windows: a wait that truly sleeps.
// Needs SDL 1.2 and the Win32 API.
#pragma once

#include <SDL.h>

#include "interaction/key_repeat.h"

// Takes the next event, like SDL_WaitEvent, and with the same result,
// sleeping until the thread has a message for SDL (while `repeat` says SDL
// is repeating a key, it looks once a repeat interval).
int waitForWindowsEvent(SDL_Event* event, const KeyRepeat& repeat);
