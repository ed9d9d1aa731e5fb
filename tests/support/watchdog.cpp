// SPDX-License-Identifier: MIT
#include "watchdog.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

std::mutex guard;
std::condition_variable changed;
std::string waitingFor = "nothing yet";
std::string testName;
Clock::time_point deadline = Clock::time_point::max();

class Watchdog : public ::testing::EmptyTestEventListener {
public:
    explicit Watchdog(int seconds) : seconds_(seconds), thread_([this] { watch(); }) {}
    ~Watchdog() override { stop(); }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    void OnTestStart(const ::testing::TestInfo& test) override {
        const std::lock_guard<std::mutex> lock(guard);
        testName = std::string(test.test_suite_name()) + "." + test.name();
        waitingFor = "nothing yet";
        deadline = Clock::now() + std::chrono::seconds(seconds_);
        changed.notify_all();
    }
    void OnTestEnd(const ::testing::TestInfo&) override {
        const std::lock_guard<std::mutex> lock(guard);
        deadline = Clock::time_point::max();
        changed.notify_all();
    }
    // The thread ends before the process does: a condition variable that
    // still has a waiter cannot be destroyed.
    void OnTestProgramEnd(const ::testing::UnitTest&) override { stop(); }
    void stop() {
        {
            const std::lock_guard<std::mutex> lock(guard);
            stopping_ = true;
            changed.notify_all();
        }
        if (thread_.joinable()) thread_.join();
    }
    void watch() {
        std::unique_lock<std::mutex> lock(guard);
        while (!stopping_) {
            if (Clock::now() >= deadline) {
                std::string message = "watchdog: " + testName;
                message += " still runs after " + std::to_string(seconds_) + " s; it was waiting for ";
                message += waitingFor + "\n";
                [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, message.data(), message.size());
                std::_Exit(EXIT_FAILURE);
            }
            if (deadline == Clock::time_point::max())
                changed.wait(lock);
            else
                changed.wait_until(lock, deadline);
        }
    }
    int seconds_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace

void noteWaitingFor(const std::string& what) {
    const std::lock_guard<std::mutex> lock(guard);
    waitingFor = what;
}

void installWatchdog(int seconds) {
    if (seconds > 0) ::testing::UnitTest::GetInstance()->listeners().Append(new Watchdog(seconds));
}
