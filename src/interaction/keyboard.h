// SPDX-License-Identifier: MIT
// Keyboard controls: one key press is one step of the crane pose. Needs SDL's key codes.
#pragma once

#include <SDL.h>

#include "crane_pose.h"

// Up/Down shorten/lengthen the cable; Left/Right swing the jib, or the boom
// while left Shift is held. Every other key, and every other modifier bit,
// is ignored.
void handleKeyDown(CranePose& pose, SDLKey sym, SDLMod mod);

// Whether every value of the pose is within its limits.
bool withinLimits(const CranePose& pose);
