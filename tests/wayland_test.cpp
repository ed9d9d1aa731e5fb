// SPDX-License-Identifier: MIT
// The real crane binary with no X server at all: sdl12-compat opens its
// window natively on a private headless sway, wtype types into it, and grim
// captures it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "scene_model.h"
#include "support/held_key.h"
#include "support/process.h"
#include "support/sdl_runtime.h"
#include "support/swap_log.h"
#include "support/watchdog.h"

namespace {

using namespace std::chrono_literals;

constexpr char kSway[] = "/usr/bin/sway";
constexpr char kSwayMessage[] = "/usr/bin/swaymsg";
constexpr char kType[] = "/usr/bin/wtype";
constexpr char kCapture[] = "/usr/bin/grim";
constexpr char kSetPrivileges[] = "/usr/bin/setpriv";
constexpr char kNobody[] = "65534";
constexpr auto kStartTimeout = 10s;

class Wayland : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string unavailable = runtimeUnavailable();
        if (!unavailable.empty()) GTEST_SKIP() << unavailable;
        if (environmentValue("CRANE_TEST_SDL_RUNTIME") == "classic")
            GTEST_SKIP() << kNotForThisStack << "classic SDL 1.2 has no Wayland video driver";
        for (const char* tool : {kSway, kSwayMessage, kType, kCapture})
            if (access(tool, X_OK) != 0) GTEST_SKIP() << tool << " is not installed";
        startCompositor();
        if (IsSkipped() || HasFatalFailure()) return;
        startCrane();
    }

    void TearDown() override {
        std::error_code ignored;
        const bool started = crane.pid > 0 || std::filesystem::exists(runtimeLog, ignored);
        discardProcess(crane);
        discardProcess(keyboard);
        discardProcess(compositor);
        if (started) {
            EXPECT_EQ(runtimeMismatch(readWholeFile(runtimeLog)), "") << "not on the runtime this test is for";
        }
        if (!runtimeDir.empty()) std::filesystem::remove_all(runtimeDir, ignored);
    }

    // A headless sway with no input devices and no XWayland; as root it
    // runs as nobody (older sway refuses root), in a runtime directory
    // nobody owns.
    void startCompositor() {
        char pattern[] = "/tmp/crane-test-wayland-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        runtimeDir = pattern;
        runtimeLog = runtimeDir + "/sdl-runtime";
        const std::string config = runtimeDir + "/sway.conf";
        {
            std::FILE* file = std::fopen(config.c_str(), "w");
            ASSERT_NE(file, nullptr);
            // The window floats borderless in the output's top-left corner,
            // where grim captures it.
            static_cast<void>(
                std::fputs("xwayland disable\n"
                           "default_border none\n"
                           "default_floating_border none\n"
                           "for_window [app_id=\"crane\"] floating enable, move absolute position 0 0\n",
                           file));
            static_cast<void>(std::fclose(file));
        }
        std::vector<std::string> command = {kSway, "--config", config};
        if (geteuid() == 0) {
            ASSERT_EQ(chown(runtimeDir.c_str(), 65534, 65534), 0);
            command.insert(command.begin(), {kSetPrivileges, std::string("--reuid=") + kNobody,
                                             std::string("--regid=") + kNobody, "--clear-groups"});
        }
        compositor = startProcess(command, {{"XDG_RUNTIME_DIR", runtimeDir},
                                            {"WLR_BACKENDS", "headless"},
                                            {"WLR_LIBINPUT_NO_DEVICES", "1"},
                                            {"WLR_RENDERER", "pixman"},
                                            {"DISPLAY", std::nullopt},
                                            {"WAYLAND_DISPLAY", std::nullopt}});
        const bool ready = waitUntil("sway's socket", kStartTimeout,
                                     [&] { return !socketName().empty() || waitForExit(compositor, 0ms).has_value(); });
        ASSERT_TRUE(ready) << "sway did not open its socket";
        ASSERT_FALSE(socketName().empty()) << "sway ended at its start: " << lastLine(compositor.stderrPath);
        // A keyboard that stays: a client's keyboard follows the seat's, which
        // a wtype that comes and goes would take away before its keys arrive.
        keyboard = startProcess({kType, "-s", "3600000"}, compositorEnvironment());
    }

    void startCrane() {
        EnvironmentChanges environment =
            watchedProgramEnvironment("", SDL_TEST_SHIM, swapLog.path(), runtimeLibraryPath());
        for (const auto& [name, value] : compositorEnvironment()) environment[name] = value;
        environment["CRANE_TEST_RUNTIME_LOG"] = runtimeLog;
        crane = startProcess(programCommand(CRANE_BINARY), environment);
        ASSERT_TRUE(waitUntil("the first frame", atTheProgramsPace(kStartTimeout), [&] { return swapLog.count() > 0; }))
            << "no first frame; the program said: " << readWholeFile(crane.stderrPath);
    }

    EnvironmentChanges compositorEnvironment() const {
        return {{"XDG_RUNTIME_DIR", runtimeDir}, {"WAYLAND_DISPLAY", socketName()}, {"DISPLAY", std::nullopt}};
    }

    // The first socket in the runtime directory whose name starts with `start`.
    std::string socketNamed(const std::string& start) const {
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(runtimeDir, ignored)) {
            std::string name = entry.path().filename();
            if (name.rfind(start, 0) == 0 && entry.is_socket(ignored)) return name;
        }
        return "";
    }
    std::string socketName() const { return socketNamed("wayland-"); }

    static std::string lastLine(const std::string& path) {
        std::string text = readWholeFile(path);
        while (!text.empty() && text.back() == '\n') text.pop_back();
        return text.substr(text.find_last_of('\n') + 1);
    }

    // Runs wtype with `arguments` to its end.
    void type(const std::vector<std::string>& arguments) {
        std::vector<std::string> command = {kType};
        command.insert(command.end(), arguments.begin(), arguments.end());
        ChildProcess typist = startProcess(command, compositorEnvironment());
        noteWaitingFor("wtype to end");
        EXPECT_EQ(waitForExit(typist, kStartTimeout), std::optional(0)) << "wtype failed";
        discardProcess(typist);
    }

    // The frame count once the program is asleep again.
    int settledSwaps() const {
        noteWaitingFor("the program to stop drawing");
        const pid_t pid = crane.pid;
        const std::optional<int> settled =
            swapLog.settled(atTheProgramsPace(kStartTimeout), [pid] { return asleepInPoll(pid); });
        EXPECT_TRUE(settled) << "the program kept drawing";
        return settled.value_or(-1);
    }

    // The window's pixels, from the compositor's output.
    std::optional<Image> capture() const {
        const std::string shot = runtimeDir + "/shot.ppm";
        const std::string area = "0,0 " + std::to_string(kFrameWidth) + "x" + std::to_string(kFrameHeight);
        ChildProcess grim = startProcess({kCapture, "-t", "ppm", "-g", area, shot}, compositorEnvironment());
        noteWaitingFor("grim to capture the window");
        const bool captured = waitForExit(grim, kStartTimeout) == std::optional(0);
        discardProcess(grim);
        if (!captured) return std::nullopt;
        std::ifstream in(shot, std::ios::binary);
        std::string magic;
        int width = 0, height = 0, maximum = 0;
        in >> magic >> width >> height >> maximum;
        in.get();  // the one space before the pixels
        if (magic != "P6" || width != kFrameWidth || height != kFrameHeight || maximum != 255) return std::nullopt;
        Image image{width, height, std::vector<Rgb>(static_cast<std::size_t>(width) * height)};
        for (int y = height - 1; y >= 0; --y) {  // the file's first row is the top one
            for (int x = 0; x < width; ++x) {
                char rgb[3];
                in.read(rgb, 3);
                image.at(x, y) = {static_cast<std::uint8_t>(rgb[0]), static_cast<std::uint8_t>(rgb[1]),
                                  static_cast<std::uint8_t>(rgb[2])};
            }
        }
        if (!in) return std::nullopt;
        return image;
    }

    // Waits until the window shows `pose`.
    void expectPicture(const CranePose& pose, const std::string& context) const {
        std::vector<std::string> differences;
        const bool shown = waitUntil(context + ": " + describe(pose), atTheProgramsPace(kStartTimeout), [&] {
            const std::optional<Image> image = capture();
            differences = image ? mismatches(pose, *image) : std::vector<std::string>{"no capture"};
            return differences.empty();
        });
        if (shown) return;
        for (const std::string& difference : differences) ADD_FAILURE() << context << ": " << difference;
    }

    long wakeupsIn(std::chrono::milliseconds period) const {
        const long before = wakeups(crane.pid);
        noteWaitingFor("an idle period");
        std::this_thread::sleep_for(period);
        return wakeups(crane.pid) - before;
    }

    std::string runtimeDir, runtimeLog;
    ChildProcess compositor, keyboard, crane;
    SwapLog swapLog;
};

