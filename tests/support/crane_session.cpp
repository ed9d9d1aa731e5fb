#include "crane_session.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

namespace {

constexpr long kSwapLogLineLength = 42;  // two times of 20 digits, a space and a newline
// No new frame for this long means the program has handled all it was sent.
constexpr auto kQuietPeriod = 250ms;
constexpr auto kSettleTimeout = 20s;
constexpr auto kStartTimeout = 10s;
constexpr auto kPictureTimeout = 10s;

std::string environmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

long fileSize(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? static_cast<long>(info.st_size) : 0;
}

}  // namespace

void sleepFor(std::chrono::microseconds duration) { std::this_thread::sleep_for(duration); }

void CraneSession::SetUp() {
    useServer(24);
    char pattern[] = "/tmp/crane-test-swaps-XXXXXX";
    const int fd = mkstemp(pattern);
    ASSERT_GE(fd, 0);
    close(fd);
    swapLog = pattern;
    char runtimePattern[] = "/tmp/crane-test-runtime-XXXXXX";
    ASSERT_NE(mkdtemp(runtimePattern), nullptr);
    runtimeDir = runtimePattern;
}

void CraneSession::TearDown() {
    stopProcess(crane);
    std::error_code ignored;
    for (const std::string& path : {swapLog, crane.stdoutPath, crane.stderrPath, runtimeDir})
        if (!path.empty()) std::filesystem::remove(path, ignored);
}

void CraneSession::useServer(int depth, const std::vector<std::string>& arguments) {
    driver.reset();
    server.reset();
    server = std::make_unique<PrivateXServer>(depth, arguments);
    ASSERT_FALSE(server->display().empty()) << "Xvfb did not start";
    driver = std::make_unique<XDriver>(server->display());
    ASSERT_NE(driver->display(), nullptr);
}

EnvironmentChanges CraneSession::craneEnvironment() const {
    EnvironmentChanges environment = watchedProgramEnvironment(server->display(), SDL_TEST_SHIM, swapLog,
                                                               environmentValue("CRANE_TEST_SDL_LIBRARY_DIR"));
    environment["XDG_RUNTIME_DIR"] = runtimeDir;
    return environment;
}

std::vector<std::string> CraneSession::craneCommand(const std::vector<std::string>& arguments) const {
    // CRANE_TEST_BINARY points the tests at another build of the program,
    // such as the one a package installed.
    const std::string installed = environmentValue("CRANE_TEST_BINARY");
    std::vector<std::string> argv = {installed.empty() ? CRANE_BINARY : installed};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return argv;
}

void CraneSession::start(const std::vector<std::string>& arguments, const EnvironmentChanges& changes) {
    EnvironmentChanges environment = craneEnvironment();
    for (const auto& [name, value] : changes) environment[name] = value;
    crane = startProcess(craneCommand(arguments), environment);
}

void CraneSession::startAndFindWindow(const std::vector<std::string>& arguments, const EnvironmentChanges& changes) {
    start(arguments, changes);
    // SDL may replace its first window while it sets up the GL context;
    // the one that shows the first frame is the one that stays.
    ASSERT_TRUE(waitForSwaps(1, kStartTimeout)) << "no first frame; stderr: " << errors();
    window = driver->findWindow(kCaption, kStartTimeout);
    ASSERT_NE(window, 0u) << "no window captioned \"" << kCaption << "\"";
}

void CraneSession::startReadyForInput(const EnvironmentChanges& changes) {
    startAndFindWindow({}, changes);
    driver->focus(window);
    driver->movePointer(window, 130, 200);
    settledSwaps();
}

int CraneSession::swaps() const { return static_cast<int>(fileSize(swapLog) / kSwapLogLineLength); }

bool CraneSession::waitForSwaps(int atLeast, std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (swaps() < atLeast) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        sleepFor(2ms);
    }
    return true;
}

int CraneSession::settledSwaps() const {
    const auto deadline = std::chrono::steady_clock::now() + kSettleTimeout;
    int count = swaps();
    for (;;) {
        sleepFor(kQuietPeriod);
        const int now = swaps();
        if (now == count) return count;
        if (std::chrono::steady_clock::now() >= deadline) {
            ADD_FAILURE() << "the program never stops drawing";
            return now;
        }
        count = now;
    }
}

std::optional<Image> CraneSession::capture() const { return captureWindow(driver->display(), window); }

std::vector<std::string> CraneSession::waitForPicture(const CranePose& pose, Comparison comparison) const {
    const auto deadline = std::chrono::steady_clock::now() + kPictureTimeout;
    for (;;) {
        const std::optional<Image> shot = capture();
        std::vector<std::string> differences =
            shot ? mismatches(pose, *shot, comparison) : std::vector<std::string>{"no capture"};
        if (differences.empty() || std::chrono::steady_clock::now() >= deadline) return differences;
        sleepFor(20ms);
    }
}

void CraneSession::expectPicture(const CranePose& pose, const std::string& context, Comparison comparison) const {
    for (const std::string& difference : waitForPicture(pose, comparison))
        ADD_FAILURE() << context << " (" << describe(pose) << "): " << difference;
}

std::optional<int> CraneSession::exitStatus(std::chrono::milliseconds timeout) { return waitForExit(crane, timeout); }
