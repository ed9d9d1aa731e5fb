// SPDX-License-Identifier: MIT
// The real crane binary when things go wrong around it: the display goes
// away, signals arrive, the focus moves while a key is held, input floods in
// for a long time, or there is no usable display to start on.
#include <signal.h>
#include <termios.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <ostream>

#include "support/crane_session.h"
#include "support/sdl_runtime.h"
#include "support/watchdog.h"

namespace {

using Reliability = CraneSession;

TEST_F(Reliability, LostDisplayEndsWithStatusOneAndOneLine) {
    startReadyForInput();
    driver.reset();
    server->stop();
    EXPECT_EQ(exitStatus(), std::optional(1));
    EXPECT_EQ(errors(), "crane: lost the connection to the display\n");
    EXPECT_EQ(output(), "");
}

class QuitSignal : public CraneSession, public ::testing::WithParamInterface<int> {};

TEST_P(QuitSignal, EndsCleanlyWithStatusZeroAndNoFurtherFrame) {
    startReadyForInput();
    const int before = settledSwaps();
    // A program that already ended has no pid left, and kill(-1) would
    // signal every process this user may signal.
    ASSERT_GT(crane.pid, 0) << "the program is not running";
    kill(crane.pid, GetParam());
    EXPECT_EQ(exitStatus(), std::optional(0));
    EXPECT_EQ(swaps(), before);
    EXPECT_EQ(errors(), "");
    EXPECT_EQ(output(), "");
}

INSTANTIATE_TEST_SUITE_P(Reliability, QuitSignal, ::testing::Values(SIGINT, SIGTERM),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == SIGINT ? "Interrupt" : "Terminate");
                         });

TEST_F(Reliability, FocusLossWhileAKeyIsHeldStopsItsRepeats) {
    startReadyForInput();
    const Window other = driver->createOtherWindow();
    const int before = settledSwaps();
    driver->key(XK_Up, true);
    ASSERT_TRUE(waitForSwaps(before + 5, 5s)) << "the held key does not repeat";
    driver->focus(other);
    settledSwaps();  // fails the test if the repeats go on
    Image stopped, later;
    ASSERT_NO_FATAL_FAILURE(captureInto(stopped));
    EXPECT_FALSE(mismatches({45, -20, 10}, stopped).empty()) << "the cable went on to its limit";

    driver->key(XK_Up, false);
    driver->focus(window);
    settledSwaps();
    ASSERT_NO_FATAL_FAILURE(captureInto(later));
    EXPECT_EQ(later.pixels, stopped.pixels) << "something moved before the next press";
    driver->tap(XK_Down);
    settledSwaps();
    ASSERT_NO_FATAL_FAILURE(captureInto(later));
    EXPECT_NE(later.pixels, stopped.pixels) << "the next press did nothing";
}

// The window loses the keyboard while a key is held and gets it back with
// the key still down: SDL's record says the key is down, and so does the
// server, but SDL does not repeat it again until it is pressed anew, so
// there is nothing to wake for.
struct Interruption {
    const char* name;
    void (*away)(XDriver& driver, Window crane, Window other);
    void (*back)(XDriver& driver, Window crane);
};

std::ostream& operator<<(std::ostream& out, const Interruption& c) { return out << c.name; }

class KeyHeldThrough : public CraneSession, public ::testing::WithParamInterface<Interruption> {};

TEST_P(KeyHeldThrough, SleepsUntilTheKeyIsReleased) {
    constexpr long kMostWakeups = 5;
    startReadyForInput();
    // The server's own autorepeat of a held key, which SDL filters out, would
    // wake the program 25 times a second after 660 ms: it is off on this
    // private server.
    XAutoRepeatOff(driver->display());
    const Window other = driver->createOtherWindow();
    const int before = settledSwaps();
    driver->key(XK_Up, true);
    ASSERT_TRUE(waitForSwaps(before + 5, 5s)) << "the held key does not repeat";
    GetParam().away(*driver, window, other);
    settledSwaps();
    GetParam().back(*driver, window);
    settledSwaps();
    EXPECT_LE(wakeupsWhileIdle(1s), kMostWakeups) << "wakeups in a second with the key still held";
    Image stopped, later;
    ASSERT_NO_FATAL_FAILURE(captureInto(stopped));
    driver->key(XK_Up, false);
    settledSwaps();
    driver->tap(XK_Down);
    settledSwaps();
    ASSERT_NO_FATAL_FAILURE(captureInto(later));
    EXPECT_NE(later.pixels, stopped.pixels) << "the next press did nothing";
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Reliability, KeyHeldThrough, ::testing::Values(
    Interruption{"FocusAwayAndBack",
                 [](XDriver& d, Window, Window other) { d.focus(other); },
                 [](XDriver& d, Window crane) { d.focus(crane); }},
    // What a window manager does to iconify the window and restore it.
    Interruption{"UnmappedAndMappedAgain",
                 [](XDriver& d, Window crane, Window) { XUnmapWindow(d.display(), crane); d.flush(); },
                 [](XDriver& d, Window crane) {
                     XMapWindow(d.display(), crane);
                     XSync(d.display(), False);
                     d.focus(crane);
                 }}),
    [](const ::testing::TestParamInfo<Interruption>& info) { return std::string(info.param.name); });
