// SPDX-License-Identifier: MIT
// Real frames from the drawing, rendered into the program's own window on a
// private X server and compared with the crane's geometry.
#include <gtest/gtest.h>
// Xlib's macros (None, Bool) clash with GoogleTest's names, so X comes after it.
#include <SDL.h>
#include <SDL_syswm.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <set>

#include "drawing/crane_drawing.h"
#include "interaction/window.h"
#include "scene_model.h"
#include "support/process.h"
#include "support/sdl_runtime.h"
#include "x_capture.h"

namespace {

class Drawing : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Kept to the end of the process: SDL_Quit runs as an exit handler and
        // still needs the server. Exit handlers run last registered first, so
        // the server, registered before SDL, goes after it.
        static PrivateXServer* server = [] {
            auto* started = new PrivateXServer();
            if (std::atexit([] { delete server; }) != 0) std::abort();
            return started;
        }();
        ASSERT_FALSE(server->display().empty()) << "Xvfb did not start";
        if (!windowOpen) {
            setenv("DISPLAY", server->display().c_str(), 1);
            openCraneWindow();
            windowOpen = true;
        }
    }

    // Draws the pose and captures the window; a failure of the test when the
    // capture is missing or empty.
    static void render(const CranePose& pose, Image& frame) {
        drawCrane(pose);
        SDL_SysWMinfo window;
        SDL_VERSION(&window.version);
        ASSERT_EQ(SDL_GetWMInfo(&window), 1) << "no X11 window: " << SDL_GetError();
        XSync(window.info.x11.display, False);
        std::optional<Image> shot = captureWindow(window.info.x11.display, window.info.x11.window);
        ASSERT_TRUE(shot) << "the window could not be captured";
        ASSERT_EQ(shot->pixels.size(), static_cast<std::size_t>(kFrameWidth * kFrameHeight)) << "an empty capture";
        frame = std::move(*shot);
    }

    void SetUp() override {
        const std::string unavailable = runtimeUnavailable();
        if (!unavailable.empty()) GTEST_SKIP() << unavailable;
    }

    static inline bool windowOpen = false;
};

void expectFrameMatches(const CranePose& pose, const Image& frame) {
    for (const std::string& difference : mismatches(pose, frame)) ADD_FAILURE() << describe(pose) << ": " << difference;
}

TEST_F(Drawing, RunsOnTheSdlRuntimeAskedFor) { EXPECT_EQ(runtimeMismatch(loadedSdlRuntime()), ""); }

TEST(Geometry, JointsLieWhereTheCraneGeometryPutsThem) {
    const Joints standard = jointsOf(CranePose{});
    EXPECT_NEAR(standard.boomTip.x, 156.07, 0.01);
    EXPECT_NEAR(standard.boomTip.y, 136.07, 0.01);
    EXPECT_NEAR(standard.jibTip.x, 201.38, 0.01);
    EXPECT_NEAR(standard.jibTip.y, 157.20, 0.01);
    EXPECT_NEAR(standard.loadCentre.x, 201.38, 0.01);
    EXPECT_NEAR(standard.loadCentre.y, 107.20, 0.01);
    EXPECT_NEAR(jointsOf({90, 0, 50}).jibTip.y, 230, 1e-9);
    EXPECT_NEAR(jointsOf({90, 90, 50}).jibTip.x, 0, 1e-9);
    EXPECT_NEAR(jointsOf({10, -90, 100}).loadCentre.y, -93, 0.5);
}

class FramesOfPoses : public Drawing, public ::testing::WithParamInterface<CranePose> {};

TEST_P(FramesOfPoses, EveryPixelMatchesTheGeometry) {
    Image frame;
    ASSERT_NO_FATAL_FAILURE(render(GetParam(), frame));
    expectFrameMatches(GetParam(), frame);
}

// The default, every corner of the limits, and a few in between.
INSTANTIATE_TEST_SUITE_P(Poses, FramesOfPoses,
                         ::testing::Values(CranePose{}, CranePose{90, 0, 50}, CranePose{90, 90, 50},
                                           CranePose{10, -90, 100}, CranePose{10, 90, 100}, CranePose{10, 90, 10},
                                           CranePose{90, -90, 10}, CranePose{90, -90, 100}, CranePose{10, -90, 10},
                                           CranePose{60, -45, 75}, CranePose{33, 17, 42}, CranePose{45, -21, 50}));

