// SPDX-License-Identifier: MIT
// What a key held at SDL's repeat rate must have done, read off the picture,
// on every window system the tests drive.
#pragma once

#include <gtest/gtest.h>

#include <chrono>

// The press, and a step per 10 ms interval from the first repeat on, which
// comes 20 to 40 ms after the press (SDL's delay, an interval, and its next
// look); SDL's own repeats come a little over 10 ms apart when it looks
// often, and a loaded machine may hold the press back. The key was held for
// at least `shortest` and at most `longest`.
inline void expectStepsOfAHold(int steps, std::chrono::nanoseconds shortest, std::chrono::nanoseconds longest) {
    using std::chrono::milliseconds;
    constexpr milliseconds kRepeatInterval{10};
    const int fewest = static_cast<int>(1 + shortest / kRepeatInterval) * 3 / 4 - 4;
    const auto most = static_cast<int>(1 + longest / kRepeatInterval);
    EXPECT_GE(steps, fewest) << "steps in a hold of " << shortest / milliseconds(1) << " ms";
    EXPECT_LE(steps, most) << "steps in a hold of " << longest / milliseconds(1) << " ms";
}