// clang-format on

// 100,000 key presses and as many pointer motions, in bursts the size of a
// quick typist's, each burst leaving the pose as it was; a few last presses
// then set a pose that shows whether any went missing. The input is paced by
// the program: a burst goes out once the frames show the program has taken
// all the events sent before the last one, so that no more than two bursts
// are ever in flight, well inside SDL's 128-event queue. Memory is held
// against the most seen in the first tenth of the soak, while the GL driver
// and the X and SDL libraries allocate buffers of their own as they warm up:
// the bytes allocated and not freed must stay within a few pages of that, and
// the resident size, which also grows as the heap fragments (by up to 2 MiB
// here), within a few megabytes. A leak of one allocation per event or frame
// is several megabytes by the end.
TEST_F(Reliability, SoakLosesNothingLeaksNothingAndGoesBackToSleep) {
    constexpr int kBursts = 5000;
    constexpr int kPressesPerBurst = 20;
    constexpr int kEventsPerBurst = 3 * kPressesPerBurst;  // a press, its release and a motion each
    constexpr int kWarmUpBursts = kBursts / 10;
    constexpr int kBurstsBetweenSamples = 25;  // about a thousand presses
    constexpr auto kCatchUpTimeout = 10s;
    constexpr long kMostIdleWakeups = 10;
    constexpr long kMostHeapGrowthKibibytes = 256;
    constexpr long kMostResidentGrowthKibibytes = 6L * 1024;
    const unsigned long jibAndCable[] = {XK_Left, XK_Down, XK_Right, XK_Up};
    const unsigned long boomAndCable[] = {XK_Left, XK_Up, XK_Right, XK_Down};
    int motions = 0;
    // X times events in milliseconds, and sdl12-compat (through SDL 2, which
    // loses key releases among taps that reach it within one timestamp)
    // misses most taps that share one; no typist is that fast, so there
    // the server gives every tap a millisecond of its own.
    const auto tapSpacing = environmentValue("CRANE_TEST_SDL_RUNTIME") != "classic" ? 1ms : 0ms;
    XPoint corner{};
    auto tapAndMove = [&](unsigned long key) {
        driver->tap(key, tapSpacing);
        driver->movePointerFrom(corner, 100 + motions++ % 20, 100);
    };

    const std::string heapLog = runtimeDir + "/heap-in-use";
    auto heapKibibytes = [&] { return std::strtol(readWholeFile(heapLog).c_str(), nullptr, 10) / 1024; };
    startReadyForInput({{"CRANE_TEST_HEAP_LOG", heapLog}});
    corner = driver->screenPosition(window);
    ASSERT_TRUE(swapLog.last());
    long long sent = swapLog.last()->eventsTaken;

    long warmUpHeapKibibytes = 0, warmUpResidentKibibytes = 0;
    for (int burst = 0; burst < kBursts; ++burst) {
        ASSERT_TRUE(swapLog.waitForEventsTaken(sent - kEventsPerBurst, kCatchUpTimeout))
            << "the program stopped taking events in burst " << burst;
        const bool boom = burst % 2 == 1;
        if (boom) driver->key(XK_Shift_L, true);
        for (int press = 0; press < kPressesPerBurst; ++press)
            tapAndMove((boom ? boomAndCable : jibAndCable)[press % 4]);
        if (boom) driver->key(XK_Shift_L, false);
        sent += kEventsPerBurst + (boom ? 2 : 0);
        if (burst <= kWarmUpBursts && burst % kBurstsBetweenSamples == 0) {
            warmUpHeapKibibytes = std::max(warmUpHeapKibibytes, heapKibibytes());
            warmUpResidentKibibytes = std::max(warmUpResidentKibibytes, residentKibibytes(crane.pid));
        }
    }
    ASSERT_TRUE(swapLog.waitForEventsTaken(sent, kCatchUpTimeout)) << "the program stopped taking events at the end";
    // Seven taps of one key: each waits for the frame of the one before.
    auto tapAlone = [&](unsigned long key) {
        tapAndMove(key);
        sent += 3;
        ASSERT_TRUE(swapLog.waitForEventsTaken(sent, kCatchUpTimeout));
    };
    for (int press = 0; press < 7; ++press) tapAlone(XK_Left);
    for (int press = 0; press < 3; ++press) tapAlone(XK_Up);
    driver->key(XK_Shift_L, true);
    for (int press = 0; press < 2; ++press) tapAlone(XK_Left);
    driver->key(XK_Shift_L, false);

    expectPicture({47, -13, 47}, "after the soak");
    settledSwaps();
    ASSERT_GT(warmUpHeapKibibytes, 0) << "the program's allocations were never logged";
    EXPECT_LT(heapKibibytes() - warmUpHeapKibibytes, kMostHeapGrowthKibibytes) << "allocated memory grew (KiB)";
    EXPECT_LT(residentKibibytes(crane.pid) - warmUpResidentKibibytes, kMostResidentGrowthKibibytes)
        << "resident memory grew (KiB)";
    EXPECT_LE(wakeupsWhileIdle(1s), kMostIdleWakeups) << "wakeups in an idle second after the soak";
}