TEST_F(Drawing, VerticalJibTouchesTheTopEdge) {
    // The jib spans x 45 to 55 up to y 230; the cable starts in its middle.
    Image frame;
    ASSERT_NO_FATAL_FAILURE(render({90, 0, 50}, frame));
    const int topRow = kFrameHeight - 1;
    EXPECT_EQ(frame.at(44, topRow), kBlack);
    EXPECT_EQ(frame.at(55, topRow), kBlack);
    for (int x = 45; x < 55; ++x)
        EXPECT_TRUE(frame.at(x, topRow) == kJibRgb || frame.at(x, topRow) == kCableRgb) << "x " << x;
    EXPECT_GE(frame.count(kCableRgb), 1);
}

TEST_F(Drawing, FoldedJibPutsHalfTheLoadOutsideTheLeftEdge) {
    Image frame;
    ASSERT_NO_FATAL_FAILURE(render({90, 90, 50}, frame));
    EXPECT_EQ(frame.count(kLoadRgb), 50);
    for (int y = 0; y < kFrameHeight; ++y)
        for (int x = 5; x < kFrameWidth; ++x) ASSERT_FALSE(frame.at(x, y) == kLoadRgb) << x << ", " << y;
}

TEST_F(Drawing, LongCableLeavesThroughTheBottomEdge) {
    Image frame;
    ASSERT_NO_FATAL_FAILURE(render({10, -90, 100}, frame));
    EXPECT_EQ(frame.count(kLoadRgb), 0);
    int cableInBottomRow = 0;
    for (int x = 0; x < kFrameWidth; ++x) cableInBottomRow += frame.at(x, 0) == kCableRgb;
    EXPECT_EQ(cableInBottomRow, 1);
}

TEST_F(Drawing, LaterPiecesCoverEarlierOnes) {
    const CranePose pose{};
    const Joints joints = jointsOf(pose);
    Image frame;
    ASSERT_NO_FATAL_FAILURE(render(pose, frame));
    auto pixelAt = [&](Point p) { return frame.at(int(std::floor(p.x)), int(std::floor(p.y))); };
    EXPECT_EQ(pixelAt({52, 29}), kBoomRgb) << "boom over base";
    EXPECT_EQ(pixelAt(joints.boomTip), kJibRgb) << "jib over boom";
    EXPECT_EQ(pixelAt({joints.jibTip.x, joints.jibTip.y - 2}), kCableRgb) << "cable over jib";
    EXPECT_EQ(pixelAt(joints.loadCentre), kLoadRgb) << "load over cable";
}

class CableAndLoad : public Drawing, public ::testing::WithParamInterface<CranePose> {};

// Whatever the turns, the cable is one pixel column and the load a 10 x 10
// square with straight sides.
TEST_P(CableAndLoad, CableIsVerticalAndLoadIsAxisAligned) {
    Image frame;
    ASSERT_NO_FATAL_FAILURE(render(GetParam(), frame));
    std::set<int> cableColumns;
    int loadLeft = kFrameWidth, loadRight = -1, loadBottom = kFrameHeight, loadTop = -1;
    for (int y = 0; y < kFrameHeight; ++y) {
        for (int x = 0; x < kFrameWidth; ++x) {
            if (frame.at(x, y) == kCableRgb) cableColumns.insert(x);
            if (frame.at(x, y) == kLoadRgb) {
                loadLeft = std::min(loadLeft, x), loadRight = std::max(loadRight, x);
                loadBottom = std::min(loadBottom, y), loadTop = std::max(loadTop, y);
            }
        }
    }
    EXPECT_EQ(cableColumns.size(), 1u);
    // From the jib's tip to the load's top edge, give or take the line's end pixels.
    EXPECT_NEAR(frame.count(kCableRgb), GetParam().cableLength - 5, 1);
    EXPECT_EQ(loadRight - loadLeft + 1, 10);
    EXPECT_EQ(loadTop - loadBottom + 1, 10);
    EXPECT_EQ(frame.count(kLoadRgb), 100);
}

INSTANTIATE_TEST_SUITE_P(Poses, CableAndLoad,
                         ::testing::Values(CranePose{}, CranePose{70, 13, 20}, CranePose{20, 67, 80},
                                           CranePose{89, 1, 33}, CranePose{11, 89, 90}, CranePose{52, -52, 60}));

}  // namespace
