// SPDX-License-Identifier: MIT
// The crane's joint values, shared by the keyboard controls and the drawing.
#pragma once

#include <cstdint>

// Angles in degrees, counter-clockwise positive; the cable in world units
// (pixels) from the jib's tip down to the centre of the load.
struct CranePose {
    std::int32_t boomAngle = 45;    // the boom against the window's horizontal
    std::int32_t jibAngle = -20;    // the jib against the boom's direction
    std::int32_t cableLength = 50;  // the jib's tip to the centre of the load
};

// A joint of the pose, by name, and its value in a pose.
enum class Joint { Boom, Jib, Cable };
inline std::int32_t& valueOf(CranePose& pose, Joint joint) {
    switch (joint) {
    case Joint::Boom:
        return pose.boomAngle;
    case Joint::Jib:
        return pose.jibAngle;
    default:
        return pose.cableLength;
    }
}
