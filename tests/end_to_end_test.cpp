// SPDX-License-Identifier: MIT
// The real crane binary on a private X server: its window, its keys, its
// redraws and its ends.
#include "support/crane_session.h"
#include "support/held_key.h"
#include "support/sdl_runtime.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <ostream>

namespace {

using EndToEnd = CraneSession;

struct Setting {
    const char* name;
    EnvironmentChanges changes;
};

std::ostream& operator<<(std::ostream& out, const Setting& c) { return out << c.name; }

class FixedWindow : public CraneSession, public ::testing::WithParamInterface<Setting> {};

// The window is 260 x 230 and tells window managers that it cannot be
// resized: the smallest and the largest size it asks for are that size.
TEST_P(FixedWindow, KeepsItsSize) {
    startAndFindWindow({}, GetParam().changes);
    XWindowAttributes attributes{};
    ASSERT_TRUE(XGetWindowAttributes(driver->display(), window, &attributes));
    EXPECT_EQ(attributes.width, kFrameWidth);
    EXPECT_EQ(attributes.height, kFrameHeight);
    XSizeHints hints{};
    long supplied = 0;
    ASSERT_TRUE(XGetWMNormalHints(driver->display(), window, &hints, &supplied)) << "no WM_NORMAL_HINTS";
    ASSERT_TRUE((hints.flags & PMinSize) != 0 && (hints.flags & PMaxSize) != 0) << "no smallest or largest size";
    EXPECT_EQ(hints.min_width, kFrameWidth);
    EXPECT_EQ(hints.min_height, kFrameHeight);
    EXPECT_EQ(hints.max_width, kFrameWidth);
    EXPECT_EQ(hints.max_height, kFrameHeight);
    expectPicture(CranePose{}, "first frame");
}

// sdl12-compat would scale the picture into a window twice the size; the
// program keeps its OpenGL scaling off, so the setting changes nothing
// (classic SDL 1.2 ignores it).
INSTANTIATE_TEST_SUITE_P(EndToEnd, FixedWindow,
                         ::testing::Values(Setting{"AsStarted", {}},
                                           Setting{"Sdl12CompatWindowScaling", {{"SDL12COMPAT_WINDOW_SCALING", "2"}}}),
                         [](const ::testing::TestParamInfo<Setting>& info) { return std::string(info.param.name); });

// The icon's pixels made from data/crane.svg when the tests are built, not
// the copy built into the program: 0xRRGGBBAA, rows from the top.
constexpr unsigned kIconPixels[] = {
#include "icon_from_svg.inc"
};

// For window managers that do not read the desktop entry: _NET_WM_ICON holds
// the width, the height and then one 0xAARRGGBB word per pixel.
TEST_F(EndToEnd, WindowCarriesTheProgramsIcon) {
    startAndFindWindow();
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, remaining = 0;
    unsigned char* data = nullptr;
    const Atom icon = XInternAtom(driver->display(), "_NET_WM_ICON", False);
    ASSERT_EQ(XGetWindowProperty(driver->display(), window, icon, 0, 1 << 16, False, XA_CARDINAL, &type, &format,
                                 &items, &remaining, &data),
              Success);
    ASSERT_NE(data, nullptr) << "no _NET_WM_ICON";
    const auto* words = reinterpret_cast<const unsigned long*>(data);
    ASSERT_GE(items, 2u);
    EXPECT_EQ(words[0], 32u);
    EXPECT_EQ(words[1], 32u);
    ASSERT_EQ(items, 2 + std::size(kIconPixels));
    int differing = 0;
    for (std::size_t i = 0; i < std::size(kIconPixels); ++i) {
        const unsigned long argb = (kIconPixels[i] >> 8) | ((kIconPixels[i] & 0xffUL) << 24);
        differing += (words[2 + i] & 0xffffffffUL) != argb;
    }
    EXPECT_EQ(differing, 0) << "icon pixels that differ from the program's";
    XFree(data);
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
    // 40 steps at 10 ms each reach the limit well within this.
    driver->hold(XK_Up, 1500ms);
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
    driver->hold(XK_Up, 1500ms);
    expectPicture({45, -20, 10}, "cable at its limit");

    for (const SpacedInput& input : inputs) {
        const int before = settledSwaps();
        input.send(*driver, window);
        EXPECT_EQ(settledSwaps() - before, input.events) << input.what;
    }
    expectPicture({45, -19, 10}, "after the spaced events");
}

// Frames keep up with these, so each event the program takes, counted by the
// preloaded shim, gets exactly one frame of its own: events that come
// together are not merged while there is time to draw them one by one. An
// emulated program draws a few times slower, and its taps are as many times
// slower, lest two of them come during one frame.
struct KeptUpInput {
    const char* what;
    void (*send)(XDriver& driver, Window window);
};

TEST_F(EndToEnd, WhileFramesKeepUpEveryEventGetsItsOwnFrame) {
    // clang-format off
    const KeptUpInput inputs[] = {
        {"the window's first events, no input", [](XDriver&, Window) {}},
        {"the window given the focus", [](XDriver& d, Window w) { d.focus(w); }},
        {"three slow taps", [](XDriver& d, Window) {
            for (int tap = 0; tap < 3; ++tap) {
                d.key(XK_Left, true);
                sleepFor(atTheProgramsPace(40ms));
                d.key(XK_Left, false);
                sleepFor(atTheProgramsPace(60ms));
            }
        }},
        {"a press and its release together", [](XDriver& d, Window) { d.tap(XK_Right); }},
    };
    // clang-format on
    startAndFindWindow();
    for (const KeptUpInput& input : inputs) {
        input.send(*driver, window);
        const int frames = settledSwaps();
        const std::optional<Swap> last = swapLog.last();
        ASSERT_TRUE(last);
        // The first frame comes before any event.
        EXPECT_EQ(frames, last->eventsTaken + 1) << input.what;
    }
}

// How long each swap takes, as the preloaded shim holds it.
struct SwapPace {
    const char* name;
    int swapDelayMicroseconds;
};

std::ostream& operator<<(std::ostream& out, const SwapPace& c) { return out << c.name; }

EnvironmentChanges swapsTaking(int microseconds) {
    return {{"CRANE_TEST_SWAP_DELAY_US", std::to_string(microseconds)}};
}

class HeldKey : public CraneSession, public ::testing::WithParamInterface<SwapPace> {};

// SDL repeats a held key every 10 ms, but makes at most one repeat each time
// the program looks for events, which is once a frame: a hold of known
// length gives the same count of steps however long each frame takes.
TEST_P(HeldKey, StepsAtTheRepeatRateWhateverFramesCost) {
    constexpr auto kHold = 500ms;
    startReadyForInput(swapsTaking(GetParam().swapDelayMicroseconds));
    // From the shortest cable, so that the hold ends short of the longest.
    driver->key(XK_Up, true);
    expectPicture({45, -20, 10}, "Up held to the shortest cable");
    driver->key(XK_Up, false);
    settledSwaps();

    const auto held = driver->hold(XK_Down, kHold);
    settledSwaps();
    Image shown;
    ASSERT_NO_FATAL_FAILURE(captureInto(shown));
    const std::optional<int> cable = cableLengthShown(shown, 45, -20);
    ASSERT_TRUE(cable) << "no load in the picture";
    expectPicture({45, -20, *cable}, "the cable as read off the picture");
    expectStepsOfAHold(*cable - 10, held, held);
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, HeldKey,
                         ::testing::Values(SwapPace{"FastSwaps", 0}, SwapPace{"SwapsAt60Hz", kRefreshMicroseconds}),
                         [](const ::testing::TestParamInfo<SwapPace>& info) { return std::string(info.param.name); });

// A press whose release never reaches the window, as from a window manager
// that forwards only the press, or another client's synthetic event: one
// step, and then nothing more, not even a wakeup. With frames slower than
// the repeat interval, SDL's first repeat of it is already queued when the
// program next looks, and must move nothing; a modifier held on the server
// is no key to repeat.
struct LonePress {
    const char* name;
    int swapDelayMicroseconds;
    unsigned long heldOnServer;  // a modifier key held down throughout, or 0
    CranePose after[3];          // after lone presses of Left, Up and Right
};

std::ostream& operator<<(std::ostream& out, const LonePress& c) { return out << c.name; }

class PressWithoutRelease : public CraneSession, public ::testing::WithParamInterface<LonePress> {};

TEST_P(PressWithoutRelease, StepsOnceAndRepeatsNothing) {
    if (!waitSleeps()) GTEST_SKIP() << kNotForThisStack << "this build trusts SDL's own record of the keys held";
    const LonePress& lone = GetParam();
    const unsigned long keys[] = {XK_Left, XK_Up, XK_Right};
    startReadyForInput(swapsTaking(lone.swapDelayMicroseconds));
    if (lone.heldOnServer != 0) driver->key(lone.heldOnServer, true);
    int frames = settledSwaps();
    // Another key each time: sdl12-compat takes a second lone press of the
    // same key for a repeat of the first, and drops it.
    for (std::size_t press = 0; press < std::size(keys); ++press) {
        const std::string which = "lone press " + std::to_string(press + 1);
        driver->sendKeyPress(window, keys[press]);
        expectPicture(lone.after[press], "after " + which);
        // A frame for the press, and one more, with nothing moved, for a
        // repeat SDL made before the program could ask the server.
        const int settled = settledSwaps();
        EXPECT_GE(settled, frames + 1) << "frames after " << which;
        EXPECT_LE(settled, frames + 2) << "frames after " << which;
        frames = settled;
        EXPECT_LE(wakeupsWhileIdle(500ms), 5) << "wakeups in half a second after " << which;
        EXPECT_EQ(swaps(), frames) << "frames in half a second after " << which;
        expectPicture(lone.after[press], "half a second after " + which);
        if (HasFailure()) return;  // the next press would only wait on the same fault
    }
    // Woken by other input, it still sees no key held.
    driver->movePointer(window, 20, 20);
    EXPECT_EQ(settledSwaps(), frames + 1) << "frames after a pointer motion";
    expectPicture(lone.after[2], "after a pointer motion");
    if (lone.heldOnServer != 0) driver->key(lone.heldOnServer, false);
    // A real key held down still repeats.
    driver->key(XK_Down, true);
    expectPicture({lone.after[2].boomAngle, lone.after[2].jibAngle, 100}, "Down held after the lone presses");
    driver->key(XK_Down, false);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(EndToEnd, PressWithoutRelease, ::testing::Values(
    LonePress{"FastSwaps", 0, 0, {{45, -19, 50}, {45, -19, 49}, {45, -20, 49}}},
    LonePress{"SwapsOf30Ms", 30000, 0, {{45, -19, 50}, {45, -19, 49}, {45, -20, 49}}},
    LonePress{"LeftShiftHeld", 0, XK_Shift_L, {{46, -20, 50}, {46, -20, 49}, {45, -20, 49}}}),
    [](const ::testing::TestParamInfo<LonePress>& info) { return std::string(info.param.name); });
// clang-format on

// Wakeups, counted from the kernel's voluntary context switches: a wait
// that sleeps has none while nothing happens; SDL's own wait, which polls
// every 10 ms, has about a hundred a second.
TEST_F(EndToEnd, IdleWindowSleepsWithoutWakeups) {
    constexpr auto kIdlePeriod = 1s;
    constexpr long kMostWhileSleeping = 10;
    constexpr long kFewestWhilePolling = 50;
    startReadyForInput();
    const long idle = wakeupsWhileIdle(kIdlePeriod);
    const int before = settledSwaps();
    driver->key(XK_Down, true);
    ASSERT_TRUE(waitForSwaps(before + 10, 5s)) << "the held key does not repeat";
    driver->key(XK_Down, false);
    settledSwaps();
    const long afterHeldKey = wakeupsWhileIdle(kIdlePeriod);
    if (waitSleeps()) {
        EXPECT_LE(idle, kMostWhileSleeping) << "wakeups in an idle second with the window open";
        EXPECT_LE(afterHeldKey, kMostWhileSleeping) << "wakeups in an idle second after a held key's release";
    } else {
        EXPECT_GE(idle, kFewestWhilePolling) << "this build's wait should poll";
        EXPECT_GE(afterHeldKey, kFewestWhilePolling) << "this build's wait should poll";
    }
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
    startReadyForInput(swapsTaking(kRefreshMicroseconds));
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
INSTANTIATE_TEST_SUITE_P(EndToEnd, PointerFlood,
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
