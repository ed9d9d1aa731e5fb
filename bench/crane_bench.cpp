// SPDX-License-Identifier: MIT
// Measures the real crane on a private Xvfb, on both SDL 1.2 runtimes side by
// side, and prints one Markdown table. Run through scripts/bench.
#include <SDL.h>
#include <X11/keysym.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "scene_model.h"
#include "support/process.h"
#include "support/sdl_stack.h"
#include "support/swap_log.h"
#include "x_capture.h"
#include "x_driver.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr char kCaption[] = "Exercice : une grue";
constexpr int kFloodPresses = 20;
constexpr int kRefreshMicroseconds = 16667;

// How much of each figure is measured: a full run, or a quick one (--quick)
// that tries the whole benchmark in well under a minute.
struct Counts {
    int startRuns = 20;
    int spacedPresses = 500;
    int frames = 10000;
    int floodRuns = 3;
    int idleSeconds = 10;
};
constexpr Counts kQuickCounts{2, 20, 500, 1, 1};

struct Runtime {
    const char* name;
    std::string libraryDir;  // empty: the system's default libSDL-1.2
};

long long nowNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

void sleepFor(std::chrono::microseconds duration) { std::this_thread::sleep_for(duration); }

double percentile(std::vector<double> values, double fraction) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(std::lround(fraction * static_cast<double>(values.size() - 1)))];
}
double median(const std::vector<double>& values) { return percentile(values, 0.5); }

double milliseconds(long long nanoseconds) { return static_cast<double>(nanoseconds) / 1e6; }
double asDouble(long value) { return static_cast<double>(value); }

