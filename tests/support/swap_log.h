// SPDX-License-Identifier: MIT
// The log the preloaded shim (sdl_test_shim.cpp) writes for the program under
// test: one line per completed swap.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct Swap {
    long long done, eventTaken;  // monotonic nanoseconds: swap completed, last event taken
    long long eventsTaken;       // SDL events the program had taken by then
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
    std::optional<Swap> last() const;
    // Waits until at least `atLeast` swaps are logged; false if `timeout` runs out first.
    bool waitFor(int atLeast, std::chrono::milliseconds timeout) const;
    // Waits until a swap follows the program's taking of `events` events in all.
    bool waitForEventsTaken(long long events, std::chrono::milliseconds timeout) const;
    // The count once the program has gone quiet: `asleep` says so, or no swap
    // has come for a quarter of a second. Nothing if it is still drawing
    // when `timeout` runs out.
    std::optional<int> settled(std::chrono::milliseconds timeout, const std::function<bool()>& asleep = {}) const;

private:
    // Waits until `done` holds, looking again each time the file changes;
    // false if `timeout` runs out first.
    bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) const;
    // Waits for the file to change, or `timeout`; true if it did.
    bool waitForChange(int watch, std::chrono::milliseconds timeout) const;

    std::string path_;
};
