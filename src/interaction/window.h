// SPDX-License-Identifier: MIT
// Window set-up: SDL video, the fixed OpenGL window, its projection, key repeat and a first frame that is seen.
// Needs SDL 1.2 and GLU.
#pragma once

#include "crane_pose.h"

// Brings up the window with a working OpenGL context, or prints one line on
// stderr and ends the process with status 1 when there is no display, the
// window cannot be opened or its context does not answer. SDL_Quit is
// registered as an exit handler.
void openCraneWindow();

// Draws and presents the first frame, once it has checked that the frame
// reached the window; otherwise one line on stderr and status 1.
void drawFirstFrame(const CranePose& pose);

// Turns SDL's key repeat on (10 ms delay, 10 ms interval), or starts its
// timing afresh with no key repeating.
void startKeyRepeatAfresh();
