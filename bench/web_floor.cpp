// SPDX-License-Identifier: MIT
// The least a page can do with Emscripten's SDL 1.2 and fixed-function GL to
// show what the crane's page shows: SDL video, the 260 x 230 OpenGL window,
// one square drawn with glBegin, then the same Asyncify sleep as the crane's
// wait, which nothing here ends. Linked as the page is, it is what the
// page's runtime costs alone; the benchmark holds the page against it.
#include <GL/gl.h>
#include <SDL.h>
#include <emscripten.h>

namespace {

// clang-format off
EM_JS(void, sleepUntilInput, (), { Asyncify.handleSleep(() => {}); });
// clang-format on

}  // namespace

int main(int, char**) {
    if (SDL_Init(SDL_INIT_VIDEO) < 0 || SDL_SetVideoMode(260, 230, 32, SDL_OPENGL) == nullptr) return 1;
    glClear(GL_COLOR_BUFFER_BIT);
    glColor3ub(254, 128, 1);
    glBegin(GL_QUADS);
    glVertex2f(-0.5F, -0.5F);
    glVertex2f(-0.5F, 0.5F);
    glVertex2f(0.5F, 0.5F);
    glVertex2f(0.5F, -0.5F);
    glEnd();
    glFlush();
    SDL_GL_SwapBuffers();
    for (;;) sleepUntilInput();
}
