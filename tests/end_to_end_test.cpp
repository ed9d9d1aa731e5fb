// SPDX-License-Identifier: MIT
// The real crane binary on a private X server: its window, its keys, its
// redraws and its ends.
#include "support/crane_session.h"

#include <ostream>

namespace {

using EndToEnd = CraneSession;

TEST_F(EndToEnd, WindowHasItsCaptionAndFixedSize) {
    startAndFindWindow();
    XWindowAttributes attributes{};
    ASSERT_TRUE(XGetWindowAttributes(driver->display(), window, &attributes));
    EXPECT_EQ(attributes.width, kFrameWidth);
    EXPECT_EQ(attributes.height, kFrameHeight);
}

TEST_F(EndToEnd, FirstFrameShowsTheDefaultPoseBeforeAnyInput) {
    startAndFindWindow();
    expectPicture(CranePose{}, "first frame");
}

// The program turns sdl12-compat's OpenGL scaling off; a user may turn it
// back on (classic SDL 1.2 ignores the setting).
TEST_F(EndToEnd, KeysStillWorkWithSdl12CompatScalingOn) {
    startReadyForInput({{"SDL12COMPAT_OPENGL_SCALING", "1"}});
    expectPicture(CranePose{}, "first frame");
    driver->tap(XK_Down);
    expectPicture({45, -20, 51}, "after Down");
}

struct KeyStep {
    const char* what;
    unsigned long modifier;  // a modifier key held around the press, or 0
    unsigned long key;
    CranePose after;
};

TEST_F(EndToEnd, KeysMoveThePictureAsTheKeyMapSays) {
    // clang-format off
    const KeyStep steps[] = {
        {"Left turns the jib up",        0,            XK_Left,  {45, -19, 50}},
        {"Right turns the jib down",     0,            XK_Right, {45, -20, 50}},
        {"Right again",                  0,            XK_Right, {45, -21, 50}},
        {"Up shortens the cable",        0,            XK_Up,    {45, -21, 49}},
        {"Down lengthens the cable",     0,            XK_Down,  {45, -21, 50}},
        {"Down again",                   0,            XK_Down,  {45, -21, 51}},
        {"left Shift+Left raises boom",  XK_Shift_L,   XK_Left,  {46, -21, 51}},
        {"left Shift+Right lowers boom", XK_Shift_L,   XK_Right, {45, -21, 51}},
        {"left Shift+Right again",       XK_Shift_L,   XK_Right, {44, -21, 51}},
        {"right Shift+Left moves jib",   XK_Shift_R,   XK_Left,  {44, -20, 51}},
        {"right Shift+Right moves jib",  XK_Shift_R,   XK_Right, {44, -21, 51}},
        {"Ctrl+Left moves the jib",      XK_Control_L, XK_Left,  {44, -20, 51}},
        {"Alt+Right moves the jib",      XK_Alt_L,     XK_Right, {44, -21, 51}},
        {"left Shift+Up moves cable",    XK_Shift_L,   XK_Up,    {44, -21, 50}},
        {"an unbound key",               0,            XK_a,     {44, -21, 50}},
        {"left Shift+unbound key",       XK_Shift_L,   XK_space, {44, -21, 50}},
    };
    // clang-format on
    startReadyForInput();
    for (const KeyStep& step : steps) {
        if (step.modifier != 0) driver->key(step.modifier, true);
        driver->tap(step.key);
        if (step.modifier != 0) driver->key(step.modifier, false);
        expectPicture(step.after, step.what);
        settledSwaps();
    }
}

TEST_F(EndToEnd, HeldKeyRepeatsUpToTheLimit) {
    startReadyForInput();
    driver->key(XK_Up, true);
    // 40 steps at 10 ms each reach the limit well within this.
    sleepFor(1500ms);
    driver->key(XK_Up, false);
    expectPicture({45, -20, 10}, "Up held");
}

TEST_F(EndToEnd, ClosingTheWindowEndsWithStatusZeroAndNoFurtherFrame) {
    startReadyForInput();
    const int before = settledSwaps();
    driver->requestClose(window);
    EXPECT_EQ(exitStatus(), std::optional(0));
    EXPECT_EQ(swaps(), before);
    EXPECT_EQ(output(), "");
    EXPECT_EQ(errors(), "");
}

TEST_F(EndToEnd, ArgumentsChangeNothing) {
    startAndFindWindow({"--help", "-x", "42", "/no/such/file"});
    driver->focus(window);
    expectPicture(CranePose{}, "first frame with arguments");
    driver->tap(XK_Left);
    expectPicture({45, -19, 50}, "Left with arguments");
    driver->requestClose(window);
    EXPECT_EQ(exitStatus(), std::optional(0));
    EXPECT_EQ(output(), "");
    EXPECT_EQ(errors(), "");
}

struct SpacedInput {
    const char* what;
    void (*send)(XDriver& driver, Window window);
    int events;  // SDL events it makes
};

// A key is pressed and released at once: held for longer, SDL's own key
// repeat would add presses after 10 ms.
TEST_F(EndToEnd, EverySpacedEventCausesExactlyOneRedraw) {
    // clang-format off
    const SpacedInput inputs[] = {
        {"bound key press and release",    [](XDriver& d, Window) { d.tap(XK_Left); }, 2},
        {"unbound key press and release",  [](XDriver& d, Window) { d.tap(XK_a); }, 2},
        {"press and release at a limit",   [](XDriver& d, Window) { d.tap(XK_Up); }, 2},
        {"pointer motion",                 [](XDriver& d, Window w) { d.movePointer(w, 100, 100); }, 1},
        {"more pointer motion",            [](XDriver& d, Window w) { d.movePointer(w, 101, 100); }, 1},
        {"and more",                       [](XDriver& d, Window w) { d.movePointer(w, 101, 102); }, 1},
    };
    // clang-format on
    startReadyForInput();
    // Bring the cable to its limit first, with a held key.
    driver->key(XK_Up, true);
    sleepFor(1500ms);
    driver->key(XK_Up, false);
    expectPicture({45, -20, 10}, "cable at its limit");

    for (const SpacedInput& input : inputs) {
        const int before = settledSwaps();
        input.send(*driver, window);
        EXPECT_EQ(settledSwaps() - before, input.events) << input.what;
    }
    expectPicture({45, -19, 10}, "after the spaced events");
}

struct FloodCase {
    const char* name;
    unsigned long heldAcross;  // a key held down through the flood, or 0
    unsigned long tapped;      // a key pressed and released between bursts, or 0
    CranePose after;
};

std::ostream& operator<<(std::ostream& out, const FloodCase& c) { return out << c.name; }

class PointerFlood : public CraneSession, public ::testing::WithParamInterface<FloodCase> {};

// Pointer motion at 1 kHz while every swap waits for a 60 Hz refresh: more
// events arrive than frames can follow, and no key press among them may be
// lost.
TEST_P(PointerFlood, LosesNoKeyPress) {
    constexpr int kBursts = 20;  // a tap after each
    constexpr int kMotionsPerBurst = 100;
    const FloodCase& flood = GetParam();
    startReadyForInput({{"CRANE_TEST_SWAP_DELAY_US", std::to_string(kRefreshMicroseconds)}});
    if (flood.heldAcross != 0) driver->key(flood.heldAcross, true);
    for (int burst = 0; burst <= kBursts; ++burst) {
        for (int motion = 0; motion < kMotionsPerBurst; ++motion) {
            driver->movePointer(window, 60 + motion % 2, 200);
            sleepFor(1ms);
        }
        if (flood.tapped != 0 && burst < kBursts) driver->tap(flood.tapped);
    }
    if (flood.heldAcross != 0) driver->key(flood.heldAcross, false);
    expectPicture(flood.after, "after the flood");
}

// A held arrow repeats every 10 ms: over the flood's two seconds it reaches its limit.
INSTANTIATE_TEST_SUITE_P(Presses, PointerFlood,
                         ::testing::Values(FloodCase{"Taps", 0, XK_Left, {45, 0, 50}},
                                           FloodCase{"TapsWithLeftShiftHeld", XK_Shift_L, XK_Left, {65, -20, 50}},
                                           FloodCase{"HeldArrow", XK_Down, 0, {45, -20, 100}}),
                         [](const ::testing::TestParamInfo<FloodCase>& info) { return std::string(info.param.name); });

TEST_F(EndToEnd, FailedEventWaitEndsWithAMessageAndStatusOne) {
    start({}, {{"CRANE_TEST_FAIL_WAIT", "1"}});
    EXPECT_EQ(exitStatus(), std::optional(1));
    EXPECT_EQ(errors(), "crane: waiting for events failed: the event queue is gone\n");
}

}  // namespace