struct BadEnvironment {
    const char* name;
    int depth;                             // of the X screen
    std::vector<std::string> xvfbOptions;  // for the X server
    EnvironmentChanges changes;            // to the program's environment
    const char* says;                      // part of the message
    bool mesaMayRunAway = false;           // see FailsWithOneClearLine
    const char* sdl3Says = nullptr;        // part of the message on SDL3, where it differs
};

std::ostream& operator<<(std::ostream& out, const BadEnvironment& c) { return out << c.name; }

class StartingIn : public CraneSession, public ::testing::WithParamInterface<BadEnvironment> {};

// The longest message: the fixed text, and outside text cut to 200 characters.
constexpr std::size_t kLongestMessage = 400;

// The program's whole output is one line beginning "crane: " and holding
// `says`, of printable text that a terminal shows as it is.
void expectOneClearLine(const std::string& message, const std::string& says) {
    EXPECT_EQ(message.rfind("crane: ", 0), 0u) << message;
    EXPECT_NE(message.find(says), std::string::npos) << message;
    ASSERT_FALSE(message.empty());
    EXPECT_EQ(message.find('\n'), message.size() - 1) << message;
    EXPECT_TRUE(std::all_of(message.begin(), message.end() - 1, [](char c) { return c >= ' ' && c < 0x7f; }))
        << message;
    EXPECT_LE(message.size(), kLongestMessage);
}

// SDL3 3.2 crashes in SDL_Init on an 8-bit screen; 3.4 fails there with an error.
constexpr int kFirstSdl3NotCrashingOnEightBits = 3004000;
bool sdl3CrashesOnEightBits() { return loadedSdl3Version() < kFirstSdl3NotCrashingOnEightBits; }

// Runtimes that crash on a screen, covered by CrashWhileStarting instead.
bool crashesOn(const BadEnvironment& bad) {
    return std::string(bad.name) == "EightBitScreen" && environmentValue("CRANE_TEST_SDL_RUNTIME") == "sdl3" &&
           sdl3CrashesOnEightBits();
}