// One program under the benchmark's eye: its process and its swap log.
class Session {
public:
    Session(const PrivateXServer& server, const Runtime& runtime, const std::string& binary,
            const EnvironmentChanges& extra = {}) {
        EnvironmentChanges environment =
            watchedProgramEnvironment(server.display(), SDL_TEST_SHIM, swapLog_.path(), runtime.libraryDir);
        for (const auto& [name, value] : extra) environment[name] = value;
        started_ = nowNanoseconds();
        process_ = startProcess({binary}, environment);
    }
    ~Session() {
        stopProcess(process_);
        std::error_code ignored;
        for (const std::string& path : {process_.stdoutPath, process_.stderrPath})
            std::filesystem::remove(path, ignored);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    std::vector<Swap> swaps() const { return swapLog_.read(); }
    std::size_t swapCount() const { return static_cast<std::size_t>(swapLog_.count()); }
    bool waitForSwaps(std::size_t count, std::chrono::milliseconds timeout = 10s) const {
        return swapLog_.waitFor(static_cast<int>(count), timeout);
    }
    std::size_t settled() const { return static_cast<std::size_t>(swapLog_.settled(30s).value_or(swapLog_.count())); }
    long long started() const { return started_; }
    pid_t pid() const { return process_.pid; }

private:
    SwapLog swapLog_;
    long long started_ = 0;
    ChildProcess process_;
};

struct Row {
    std::string figure, runtime, median, spread, unit, floor;
};

std::string format(double value, int decimals = 2) {
    char text[64];
    (void)std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

long statusField(pid_t pid, const char* field) {
    std::istringstream status(readWholeFile("/proc/" + std::to_string(pid) + "/status"));
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.rfind(prefix, 0) == 0) return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
    return 0;
}

Window readyWindow(XDriver& driver, const Session& session) {
    session.waitForSwaps(1);
    const Window window = driver.findWindow(kCaption, 10s);
    driver.focus(window);
    driver.movePointer(window, 130, 200);
    session.settled();
    return window;
}

void measure(const Runtime& runtime, const Counts& counts, std::vector<Row>& rows) {
    PrivateXServer server;
    XDriver driver(server.display());
    const std::string name = runtime.name;

    // Start-up: exec to the first completed swap, beside the floor program.
    std::vector<double> craneStart, floorStart;
    long floorPeak = 0;
    for (int run = 0; run < counts.startRuns; ++run) {
        for (auto [binary, times] : {std::pair{CRANE_BINARY, &craneStart}, std::pair{FLOOR_BINARY, &floorStart}}) {
            Session session(server, runtime, binary);
            if (!session.waitForSwaps(1)) continue;
            times->push_back(milliseconds(session.swaps()[0].done - session.started()));
            if (binary == std::string(FLOOR_BINARY))
                floorPeak = std::max(floorPeak, statusField(session.pid(), "VmHWM"));
        }
    }
    rows.push_back({"start-up to first frame", name, format(median(craneStart)),
                    format(percentile(craneStart, 0)) + "–" + format(percentile(craneStart, 1)), "ms",
                    "floor " + format(median(floorStart)) + " ms, ratio " +
                        format(median(craneStart) / median(floorStart)) + " (goal ≤ 1.05)"});

    {
        Session session(server, runtime, CRANE_BINARY);
        const Window window = readyWindow(driver, session);

        // Idle: wakeups and processor time.
        const long wakeupsBefore = wakeups(session.pid());
        const long ticksBefore = processorTicks(session.pid());
        sleepFor(std::chrono::seconds(counts.idleSeconds));
        const double idleWakeups = asDouble(wakeups(session.pid()) - wakeupsBefore) / asDouble(counts.idleSeconds);
        const double idleMs =
            asDouble(processorTicks(session.pid()) - ticksBefore) * 1000.0 / asDouble(sysconf(_SC_CLK_TCK));
        const std::string idleSpan = "over " + std::to_string(counts.idleSeconds) + " s";
        rows.push_back({"idle wakeups", name, format(idleWakeups, 1), idleSpan, "per s", "goal 0"});
        rows.push_back({"idle processor time", name, format(idleMs, 0), idleSpan, "ms", "goal 0"});

        // Key press to completed frame, spaced presses.
        std::vector<double> latency, waiting, ours;
        for (int press = 0; press < counts.spacedPresses; ++press) {
            const unsigned long key = press % 2 == 0 ? XK_Left : XK_Right;
            const std::size_t before = session.swapCount();
            const long long sent = nowNanoseconds();
            driver.key(key, true);
            if (session.waitForSwaps(before + 1, 2s)) {
                const Swap frame = session.swaps()[before];
                latency.push_back(milliseconds(frame.done - sent));
                waiting.push_back(milliseconds(frame.eventTaken - sent));
                ours.push_back(milliseconds(frame.done - frame.eventTaken));
            }
            driver.key(key, false);
            session.waitForSwaps(before + 2, 2s);
            sleepFor(20ms);
        }
        rows.push_back({"key press to frame", name, format(median(latency)), "p99 " + format(percentile(latency, 0.99)),
                        "ms", "goal ≤ 1.5 ms median"});
        rows.push_back({"  of which waiting for the event", name, format(median(waiting)),
                        "p99 " + format(percentile(waiting, 0.99)), "ms", ""});
        rows.push_back({"  of which ours (handling, drawing)", name, format(median(ours)),
                        "p99 " + format(percentile(ours, 0.99)), "ms", ""});

        // Frame cost, each frame answering one pointer motion.
        const std::size_t before = session.settled();
        for (int motion = 0; motion < counts.frames; ++motion) {
            driver.movePointer(window, 100 + motion % 2, 100);
            sleepFor(400us);
        }
        session.settled();
        std::vector<double> cost;
        const std::vector<Swap> frames = session.swaps();
        for (std::size_t i = before; i < frames.size(); ++i)
            cost.push_back(milliseconds(frames[i].done - frames[i].eventTaken));
        rows.push_back({"frame cost (event taken to swap done)", name, format(median(cost), 3),
                        "p99 " + format(percentile(cost, 0.99), 3), "ms",
                        format(static_cast<double>(frames.size() - before), 0) + " frames for " +
                            std::to_string(counts.frames) + " motions"});
        rows.push_back({"events per second before a backlog forms", name, format(1000.0 / median(cost), 0),
                        "1 / median frame cost", "per s", ""});
        rows.push_back({"peak resident memory", name, format(asDouble(statusField(session.pid(), "VmHWM")) / 1024.0, 1),
                        "", "MiB", "floor " + format(asDouble(floorPeak) / 1024.0, 1) + " MiB"});
    }

    // The flood: 1 kHz pointer motion, 20 presses, swaps held to 60 Hz.
    int mostLost = 0;
    std::vector<double> lastFrame;
    for (int run = 0; run < counts.floodRuns; ++run) {
        Session flooded(server, runtime, CRANE_BINARY,
                        {{"CRANE_TEST_SWAP_DELAY_US", std::to_string(kRefreshMicroseconds)}});
        const Window window = readyWindow(driver, flooded);
        long long lastEvent = 0;
        for (int burst = 0; burst <= kFloodPresses; ++burst) {
            for (int motion = 0; motion < 50; ++motion) {
                driver.movePointer(window, 60 + motion % 2, 200);
                lastEvent = nowNanoseconds();
                sleepFor(1ms);
            }
            if (burst < kFloodPresses) driver.tap(XK_Left);
        }
        flooded.settled();
        const std::optional<Image> frame = captureWindow(driver.display(), window);
        int arrived = -1;
        for (int presses = 0; presses <= kFloodPresses && frame; ++presses)
            if (mismatches({45, -20 + presses, 50}, *frame).empty()) arrived = presses;
        mostLost = std::max(mostLost, arrived < 0 ? kFloodPresses : kFloodPresses - arrived);
        lastFrame.push_back(milliseconds(flooded.swaps().back().done - lastEvent));
    }
    const auto [fewest, most] = std::minmax_element(lastFrame.begin(), lastFrame.end());
    rows.push_back({"flood: presses lost (most in a run)", name, std::to_string(mostLost),
                    "of " + std::to_string(kFloodPresses), "", "goal 0"});
    rows.push_back({"flood: last event to last frame", name, format(median(lastFrame), 1),
                    format(*fewest, 1) + "–" + format(*most, 1) + ", " + std::to_string(counts.floodRuns) + " runs",
                    "ms", "goal ≤ " + format(2 * kRefreshMicroseconds / 1000.0, 1) + " ms (two refreshes)"});
}

std::string machine() {
    std::ifstream cpu("/proc/cpuinfo");
    std::string line, model = "unknown processor";
    while (std::getline(cpu, line))
        if (line.rfind("model name", 0) == 0) {
            model = line.substr(line.find(':') + 2);
            break;
        }
    utsname system{};
    uname(&system);
    return model + ", " + std::to_string(sysconf(_SC_NPROCESSORS_ONLN)) + " cores, Linux " + system.release +
           ", Xvfb with Mesa's software renderer";
}

}  // namespace

