/* SPDX-License-Identifier: MIT */
/* The crane as a student might write it with SDL 2 instead of SDL 1.2.
   SDL 2 has no SDL_EnableKeyRepeat, so it repeats a held arrow itself,
   10 ms after the press and then every 10 ms, and takes no notice of the
   X server's own repeat. SDL 2 makes two events of some one: a key's text
   beside its press, and a window's close before the quit; it draws for the
   first of each alone. It passes every check: the checks hold an SDL 2
   program to the exercise as they hold an SDL 1.2 one. */
#include <GL/gl.h>
#include <GL/glu.h>
#include <SDL.h>

#define REPEAT_MS 10

static int boomAngle = 45, jibAngle = -20, cableLength = 50;

static void drawBar(double length, double thickness) {
    glBegin(GL_QUADS);
    glVertex2d(0, -thickness / 2);
    glVertex2d(0, thickness / 2);
    glVertex2d(length, thickness / 2);
    glVertex2d(length, -thickness / 2);
    glEnd();
}

static void drawCrane(SDL_Window* window) {
    glClear(GL_COLOR_BUFFER_BIT);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslated(25, 20, 0);
    glColor3ub(254, 128, 1);
    drawBar(50, 20);
    glTranslated(25, 10, 0);
    glRotated(boomAngle, 0, 0, 1);
    glColor3ub(248, 230, 7);
    drawBar(150, 15);
    glTranslated(150, 0, 0);
    glRotated(jibAngle, 0, 0, 1);
    glColor3ub(186, 234, 21);
    drawBar(50, 10);
    glTranslated(50, 0, 0);
    glRotated(-boomAngle - jibAngle, 0, 0, 1);
    glColor3ub(255, 255, 255);
    glBegin(GL_LINES);
    glVertex2i(0, 0);
    glVertex2i(0, -cableLength);
    glEnd();
    glTranslated(-5, -cableLength, 0);
    glColor3ub(175, 175, 85);
    drawBar(10, 10);
    SDL_GL_SwapWindow(window);
}

static int clamp(int value, int lowest, int highest) {
    return value < lowest ? lowest : value > highest ? highest : value;
}

static int isAnArrow(SDL_Keycode key) {
    return key == SDLK_UP || key == SDLK_DOWN || key == SDLK_LEFT || key == SDLK_RIGHT;
}

static void step(SDL_Keycode key, int boom) {
    if (key == SDLK_UP) cableLength = clamp(cableLength - 1, 10, 100);
    if (key == SDLK_DOWN) cableLength = clamp(cableLength + 1, 10, 100);
    if (key == SDLK_RIGHT && boom) boomAngle = clamp(boomAngle - 1, 10, 90);
    if (key == SDLK_RIGHT && !boom) jibAngle = clamp(jibAngle - 1, -90, 90);
    if (key == SDLK_LEFT && boom) boomAngle = clamp(boomAngle + 1, 10, 90);
    if (key == SDLK_LEFT && !boom) jibAngle = clamp(jibAngle + 1, -90, 90);
}

int main(int argc, char** argv) {
    SDL_Window* window;
    SDL_Event event;
    SDL_Keycode held = SDLK_UNKNOWN;
    int heldForBoom = 0;
    Uint32 nextStep = 0;
    (void)argc;
    (void)argv;
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
    window = SDL_CreateWindow("Exercice : une grue", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 260, 230,
                              SDL_WINDOW_OPENGL);
    if (window == NULL || SDL_GL_CreateContext(window) == NULL) return 1;
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluOrtho2D(0.0, 260.0, 0.0, 230.0);
    drawCrane(window);
    for (;;) {
        int timeout = -1;
        if (held != SDLK_UNKNOWN) {
            Sint32 left = (Sint32)(nextStep - SDL_GetTicks());
            timeout = left > 0 ? left : 0;
        }
        if (!SDL_WaitEventTimeout(&event, timeout)) {
            if (held == SDLK_UNKNOWN) continue;
            step(held, heldForBoom);
            nextStep += REPEAT_MS;
            drawCrane(window);
            continue;
        }
        switch (event.type) {
        case SDL_QUIT:
            /* It ends at once: SDL 2's teardown of a GL window here ends,
               now and then, on an X error (BadWindow) and status 1. */
            return 0;
        case SDL_KEYDOWN:
            if (event.key.repeat) continue;
            if (!isAnArrow(event.key.keysym.sym)) break;
            held = event.key.keysym.sym;
            heldForBoom = (event.key.keysym.mod & KMOD_LSHIFT) != 0;
            step(held, heldForBoom);
            nextStep = SDL_GetTicks() + REPEAT_MS;
            break;
        case SDL_KEYUP:
            if (event.key.keysym.sym == held) held = SDLK_UNKNOWN;
            break;
        case SDL_TEXTINPUT:
            continue;
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_CLOSE) continue;
            break;
        default:
            break;
        }
        drawCrane(window);
    }
}
