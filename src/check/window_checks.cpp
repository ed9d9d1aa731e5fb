// SPDX-License-Identifier: MIT
// The window as the program opens it: one window, its caption, its size,
// fixed, and the crane's first pose drawn before any input.
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include "check_session.h"

namespace {

// The window's title as the user sees it: the UTF-8 _NET_WM_NAME where the
// program sets one, else WM_NAME.
std::string captionOf(Display* display, Window window) {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, left = 0;
    unsigned char* data = nullptr;
    std::string caption;
    // The length counts 32-bit units, so up to 4096 bytes are read. A property of another type
    // than UTF8_STRING comes back with no items, which leaves the caption empty and lets WM_NAME
    // decide.
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False), 0, 1024, False,
                           XInternAtom(display, "UTF8_STRING", False), &type, &format, &items, &left,
                           &data) == Success &&
        data != nullptr && format == 8)
        caption.assign(data, data + items);
    // Stands outside the condition above because Xlib may have allocated data that the format test
    // then turned down.
    if (data != nullptr) XFree(data);
    if (!caption.empty()) return caption;
    char* name = nullptr;
    if (XFetchName(display, window, &name) && name != nullptr) {
        caption = name;
        XFree(name);
    }
    return caption;
}

std::string sizeText(int width, int height) { return std::to_string(width) + " × " + std::to_string(height); }

}  // namespace

// Judges starts, caption, size, fixed-size and first-frame in turn. The session must already hold
// its windows, its driver and the pose expected at the start.
void checkTheWindow(CheckSession& session, std::vector<Verdict>& verdicts) {
    // Window 0 is no window in X. The return keeps it from the requests below, and notRunAll gets
    // the ids of the other four checks.
    if (session.window == 0) {
        verdicts.push_back(failed("starts", "expected one window; " + session.stopped,
                                  "the program must open its window with SDL_SetVideoMode (or its library's "
                                  "equivalent) and then wait for events"));
        notRunAll(verdicts, {"caption", "size", "fixed-size", "first-frame"}, "the program opened no window");
        return;
    }
    // More than one window fails starts but does not end the checks; the rest judge
    // session.window.
    if (session.windows.size() != 1)
        verdicts.push_back(
            failed("starts", "expected one window; " + std::to_string(session.windows.size()) + " windows opened"));
    else
        verdicts.push_back(passed("starts", "one window opened"));

    Display* display = session.driver->display();
    const std::string caption = captionOf(display, session.window);
    // Compared byte for byte, so a missing space or another letter case fails.
    if (caption == kCaption)
        verdicts.push_back(passed("caption", std::string("the caption is \"") + kCaption + "\""));
    else
        verdicts.push_back(failed("caption",
                                  std::string("expected the caption \"") + kCaption + "\"; it is \"" + caption + "\"",
                                  "SDL_WM_SetCaption sets it; the spaces around the colon are part of it"));

    // The width and height are those inside the border, and the fixed-size check below uses them
    // again.
    XWindowAttributes attributes;
    XGetWindowAttributes(display, session.window, &attributes);
    const std::string size = sizeText(attributes.width, attributes.height);
    if (attributes.width == kFrameWidth && attributes.height == kFrameHeight)
        verdicts.push_back(passed("size", "the window is " + size));
    else
        verdicts.push_back(
            failed("size", "expected a window of " + sizeText(kFrameWidth, kFrameHeight) + " pixels; it is " + size));

    XSizeHints hints{};
    long supplied = 0;
    // Zero means the window has no such hints, and then none of their fields may count.
    const bool hinted = XGetWMNormalHints(display, session.window, &hints, &supplied) != 0;
    // A limit only counts when its flag is set. Fixed means that smallest and largest agree with
    // each other and with the real size: 260 × 230 for all three passes, while 100 × 100 to 260 ×
    // 230 fails and is reported as that range.
    const bool fixed = hinted && (hints.flags & PMinSize) && (hints.flags & PMaxSize) &&
                       hints.min_width == hints.max_width && hints.min_height == hints.max_height &&
                       hints.min_width == attributes.width && hints.min_height == attributes.height;
    if (fixed)
        verdicts.push_back(
            passed("fixed-size", "the window tells the window manager it is " + size + " at least and at most"));
    else
        verdicts.push_back(
            failed("fixed-size",
                   std::string("expected a window the user cannot resize; it tells the window manager ") +
                       (hinted && (hints.flags & PMinSize) && (hints.flags & PMaxSize)
                            ? "it may be " + sizeText(hints.min_width, hints.min_height) + " to " +
                                  sizeText(hints.max_width, hints.max_height)
                            : "no fixed size"),
                   "open it without SDL_RESIZABLE: SDL_SetVideoMode(" + std::to_string(kFrameWidth) + ", " +
                       std::to_string(kFrameHeight) + ", 32, SDL_OPENGL)"));

    Image seen;
    // An empty list counts as the right picture. The frame handed over by address becomes the
    // evidence below.
    const std::vector<std::string> differences = waitForPose(session, session.pose, kPictureDeadline, &seen);
    if (differences.empty())
        verdicts.push_back(passed(
            "first-frame", "the crane in its first pose, " + describe(session.pose) + ", is drawn before any input"));
    else
        verdicts.push_back(failed("first-frame",
                                  "expected the crane in its first pose, " + describe(session.pose) +
                                      ", before any input; " + joined(differences),
                                  "draw the first frame before the event loop, and check the pieces' sizes, "
                                  "colours and the order of the modelview matrix's steps"));
    // back() is the first-frame verdict just added, so this must come right after it. The picture
    // goes with a pass as well as with a failure.
    verdicts.back().evidence.picture = PictureEvidence{session.pose, seen};
}
