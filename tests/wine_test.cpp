// SPDX-License-Identifier: MIT
// The Windows build, as a user unpacks it from its zip, run under Wine on a
// private Xvfb with openbox (without a window manager Wine delays every
// close by 2 s), driven with XTEST and read off the screen like the Linux
// program. The preloaded swap counter cannot follow into a Windows program,
// so these tests do not count frames per event or catch a frame drawn
// twice; they check what the picture shows, how the program ends and how
// often it wakes.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/crane_session.h"
#include "support/held_key.h"
#include "support/watchdog.h"

namespace {

constexpr char kWine[] = "/usr/bin/wine";

class Wine : public CraneSession {
protected:
    void SetUp() override {
        zip = environmentValue("CRANE_TEST_WINDOWS_ZIP");
        prefix = environmentValue("CRANE_TEST_WINE_PREFIX");
        if (zip.empty() || !std::filesystem::exists(zip))
            GTEST_SKIP() << "no Windows build (scripts/windows makes it): " << zip;
        if (access(kWine, X_OK) != 0) GTEST_SKIP() << "wine is not installed";
        CraneSession::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_NO_FATAL_FAILURE(startWindowManager());
        ChildProcess unzip = startProcess({"/usr/bin/python3", "-m", "zipfile", "-e", zip, runtimeDir});
        noteWaitingFor("the zip to be unpacked");
        ASSERT_EQ(waitForExit(unzip, 10s), std::optional(0)) << "cannot unpack " << zip;
        discardProcess(unzip);
        const std::string folder = std::filesystem::path(zip).stem();
        program = runtimeDir + "/" + folder + "/crane.exe";
        ASSERT_TRUE(std::filesystem::exists(program)) << "no crane.exe in " << zip;
    }

    void startWine(const EnvironmentChanges& changes = {}) {
        EnvironmentChanges environment = {{"DISPLAY", server->display()},
                                          {"WINEPREFIX", prefix},
                                          {"WINEDEBUG", "-all"},
                                          {"HOME", runtimeDir},
                                          {"WAYLAND_DISPLAY", std::nullopt},
                                          {"SDL_VIDEODRIVER", std::nullopt}};
        for (const auto& [name, value] : changes) environment[name] = value;
        crane = startProcess({kWine, program}, environment);
    }

    void startAndFindWindow() {
        startWine();
        noteWaitingFor("the crane's window under Wine");
        window = driver->findWindow(kCaption, 30s);
        ASSERT_NE(window, 0u) << "no window captioned \"" << kCaption << "\"; stderr: " << errors();
        // Wine names the window before it gives it its size and maps it.
        XWindowAttributes attributes{};
        const bool shown = waitUntil("the crane's window to be mapped", 10s, [&] {
            return XGetWindowAttributes(driver->display(), window, &attributes) != 0 &&
                   attributes.map_state == IsViewable;
        });
        ASSERT_TRUE(shown) << "the window captioned \"" << kCaption << "\" was not mapped in 10 s";
        // The program Wine runs is the one from the zip, on the SDL.dll beside it.
        const std::string maps = readWholeFile("/proc/" + std::to_string(crane.pid) + "/maps");
        EXPECT_NE(maps.find(std::filesystem::path(program).parent_path().string() + "/SDL.dll"), std::string::npos)
            << "the SDL.dll from the zip is not loaded";
    }

    // Gives the window the focus and waits until keys reach the program:
    // Wine takes a moment to make a window active once it has the focus,
    // and drops the keys that come before. A Left tap that shows is taken
    // back with a Right one; one that never shows is tried again.
    void focusUntilKeysArrive() {
        constexpr int kTries = 5;
        for (int tried = 0; tried < kTries; ++tried) {
            driver->focus(window);
            driver->tap(XK_Left);
            const auto deadline = std::chrono::steady_clock::now() + 2s;
            std::optional<Image> shot;
            while (std::chrono::steady_clock::now() < deadline) {
                shot = capture();
                if (shot && mismatches({45, -19, 50}, *shot).empty()) {
                    driver->tap(XK_Right);
                    expectPicture(CranePose{}, "the focus check's Left taken back");
                    return;
                }
                sleepFor(20ms);
            }
        }
        FAIL() << "no key reached the program in " << kTries << " tries";
    }