// crane_bench [--quick] [SDL12_COMPAT_DIR]
int main(int argc, char** argv) {
    int argument = 1;
    Counts counts;
    if (argument < argc && std::string(argv[argument]) == "--quick") {
        counts = kQuickCounts;
        ++argument;
    }
    const std::string compatDir = argument < argc ? argv[argument] : SDL12_COMPAT_DIR;
    // Where sdl12-compat has replaced classic SDL 1.2 (Debian forky), the
    // system's SDL 1.2 is sdl12-compat, measured once.
    const SDL_version* system = SDL_Linked_Version();
    const bool systemIsCompat = system->major == 1 && system->minor == 2 && system->patch >= kFirstSdl12CompatPatch;
    std::vector<Runtime> runtimes = {{"classic", ""}, {"sdl12-compat", compatDir}};
    if (systemIsCompat) runtimes = {{"sdl12-compat", ""}};
    std::vector<Row> rows;
    for (const Runtime& runtime : runtimes) measure(runtime, counts, rows);

    std::printf("Machine: %s\n\n", machine().c_str());
    std::printf("| figure | runtime | median | p99 or range | unit | held against |\n");
    std::printf("|---|---|---|---|---|---|\n");
    // The same figure for both runtimes side by side, in the order measured.
    std::vector<std::string> order;
    for (const Row& row : rows)
        if (std::find(order.begin(), order.end(), row.figure) == order.end()) order.push_back(row.figure);
    auto position = [&](const Row& row) { return std::find(order.begin(), order.end(), row.figure) - order.begin(); };
    std::stable_sort(rows.begin(), rows.end(), [&](const Row& a, const Row& b) { return position(a) < position(b); });
    for (const Row& row : rows)
        std::printf("| %s | %s | %s | %s | %s | %s |\n", row.figure.c_str(), row.runtime.c_str(), row.median.c_str(),
                    row.spread.c_str(), row.unit.c_str(), row.floor.c_str());
    return 0;
}
