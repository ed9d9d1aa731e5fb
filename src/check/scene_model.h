// SPDX-License-Identifier: MIT
// What a frame of the crane should look like, worked out from the crane's
// geometry with plain trigonometry, and the comparison of a captured frame
// against it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "crane_pose.h"

struct Rgb {
    std::uint8_t red = 0, green = 0, blue = 0;
    bool operator==(const Rgb& other) const { return red == other.red && green == other.green && blue == other.blue; }
};

constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kBaseRgb{254, 128, 1};
constexpr Rgb kBoomRgb{248, 230, 7};
constexpr Rgb kJibRgb{186, 234, 21};
constexpr Rgb kCableRgb{255, 255, 255};
constexpr Rgb kLoadRgb{175, 175, 85};

constexpr int kFrameWidth = 260;
constexpr int kFrameHeight = 230;

// A captured frame; row 0 is the bottom row, as in window coordinates.
struct Image {
    int width = 0, height = 0;
    std::vector<Rgb> pixels;
    const Rgb& at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
    Rgb& at(int x, int y) { return pixels[static_cast<std::size_t>(y) * width + x]; }
    int count(const Rgb& colour) const;
};

struct Point {
    double x, y;
};

// The joints in window coordinates.
struct Joints {
    Point boomHinge, boomTip, jibTip, loadCentre;
};
Joints jointsOf(const CranePose& pose);

// The colour the pixel whose centre is (x, y) must have, or nothing when the
// centre lies too close to an edge for the answer to be certain.
std::optional<Rgb> expectedColourAt(const CranePose& pose, double x, double y);

// How far a colour channel may be off: 0 for a true-colour screen, more where
// the screen has fewer bits per channel.
struct Comparison {
    int channelTolerance = 0;
    int maxReported = 5;
};

// The pixels that differ from what the pose implies, described for a test
// failure message; empty when the frame is right.
std::vector<std::string> mismatches(const CranePose& pose, const Image& frame, Comparison comparison = {});

// The cable's length a frame shows for the given boom and jib angles, read
// off where the load's pixels lie; nothing when no load is seen.
std::optional<int> cableLengthShown(const Image& frame, int boomAngle, int jibAngle);

std::string describe(const CranePose& pose);
