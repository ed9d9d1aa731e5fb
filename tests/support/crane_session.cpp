// SPDX-License-Identifier: MIT
#include "crane_session.h"

#include "sdl_runtime.h"
#include "watchdog.h"

#include <cstdlib>
#include <filesystem>
#include <thread>

namespace {

// Upper bounds before scaling: each passes through allowed(), so 10 s becomes 30 s for an emulated
// program and 0 once an earlier wait has run out.
constexpr auto kSettleTimeout = 10s;
constexpr auto kStartTimeout = 10s;
constexpr auto kPictureTimeout = 10s;

}  // namespace

void sleepFor(std::chrono::microseconds duration) {
    noteWaitingFor("a pause of " + std::to_string(duration.count()) + " us");
    std::this_thread::sleep_for(duration);
}

void CraneSession::SetUp() {
    // GoogleTest still calls TearDown after a skip here, so TearDown has to cope with an empty
    // runtimeDir and no program started.
    const std::string unavailable = runtimeUnavailable();
    if (!unavailable.empty()) GTEST_SKIP() << unavailable;
    useServer(24);
    char runtimePattern[] = "/tmp/crane-test-runtime-XXXXXX";
    // mkdtemp writes the chosen name over the X's, which is why the pattern is a writable array
    // and not a string literal.
    ASSERT_NE(mkdtemp(runtimePattern), nullptr);
    runtimeDir = runtimePattern;
    runtimeLog = runtimeDir + "/sdl-runtime";
}

void CraneSession::TearDown() {
    std::error_code ignored;
    // The log's existence also counts, for a program launched with craneEnvironment() but not
    // through start(). A skipped test has neither sign; checking it anyway would report that the
    // program never said which SDL it loaded.
    const bool started = !crane.stderrPath.empty() || std::filesystem::exists(runtimeLog, ignored);
    // Both processes go before the directory is removed, as it is the program's XDG_RUNTIME_DIR
    // and the window manager's HOME.
    discardProcess(crane);
    discardProcess(windowManager);
    if (started) {
        const std::string mismatch = runtimeMismatch(readWholeFile(runtimeLog));
        EXPECT_EQ(mismatch, "") << "not on the runtime this test is for";
    }
    std::filesystem::remove_all(runtimeDir, ignored);
    noteWaitingFor("the test's X server to end");
}

void CraneSession::useServer(int depth, const std::vector<std::string>& arguments) {
    // The driver goes before the server it is connected to: closing a connection whose server has
    // already gone would make Xlib end the test process.
    driver.reset();
    server.reset();
    server = std::make_unique<PrivateXServer>(depth, arguments);
    ASSERT_FALSE(server->display().empty()) << "Xvfb did not start";
    driver = std::make_unique<XDriver>(server->display());
    ASSERT_NE(driver->display(), nullptr);
}

void CraneSession::startWindowManager() {
    constexpr auto kManagerTimeout = 10s;
    // openbox names itself on the screen before it handles requests, and a
    // window mapped in between is never shown (seen on Debian 13 under
    // load); the command it runs once it has started is the only sure sign.
    const std::string startedMark = runtimeDir + "/window-manager-started";
    // The --startup command is a single argument that openbox splits itself. The mark lies in
    // runtimeDir, so SetUp must have made that directory first.
    windowManager = startProcess({"/usr/bin/openbox", "--sm-disable", "--startup", "/usr/bin/touch " + startedMark},
                                 {{"DISPLAY", server->display()}, {"HOME", runtimeDir}});
    const bool started = waitUntil("openbox to start managing the screen", kManagerTimeout, [&] {
        std::error_code ignored;
        return std::filesystem::exists(startedMark, ignored);
    });
    ASSERT_TRUE(started) << "openbox did not finish starting within " << kManagerTimeout / 1s << " s";
}

void CraneSession::abandonDeadServer() {
    // The vector is allocated and never deleted, because a plain static would be destroyed at exit
    // and close the connections then. Afterwards driver is null, and nothing may use it until
    // useServer() makes another.
    static auto* const neverClosed = new std::vector<std::unique_ptr<XDriver>>;
    neverClosed->push_back(std::move(driver));
}

EnvironmentChanges CraneSession::craneEnvironment() const {
    EnvironmentChanges environment =
        watchedProgramEnvironment(server->display(), SDL_TEST_SHIM, swapLog.path(), runtimeLibraryPath());
    environment["XDG_RUNTIME_DIR"] = runtimeDir;
    // TearDown reads this file back to compare the SDL that was loaded with the one asked for.
    environment["CRANE_TEST_RUNTIME_LOG"] = runtimeLog;
    return environment;
}

std::vector<std::string> CraneSession::craneCommand(const std::vector<std::string>& arguments) const {
    return programCommand(CRANE_BINARY, arguments);
}

void CraneSession::start(const std::vector<std::string>& arguments, const EnvironmentChanges& changes,
                         Streams streams) {
    EnvironmentChanges environment = craneEnvironment();
    // Applied last, so a test's own value wins over any default set by craneEnvironment().
    for (const auto& [name, value] : changes) environment[name] = value;
    crane = startProcess(craneCommand(arguments), environment, streams);
}

void CraneSession::startAndFindWindow(const std::vector<std::string>& arguments, const EnvironmentChanges& changes) {
    start(arguments, changes);
    // SDL may replace its first window while it sets up the GL context;
    // the one that shows the first frame is the one that stays.
    ASSERT_TRUE(waitForSwaps(1, kStartTimeout))
        << "no first frame; " << describeProcess(crane) << "; stderr: " << errors();
    noteWaitingFor(std::string("the window captioned \"") + kCaption + "\"");
    window = driver->findWindow(kCaption, allowed(kStartTimeout));
    ASSERT_NE(window, 0u) << "no window captioned \"" << kCaption << "\"";
}

