// SPDX-License-Identifier: MIT
#include "interaction/window.h"

#include <SDL.h>
#include <SDL_opengl.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr char kProgramName[] = "crane";
constexpr char kCaption[] = "Exercice : une grue";
constexpr int kWindowWidth = 260;
constexpr int kWindowHeight = 230;
constexpr int kBitsPerPixel = 32;
constexpr int kKeyRepeatDelayMs = 10;
constexpr int kKeyRepeatIntervalMs = 10;

// Drivers SDL falls back to when there is no window system: a text-mode
// screen in the terminal, or an invisible off-screen surface.
constexpr const char* kWindowlessDrivers[] = {"aalib", "caca", "dummy", "offscreen"};

std::string videoDriverName() {
    char name[64] = "";
    return SDL_VideoDriverName(name, sizeof name) != nullptr ? name : "unknown";
}

bool isWindowless(const std::string& driver) {
    for (const char* windowless : kWindowlessDrivers)
        if (driver == windowless) return true;
    return false;
}

std::string noDisplayMessage(const std::string& driver) {
    const char* display = std::getenv("DISPLAY");
    const std::string fallback = "SDL fell back to its \"" + driver + "\" video driver, which shows no window";
    if (display == nullptr || *display == '\0') return "no display: DISPLAY is not set (" + fallback + ")";
    return "cannot open display \"" + std::string(display) + "\" (" + fallback + ")";
}

}  // namespace

void endWithError(const std::string& what) {
    // SDL shuts down first: a text-mode driver restores the terminal then, and
    // a line printed before would vanish with its screen.
    SDL_Quit();
    (void)std::fprintf(stderr, "%s: %s\n", kProgramName, what.c_str());
    std::exit(EXIT_FAILURE);
}

void openCraneWindow() {
    // With no window system, classic SDL 1.2 falls back to libcaca, whose
    // text-mode screen takes over the terminal before that driver can be
    // refused. Its null output leaves the terminal as it is.
    const bool driverChosen = std::getenv("SDL_VIDEODRIVER") != nullptr;
    if (!driverChosen) setenv("CACA_DRIVER", "null", 1);
    // sdl12-compat draws OpenGL programs into an off-screen buffer and scales
    // it into the window at every swap; this window never scales, so that
    // copy is spared unless the user asks for it.
    setenv("SDL12COMPAT_OPENGL_SCALING", "0", 0);

    if (SDL_Init(SDL_INIT_VIDEO) < 0) endWithError(std::string("cannot initialise SDL video: ") + SDL_GetError());
    if (std::atexit(SDL_Quit) != 0) endWithError("cannot register SDL's shutdown to run at exit");

    const std::string driver = videoDriverName();
    // A driver the user chose is tried as it is; one SDL fell back to
    // without a window system means there is no display.
    if (!driverChosen && isWindowless(driver)) endWithError(noDisplayMessage(driver));

    SDL_WM_SetCaption(kCaption, nullptr);
    if (SDL_SetVideoMode(kWindowWidth, kWindowHeight, kBitsPerPixel, SDL_OPENGL) == nullptr)
        endWithError("the \"" + driver + "\" video driver cannot open a " + std::to_string(kWindowWidth) + "x" +
                     std::to_string(kWindowHeight) + " OpenGL window: " + SDL_GetError());

    // One world unit is one pixel, origin at the lower-left corner, y upwards.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluOrtho2D(0.0, kWindowWidth, 0.0, kWindowHeight);

    SDL_EnableKeyRepeat(kKeyRepeatDelayMs, kKeyRepeatIntervalMs);
}
