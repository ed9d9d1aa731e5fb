// SPDX-License-Identifier: MIT
// Crane drawing: one complete frame of the crane, presented. Needs a current
// OpenGL context from an SDL window with the world projection loaded.
#pragma once

#include "crane_pose.h"

// One filled bar in the current colour: it starts at the local origin (its
// hinge), runs along +x and is centred on the x axis.
void drawBar(double length, double thickness);

// Clears the back buffer and draws base, boom, jib, cable and load into it.
void renderCrane(const CranePose& pose);

// renderCrane, then presents the frame.
void drawCrane(const CranePose& pose);

// Whether the back buffer shows the base, as renderCrane leaves it: a
// context can answer without drawing anything at all.
bool baseIsDrawn();