TEST_P(StartingIn, FailsWithOneClearLine) {
    const BadEnvironment& bad = GetParam();
    if (crashesOn(bad))
        GTEST_SKIP() << kNotForThisStack << "SDL3 crashes in SDL_Init here; CrashWhileStarting covers it";
    useServer(bad.depth, bad.xvfbOptions);
    start({}, bad.changes);
    std::optional<int> status;
    if (bad.mesaMayRunAway) {
        // On a loaded machine (up to a few runs in a hundred; none in 200 on
        // an idle one) Mesa's indirect GLX client, while SDL opens the
        // window, fills in texture-coordinate arrays without end and takes
        // gigabytes until it is killed: the runtime's fault.
        constexpr long kRunawayKibibytes = 1024L * 1024;
        long resident = 0;
        static_cast<void>(waitUntil("the program to end, or to run away", 5s, [&] {
            status = waitForExit(crane, 0ms);
            resident = status ? 0 : residentKibibytes(crane.pid);
            return status || resident > kRunawayKibibytes;
        }));
        if (resident > kRunawayKibibytes && errors().empty()) {
            stopProcess(crane);
            GTEST_SKIP() << kNotForThisStack << "Mesa's indirect GLX client ran away while the window opened ("
                         << resident / 1024 << " MiB resident)";
        }
    }
    if (!status) status = exitStatus();
    EXPECT_EQ(status, std::optional(1));
    EXPECT_EQ(output(), "");
    EXPECT_EQ(swaps(), 0);
    // Some X servers crash serving what they were asked for (Debian 13's
    // Xvfb, indirect GLX); the program must still say so.
    constexpr char kLostDisplay[] = "lost the connection to the display";
    if (errors().find(kLostDisplay) != std::string::npos && server->endsWithin(2s)) {
        expectOneClearLine(errors(), kLostDisplay);
        abandonDeadServer();
        GTEST_SKIP() << kNotForThisStack << "this Xvfb crashed serving what this case asks of it";
    }
    const bool onSdl3 = environmentValue("CRANE_TEST_SDL_RUNTIME") == "sdl3";
    expectOneClearLine(errors(), onSdl3 && bad.sdl3Says != nullptr ? bad.sdl3Says : bad.says);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Reliability, StartingIn, ::testing::Values(
    BadEnvironment{"NoDisplayVariable", 24, {}, {{"DISPLAY", std::nullopt}}, "DISPLAY is not set"},
    // sdl12-compat's SDL2 would print a line of its own about this first.
    BadEnvironment{"NoDisplayNorRuntimeDirectory", 24, {}, {{"DISPLAY", std::nullopt}, {"XDG_RUNTIME_DIR", std::nullopt}},
                   "DISPLAY is not set"},
    BadEnvironment{"DisplayWithNoServer", 24, {}, {{"DISPLAY", ":65000"}}, "cannot open display \":65000\""},
    BadEnvironment{"DisplayWithEscapeSequence", 24, {}, {{"DISPLAY", "\x1b]0;title\a:65000"}},
                   "cannot open display \"\\x1b]0;title\\x07:65000\""},
    BadEnvironment{"DisplayWithNewline", 24, {}, {{"DISPLAY", "first\nsecond:65000"}}, "\"first\\x0asecond:65000\""},
    // A backslash is doubled, so that an escape in the line is always one of the program's.
    BadEnvironment{"DisplayWithBackslashAndAccent", 24, {}, {{"DISPLAY", "a\\x41\u00e9:65000"}},
                   "cannot open display \"a\\\\x41\\xc3\\xa9:65000\""},
    BadEnvironment{"DisplayOfTenThousandCharacters", 24, {}, {{"DISPLAY", std::string(10000, 'x')}},
                   "... (cut, 10000 characters in all)"},
    BadEnvironment{"ServerWithoutGlx", 24, {"-extension", "GLX"}, {}, "cannot open a 260x230 OpenGL window"},
    // SDL3 refuses the screen as it starts (3.2 crashes there instead).
    BadEnvironment{"EightBitScreen", 8, {}, {}, "cannot open a 260x230 OpenGL window", false,
                   "\", which is there (SDL found no video device it can use: Palettized video modes are no longer "
                   "supported)"},
    BadEnvironment{"UnknownVideoDriver", 24, {}, {{"SDL_VIDEODRIVER", "nosuchdriver"}}, "cannot initialise SDL video"},
    BadEnvironment{"DummyVideoDriver", 24, {}, {{"SDL_VIDEODRIVER", "dummy"}},
                   "\"dummy\" video driver cannot open a 260x230 OpenGL window"},
    // The preloaded shim lets the context go, as a GL driver that cannot
    // start its threads under an address-space limit leaves it.
    BadEnvironment{"OpenGlContextThatDoesNotAnswer", 24, {}, {{"CRANE_TEST_DROP_GL", "1"}},
                   "its OpenGL context does not answer"},
    // Mesa's indirect GLX context answers, with an empty version, and draws nothing.
    BadEnvironment{"IndirectGlx", 24, {"+iglx"}, {{"LIBGL_ALWAYS_INDIRECT", "1"}},
                   "OpenGL draws nothing on this display: the \"x11\" video driver's OpenGL context gives no version",
                   true},
    BadEnvironment{"OpenGlThatDrawsNothing", 24, {}, {{"CRANE_TEST_DRAW_NOTHING", "1"}},
                   "OpenGL draws nothing on this display: the first frame did not reach"}),
    [](const ::testing::TestParamInfo<BadEnvironment>& info) { return std::string(info.param.name); });
