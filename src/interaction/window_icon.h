// SPDX-License-Identifier: MIT
// The window's icon, for window managers that do not read the desktop entry. Needs SDL 1.2.
#pragma once

// Gives the window the program's icon; call before the video mode is set.
void setWindowIcon();

// Where the window is an X11 one and the runtime has not set _NET_WM_ICON,
// which most window managers read and classic SDL 1.2 does not set,
// publishes the icon there too; call once the window is open.
void publishWindowIcon();
