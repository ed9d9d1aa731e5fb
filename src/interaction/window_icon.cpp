// SPDX-License-Identifier: MIT
#include "interaction/window_icon.h"

#include <SDL.h>

#if defined(SDL_VIDEO_DRIVER_X11)
#include <SDL_syswm.h>
#include <X11/Xatom.h>

#include <vector>
#endif

namespace {

constexpr int kIconSide = 32;

// 0xRRGGBBAA per pixel, rows from the top.
constexpr Uint32 kIconPixels[kIconSide * kIconSide] = {
#include "interaction/window_icon_pixels.inc"
};

}  // namespace

void setWindowIcon() {
    // Stored big-endian, each word's bytes are R, G, B, A in memory on any
    // machine; the masks pick those bytes out of a word read back from memory.
    static Uint32 pixels[kIconSide * kIconSide];
    for (int i = 0; i < kIconSide * kIconSide; ++i) pixels[i] = SDL_SwapBE32(kIconPixels[i]);
    const bool bigEndian = SDL_BYTEORDER == SDL_BIG_ENDIAN;
    SDL_Surface* icon = SDL_CreateRGBSurfaceFrom(
        pixels, kIconSide, kIconSide, 32, kIconSide * 4, bigEndian ? 0xff000000 : 0x000000ff,
        bigEndian ? 0x00ff0000 : 0x0000ff00, bigEndian ? 0x0000ff00 : 0x00ff0000, bigEndian ? 0x000000ff : 0xff000000);
    // A generic icon is no reason to stop. The surface is kept: a runtime may
    // apply the icon only when it creates the window.
    if (icon != nullptr) SDL_WM_SetIcon(icon, nullptr);
}

#if defined(SDL_VIDEO_DRIVER_X11)

void publishWindowIcon() {
    SDL_SysWMinfo window;
    SDL_VERSION(&window.version);
    if (SDL_GetWMInfo(&window) != 1 || window.subsystem != SDL_SYSWM_X11) return;
    // The width, the height, then one 0xAARRGGBB word per pixel, rows from the top.
    std::vector<unsigned long> icon = {kIconSide, kIconSide};
    for (const Uint32 rgba : kIconPixels) icon.push_back((rgba >> 8) | (static_cast<unsigned long>(rgba & 0xff) << 24));
    Display* display = window.info.x11.display;
    // Classic SDL's captioned window is a frame around the one it draws in;
    // sdl12-compat has only the one.
    const Window captioned = window.info.x11.wmwindow != 0 ? window.info.x11.wmwindow : window.info.x11.window;
    if (window.info.x11.lock_func != nullptr) window.info.x11.lock_func();
    XChangeProperty(display, captioned, XInternAtom(display, "_NET_WM_ICON", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(icon.data()), static_cast<int>(icon.size()));
    if (window.info.x11.unlock_func != nullptr) window.info.x11.unlock_func();
}

#else

void publishWindowIcon() {}

#endif
