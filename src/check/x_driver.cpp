// SPDX-License-Identifier: MIT
#include "x_driver.h"

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <thread>

namespace {

// Drives a program's window over an X connection: a search of the window tree finds it by name,
// and XTEST requests then act as keyboard and pointer. Such keys reach whatever has the focus, so
// focus has to come before key, hold or tap, while sendKeyPress and requestClose send events to a
// window directly. Xlib buffers requests, which is why the methods that send input end in a flush
// or a sync.
Window findNamed(Display* display, Window under, const std::string& caption) {
    char* name = nullptr;
    if (XFetchName(display, under, &name) && name != nullptr) {
        const bool match = caption == name;
        XFree(name);
        if (match) return under;
    }
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    // Fails when the window has gone since its parent listed it; the search then carries on with
    // the next sibling.
    if (!XQueryTree(display, under, &root, &parent, &children, &count)) return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && found == 0; ++i) found = findNamed(display, children[i], caption);
    if (children != nullptr) XFree(children);
    return found;
}

// The program's windows come and go under the test's feet; a request about
// one that has just gone must not end the test process, as Xlib's default
// handler would.
int ignoreError(Display*, XErrorEvent*) { return 0; }

}  // namespace

// display_ is null when the display cannot be opened. The destructor allows for that; the requests
// to the server need an open one.
XDriver::XDriver(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
    XSetErrorHandler(ignoreError);
}

XDriver::~XDriver() {
    if (display_ != nullptr) XCloseDisplay(display_);
}

Window XDriver::findWindow(const std::string& caption, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const Window found = findNamed(display_, DefaultRootWindow(display_), caption);
        // Looks before it checks the clock, so a timeout of zero still gets one search.
        if (found != 0 || std::chrono::steady_clock::now() >= deadline) return found;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void XDriver::focus(Window window) {
    XSetInputFocus(display_, window, RevertToPointerRoot, CurrentTime);
    // Waits until the server has handled the change, so that keys sent next meet the new focus.
    XSync(display_, False);
}

void XDriver::movePointer(Window window, int x, int y) { movePointerFrom(screenPosition(window), x, y); }

XPoint XDriver::screenPosition(Window window) {
    int rootX = 0, rootY = 0;
    Window child = 0;
    XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &rootX, &rootY, &child);
    return {static_cast<short>(rootX), static_cast<short>(rootY)};
}

void XDriver::movePointerFrom(XPoint corner, int x, int y) {
    XTestFakeMotionEvent(display_, -1, corner.x + x, corner.y + y, CurrentTime);
    XFlush(display_);
}

void XDriver::key(unsigned long keysym, bool pressed) {
    XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, keysym), pressed ? True : False, CurrentTime);
    XFlush(display_);
}

std::chrono::nanoseconds XDriver::hold(unsigned long keysym, std::chrono::milliseconds duration) {
    const auto pressed = std::chrono::steady_clock::now();
    key(keysym, true);
    std::this_thread::sleep_for(duration);
    key(keysym, false);
    // Without this round trip the time could end with the release still on its way. The clock
    // starts before the press, so the result is never shorter than duration.
    XSync(display_, False);
    return std::chrono::steady_clock::now() - pressed;
}

void XDriver::tap(unsigned long keysym, std::chrono::milliseconds spacing) {
    const KeyCode code = XKeysymToKeycode(display_, keysym);
    // The last argument is a delay in milliseconds that the server keeps, so this call does not
    // sleep; the release follows with none, as CurrentTime is 0.
    XTestFakeKeyEvent(display_, code, True, static_cast<unsigned long>(spacing.count()));
    XTestFakeKeyEvent(display_, code, False, CurrentTime);
    XFlush(display_);
}

void XDriver::sendKeyPress(Window window, unsigned long keysym) {
    // SDL listens on its own child window where it has one; the press goes
    // to the window that has the focus under the named one.
    Window focused = 0;
    int revert = 0;
    XGetInputFocus(display_, &focused, &revert);
    XEvent press{};
    press.xkey.type = KeyPress;
    press.xkey.display = display_;
    // The focus may be 0 or PointerRoot, which are not windows; the named one then gets the press.
    press.xkey.window = focused != 0 && focused != PointerRoot ? focused : window;
    press.xkey.root = DefaultRootWindow(display_);
    press.xkey.time = CurrentTime;
    press.xkey.same_screen = True;
    press.xkey.keycode = XKeysymToKeycode(display_, keysym);
    // With the modifiers the server holds, as a real press carries them
    // (SDL3 reads them from the event).
    Window root = 0, child = 0;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    XQueryPointer(display_, press.xkey.root, &root, &child, &rootX, &rootY, &x, &y, &press.xkey.state);
    // True lets the event climb to an ancestor when no client has asked for key presses on the
    // window itself.
    XSendEvent(display_, press.xkey.window, True, KeyPressMask, &press);
    XFlush(display_);
}

void XDriver::requestClose(Window window) {
    XEvent message{};
    message.xclient.type = ClientMessage;
    message.xclient.window = window;
    message.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    message.xclient.format = 32;
    message.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    message.xclient.data.l[1] = CurrentTime;
    // With an empty mask the event goes to the client that created the window, whatever events it
    // selected.
    XSendEvent(display_, window, False, NoEventMask, &message);
    XFlush(display_);
}

Window XDriver::createOtherWindow() {
    // The window is only mapped here; moving the focus to it takes a call of focus.
    const Window other = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 400, 300, 100, 100, 0, 0, 0);
    XMapWindow(display_, other);
    XSync(display_, False);
    return other;
}

void XDriver::flush() { XFlush(display_); }