    // What the unpacked folder holds: the zip's files, and nothing the
    // program wrote (SDLmain's stdout.txt and stderr.txt, say).
    std::vector<std::string> folderContents() const {
        std::vector<std::string> names;
        std::error_code ignored;
        for (const auto& entry :
             std::filesystem::directory_iterator(std::filesystem::path(program).parent_path(), ignored))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string zip, prefix, program;
};

const std::vector<std::string> kZipFiles = {"LICENSE.txt", "SDL-LICENSE.txt", "SDL-SOURCE.txt", "SDL.dll", "crane.exe"};

struct KeyStep {
    const char* name;
    unsigned long modifier;  // held through the taps, or 0
    unsigned long key;
    int taps;
    CranePose after;  // from the default pose
};

std::ostream& operator<<(std::ostream& out, const KeyStep& c) { return out << c.name; }

class WineKeys : public Wine, public ::testing::WithParamInterface<KeyStep> {};

// The window, its first frame, and a key's steps and limits, pixel-exact
// against the scene model.
TEST_P(WineKeys, MoveThePictureAsOnLinux) {
    const KeyStep& step = GetParam();
    ASSERT_NO_FATAL_FAILURE(startAndFindWindow());
    XWindowAttributes attributes{};
    ASSERT_TRUE(XGetWindowAttributes(driver->display(), window, &attributes));
    EXPECT_EQ(attributes.width, kFrameWidth);
    EXPECT_EQ(attributes.height, kFrameHeight);
    expectPicture(CranePose{}, "first frame");
    ASSERT_NO_FATAL_FAILURE(focusUntilKeysArrive());
    if (step.modifier != 0) driver->key(step.modifier, true);
    // Three milliseconds apart: of taps sent all at once Wine lost some, and
    // of 75 taps a millisecond apart, at times a dozen or more.
    for (int tap = 0; tap < step.taps; ++tap) driver->tap(step.key, 3ms);
    if (step.modifier != 0) driver->key(step.modifier, false);
    expectPicture(step.after, step.name);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Wine, WineKeys, ::testing::Values(
    KeyStep{"LeftTurnsTheJib", 0, XK_Left, 3, {45, -17, 50}},
    KeyStep{"RightTurnsTheJibToItsLimit", 0, XK_Right, 75, {45, -90, 50}},
    KeyStep{"UpShortensTheCableToItsLimit", 0, XK_Up, 45, {45, -20, 10}},
    KeyStep{"DownLengthensTheCable", 0, XK_Down, 4, {45, -20, 54}},
    KeyStep{"LeftShiftLeftRaisesTheBoom", XK_Shift_L, XK_Left, 2, {47, -20, 50}},
    KeyStep{"LeftShiftRightLowersTheBoomToItsLimit", XK_Shift_L, XK_Right, 40, {10, -20, 50}},
    KeyStep{"RightShiftLeftTurnsTheJib", XK_Shift_R, XK_Left, 2, {45, -18, 50}}),
    [](const ::testing::TestParamInfo<KeyStep>& info) { return std::string(info.param.name); });
// clang-format on

// A held key repeats, up to the limit.
TEST_F(Wine, HeldKeyRepeatsUpToTheLimit) {
    ASSERT_NO_FATAL_FAILURE(startAndFindWindow());
    expectPicture(CranePose{}, "first frame");
    ASSERT_NO_FATAL_FAILURE(focusUntilKeysArrive());
    driver->hold(XK_Down, 1500ms);
    expectPicture({45, -20, 100}, "Down held");
}

// A held key steps at SDL's repeat rate: the program's own wait wakes for
// each repeat. The X server's autorepeat is off, because each of its events
// wakes the program too, and the steps due since the last one would catch up.
TEST_F(Wine, HeldKeyStepsAtTheRepeatRate) {
    constexpr auto kHold = 500ms;
    ASSERT_NO_FATAL_FAILURE(startAndFindWindow());
    expectPicture(CranePose{}, "first frame");
    ASSERT_NO_FATAL_FAILURE(focusUntilKeysArrive());
    XAutoRepeatOff(driver->display());
    driver->key(XK_Up, true);
    expectPicture({45, -20, 10}, "Up held to the shortest cable");
    driver->key(XK_Up, false);

    const auto held = driver->hold(XK_Down, kHold);
    // No swap log follows a Windows program: the picture has settled when
    // two looks 100 ms apart show the same cable.
    std::optional<int> cable, previous;
    const bool settled = waitUntil("the picture to settle after the hold", 5s, [&] {
        previous = cable;
        sleepFor(100ms);
        cable.reset();
        if (const std::optional<Image> shown = capture()) cable = cableLengthShown(*shown, 45, -20);
        return cable && cable == previous;
    });
    ASSERT_TRUE(cable) << "no load in the picture";
    ASSERT_TRUE(settled) << "the picture did not settle in 5 s after the hold";
    expectPicture({45, -20, *cable}, "the cable as read off the picture");
    // The release reaches the program through the X server and Wine's own
    // server, which on a loaded machine takes a few repeat intervals more
    // (seen on 2 cores: 52 steps in a hold of 500 ms); no swap log says when
    // the program took it.
    constexpr auto kMostReleaseDelay = 30ms;
    expectStepsOfAHold(*cable - 10, held, held + kMostReleaseDelay);
}

TEST_F(Wine, IdleWindowSleeps) {
    constexpr long kMostWakeups = 20;
    ASSERT_NO_FATAL_FAILURE(startAndFindWindow());
    expectPicture(CranePose{}, "first frame");
    sleepFor(1s);  // Wine's own start-up work
    const long before = wakeups(crane.pid);
    sleepFor(1s);
    EXPECT_LE(wakeups(crane.pid) - before, kMostWakeups) << "wakeups in an idle second";
}

TEST_F(Wine, ClosingTheWindowEndsWithStatusZero) {
    ASSERT_NO_FATAL_FAILURE(startAndFindWindow());
    expectPicture(CranePose{}, "first frame");
    driver->requestClose(window);
    EXPECT_EQ(exitStatus(10s), std::optional(0));
    EXPECT_EQ(errors(), "");
    EXPECT_EQ(folderContents(), kZipFiles);
}

// The line goes to stderr, which Wine gives the program, and into a message
// box; once that is closed the program ends with status 1.
TEST_F(Wine, FailingStartShowsItsLineAndEndsWithStatusOne) {
    startWine({{"SDL_VIDEODRIVER", "nosuchdriver"}});
    noteWaitingFor("the message box");
    const Window box = driver->findWindow("crane", 30s);
    ASSERT_NE(box, 0u) << "no message box captioned \"crane\"; stderr: " << errors();
    EXPECT_EQ(errors().rfind("crane: cannot initialise SDL video: ", 0), 0u) << errors();
    // Closed as the user closes it (OK, Return and the close button all end it).
    driver->requestClose(box);
    const std::optional<int> status = exitStatus(10s);
    EXPECT_EQ(status, std::optional(1));
    const std::string message = errors();
    EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
    EXPECT_EQ(folderContents(), kZipFiles);
}

}  // namespace
