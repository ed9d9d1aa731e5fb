// SPDX-License-Identifier: MIT
#include "interaction/keyboard.h"

namespace {

// Turns arrow keys into one-unit changes of a crane pose, each clamped to inclusive limits, and
// checks whole poses against the same limits. A held key reaches the handler once per step counted
// by stepsForKeyDown.
constexpr std::int32_t kBoomLowest = 10;
constexpr std::int32_t kBoomHighest = 90;
constexpr std::int32_t kJibLowest = -90;
constexpr std::int32_t kJibHighest = 90;
constexpr std::int32_t kCableShortest = 10;
constexpr std::int32_t kCableLongest = 100;

// Only the limit on the side of the step is tested.
void stepDown(std::int32_t& value, std::int32_t lowest) {
    // Stepping before clamping makes a press at the limit harmless: a cable of 10 becomes 9, then
    // 10 again.
    value -= 1;
    if (value < lowest) value = lowest;
}

void stepUp(std::int32_t& value, std::int32_t highest) {
    value += 1;
    if (value > highest) value = highest;
}

}  // namespace

// Steps test one limit only, so a pose from outside, such as the one resumeKeptPose reads, must
// pass here before it is adopted.
bool withinLimits(const CranePose& pose) {
    return pose.boomAngle >= kBoomLowest && pose.boomAngle <= kBoomHighest && pose.jibAngle >= kJibLowest &&
           pose.jibAngle <= kJibHighest && pose.cableLength >= kCableShortest && pose.cableLength <= kCableLongest;
}

void handleKeyDown(CranePose& pose, SDLKey sym, SDLMod mod) {
    // Only the left Shift bit selects the boom: right Shift alone leaves the jib selected.
    const bool boomSelected = (mod & KMOD_LSHIFT) != 0;
    switch (sym) {
    case SDLK_UP:
        stepDown(pose.cableLength, kCableShortest);
        break;
    case SDLK_DOWN:
        stepUp(pose.cableLength, kCableLongest);
        break;
    // Right lowers the selected angle and Left raises it.
    case SDLK_RIGHT:
        if (boomSelected)
            stepDown(pose.boomAngle, kBoomLowest);
        else
            stepDown(pose.jibAngle, kJibLowest);
        break;
    case SDLK_LEFT:
        if (boomSelected)
            stepUp(pose.boomAngle, kBoomHighest);
        else
            stepUp(pose.jibAngle, kJibHighest);
        break;
    default:
        break;
    }
}
