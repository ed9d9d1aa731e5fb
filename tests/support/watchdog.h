// SPDX-License-Identifier: MIT
// A last deadline for each test: a wait that has no deadline of its own (an
// Xlib round trip to a server that stopped answering, say) ends the test
// with a message naming it, before CTest's timeout ends it with none.
#pragma once

#include <chrono>
#include <string>
#include <thread>

// What the test is waiting for now, for the watchdog's message.
void noteWaitingFor(const std::string& what);

// Waits for `what`, until `done` holds, looking every 10 ms; false if
// `timeout` runs out first.
template <typename Condition>
bool waitUntil(const std::string& what, std::chrono::milliseconds timeout, Condition done) {
    noteWaitingFor(what);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Arms the watchdog for every test: once a test has run for `seconds`, the
// message goes to stderr and the test process ends with status 1. Zero
// seconds arms nothing.
void installWatchdog(int seconds);
