// SPDX-License-Identifier: MIT
#include "scene_model.h"

#include <cmath>
#include <cstdlib>
#include <sstream>

namespace {

// Predicts a frame of the crane point by point and judges a captured one against it. jointsOf
// turns a pose into joint positions, expectedColourAt tests a point against bands laid along those
// joints, and mismatches asks it about each pixel centre and compares channels. cableLengthShown
// goes the other way, from the load's pixels back to a length. The functions share no state.
constexpr double kPi = 3.14159265358979323846;
// Rasterisers snap vertices to a sub-pixel grid; a pixel centre nearer an
// edge than this may fall either way.
constexpr double kEdgeMargin = 0.05;

double radians(double degrees) { return degrees * kPi / 180.0; }

Point along(Point from, double degrees, double distance) {
    return {from.x + distance * std::cos(radians(degrees)), from.y + distance * std::sin(radians(degrees))};
}

enum class Cover { Inside, Outside, Unsure };

// The band |across| < halfWidth, from 0 to length along, tested with margins.
Cover bandCover(double alongPos, double acrossPos, double length, double halfWidth, double endMargin) {
    const double across = std::fabs(acrossPos);
    // Clear misses go first, so what reaches the last return lies within a margin of an edge. Away
    // from the ends, a half width of 5 makes 4.9 across inside, 5.1 outside and 5.0 unsure. A band
    // no longer than twice endMargin has no inside at all.
    if (alongPos < -endMargin || alongPos > length + endMargin || across > halfWidth + kEdgeMargin)
        return Cover::Outside;
    if (alongPos > endMargin && alongPos < length - endMargin && across < halfWidth - kEdgeMargin) return Cover::Inside;
    return Cover::Unsure;
}

// A bar hinged at `origin`, pointing at `degrees`.
Cover barCover(Point origin, double degrees, double length, double thickness, double x, double y) {
    const double dx = x - origin.x, dy = y - origin.y;
    const double c = std::cos(radians(degrees)), s = std::sin(radians(degrees));
    // Turns the point into the bar's own axes: first its distance along the bar from the hinge,
    // then its distance to the left of it. At 90 degrees a point 30 above the hinge gives 30 and
    // 0.
    return bandCover(dx * c + dy * s, -dx * s + dy * c, length, thickness / 2, kEdgeMargin);
}

struct Piece {
    Rgb colour;
    Cover cover;
};

}  // namespace

int Image::count(const Rgb& colour) const {
    int n = 0;
    for (const Rgb& p : pixels) n += p == colour;
    return n;
}

Joints jointsOf(const CranePose& pose) {
    Joints j{};
    j.boomHinge = {50, 30};
    j.boomTip = along(j.boomHinge, pose.boomAngle, 150);
    // The jib's angle is counted from the boom's direction. Boom 90, jib -90 and cable 40 put the
    // boom's tip at (50, 180), the jib's at (100, 180) and the load's centre at (100, 140).
    j.jibTip = along(j.boomTip, pose.boomAngle + pose.jibAngle, 50);
    j.loadCentre = {j.jibTip.x, j.jibTip.y - pose.cableLength};
    return j;
}

std::optional<Rgb> expectedColourAt(const CranePose& pose, double x, double y) {
    const Joints j = jointsOf(pose);
    const double boomDirection = pose.boomAngle;
    const double jibDirection = pose.boomAngle + pose.jibAngle;
    // barCover starts from the middle of a bar's end, so the 10 by 10 load begins 5 left of its
    // centre.
    const Point loadCorner{j.loadCentre.x - 5, j.loadCentre.y};
    // A one-pixel line lights the pixels whose centres lie within half a
    // pixel of it; its ends are left open by a pixel either way.
    const Cover cable = bandCover(j.jibTip.y - y, x - j.jibTip.x, pose.cableLength, 0.5, 1.0);

    // Topmost first: each piece covers the ones drawn before it.
    const Piece pieces[] = {
        {kLoadRgb, barCover(loadCorner, 0, 10, 10, x, y)},
        {kCableRgb, cable},
        {kJibRgb, barCover(j.boomTip, jibDirection, 50, 10, x, y)},
        {kBoomRgb, barCover(j.boomHinge, boomDirection, 150, 15, x, y)},
        {kBaseRgb, barCover({25, 20}, 0, 50, 20, x, y)},
    };
    for (const Piece& piece : pieces) {
        if (piece.cover == Cover::Inside) return piece.colour;
        // An unsure piece ends the search even if one below it is certain, since either could show
        // here.
        if (piece.cover == Cover::Unsure) return std::nullopt;
    }
    return kBlack;
}

std::vector<std::string> mismatches(const CranePose& pose, const Image& frame, Comparison comparison) {
    std::vector<std::string> found;
    if (frame.width != kFrameWidth || frame.height != kFrameHeight) {
        found.push_back("frame is " + std::to_string(frame.width) + "x" + std::to_string(frame.height));
        return found;
    }
    auto near = [&](int a, int b) { return std::abs(a - b) <= comparison.channelTolerance; };
    int total = 0;
    for (int y = 0; y < frame.height; ++y) {
        for (int x = 0; x < frame.width; ++x) {
            const std::optional<Rgb> expected = expectedColourAt(pose, x + 0.5, y + 0.5);
            if (!expected) continue;
            const Rgb& got = frame.at(x, y);
            if (near(got.red, expected->red) && near(got.green, expected->green) && near(got.blue, expected->blue))
                continue;
            // Counts past the limit too, for the total below: with maxReported 5 and 8 wrong
            // pixels, five are listed and the last line tells of 8.
            if (++total <= comparison.maxReported) {
                std::ostringstream line;
                line << "pixel (" << x << ", " << y << ") is " << int(got.red) << "," << int(got.green) << ","
                     << int(got.blue) << ", expected " << int(expected->red) << "," << int(expected->green) << ","
                     << int(expected->blue);
                found.push_back(line.str());
            }
        }
    }
    if (total > comparison.maxReported) found.push_back("... " + std::to_string(total) + " pixels differ in all");
    return found;
}

std::optional<int> cableLengthShown(const Image& frame, int boomAngle, int jibAngle) {
    double rows = 0;
    int pixels = 0;
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x)
            if (frame.at(x, y) == kLoadRgb) {
                rows += y + 0.5;
                ++pixels;
            }
    if (pixels == 0) return std::nullopt;
    const Joints joints = jointsOf({boomAngle, jibAngle, 0});
    // The load is centred on the cable's end, so the mean height of its pixel centres is that
    // end's. Rows 135 to 144 average 140, which under a jib tip at 180 gives 40.
    return static_cast<int>(std::lround(joints.jibTip.y - rows / pixels));
}

std::string describe(const CranePose& pose) {
    return "boom " + std::to_string(pose.boomAngle) + ", jib " + std::to_string(pose.jibAngle) + ", cable " +
           std::to_string(pose.cableLength);
}
