// SPDX-License-Identifier: MIT
// Window set-up: SDL video, the fixed OpenGL window, its projection and key repeat. Needs SDL 1.2 and GLU.
#pragma once

#include <string>

// Brings up the window, or prints one line on stderr and ends the process
// with status 1 when there is no display or the window cannot be opened.
// SDL_Quit is registered as an exit handler.
void openCraneWindow();

// Shuts SDL down, prints "crane: " and the text on stderr and ends the
// process with status 1.
[[noreturn]] void endWithError(const std::string& what);
