// SPDX-License-Identifier: MIT
// OpenGL and GLU as each platform has them: SDL's header on the desktop (it
// brings GLU, and on Windows <windows.h> first), Emscripten's own GL headers
// in a web page, where its SDL header defines again what they define.
#pragma once

#if defined(__EMSCRIPTEN__)
#include <GL/gl.h>
#include <GL/glu.h>
#else
#include <SDL_opengl.h>
#endif
