// SPDX-License-Identifier: MIT
#include "drawing/crane_drawing.h"

#include <SDL.h>

#include <cstdlib>

#include "drawing/opengl.h"

namespace {

struct Colour {
    GLubyte red, green, blue;
};

constexpr Colour kBaseColour{254, 128, 1};
constexpr Colour kBoomColour{248, 230, 7};
constexpr Colour kJibColour{186, 234, 21};
constexpr Colour kCableColour{255, 255, 255};
constexpr Colour kLoadColour{175, 175, 85};

constexpr double kBaseLength = 50, kBaseThickness = 20;
constexpr double kBoomLength = 150, kBoomThickness = 15;
constexpr double kJibLength = 50, kJibThickness = 10;
constexpr double kLoadSide = 10;

// The base's hinge, in window coordinates: its left end, halfway up.
constexpr double kBaseX = 25, kBaseY = 20;

void setColour(const Colour& colour) { glColor3ub(colour.red, colour.green, colour.blue); }

void rotate(double degrees) { glRotated(degrees, 0.0, 0.0, 1.0); }

}  // namespace

void drawBar(double length, double thickness) {
    const double half = thickness / 2;
    glBegin(GL_QUADS);
    glVertex2d(0, -half);
    glVertex2d(0, half);
    glVertex2d(length, half);
    glVertex2d(length, -half);
    glEnd();
}

// Each piece hangs from the far end of the one before; overlaps are settled
// by drawing order alone, later pieces covering earlier ones.
void renderCrane(const CranePose& pose) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();

    glTranslated(kBaseX, kBaseY, 0);
    setColour(kBaseColour);
    drawBar(kBaseLength, kBaseThickness);

    // The boom's hinge is the middle of the base's top edge.
    glTranslated(kBaseLength / 2, kBaseThickness / 2, 0);
    rotate(pose.boomAngle);
    setColour(kBoomColour);
    drawBar(kBoomLength, kBoomThickness);

    glTranslated(kBoomLength, 0, 0);
    rotate(pose.jibAngle);
    setColour(kJibColour);
    drawBar(kJibLength, kJibThickness);

    // Undo both turns at the jib's tip so that the cable hangs straight down
    // and the load stays square to the window.
    glTranslated(kJibLength, 0, 0);
    rotate(static_cast<double>(-pose.boomAngle - pose.jibAngle));

    setColour(kCableColour);
    glBegin(GL_LINES);
    glVertex2i(0, 0);
    glVertex2i(0, -pose.cableLength);
    glEnd();

    glTranslated(-kLoadSide / 2, -pose.cableLength, 0);
    setColour(kLoadColour);
    drawBar(kLoadSide, kLoadSide);

    glFlush();
}

void drawCrane(const CranePose& pose) {
    renderCrane(pose);
    SDL_GL_SwapBuffers();
}

bool baseIsDrawn() {
    // The middle of the base, which nothing covers in any pose; a screen
    // with fewer bits per channel rounds its colour a little.
    constexpr int kMiddleX = static_cast<int>(kBaseX + kBaseLength / 2);
    constexpr int kMiddleY = static_cast<int>(kBaseY);
    constexpr int kTolerance = 32;
    GLubyte pixel[4] = {};
    // From where the frame is being drawn: the back buffer, or the runtime's
    // own off-screen buffer when it scales the picture.
    glReadPixels(kMiddleX, kMiddleY, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    const GLubyte expected[] = {kBaseColour.red, kBaseColour.green, kBaseColour.blue};
    for (int channel = 0; channel < 3; ++channel)
        if (std::abs(pixel[channel] - expected[channel]) > kTolerance) return false;
    return true;
}
