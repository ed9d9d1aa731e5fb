// The real crane binary on a private X server, driven with real X input.
// CTest runs this once per SDL 1.2 runtime; CRANE_TEST_SDL_LIBRARY_DIR names
// the runtime's directory, or is empty for the system's default one.
#include <gtest/gtest.h>
// Xlib's macros (None, Bool) clash with GoogleTest's names, so X comes after it.
#include <X11/keysym.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sys/stat.h>
#include <thread>

#include "support/process.h"
#include "support/scene_model.h"
#include "support/x_capture.h"
#include "support/x_driver.h"

namespace {

using namespace std::chrono_literals;

constexpr char kCaption[] = "Exercice : une grue";
constexpr long kSwapLogLineLength = 21;  // 20 digits and a newline
// No new frame for this long means the program has handled all it was sent.
constexpr auto kQuietPeriod = 250ms;
constexpr auto kStartTimeout = 10s;
constexpr auto kPictureTimeout = 10s;
constexpr int kRefreshMicroseconds = 16667;  // a swap held to a 60 Hz display

std::string environmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

long fileSize(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? static_cast<long>(info.st_size) : 0;
}

void sleepFor(std::chrono::microseconds duration) { std::this_thread::sleep_for(duration); }

class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        server = std::make_unique<PrivateXServer>();
        ASSERT_FALSE(server->display().empty()) << "Xvfb did not start";
        driver = std::make_unique<XDriver>(server->display());
        ASSERT_NE(driver->display(), nullptr);
        char pattern[] = "/tmp/crane-test-swaps-XXXXXX";
        const int fd = mkstemp(pattern);
        ASSERT_GE(fd, 0);
        close(fd);
        swapLog = pattern;
        char runtimePattern[] = "/tmp/crane-test-runtime-XXXXXX";
        ASSERT_NE(mkdtemp(runtimePattern), nullptr);
        runtimeDir = runtimePattern;
    }

    void TearDown() override {
        stopProcess(crane);
        for (const std::string& path : {swapLog, crane.stdoutPath, crane.stderrPath})
            if (!path.empty()) std::remove(path.c_str());
        if (!runtimeDir.empty()) rmdir(runtimeDir.c_str());
    }

    // How the program is started in every test: this runtime, the swap log,
    // no video driver chosen, and a session's runtime directory but no
    // Wayland compositor, as in a user's X session.
    EnvironmentChanges craneEnvironment() const {
        const std::string libraryDir = environmentValue("CRANE_TEST_SDL_LIBRARY_DIR");
        return {{"DISPLAY", server->display()},
                {"LD_PRELOAD", SDL_TEST_SHIM},
                {"CRANE_TEST_SWAP_LOG", swapLog},
                {"SDL_VIDEODRIVER", std::nullopt},
                {"XDG_RUNTIME_DIR", runtimeDir},
                {"WAYLAND_DISPLAY", std::nullopt},
                {"LD_LIBRARY_PATH", libraryDir.empty() ? std::nullopt : std::optional(libraryDir)}};
    }

    void start(const std::vector<std::string>& arguments = {}, const EnvironmentChanges& changes = {}) {
        EnvironmentChanges environment = craneEnvironment();
        for (const auto& [name, value] : changes) environment[name] = value;
        std::vector<std::string> argv = {CRANE_BINARY};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        crane = startProcess(argv, environment);
    }

    // Starts the program and waits for its window and first frame.
    void startAndFindWindow(const std::vector<std::string>& arguments = {},
                            const EnvironmentChanges& changes = {}) {
        start(arguments, changes);
        // SDL may replace its first window while it sets up the GL context;
        // the one that shows the first frame is the one that stays.
        ASSERT_TRUE(waitForSwaps(1, kStartTimeout)) << "no first frame; stderr: " << readWholeFile(crane.stderrPath);
        window = driver->findWindow(kCaption, kStartTimeout);
        ASSERT_NE(window, 0u) << "no window captioned \"" << kCaption << "\"";
    }

    // Starts the program with the pointer resting over its window and the
    // keyboard focus on it, once the frames for those have been drawn.
    void startReadyForInput(const EnvironmentChanges& changes = {}) {
        startAndFindWindow({}, changes);
        driver->focus(window);
        driver->movePointer(window, 130, 200);
        settledSwaps();
    }

    int swaps() const { return static_cast<int>(fileSize(swapLog) / kSwapLogLineLength); }

    bool waitForSwaps(int atLeast, std::chrono::milliseconds timeout) const {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (swaps() < atLeast)
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            else
                sleepFor(2ms);
        return true;
    }

    // The swap count once the program has gone quiet.
    int settledSwaps() const {
        int count = swaps();
        for (;;) {
            sleepFor(kQuietPeriod);
            const int now = swaps();
            if (now == count) return count;
            count = now;
        }
    }

    // Waits until the window shows `pose`; the differences left if it never does.
    std::vector<std::string> waitForPicture(const CranePose& pose, Comparison comparison = {}) const {
        const auto deadline = std::chrono::steady_clock::now() + kPictureTimeout;
        for (;;) {
            const std::optional<Image> shot = captureWindow(driver->display(), window);
            std::vector<std::string> differences =
                shot ? mismatches(pose, *shot, comparison) : std::vector<std::string>{"no capture"};
            if (differences.empty() || std::chrono::steady_clock::now() >= deadline) return differences;
            sleepFor(20ms);
        }
    }

    void expectPicture(const CranePose& pose, const std::string& context = {}) const {
        for (const std::string& difference : waitForPicture(pose))
            ADD_FAILURE() << context << " (" << describe(pose) << "): " << difference;
    }

    std::optional<int> exitStatus(std::chrono::milliseconds timeout = 5s) { return waitForExit(crane, timeout); }

    std::unique_ptr<PrivateXServer> server;
    std::unique_ptr<XDriver> driver;
    std::string swapLog;
    std::string runtimeDir;
    ChildProcess crane;
    Window window = 0;
};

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
    EXPECT_EQ(readWholeFile(crane.stdoutPath), "");
    EXPECT_EQ(readWholeFile(crane.stderrPath), "");
}

