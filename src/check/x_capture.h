// SPDX-License-Identifier: MIT
// Reading what an X window shows on the screen. Needs Xlib.
#pragma once

#include <X11/Xlib.h>

#include <optional>

#include "scene_model.h"

// The screen's pixels under the window, taken from the root window so that
// child windows of other visuals come out as they are shown.
std::optional<Image> captureWindow(Display* display, Window window);
