// SPDX-License-Identifier: MIT
// The X connection under SDL's window: a wait that truly sleeps, key repeats
// only while the server holds a key, and one clear line when the display
// fails. Needs SDL 1.2 and Xlib.
#pragma once

#include <SDL.h>

#include "interaction/key_repeat.h"

// Call before SDL starts: a request the server refuses, or a connection
// lost while SDL starts, ends the process with one line and status 1.
void watchX11Errors();

// Whether the X server that DISPLAY names accepts a connection: told apart
// from a missing one when SDL finds no video device it can use.
bool x11DisplayAnswers();

// Call once the window is open; whether it is an X11 one. If so, a lost
// connection then ends the process with one line and status 1.
bool watchX11Connection();

// Takes the next event, like SDL_WaitEvent, and with the same result,
// sleeping until the display has something for SDL (while `repeat` says SDL
// is repeating a key, it looks once a repeat interval), and stops SDL's key
// repeat once the server no longer holds any key down.
int waitForX11Event(SDL_Event* event, KeyRepeat& repeat);

// Whether `event` is a repeat of `repeat`'s key although the server no
// longer holds any key down; if so, SDL's repeat is stopped.
bool staleX11Repeat(const SDL_Event& event, KeyRepeat& repeat);
