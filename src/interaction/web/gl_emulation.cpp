// SPDX-License-Identifier: MIT
// What Emscripten's fixed-function OpenGL on WebGL lacks: double-precision
// 2D vertices. WebGL takes floats, which hold the bars' coordinates exactly.
#include <GL/gl.h>

extern "C" void glVertex2d(GLdouble x, GLdouble y) { glVertex2f(static_cast<GLfloat>(x), static_cast<GLfloat>(y)); }
