// SPDX-License-Identifier: MIT
// Window set-up: SDL video, the fixed OpenGL window, its projection and key repeat. Needs SDL 1.2 and GLU.
#pragma once

// Brings up the window with a working OpenGL context, or prints one line on
// stderr and ends the process with status 1 when there is no display, the
// window cannot be opened or its context does not answer. SDL_Quit is
// registered as an exit handler.
void openCraneWindow();