// clang-format on

// Screens some runtime crashes on while it starts (inside SDL_Init or
// SDL_SetVideoMode); where it does, the program still says what it was doing.
struct CrashingStart {
    const char* name;
    const char* runtime;        // the one that crashes here
    int depth;                  // of the X screen
    const char* displaySuffix;  // after the server's display name
    const char* stage;          // what the program says it was doing, or "" for any
};

std::ostream& operator<<(std::ostream& out, const CrashingStart& c) { return out << c.name; }

class CrashWhileStarting : public CraneSession, public ::testing::WithParamInterface<CrashingStart> {};

TEST_P(CrashWhileStarting, SaysWhatItWasDoing) {
    const CrashingStart& crash = GetParam();
    if (environmentValue("CRANE_TEST_SDL_RUNTIME") != crash.runtime)
        GTEST_SKIP() << kNotForThisStack << "only the " << crash.runtime << " runtime is known to crash here";
    if (std::string(crash.name) == "EightBitScreen" && !sdl3CrashesOnEightBits())
        GTEST_SKIP() << kNotForThisStack << "SDL3 3.4 does not crash here; StartingIn covers it";
    useServer(crash.depth);
    start({}, {{"DISPLAY", server->display() + crash.displaySuffix}});
    const std::optional<int> status = exitStatus();
    ASSERT_TRUE(status.has_value()) << "the program still runs";
    // The same fault may end in either signal: classic SDL's heap damage on
    // a 30-bit screen is a segmentation fault in some runs, glibc's abort in
    // others.
    const std::map<int, std::string> crashNames = {
        {-SIGSEGV, "a segmentation fault"}, {-SIGBUS, "a bus error"}, {-SIGABRT, "an abort"}};
    const auto crashName = crashNames.find(*status);
    ASSERT_NE(crashName, crashNames.end()) << "ended with " << *status << ", not by a crash's signal";
    expectOneClearLine(errors(), "crashed with " + crashName->second + " while " + crash.stage);
    EXPECT_EQ(swaps(), 0);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Reliability, CrashWhileStarting, ::testing::Values(
    CrashingStart{"EightBitScreen", "sdl3", 8, "", "initialising SDL video"},
    CrashingStart{"ThirtyBitScreen", "classic", 30, "", ""},
    CrashingStart{"NegativeScreenNumber", "classic", 24, ".-1", "initialising SDL video"}),
    [](const ::testing::TestParamInfo<CrashingStart>& info) { return std::string(info.param.name); });
// clang-format on

// As some launchers start it: with a standard descriptor closed, so that the
// X connection would land on it, or with stderr a pipe nobody reads.
enum class Ending {
    WindowClosed,  // the user closes the window
    DisplayLost,   // the X server goes away
    NoWindow,      // there is no display to open one on
};

struct HostileStart {
    const char* name;
    Streams streams;
    EnvironmentChanges changes;
    Ending ending;
    int status;
};

std::ostream& operator<<(std::ostream& out, const HostileStart& c) { return out << c.name; }

class StartedWith : public CraneSession, public ::testing::WithParamInterface<HostileStart> {};

TEST_P(StartedWith, StreamsRunsAndEndsAsUsual) {
    const HostileStart& hostile = GetParam();
    // Mesa's verbose messages go to stderr, which must not be the X connection.
    EnvironmentChanges changes = hostile.changes;
    changes["LIBGL_DEBUG"] = "verbose";
    start({}, changes, hostile.streams);
    if (hostile.ending == Ending::NoWindow) {
        EXPECT_EQ(exitStatus(), std::optional(hostile.status));
        return;
    }
    ASSERT_TRUE(waitForSwaps(1, 10s)) << "no first frame";
    window = driver->findWindow(kCaption, 10s);
    ASSERT_NE(window, 0u);
    driver->focus(window);
    driver->tap(XK_Left);
    expectPicture({45, -19, 50}, "after Left");
    if (hostile.ending == Ending::DisplayLost) {
        driver.reset();
        server->stop();
    } else {
        driver->requestClose(window);
    }
    EXPECT_EQ(exitStatus(), std::optional(hostile.status));
}

