// SPDX-License-Identifier: MIT
// Driving a real window from outside, as a user and a window manager would:
// finding it, giving it focus, XTEST keys and pointer motion, and closing it.
// Needs Xlib and the XTEST extension.
#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <string>

class XDriver {
public:
    explicit XDriver(const std::string& display);
    ~XDriver();
    XDriver(const XDriver&) = delete;
    XDriver& operator=(const XDriver&) = delete;

    Display* display() const { return display_; }

    // The window whose name is exactly `caption`, or 0 when none shows up in time.
    Window findWindow(const std::string& caption, std::chrono::milliseconds timeout);
    void focus(Window window);
    // Moves the pointer to (x, y) counted from the window's top-left corner.
    void movePointer(Window window, int x, int y);
    // The same for many motions over a window that stays put: where its
    // top-left corner is on the screen, asked once, and a motion to a point
    // counted from there, without a round trip to the server.
    XPoint screenPosition(Window window);
    void movePointerFrom(XPoint corner, int x, int y);
    // A key by its X key symbol, sent as the raw key code the keyboard has for it.
    void key(unsigned long keysym, bool pressed);
    // A key held down for `duration`, then released; how long it was down,
    // from the press until the server has taken the release.
    std::chrono::nanoseconds hold(unsigned long keysym, std::chrono::milliseconds duration);
    // A press and its release together; with `spacing`, the server takes the
    // press no sooner than that after whatever it took before, so that it
    // carries a later timestamp however busy the server is.
    void tap(unsigned long keysym, std::chrono::milliseconds spacing = {});
    // A lone key press sent straight to the window by another client
    // (XSendEvent); the server never holds that key down.
    void sendKeyPress(Window window, unsigned long keysym);
    // What a window manager sends when the user closes the window.
    void requestClose(Window window);
    // Another top-level window, mapped, to take the focus away.
    Window createOtherWindow();
    void flush();

private:
    Display* display_ = nullptr;
};
