// SPDX-License-Identifier: MIT
#include "x_capture.h"

#include <X11/Xutil.h>

namespace {

// Scales the bits under `mask` to 0..255, for screens with fewer bits per channel.
std::uint8_t channel(unsigned long pixel, unsigned long mask) {
    // An empty mask has no lowest bit for the loop below to stop at.
    if (mask == 0) return 0;
    int shift = 0;
    while (((mask >> shift) & 1) == 0) ++shift;
    const unsigned long maximum = mask >> shift;
    // With the mask 0xF800 the shift is 11 and the maximum 31, so a field of 31 becomes 255 and
    // one of 16 becomes 131.
    return static_cast<std::uint8_t>(((pixel & mask) >> shift) * 255 / maximum);
}

}  // namespace

std::optional<Image> captureWindow(Display* display, Window window) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes)) return std::nullopt;
    int rootX = 0, rootY = 0;
    Window child = 0;
    XTranslateCoordinates(display, window, attributes.root, 0, 0, &rootX, &rootY, &child);
    XImage* shot = XGetImage(display, attributes.root, rootX, rootY, static_cast<unsigned>(attributes.width),
                             static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    // The request fails when part of the window lies beyond the screen's edge, for instance; an X
    // error handler that returns then leaves a null image here.
    if (shot == nullptr) return std::nullopt;

    Image image{attributes.width, attributes.height,
                std::vector<Rgb>(static_cast<std::size_t>(attributes.width * attributes.height))};
    // The pixels come from the root window, so the screen's default visual tells where their
    // colours lie, not the window's own.
    Visual* visual = DefaultVisualOfScreen(attributes.screen);
    for (int row = 0; row < image.height; ++row) {
        for (int x = 0; x < image.width; ++x) {
            const unsigned long pixel = XGetPixel(shot, x, row);
            // X counts rows from the top, window coordinates from the bottom.
            image.at(x, image.height - 1 - row) = {channel(pixel, visual->red_mask), channel(pixel, visual->green_mask),
                                                   channel(pixel, visual->blue_mask)};
        }
    }
    XDestroyImage(shot);
    return image;
}
