#include "interaction/window.h"

#include <SDL.h>
#include <SDL_opengl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// The name of the video driver SDL picked, when it is one that shows no
// window and the user did not ask for it.
std::string unrequestedWindowlessDriver() {
    if (std::getenv("SDL_VIDEODRIVER") != nullptr) return {};
    char name[64] = "";
    if (SDL_VideoDriverName(name, sizeof name) == nullptr) return {};
    for (const char* windowless : kWindowlessDrivers)
        if (std::strcmp(name, windowless) == 0) return name;
    return {};
}

}  // namespace

void endWithError(const std::string& what) {
    // SDL shuts down first: a text-mode driver restores the terminal then, and
    // a line printed before would vanish with its screen.
    SDL_Quit();
    std::fprintf(stderr, "%s: %s\n", kProgramName, what.c_str());
    std::exit(EXIT_FAILURE);
}

void openCraneWindow() {
    if (SDL_Init(SDL_INIT_VIDEO) < 0)
        endWithError(std::string("cannot initialise SDL video: ") + SDL_GetError());
    std::atexit(SDL_Quit);

    const std::string windowless = unrequestedWindowlessDriver();
    if (!windowless.empty())
        endWithError("no display to open a window on (SDL fell back to its \"" + windowless +
                    "\" video driver; is DISPLAY set?)");

    SDL_WM_SetCaption(kCaption, nullptr);
    if (SDL_SetVideoMode(kWindowWidth, kWindowHeight, kBitsPerPixel, SDL_OPENGL) == nullptr)
        endWithError(std::string("cannot open the OpenGL window: ") + SDL_GetError());

    // One world unit is one pixel, origin at the lower-left corner, y upwards.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluOrtho2D(0.0, kWindowWidth, 0.0, kWindowHeight);

    SDL_EnableKeyRepeat(kKeyRepeatDelayMs, kKeyRepeatIntervalMs);
}