constexpr Streams kStderrClosed{Stream::Usual, Stream::Usual, Stream::Closed};
constexpr Streams kAllClosed{Stream::Closed, Stream::Closed, Stream::Closed};
constexpr Streams kStderrUnread{Stream::Usual, Stream::Usual, Stream::BrokenPipe};

// clang-format off
INSTANTIATE_TEST_SUITE_P(Reliability, StartedWith, ::testing::Values(
    HostileStart{"StderrClosedThenWindowClosed", kStderrClosed, {}, Ending::WindowClosed, 0},
    HostileStart{"StderrClosedThenDisplayLost", kStderrClosed, {}, Ending::DisplayLost, 1},
    HostileStart{"AllClosedThenWindowClosed", kAllClosed, {}, Ending::WindowClosed, 0},
    HostileStart{"AllClosedThenDisplayLost", kAllClosed, {}, Ending::DisplayLost, 1},
    HostileStart{"StderrUnreadThenDisplayLost", kStderrUnread, {}, Ending::DisplayLost, 1},
    HostileStart{"StderrUnreadWithoutDisplay", kStderrUnread, {{"DISPLAY", std::nullopt}}, Ending::NoWindow, 1}),
    [](const ::testing::TestParamInfo<HostileStart>& info) { return std::string(info.param.name); });
// clang-format on

// Another client destroys the window: one line, as for a lost display.
TEST_F(Reliability, WindowDestroyedFromOutsideEndsWithOneLine) {
    startReadyForInput();
    XDestroyWindow(driver->display(), window);
    driver->flush();
    EXPECT_EQ(exitStatus(), std::optional(1));
    const std::string message = errors();
    EXPECT_EQ(message.rfind("crane: the window was destroyed or the display refused a request: ", 0), 0u) << message;
    EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
}

// From a shell in a terminal with no display: the message stays on the
// screen and the terminal is left as it was.
TEST_F(Reliability, NoDisplayFromATerminalLeavesTheTerminalAsItWas) {
    EnvironmentChanges environment = craneEnvironment();
    environment["DISPLAY"] = std::nullopt;
    environment["TERM"] = "xterm";
    crane = startInTerminal(craneCommand({}), environment);
    ASSERT_GT(crane.pid, 0);
    const std::string screen = readTerminal(crane);
    termios settings{};
    const bool read = tcgetattr(crane.terminal, &settings) == 0;
    EXPECT_EQ(exitStatus(), std::optional(1));
    EXPECT_EQ(screen.find("\x1b[?1049h"), std::string::npos) << "switched to the alternate screen";
    EXPECT_EQ(screen.rfind("crane: no display: DISPLAY is not set", 0), 0u) << screen;
    if (read) {
        EXPECT_TRUE(settings.c_lflag & ECHO) << "echo left off";
        EXPECT_TRUE(settings.c_lflag & ICANON) << "line editing left off";
    }
    close(crane.terminal);
}

// Under a window manager, which honours the sizes the window asks for, a
// request from another client to resize it leaves it as it is.
TEST_F(Reliability, ResizeRequestUnderAWindowManagerLeavesTheSize) {
    ASSERT_NO_FATAL_FAILURE(startWindowManager());
    startReadyForInput();
    XResizeWindow(driver->display(), window, 2 * kFrameWidth, 2 * kFrameHeight);
    XSync(driver->display(), False);
    settledSwaps();
    XWindowAttributes attributes{};
    ASSERT_TRUE(XGetWindowAttributes(driver->display(), window, &attributes));
    EXPECT_EQ(attributes.width, kFrameWidth);
    EXPECT_EQ(attributes.height, kFrameHeight);
    expectPicture(CranePose{}, "after the resize request");
}

TEST_F(Reliability, SixteenBitScreenShowsTheCraneWithQuantisedColours) {
    useServer(16);
    startAndFindWindow();
    Comparison quantised;
    quantised.channelTolerance = 9;  // 5 bits for red and blue
    expectPicture(CranePose{}, "first frame on a 16-bit screen", quantised);
}

}  // namespace
