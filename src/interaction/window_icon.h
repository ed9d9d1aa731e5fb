// SPDX-License-Identifier: MIT
// The window's icon, for window managers that do not read the desktop entry. Needs SDL 1.2.
#pragma once

// Gives the window the program's icon; call before the video mode is set.
void setWindowIcon();
