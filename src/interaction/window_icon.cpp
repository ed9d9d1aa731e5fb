// SPDX-License-Identifier: MIT
#include "interaction/window_icon.h"

#include <SDL.h>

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
    SDL_Surface* icon = SDL_CreateRGBSurfaceFrom(pixels, kIconSide, kIconSide, 32, kIconSide * 4,
                                                 bigEndian ? 0xff000000 : 0x000000ff, bigEndian ? 0x00ff0000 : 0x0000ff00,
                                                 bigEndian ? 0x0000ff00 : 0x00ff0000, bigEndian ? 0x000000ff : 0xff000000);
    // A generic icon is no reason to stop. The surface is kept: a runtime may
    // apply the icon only when it creates the window.
    if (icon != nullptr) SDL_WM_SetIcon(icon, nullptr);
}
