// SPDX-License-Identifier: MIT
// The connection to the window system under SDL's window, whichever it is: a
// wait that truly sleeps, key repeats only while a key is held, and one clear
// line when the display fails. Needs SDL 1.2; each window system's own code
// is in a folder of its own.
#pragma once

#include <SDL.h>

#include "crane_pose.h"
#include "interaction/key_repeat.h"

// Call before SDL starts. On X11 the runtime's own X error handler, which
// deals with the errors it expects, then passes the rest on to this one: a
// request the display refuses (the window destroyed by another client, say)
// ends the process with one line on stderr and status 1. In a web page it
// first ends with a line if Emscripten lacks an internal the program needs;
// every input SDL takes from the page then wakes the wait, and the listeners
// SDL adds to the page are noted until the window is open.
void prepareDisplayConnection();

// Whether the display the environment names is there and accepts a
// connection (on X11); false where it cannot be asked.
bool displayAnswers();

// Once SDL has opened the window: whether it has OpenGL, which only a web
// page's can lack (WebGL turned off, or a browser without it).
bool windowHasOpenGl();

// Call once the window is open: finds which window system it is on (X11,
// Wayland or Win32). A lost connection to an X server or a Wayland
// compositor then ends the process with one line on stderr and status 1. In
// a web page the listeners are noted no further than the run of the
// program's code that calls it.
void watchDisplayConnection();

// A web page keeps the pose of every frame and says it in words, for screen
// readers (at a calmer pace while `repeat` says a key is held); a program it
// starts again, on a WebGL context the browser gave back, resumes from the
// pose kept. Elsewhere neither does anything: a program starts in the
// default pose.
void resumeKeptPose(CranePose& pose);
void notePoseDrawn(const CranePose& pose, const KeyRepeat& repeat);

// In a web page, gives the browser its turn (input, the page around it)
// before the program goes on. Elsewhere nothing.
void yieldToThePage();
// The same between the steps of the start, on a slow computer only: there
// the start is then a few short tasks, which do not hold the page up; a
// fast one goes on to its first frame in one short task.
void yieldToThePageIfSlow();

// Takes the next event, like SDL_WaitEvent, and with the same result. On
// X11, Wayland and Win32 it sleeps until the display has something for SDL
// instead of waking every 10 ms to look (while `repeat` says SDL is
// repeating a key, it looks once a repeat interval); on X11 it stops SDL's
// key repeat once the server no longer holds any key down. In a web page it
// sleeps until the page has input, and makes a held key's repeats.
int waitForEvent(SDL_Event* event, KeyRepeat& repeat);

// SDL 1.2 keeps at most this many events and drops the rest.
inline constexpr int kEventQueueCapacity = 128;

// How many events SDL holds, not yet taken; and up to `capacity` of them taken.
int eventsWaiting();
int takeWaitingEvents(SDL_Event* events, int capacity);

// Whether `event` is a repeat of `repeat`'s key although the server no
// longer holds any key down (SDL queued it before the release reached it, or
// the press never had one); if so, SDL's repeat is stopped. Always false
// where the window system cannot be asked.
bool staleRepeat(const SDL_Event& event, KeyRepeat& repeat);
