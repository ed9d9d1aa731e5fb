// SPDX-License-Identifier: MIT
// The log the preloaded shim (sdl_test_shim.cpp) writes for the program under
// test: one line per completed swap.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

struct Swap {
    long long done, eventTaken;  // monotonic nanoseconds: swap completed, last event taken
};

// A fresh log file, removed again when this goes away.
class SwapLog {
public:
    SwapLog();
    ~SwapLog();
    SwapLog(const SwapLog&) = delete;
    SwapLog& operator=(const SwapLog&) = delete;

    const std::string& path() const { return path_; }
    int count() const;  // from the file's size alone
    std::vector<Swap> read() const;
    bool waitFor(int atLeast, std::chrono::milliseconds timeout) const;
    // The count once no swap has come for a quarter of a second, or nothing
    // if the program is still drawing when `timeout` runs out.
    std::optional<int> settled(std::chrono::milliseconds timeout) const;

private:
    std::string path_;
};