// sway lists the window as its own xdg-shell one, not an X11 one; idle, it
// sleeps as it does on X11.
TEST_F(Wayland, NativeWindowSleepsWhileIdle) {
    EnvironmentChanges environment = compositorEnvironment();
    environment["SWAYSOCK"] = runtimeDir + "/" + socketNamed("sway-ipc.");
    ChildProcess tree = startProcess({kSwayMessage, "--type", "get_tree"}, environment);
    ASSERT_EQ(waitForExit(tree, kStartTimeout), std::optional(0)) << "swaymsg failed";
    const std::string windows = readWholeFile(tree.stdoutPath);
    discardProcess(tree);
    EXPECT_NE(windows.find("\"name\": \"Exercice : une grue\""), std::string::npos) << windows;
    EXPECT_NE(windows.find("\"shell\": \"xdg_shell\""), std::string::npos) << windows;
    settledSwaps();
    // The quieter of two idle seconds: once in four runs on forky (SDL3 3.4
    // under sway) the first one had 61 wakeups; a program that polls wakes
    // a hundred times in each.
    const long first = wakeupsIn(1s);
    const long second = wakeupsIn(1s);
    EXPECT_LE(std::min(first, second), 5) << "wakeups in two idle seconds: " << first << " and " << second;
}

// As on X11: a held key steps once per 10 ms repeat, and a press whose
// keyboard goes away unreleased steps once and repeats nothing. The hold
// starts from the shortest cable, so that it ends short of the longest.
// wtype stamps every key it sends with time 0. SDL3 3.4 (not 3.2) makes a
// held key's repeats on Wayland from the keys' own times: a press stamped 0
// whose release the compositor stamps with its clock is repeated for all the
// time between, hundreds of thousands of steps. wtype cannot type these keys
// there; a real keyboard stamps them with the time they happen.
constexpr int kFirstSdl3TimingRepeatsByKeyTimes = 3004000;