void CraneSession::startReadyForInput(const EnvironmentChanges& changes) {
    startAndFindWindow({}, changes);
    driver->focus(window);
    driver->movePointer(window, 130, 200);
    // The count is dropped; the call is made for its wait, so that frames caused by the focus and
    // pointer changes are not counted in what the test measures next.
    settledSwaps();
}

int CraneSession::swaps() const { return swapLog.count(); }

std::chrono::milliseconds CraneSession::allowed(std::chrono::milliseconds timeout) const {
    // A zero timeout does not cancel the check itself: waitForPicture still takes one capture and
    // succeeds if that one matches.
    if (waitedOut_) return 0ms;
    return atTheProgramsPace(timeout);
}

// Running out of time returns false without recording a test failure, so the caller must check the
// result.
bool CraneSession::waitForSwaps(int atLeast, std::chrono::milliseconds timeout) const {
    noteWaitingFor("frame " + std::to_string(atLeast) + " (" + std::to_string(swaps()) + " drawn so far)");
    if (swapLog.waitFor(atLeast, allowed(timeout))) return true;
    noteWaitedOut();
    return false;
}

int CraneSession::settledSwaps() const {
    noteWaitingFor("the program to stop drawing, after " + std::to_string(swaps()) + " frames");
    // Once the server has handled all the input sent, a program asleep in its
    // wait has drawn all the frames that input causes.
    XSync(driver->display(), False);
    const pid_t pid = crane.pid;
    const int before = swapLog.count();
    const std::chrono::milliseconds waited = allowed(kSettleTimeout);
    // The predicate stays false for a build that polls, or when no program was started, and
    // asleepInPoll is then not called.
    const std::optional<int> settled =
        swapLog.settled(waited, [pid] { return pid > 0 && waitSleeps() && asleepInPoll(pid); });
    if (!settled) {
        noteWaitedOut();
        ADD_FAILURE() << "waited " << waited / 1ms << " ms for the program to stop drawing; it drew "
                      << swapLog.count() - before << " frames meanwhile";
    }
    // ADD_FAILURE does not stop the test, so after a timeout the caller still gets the latest
    // count.
    return settled.value_or(swapLog.count());
}

long CraneSession::wakeupsWhileIdle(std::chrono::milliseconds period) const {
    // The counter is cumulative, hence the difference. Call settledSwaps() first, or wakeups from
    // earlier input are counted as idle ones.
    const long before = wakeups(crane.pid);
    sleepFor(period);
    return wakeups(crane.pid) - before;
}

// Any value other than "polls", including an unset variable, counts as sleeping.
bool CraneSession::waitSleeps() { return environmentValue("CRANE_TEST_WAIT") != "polls"; }

std::optional<Image> CraneSession::capture() const { return captureWindow(driver->display(), window); }

void CraneSession::captureInto(Image& image) const {
    // Captured into a local first, so that a failed check leaves the caller's image untouched.
    std::optional<Image> shot = capture();
    ASSERT_TRUE(shot) << "the window could not be captured";
    ASSERT_EQ(shot->pixels.size(), static_cast<std::size_t>(kFrameWidth * kFrameHeight)) << "an empty capture";
    image = std::move(*shot);
}

std::vector<std::string> CraneSession::waitForPicture(const CranePose& pose, Comparison comparison) const {
    noteWaitingFor("the picture of " + describe(pose));
    const std::chrono::milliseconds waited = allowed(kPictureTimeout);
    const auto deadline = std::chrono::steady_clock::now() + waited;
    for (;;) {
        // Capturing and comparing come before the deadline check, so at least one picture is
        // judged even when waited is 0. The differences returned are those of the last capture.
        const std::optional<Image> shot = capture();
        std::vector<std::string> differences =
            shot ? mismatches(pose, *shot, comparison) : std::vector<std::string>{"no capture"};
        if (differences.empty()) return differences;
        if (std::chrono::steady_clock::now() >= deadline) {
            noteWaitedOut();
            // Put first, so that a caller printing the list in order shows the timeout ahead of
            // the details.
            differences.insert(differences.begin(),
                               "still not shown after waiting " + std::to_string(waited / 1ms) + " ms");
            return differences;
        }
        // At 20 ms a round, a 10 s wait makes about 500 captures at most.
        sleepFor(20ms);
    }
}

void CraneSession::expectPicture(const CranePose& pose, const std::string& context, Comparison comparison) const {
    // Each difference becomes its own non-fatal failure, so the test goes on after a wrong
    // picture.
    for (const std::string& difference : waitForPicture(pose, comparison))
        ADD_FAILURE() << context << " (" << describe(pose) << "): " << difference;
}

std::optional<int> CraneSession::exitStatus(std::chrono::milliseconds timeout) {
    noteWaitingFor("the program to end");
    const std::chrono::milliseconds waited = allowed(timeout);
    // An empty result means the program was still running at the deadline. The failure is recorded
    // below, but callers must still check before reading the status.
    const std::optional<int> status = waitForExit(crane, waited);
    if (!status) {
        noteWaitedOut();
        ADD_FAILURE() << "the program still runs after waiting " << waited / 1ms << " ms for it to end";
    }
    return status;
}
