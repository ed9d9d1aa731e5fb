// SPDX-License-Identifier: MIT
// The X display connection under SDL's window: a wait that truly sleeps, key
// repeats only while the server holds a key, and one clear line when the
// display fails. Needs SDL 1.2 and, for X11, Xlib.
#pragma once

#include <SDL.h>

#include "interaction/key_repeat.h"

// Call before SDL starts, so that the runtime's own X error handler, which
// deals with the errors it expects, passes the rest on to this one: a
// request the display refuses (the window destroyed by another client, say)
// then ends the process with one line on stderr and status 1.
void watchDisplayErrors();

// Call once the window is open. Where SDL's window is an X11 one, a lost
// connection to the X server then ends the process with one line on stderr
// and status 1.
void watchDisplayConnection();

// Takes the next event, like SDL_WaitEvent, and with the same result. On X11
// it sleeps until the display has something for SDL instead of waking every
// 10 ms to look (while `repeat` says SDL is repeating a key, it looks once a
// repeat interval), and stops SDL's key repeat once the server no longer
// holds any key down.
int waitForEvent(SDL_Event* event, KeyRepeat& repeat);

// Whether `event` is a repeat of `repeat`'s key although the server no
// longer holds any key down (SDL queued it before the release reached it, or
// the press never had one); if so, SDL's repeat is stopped. Always false
// where the window system cannot be asked.
bool staleRepeat(const SDL_Event& event, KeyRepeat& repeat);