TEST_F(Wayland, HeldKeyRepeatsAndALonePressStepsOnce) {
    if (loadedSdl3Version() >= kFirstSdl3TimingRepeatsByKeyTimes)
        GTEST_SKIP() << kNotForThisStack
                     << "wtype stamps its keys with time 0, from which SDL3 3.4 on Wayland counts a held key's repeats";
    expectPicture(CranePose{}, "first frame");
    type({"-P", "Up", "-s", "1000", "-p", "Up"});
    expectPicture({45, -20, 10}, "Up held to the shortest cable");
    settledSwaps();

    const auto pressed = std::chrono::steady_clock::now();
    type({"-P", "Down", "-s", "500", "-p", "Down"});
    const auto held = std::chrono::steady_clock::now() - pressed;
    settledSwaps();
    const std::optional<Image> shown = capture();
    ASSERT_TRUE(shown) << "the window could not be captured";
    const std::optional<int> cable = cableLengthShown(*shown, 45, -20);
    ASSERT_TRUE(cable) << "no load in the picture";
    expectPicture({45, -20, *cable}, "the cable as read off the picture");
    // wtype holds the key 500 ms; the time measured is its whole run.
    expectStepsOfAHold(*cable - 10, 500ms, held);

    const int frames = settledSwaps();
    type({"-P", "Left"});
    expectPicture({45, -19, *cable}, "after a lone press");
    const int afterPress = settledSwaps();
    // wtype's keyboard brings up to four events, each its own frame when
    // they come apart: the focus lost and gained as its keyboard takes over,
    // the press, and the release when its keyboard goes away.
    constexpr int kMostLonePressFrames = 6;
    EXPECT_GE(afterPress - frames, 1) << "frames of a lone press";
    EXPECT_LE(afterPress - frames, kMostLonePressFrames) << "frames of a lone press";
    // On a busy machine the keyboard's going away, which ends SDL's repeats
    // of the press, may come late: the program is to sleep through one of
    // the two half seconds after.
    const long first = wakeupsIn(500ms);
    const long second = wakeupsIn(500ms);
    EXPECT_LE(std::min(first, second), 5) << "wakeups after the lone press: " << first << ", then " << second;
    // The last of wtype's events may come after the frames settled; a repeat
    // would bring one frame every 10 ms.
    EXPECT_LE(swapLog.count() - frames, kMostLonePressFrames) << "frames of a lone press, half a second on";
    expectPicture({45, -19, *cable}, "half a second after a lone press");
}

// As when a lost X display: one line and status 1, at once. (What the
// libraries printed while the window opened comes before it.)
TEST_F(Wayland, LostCompositorEndsWithStatusOneAndOneLine) {
    settledSwaps();
    stopProcess(compositor);
    noteWaitingFor("the program to end after its compositor");
    const auto allowed = atTheProgramsPace(2s);
    EXPECT_EQ(waitForExit(crane, allowed), std::optional(1))
        << "not ended with status 1 within " << allowed.count() << " ms";
    const std::string errors = readWholeFile(crane.stderrPath);
    const std::string line = "crane: lost the connection to the display\n";
    EXPECT_EQ(errors.find("crane: "), errors.size() - line.size()) << errors;
    EXPECT_EQ(errors.substr(errors.size() - std::min(errors.size(), line.size())), line) << errors;
}

}  // namespace
