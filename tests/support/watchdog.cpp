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

// Never destroyed: a test that calls exit() (Xlib does, on a lost
// connection) would otherwise destroy them under the watching thread, and
// destroying a condition variable that has a waiter blocks for ever.
struct Watched {
    // Guards the fields below and the watchdog's stopping_, which the test's thread and the
    // watching thread share.
    std::mutex guard;
    std::condition_variable changed;
    std::string waitingFor = "nothing yet";
    std::string testName;
    // The farthest time point stands for no test running.
    Clock::time_point deadline = Clock::time_point::max();
};
Watched& watched = *new Watched;

class Watchdog : public ::testing::EmptyTestEventListener {
public:
    // The thread starts at construction and sleeps until the first test sets a deadline.
    explicit Watchdog(int seconds) : seconds_(seconds), thread_([this] { watch(); }) {}
    ~Watchdog() override { stop(); }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    void OnTestStart(const ::testing::TestInfo& test) override {
        const std::lock_guard<std::mutex> lock(watched.guard);
        watched.testName = std::string(test.test_suite_name()) + "." + test.name();
        watched.waitingFor = "nothing yet";
        watched.deadline = Clock::now() + std::chrono::seconds(seconds_);
        // Wakes the thread from its wait without a deadline, so that it takes up the new one.
        watched.changed.notify_all();
    }
    void OnTestEnd(const ::testing::TestInfo&) override {
        const std::lock_guard<std::mutex> lock(watched.guard);
        watched.deadline = Clock::time_point::max();
        watched.changed.notify_all();
    }
    // The thread ends before the process does: a condition variable that
    // still has a waiter cannot be destroyed.
    void OnTestProgramEnd(const ::testing::UnitTest&) override { stop(); }
    // Runs at the end of the test program and again from the destructor; the second time the
    // thread is no longer joinable. The lock is let go before the join, because the thread needs
    // it to leave its wait and see stopping_.
    void stop() {
        {
            const std::lock_guard<std::mutex> lock(watched.guard);
            stopping_ = true;
            watched.changed.notify_all();
        }
        if (thread_.joinable()) thread_.join();
    }
    void watch() {
        std::unique_lock<std::mutex> lock(watched.guard);
        // Every wakeup, a spurious one too, comes back here and checks both conditions again under
        // the lock.
        while (!stopping_) {
            if (Clock::now() >= watched.deadline) {
                std::string message = "watchdog: " + watched.testName;
                message += " still runs after " + std::to_string(seconds_) + " s; it was waiting for ";
                message += watched.waitingFor + "\n";
                [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, message.data(), message.size());
                // Skips destructors and exit handlers, which could block on whatever the test is
                // stuck in.
                std::_Exit(EXIT_FAILURE);
            }
            // Kept apart from the timed wait so that the farthest time point never enters clock
            // arithmetic, where it could overflow.
            if (watched.deadline == Clock::time_point::max())
                watched.changed.wait(lock);
            else
                watched.changed.wait_until(lock, watched.deadline);
        }
    }
    int seconds_;
    bool stopping_ = false;
    // Declared last: members are initialized in this order, and the thread reads the two above as
    // soon as it starts.
    std::thread thread_;
};

}  // namespace

void noteWaitingFor(const std::string& what) {
    const std::lock_guard<std::mutex> lock(watched.guard);
    watched.waitingFor = what;
}

void installWatchdog(int seconds) {
    // GoogleTest's listener list takes ownership and deletes the watchdog.
    if (seconds > 0) ::testing::UnitTest::GetInstance()->listeners().Append(new Watchdog(seconds));
}
