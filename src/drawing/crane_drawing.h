// SPDX-License-Identifier: MIT
// Crane drawing: one complete frame of the crane, presented. Needs a current
// OpenGL context from an SDL window with the world projection loaded.
#pragma once

#include "crane_pose.h"

// One filled bar in the current colour: it starts at the local origin (its
// hinge), runs along +x and is centred on the x axis.
void drawBar(double length, double thickness);

// Clears the window, draws base, boom, jib, cable and load, and swaps.
void drawCrane(const CranePose& pose);
