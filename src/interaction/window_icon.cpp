// SPDX-License-Identifier: MIT
#include "interaction/window_icon.h"

#include <SDL.h>

#include <algorithm>
#include <iterator>

#if defined(SDL_VIDEO_DRIVER_X11)
#include <SDL_syswm.h>
#include <X11/Xatom.h>

#include <vector>
#endif

#if defined(__EMSCRIPTEN__)
// A web page's icon is the page's own, inline in it; the picture has none.
void setWindowIcon() {}
#else
namespace {

constexpr int kIconSide = 32;

// 0xRRGGBBAA per pixel, rows from the top.
constexpr Uint32 kIconPixels[kIconSide * kIconSide] = {
#include "interaction/window_icon_pixels.inc"
};

}  // namespace

void setWindowIcon() {
    // SDL reads a 32-bit pixel as one native word, so the masks pick the
    // channels out of 0xRRGGBBAA whatever the byte order. SDL may write to a
    // surface's pixels: it gets a copy of its own.
    static Uint32 pixels[kIconSide * kIconSide];
    std::copy(std::begin(kIconPixels), std::end(kIconPixels), pixels);
    SDL_Surface* icon = SDL_CreateRGBSurfaceFrom(pixels, kIconSide, kIconSide, 32, kIconSide * 4, 0xff000000,
                                                 0x00ff0000, 0x0000ff00, 0x000000ff);
    // A generic icon is no reason to stop. The surface is kept: a runtime may
    // apply the icon only when it creates the window.
    if (icon != nullptr) SDL_WM_SetIcon(icon, nullptr);
}
#endif

#if defined(SDL_VIDEO_DRIVER_X11)

namespace {

bool hasProperty(Display* display, Window window, Atom property) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0, remaining = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(display, window, property, 0, 0, False, AnyPropertyType, &type, &format, &items, &remaining,
                       &data);
    if (data != nullptr) XFree(data);
    return type != None;
}

}  // namespace

void publishWindowIcon() {
    SDL_SysWMinfo window;
    SDL_VERSION(&window.version);
    if (SDL_GetWMInfo(&window) != 1 || window.subsystem != SDL_SYSWM_X11) return;
    Display* display = window.info.x11.display;
    // Classic SDL's captioned window is a frame around the one it draws in;
    // sdl12-compat has only the one.
    const Window captioned = window.info.x11.wmwindow != 0 ? window.info.x11.wmwindow : window.info.x11.window;
    if (window.info.x11.lock_func != nullptr) window.info.x11.lock_func();
    const Atom property = XInternAtom(display, "_NET_WM_ICON", False);
    // sdl12-compat sets it from SDL_WM_SetIcon itself.
    if (!hasProperty(display, captioned, property)) {
        // The width, the height, then one 0xAARRGGBB word per pixel, rows from the top.
        std::vector<unsigned long> icon = {kIconSide, kIconSide};
        for (const Uint32 rgba : kIconPixels)
            icon.push_back((rgba >> 8) | (static_cast<unsigned long>(rgba & 0xff) << 24));
        XChangeProperty(display, captioned, property, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(icon.data()), static_cast<int>(icon.size()));
    }
    if (window.info.x11.unlock_func != nullptr) window.info.x11.unlock_func();
}

#else

void publishWindowIcon() {}

#endif
