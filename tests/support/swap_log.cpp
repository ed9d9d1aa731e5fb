// SPDX-License-Identifier: MIT
#include "swap_log.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

using namespace std::chrono_literals;

constexpr long kLineLength = 42;  // two times of 20 digits, a space and a newline
// No new frame for this long means the program has handled all it was sent.
constexpr auto kQuietPeriod = 250ms;

}  // namespace

SwapLog::SwapLog() {
    std::string pattern = std::string(P_tmpdir) + "/crane-swaps-XXXXXX";
    const int fd = mkstemp(pattern.data());
    if (fd >= 0) close(fd);
    path_ = pattern;
}

SwapLog::~SwapLog() {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
}

int SwapLog::count() const {
    struct stat info {};
    return stat(path_.c_str(), &info) == 0 ? static_cast<int>(info.st_size / kLineLength) : 0;
}

std::vector<Swap> SwapLog::read() const {
    std::vector<Swap> swaps;
    std::ifstream in(path_);
    Swap swap{};
    while (in >> swap.done >> swap.eventTaken) swaps.push_back(swap);
    return swaps;
}

bool SwapLog::waitFor(int atLeast, std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (count() < atLeast) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(200us);
    }
    return true;
}

std::optional<int> SwapLog::settled(std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int last = count();
    for (;;) {
        std::this_thread::sleep_for(kQuietPeriod);
        const int now = count();
        if (now == last) return now;
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        last = now;
    }
}
