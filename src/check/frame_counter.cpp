// SPDX-License-Identifier: MIT
#include "frame_counter.h"

#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

using namespace std::chrono_literals;

FrameCounter::FrameCounter(const std::string& display, Window window) : display_(XOpenDisplay(display.c_str())) {
    int error = 0;
    if (display_ == nullptr || !XDamageQueryExtension(display_, &damageEvent_, &error)) return;
    // Each drawing request is reported as it comes: one picture put on the
    // screen is one report, however little of the window it changes.
    damage_ = XDamageCreate(display_, window, XDamageReportRawRectangles);
    // A grab the program makes must not hold the count back.
    XTestGrabControl(display_, True);
    XSelectInput(display_, window, StructureNotifyMask);
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display_, window, &attributes)) height_ = attributes.height;
    XSync(display_, False);
}

FrameCounter::~FrameCounter() {
    if (display_ == nullptr) return;
    if (damage_ != 0) XDamageDestroy(display_, damage_);
    XCloseDisplay(display_);
}

void FrameCounter::take(std::chrono::milliseconds timeout) {
    if (display_ == nullptr) return;
    if (XPending(display_) == 0) {
        pollfd readable{ConnectionNumber(display_), POLLIN, 0};
        poll(&readable, 1, static_cast<int>(timeout.count()));
    }
    // At most so many events a call, so that a flood of them returns too.
    constexpr int kMostEventsAtOnce = 10000;
    for (int taken = 0; taken < kMostEventsAtOnce && XPending(display_) > 0; ++taken) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == ConfigureNotify) height_ = event.xconfigure.height;
        if (event.type == DestroyNotify) destroyed_ = true;
        if (event.type != damageEvent_ + XDamageNotify) continue;
        // A request that damages more than one rectangle reports each, the
        // last with `more` clear.
        XDamageNotifyEvent damage;
        std::memcpy(&damage, &event, sizeof damage);  // Xlib's events share one union
        groupReachedBottom_ = groupReachedBottom_ || damage.area.y + damage.area.height >= height_;
        if (damage.more) continue;
        if (groupReachedBottom_) {
            times_.push_back(Clock::now());
            stamps_.push_back(damage.timestamp);
        }
        groupReachedBottom_ = false;
    }
}

int FrameCounter::count() {
    take(std::chrono::milliseconds(0));
    return static_cast<int>(times_.size());
}

std::vector<FrameCounter::Clock::time_point> FrameCounter::times() {
    take(std::chrono::milliseconds(0));
    if (stamps_.empty()) return {};
    // The server's stamps count milliseconds on a clock of its own, in 32
    // bits: each frame's stamp is taken from the first's, and the first
    // frame put where the frame that came here soonest after its stamp says.
    const auto sinceFirst = [&](std::size_t i) {
        return std::chrono::milliseconds(static_cast<std::uint32_t>(stamps_[i] - stamps_.front()));
    };
    Clock::time_point first = times_.front();
    for (std::size_t i = 0; i < stamps_.size(); ++i) first = std::min(first, times_[i] - sinceFirst(i));
    std::vector<Clock::time_point> shown(stamps_.size());
    for (std::size_t i = 0; i < stamps_.size(); ++i) shown[i] = first + sinceFirst(i);
    return shown;
}

bool FrameCounter::waitFor(int atLeast, std::chrono::milliseconds timeout) {
    return waitFor(atLeast, timeout, timeout);
}

bool FrameCounter::waitFor(int atLeast, std::chrono::milliseconds timeout, std::chrono::milliseconds quiet) {
    const auto started = Clock::now();
    const auto deadline = started + timeout;
    for (;;) {
        const int seen = count();
        if (seen >= atLeast) return true;
        const auto lastFrame = seen == 0 ? started : std::max(started, times_.back());
        const auto now = Clock::now();
        if (now - lastFrame >= quiet || now >= deadline) return false;
        take(std::min(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now) + 1ms, 20ms));
    }
}

bool FrameCounter::waitForDestroyed(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (take(0ms); !destroyed_; take(20ms))
        if (Clock::now() >= deadline) return false;
    return true;
}

int FrameCounter::settle(std::chrono::milliseconds quiet, std::chrono::milliseconds timeout) {
    if (drawsWithoutEnd_) {
        const auto until = Clock::now() + quiet;
        while (Clock::now() < until)
            take(std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()) + 1ms);
        return count();
    }
    constexpr int kFramesOfADrawingProgram = 1000;
    const int atMost = count() + kFramesOfADrawingProgram;
    const auto started = Clock::now();
    const auto deadline = started + timeout;
    for (;;) {
        const int seen = count();
        const auto lastFrame = seen == 0 ? started : std::max(started, times_.back());
        const auto now = Clock::now();
        if (now - lastFrame >= quiet) return seen;
        if (now >= deadline || seen >= atMost) {
            drawsWithoutEnd_ = true;
            return seen;
        }
        take(std::chrono::duration_cast<std::chrono::milliseconds>(quiet - (now - lastFrame)) +
             std::chrono::milliseconds(1));
    }
}