TEST_F(EndToEnd, ArgumentsChangeNothing) {
    startAndFindWindow({"--help", "-x", "42", "/no/such/file"});
    driver->focus(window);
    expectPicture(CranePose{}, "first frame with arguments");
    driver->tap(XK_Left);
    expectPicture({45, -19, 50}, "Left with arguments");
    driver->requestClose(window);
    EXPECT_EQ(exitStatus(), std::optional(0));
    EXPECT_EQ(readWholeFile(crane.stdoutPath), "");
    EXPECT_EQ(readWholeFile(crane.stderrPath), "");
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

// Pointer motion at 1 kHz while every swap waits for a 60 Hz refresh: more
// events arrive than frames can follow, and none of the presses among them
// may be lost.
TEST_F(EndToEnd, PointerFloodWithSlowSwapsLosesNoKeyPress) {
    startReadyForInput({{"CRANE_TEST_SWAP_DELAY_US", std::to_string(kRefreshMicroseconds)}});
    constexpr int kPresses = 20;
    constexpr int kMotionsBetweenPresses = 50;
    for (int press = 0; press < kPresses; ++press) {
        for (int motion = 0; motion < kMotionsBetweenPresses; ++motion) {
            driver->movePointer(window, 60 + motion % 2, 200);
            sleepFor(1ms);
        }
        driver->tap(XK_Left);
    }
    for (int motion = 0; motion < kMotionsBetweenPresses; ++motion) {
        driver->movePointer(window, 60 + motion % 2, 200);
        sleepFor(1ms);
    }
    expectPicture({45, -20 + kPresses, 50}, "after the flood");
}

TEST_F(EndToEnd, NoDisplayEndsWithAMessageAndStatusOne) {
    start({}, {{"DISPLAY", std::nullopt}});
    EXPECT_EQ(exitStatus(), std::optional(1));
    const std::string message = readWholeFile(crane.stderrPath);
    EXPECT_EQ(message.rfind("crane: ", 0), 0u) << message;
    EXPECT_NE(message.find("display"), std::string::npos) << message;
    EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
}

TEST_F(EndToEnd, FailedEventWaitEndsWithAMessageAndStatusOne) {
    start({}, {{"CRANE_TEST_FAIL_WAIT", "1"}});
    EXPECT_EQ(exitStatus(), std::optional(1));
    EXPECT_EQ(readWholeFile(crane.stderrPath), "crane: waiting for events failed: the event queue is gone\n");
}

}  // namespace
