// SPDX-License-Identifier: MIT
// The X display connection under SDL's window: a wait that truly sleeps, and
// a clean end when the connection is lost. Needs SDL 1.2 and, for X11, Xlib.
#pragma once

#include <SDL.h>

// Call once the window is open. Where SDL's window is an X11 one, a lost
// connection to the X server then ends the process with one line on stderr
// and status 1.
void watchDisplayConnection();

// Takes the next event, like SDL_WaitEvent, and with the same result; on X11
// it sleeps until the display has something for SDL instead of waking every
// 10 ms to look.
int waitForEvent(SDL_Event* event);
