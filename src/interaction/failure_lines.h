// SPDX-License-Identifier: MIT
// Every line the program can say when it cannot go on, each once, with the
// stable name the web page words it by. "{}" stands for each value in turn.
// The page has words in French for every name, and docs/troubleshooting.md
// lists every line: tests/failure_lines_test.py holds the three together.
#pragma once

#include "interaction/failure.h"

// No window system to open the window on: DISPLAY unset, a display SDL
// refused, one that cannot be opened (each with the display's name), or, on
// Windows, none at all; in each, SDL found no video device (SDL's error), or
// fell back to a driver that shows no window (the driver's name).
inline constexpr FailureLine kDisplayUnsetNoDevice{
    "display-unset-no-device", "no display: DISPLAY is not set (SDL found no video device it can use: {})"};
inline constexpr FailureLine kDisplayUnsetWindowless{
    "display-unset-windowless",
    "no display: DISPLAY is not set (SDL fell back to its \"{}\" video driver, which shows no window)"};
inline constexpr FailureLine kDisplayRefusedNoDevice{
    "display-refused-no-device",
    "SDL cannot use display \"{}\", which is there (SDL found no video device it can use: {})"};
inline constexpr FailureLine kDisplayRefusedWindowless{
    "display-refused-windowless",
    "SDL cannot use display \"{}\", which is there (SDL fell back to its \"{}\" video driver, which shows no window)"};
inline constexpr FailureLine kDisplayUnreachableNoDevice{
    "display-unreachable-no-device", "cannot open display \"{}\" (SDL found no video device it can use: {})"};
inline constexpr FailureLine kDisplayUnreachableWindowless{
    "display-unreachable-windowless",
    "cannot open display \"{}\" (SDL fell back to its \"{}\" video driver, which shows no window)"};
inline constexpr FailureLine kNoDisplayNoDevice{
    "no-display-no-device", "no display to open a window on (SDL found no video device it can use: {})"};
inline constexpr FailureLine kNoDisplayWindowless{
    "no-display-windowless",
    "no display to open a window on (SDL fell back to its \"{}\" video driver, which shows no window)"};

// SDL's error.
inline constexpr FailureLine kSdlVideoFailed{"sdl-video-failed", "cannot initialise SDL video: {}"};
inline constexpr FailureLine kNoExitHandler{"no-exit-handler", "cannot register SDL's shutdown to run at exit"};
// The video driver's name, the window's width and height, and SDL's error.
inline constexpr FailureLine kNoWindow{"no-window", "the \"{}\" video driver cannot open a {}x{} OpenGL window: {}"};
inline constexpr FailureLine kNoWebGl{
    "no-webgl",
    "this browser gives the page no WebGL (it is turned off, or not supported), and the crane is drawn with it"};
// The video driver's name, and the window's width and height.
inline constexpr FailureLine kOpenGlSilent{
    "opengl-silent", "the \"{}\" video driver opened a {}x{} OpenGL window but its OpenGL context does not answer"};
// The video driver's name.
inline constexpr FailureLine kOpenGlNoVersion{
    "opengl-no-version",
    "OpenGL draws nothing on this display: the \"{}\" video driver's OpenGL context gives no version (indirect "
    "rendering?)"};
inline constexpr FailureLine kFirstFrameNotDrawn{
    "first-frame-not-drawn",
    "OpenGL draws nothing on this display: the first frame did not reach the \"{}\" video driver's window"};

// The X server or the Wayland compositor went away.
inline constexpr FailureLine kLostDisplay{"display-lost", "lost the connection to the display"};
// The X server's words for the error, and the request's code.
inline constexpr FailureLine kRequestRefused{
    "request-refused", "the window was destroyed or the display refused a request: {} (request code {})"};
// SDL's error.
inline constexpr FailureLine kWaitFailed{"wait-failed", "waiting for events failed: {}"};
// The signal, in words ("a segmentation fault"), and what start-up was doing.
inline constexpr FailureLine kCrashedStarting{"crashed-starting", "crashed with {} while {}"};

// In a web page: the internal of Emscripten's own JavaScript, by its name,
// that the program needs and the Emscripten it was built with does not have.
inline constexpr FailureLine kEmscriptenInternalMissing{
    "emscripten-internal-missing", "this page was built with an Emscripten that has no {}, which the program needs"};
