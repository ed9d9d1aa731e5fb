// SPDX-License-Identifier: MIT
// The least a program can do to show the same window: SDL video, the 260 x 230
// OpenGL window, one swap. The benchmark holds the crane's start-up and memory
// against it; it then waits to be ended.
#include <SDL.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

int main(int, char**) {
    setenv("SDL12COMPAT_OPENGL_SCALING", "0", 0);  // as the crane does
    if (SDL_Init(SDL_INIT_VIDEO) < 0 || SDL_SetVideoMode(260, 230, 32, SDL_OPENGL) == nullptr) {
        (void)std::fprintf(stderr, "floor: %s\n", SDL_GetError());
        return 1;
    }
    SDL_GL_SwapBuffers();
    pause();
    return 0;
}
