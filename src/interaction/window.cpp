// SPDX-License-Identifier: MIT
#include "interaction/window.h"

#include <SDL.h>

#include <cstdlib>
#include <string_view>

#include "drawing/crane_drawing.h"
#include "drawing/opengl.h"
#include "interaction/display_connection.h"
#include "interaction/failure.h"
#include "interaction/failure_lines.h"
#include "interaction/key_repeat.h"
#include "interaction/window_icon.h"

namespace {

constexpr char kCaption[] = "Exercice : une grue";
constexpr int kWindowWidth = 260;
constexpr int kWindowHeight = 230;
constexpr int kBitsPerPixel = 32;

// Drivers SDL falls back to when there is no window system: a text-mode
// screen in the terminal, or an invisible off-screen surface.
constexpr const char* kWindowlessDrivers[] = {"aalib", "caca", "dummy", "offscreen"};

// The environment's value of `name`, or null. A web page's program has none
// of the variables read here: Emscripten's environment holds only its own
// few defaults (USER, HOME, LANG and the like), and reading it would bring
// its emulation into the page.
const char* environmentValue(const char* name) {
#if defined(__EMSCRIPTEN__)
    (void)name;
    return nullptr;
#else
    return std::getenv(name);
#endif
}

ValueText videoDriverName() {
    char name[64] = "";
    return printable(SDL_VideoDriverName(name, sizeof name) != nullptr ? name : "unknown");
}

bool isWindowless(std::string_view driver) {
    for (const char* windowless : kWindowlessDrivers)
        if (driver == windowless) return true;
    return false;
}

// Why SDL shows no window, said of the display the user has (or lacks): one
// that answers was refused by SDL (a screen it cannot use), not missing.
// `windowless` tells which of SDL's two reasons it was: it fell back to a
// driver that shows no window (`detail` is the driver), or found no video
// device (`detail` is SDL's error).
[[noreturn]] void endWithNoDisplay(bool windowless, std::string_view detail) {
#if defined(_WIN32)
    endWithError(windowless ? kNoDisplayWindowless : kNoDisplayNoDevice, {detail});
#else
    const char* display = environmentValue("DISPLAY");
    if (display == nullptr || *display == '\0')
        endWithError(windowless ? kDisplayUnsetWindowless : kDisplayUnsetNoDevice, {detail});
    const ValueText name = printable(display);
    if (displayAnswers())
        endWithError(windowless ? kDisplayRefusedWindowless : kDisplayRefusedNoDevice, {name, detail});
    endWithError(windowless ? kDisplayUnreachableWindowless : kDisplayUnreachableNoDevice, {name, detail});
#endif
}

ValueText sdlError() { return printable(SDL_GetError()); }

}  // namespace

void openCraneWindow() {
    // With no window system, classic SDL 1.2 falls back to libcaca, whose
    // text-mode screen takes over the terminal before that driver can be
    // refused. Its null output leaves the terminal as it is.
    const bool driverChosen = environmentValue("SDL_VIDEODRIVER") != nullptr;
#if !defined(__EMSCRIPTEN__)  // the page's SDL reads no environment
    static char nullCaca[] = "CACA_DRIVER=null";
    if (!driverChosen) SDL_putenv(nullCaca);
    // sdl12-compat draws OpenGL programs into an off-screen buffer and scales
    // it into the window at every swap; this window never scales, so that
    // copy is spared unless the user asks for it.
    static char noOpenGlScaling[] = "SDL12COMPAT_OPENGL_SCALING=0";
    if (std::getenv("SDL12COMPAT_OPENGL_SCALING") == nullptr) SDL_putenv(noOpenGlScaling);
#endif

    holdStartUpMessages();
    // The program reports a crash while it starts itself (SDL's parachute
    // would print its own line, which the held messages would hide).
    startingUp("initialising SDL video");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_NOPARACHUTE) < 0) {
        // Without a window system SDL 2 falls back to a windowless driver
        // (below); SDL3 has none, and fails here.
        if (!driverChosen) endWithNoDisplay(false, sdlError());
        endWithError(kSdlVideoFailed, {sdlError()});
    }
    yieldToThePageIfSlow();
    if (std::atexit(SDL_Quit) != 0) endWithError(kNoExitHandler);

    const ValueText driver = videoDriverName();
    // A driver the user chose is tried as it is; one SDL fell back to
    // without a window system means there is no display.
    if (!driverChosen && isWindowless(driver)) endWithNoDisplay(true, driver);

    SDL_WM_SetCaption(kCaption, nullptr);
    setWindowIcon();
    const ValueText width = decimal(kWindowWidth), height = decimal(kWindowHeight);
    startingUp("opening the window");
    if (SDL_SetVideoMode(kWindowWidth, kWindowHeight, kBitsPerPixel, SDL_OPENGL) == nullptr)
        endWithError(kNoWindow, {driver, width, height, sdlError()});
    if (!windowHasOpenGl()) endWithError(kNoWebGl);
    yieldToThePageIfSlow();
#if !defined(__EMSCRIPTEN__)
    // A window can open without a context that draws (the GL driver could not
    // start its threads, say); a black window that closes with status 0
    // would report that failure as success. On the web the version is
    // Emscripten's own words, never missing, and asking for it waits on the
    // browser's GPU process.
    const auto* version = glGetString(GL_VERSION);
    if (version == nullptr) endWithError(kOpenGlSilent, {driver, width, height});
    // An indirect GLX context answers with an empty version, and draws nothing.
    if (*version == '\0') endWithError(kOpenGlNoVersion, {driver});
#endif
    releaseStartUpMessages();
    publishWindowIcon();

    // One world unit is one pixel, origin at the lower-left corner, y upwards.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluOrtho2D(0.0, kWindowWidth, 0.0, kWindowHeight);

    startKeyRepeatAfresh();
}

void startKeyRepeatAfresh() {
    SDL_EnableKeyRepeat(static_cast<int>(kKeyRepeatDelay.count()), static_cast<int>(kKeyRepeatInterval.count()));
}

void drawFirstFrame(const CranePose& pose) {
    startingUp("drawing the first frame");
#if defined(__EMSCRIPTEN__)
    // Reading the frame back waits for the browser's GPU process, which
    // the first drawing keeps busy: the page shows that drawing at once, and
    // checks one drawn again (a shown WebGL picture is cleared) in a task of
    // its own.
    drawCrane(pose);
    yieldToThePage();
#endif
    renderCrane(pose);
    if (!baseIsDrawn()) {
        // In a page, a context that the browser takes away as the frame is
        // drawn reads back nothing too, and the page hears of it a task
        // later: it then draws again, and this program stops.
        yieldToThePage();
        endWithError(kFirstFrameNotDrawn, {videoDriverName()});
    }
    SDL_GL_SwapBuffers();
    startedUp();
}
