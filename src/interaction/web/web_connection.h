// SPDX-License-Identifier: MIT
// The page around the program's canvas: input that wakes the wait, a held
// key's repeats made by the program, and the WebGL context watched. Needs
// Emscripten's SDL 1.2 and Asyncify.
#pragma once

#include <SDL.h>

#include <string>

#include "crane_pose.h"
#include "interaction/key_repeat.h"

// Call before SDL starts: every input SDL takes from the page (and each of
// the page's on-screen key buttons) then wakes the wait, as does the loss
// of the WebGL context.
void watchWebPage();

// Why the canvas has no WebGL (turned off, or a browser without it), or
// empty when it has; Emscripten's SDL opens the window all the same.
std::string webGlMissing();

// Takes the next event, like SDL_WaitEvent, and with the same result,
// sleeping until the page has input for SDL. While `repeat` says a key is
// held, the key's next repeat is made when it is due, at SDL's rate. Once
// the page has ended the program (the browser took its WebGL context away),
// it stops there for good.
int waitForWebEvent(SDL_Event* event, const KeyRepeat& repeat);

// The page keeps the pose of each frame: a program it starts again, on a
// fresh WebGL context, goes on from the pose kept.
void resumeWebKeptPose(CranePose& pose);
// Also says the pose in words on the page, for screen readers.
void noteWebPoseDrawn(const CranePose& pose, const KeyRepeat& repeat);

// Lets the browser run the tasks waiting before the program goes on; the
// second, only where SDL's start showed a slow computer.
void yieldToWebPage();
void yieldToWebPageIfSlow();

// How many events SDL holds, not yet taken; and up to `capacity` of them taken.
int webEventsWaiting();
int takeWebEvents(SDL_Event* events, int capacity);
