// SPDX-License-Identifier: MIT
// The sleep the X11 and Wayland waits share: on the window system's
// connection, until it has something to read, a quit signal comes or the next
// key repeat is due. Needs POSIX signals and ppoll.
#pragma once

#include <poll.h>
#include <signal.h>

#include <chrono>

#include "interaction/key_repeat.h"

// Ctrl-C and kill become quit events in SDL's signal handler. While this is
// alive they are let in only during sleepOn, so that one arriving just after
// the last look still wakes the wait instead of waiting for the next event.
class ConnectionSleep {
public:
    ConnectionSleep() {
        sigset_t quitSignals;
        sigemptyset(&quitSignals);
        sigaddset(&quitSignals, SIGINT);
        sigaddset(&quitSignals, SIGTERM);
        sigprocmask(SIG_BLOCK, &quitSignals, &awake);
    }
    ~ConnectionSleep() { sigprocmask(SIG_SETMASK, &awake, nullptr); }
    ConnectionSleep(const ConnectionSleep&) = delete;
    ConnectionSleep& operator=(const ConnectionSleep&) = delete;

    void sleepOn(int connection, bool untilNextRepeat) const {
        static constexpr timespec kRepeatWakeUp{0, std::chrono::nanoseconds(kKeyRepeatInterval).count()};
        pollfd readable{connection, POLLIN, 0};
        ppoll(&readable, 1, untilNextRepeat ? &kRepeatWakeUp : nullptr, &awake);
    }

private:
    sigset_t awake{};  // the mask from before, which lets the quit signals in
};
