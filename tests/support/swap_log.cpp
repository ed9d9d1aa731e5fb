// SPDX-License-Identifier: MIT
#include "swap_log.h"

#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The widths add up as 20 + 1 + 20 + 1 + 10 + 1 = 53. count() divides by this and last() seeks by
// it, so it must change together with the format the shim prints.
constexpr long kLineLength = 53;  // times of 20 digits, a count of 10, two spaces and a newline
// No new frame for this long means the program has handled all it was sent.
constexpr auto kQuietPeriod = 250ms;
// How often a sleeping program is looked at while it keeps drawing.
constexpr auto kLookInterval = 10ms;

// An inotify watch on the log, closed when this goes away.
class Watch {
public:
    // Non-blocking, so that the loop draining the events in waitForChange() ends when the queue is
    // empty instead of hanging there.
    explicit Watch(const std::string& path) : fd_(inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
        if (fd_ >= 0) inotify_add_watch(fd_, path.c_str(), IN_MODIFY);
    }
    ~Watch() {
        if (fd_ >= 0) close(fd_);
    }
    // A copy would close the same descriptor a second time.
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

// Clamped at zero because poll() takes a negative timeout as no timeout at all.
std::chrono::milliseconds until(Clock::time_point deadline) {
    return std::max(0ms, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
}

}  // namespace

SwapLog::SwapLog() {
    std::string pattern = std::string(P_tmpdir) + "/crane-swaps-XXXXXX";
    // mkstemp() creates the file and fills in the name in place. The file must exist before the
    // program draws, since inotify can only watch a path that is there.
    const int fd = mkstemp(pattern.data());
    if (fd >= 0) close(fd);
    path_ = pattern;
}

SwapLog::~SwapLog() {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
}

int SwapLog::count() const {
    struct stat info = {};
    // The division drops a line still being written: 120 bytes count as 2 lines. A file that
    // cannot be looked at counts as 0.
    return stat(path_.c_str(), &info) == 0 ? static_cast<int>(info.st_size / kLineLength) : 0;
}

std::vector<Swap> SwapLog::read() const {
    std::vector<Swap> swaps;
    std::ifstream in(path_);
    Swap swap{};
    while (in >> swap.done >> swap.eventTaken >> swap.eventsTaken) swaps.push_back(swap);
    return swaps;
}

std::optional<Swap> SwapLog::last() const {
    const int lines = count();
    if (lines == 0) return std::nullopt;
    std::ifstream in(path_);
    // With 3 lines this seeks to byte 106, where the third begins, so the cost does not grow with
    // the log.
    in.seekg(static_cast<std::streamoff>(lines - 1) * kLineLength);
    Swap swap{};
    if (!(in >> swap.done >> swap.eventTaken >> swap.eventsTaken)) return std::nullopt;
    return swap;
}

bool SwapLog::waitForChange(int watch, std::chrono::milliseconds timeout) const {
    if (watch < 0) {  // no inotify: look again after a while
        // Sleeps 1 ms at most and reports a change, which makes the callers' loops poll the file.
        usleep(static_cast<useconds_t>(std::min(timeout, 1ms).count() * 1000));
        return true;
    }
    pollfd changed{watch, POLLIN, 0};
    if (poll(&changed, 1, static_cast<int>(timeout.count())) != 1) return false;
    char events[4096];
    // Several writes may be queued; taking them all makes the next poll() wait for a new one.
    while (::read(watch, events, sizeof events) > 0) {
    }
    return true;
}

bool SwapLog::waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) const {
    // Set up before the first look at `done`, so a line written between that look and the wait
    // still wakes it.
    const Watch watch(path_);
    const auto deadline = Clock::now() + timeout;
    while (!done()) {
        if (Clock::now() >= deadline) return false;
        waitForChange(watch.fd(), until(deadline));
    }
    return true;
}

bool SwapLog::waitFor(int atLeast, std::chrono::milliseconds timeout) const {
    return waitUntil([&] { return count() >= atLeast; }, timeout);
}

bool SwapLog::waitForEventsTaken(long long events, std::chrono::milliseconds timeout) const {
    return waitUntil(
        [&] {
            // Events taken after the latest swap show up here only once another swap is logged.
            const std::optional<Swap> latest = last();
            return latest && latest->eventsTaken >= events;
        },
        timeout);
}

std::optional<int> SwapLog::settled(std::chrono::milliseconds timeout, const std::function<bool()>& asleep) const {
    const Watch watch(path_);
    const auto deadline = Clock::now() + timeout;
    auto quietSince = Clock::now();
    int seen = count();
    for (;;) {
        // The count is read again after `asleep` answers, so a frame logged since the last look
        // sends the loop round again instead of returning a stale count.
        if (asleep && asleep() && count() == seen) return seen;
        // With `asleep` given, it is asked every 10 ms at least; without it, one wait can span the
        // whole quiet period.
        const auto step = asleep ? kLookInterval : std::chrono::duration_cast<std::chrono::milliseconds>(kQuietPeriod);
        waitForChange(watch.fd(), std::min(step, until(deadline)));
        const int now = count();
        if (now != seen) {
            seen = now;
            // Each new frame starts the quiet period afresh, so steady drawing ends only at the
            // deadline.
            quietSince = Clock::now();
        } else if (Clock::now() - quietSince >= kQuietPeriod) {
            return seen;
        }
        if (Clock::now() >= deadline) return std::nullopt;
    }
}
