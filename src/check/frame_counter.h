// SPDX-License-Identifier: MIT
// The frames a window shows, counted from outside: every picture a program
// puts on the screen damages its window (X's DAMAGE extension), whatever
// library drew it and without its help. A software renderer without shared
// memory puts a picture in strips, from the top down: a frame is counted
// when the damage reaches the window's bottom row. Needs Xlib and libXdamage.
#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <string>
#include <vector>

class FrameCounter {
public:
    using Clock = std::chrono::steady_clock;

    // Watches `window` (and the windows inside it) on a connection of its own.
    FrameCounter(const std::string& display, Window window);
    ~FrameCounter();
    FrameCounter(const FrameCounter&) = delete;
    FrameCounter& operator=(const FrameCounter&) = delete;

    // False when the server has no DAMAGE extension or the window is gone.
    bool watching() const { return damage_ != 0; }

    // The frames seen so far, and when the server showed each, on this
    // clock (to a few milliseconds), however late they were read here.
    int count();
    std::vector<Clock::time_point> times();
    // Waits until at least `atLeast` frames are seen; false when `timeout`
    // runs out first, or when no frame has come for `quiet`.
    bool waitFor(int atLeast, std::chrono::milliseconds timeout);
    bool waitFor(int atLeast, std::chrono::milliseconds timeout, std::chrono::milliseconds quiet);
    // Waits until no frame has come for `quiet`, at most `timeout`; the
    // count then. A program that keeps drawing is not waited for past a
    // thousand frames, and once seen so, only for `quiet` from then on.
    int settle(std::chrono::milliseconds quiet, std::chrono::milliseconds timeout);
    bool drawsWithoutEnd() const { return drawsWithoutEnd_; }
    // Waits until the window is destroyed; false when `timeout` runs out first.
    bool waitForDestroyed(std::chrono::milliseconds timeout);

private:
    // Takes what the server has sent, waiting up to `timeout` for it.
    void take(std::chrono::milliseconds timeout);

    Display* display_ = nullptr;
    unsigned long damage_ = 0;
    int damageEvent_ = 0;
    int height_ = 0;                   // the window's, kept up to date
    bool groupReachedBottom_ = false;  // of the rectangles of one request so far
    bool destroyed_ = false;
    bool drawsWithoutEnd_ = false;
    std::vector<Clock::time_point> times_;  // when each frame was read here
    std::vector<unsigned long> stamps_;     // and the server's time of it
};
