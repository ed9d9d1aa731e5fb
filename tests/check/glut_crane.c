/* SPDX-License-Identifier: MIT */
/* The crane as a student might write it with GLUT instead of SDL 1.2, and
   drawn another honest way (GL_POLYGON and glRectd for the bars). GLUT
   cannot give all the exercise asks: it has no fixed-size window, it tells
   either Shift key as one, and a held key repeats as the X server repeats
   it. It shows that the checks count frames without the program's help. */
#include <GL/glut.h>

static int boomAngle = 45, jibAngle = -20, cableLength = 50;

static void drawBar(double length, double thickness) {
    glBegin(GL_POLYGON);
    glVertex2d(0, -thickness / 2);
    glVertex2d(0, thickness / 2);
    glVertex2d(length, thickness / 2);
    glVertex2d(length, -thickness / 2);
    glEnd();
}

static void display(void) {
    glClear(GL_COLOR_BUFFER_BIT);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslated(25, 20, 0);
    glColor3ub(254, 128, 1);
    glRectd(0, -10, 50, 10);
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
    glRectd(0, -5, 10, 5);
    glutSwapBuffers();
}

static int clamp(int value, int lowest, int highest) {
    return value < lowest ? lowest : value > highest ? highest : value;
}

static void special(int key, int x, int y) {
    int shift = (glutGetModifiers() & GLUT_ACTIVE_SHIFT) != 0;
    (void)x;
    (void)y;
    if (key == GLUT_KEY_UP) cableLength = clamp(cableLength - 1, 10, 100);
    if (key == GLUT_KEY_DOWN) cableLength = clamp(cableLength + 1, 10, 100);
    if (key == GLUT_KEY_RIGHT && shift) boomAngle = clamp(boomAngle - 1, 10, 90);
    if (key == GLUT_KEY_RIGHT && !shift) jibAngle = clamp(jibAngle - 1, -90, 90);
    if (key == GLUT_KEY_LEFT && shift) boomAngle = clamp(boomAngle + 1, 10, 90);
    if (key == GLUT_KEY_LEFT && !shift) jibAngle = clamp(jibAngle + 1, -90, 90);
    glutPostRedisplay();
}

static void redraw(void) { glutPostRedisplay(); }
static void keyUpOrDown(unsigned char key, int x, int y) {
    (void)key;
    (void)x;
    (void)y;
    redraw();
}
static void specialUp(int key, int x, int y) {
    (void)key;
    (void)x;
    (void)y;
    redraw();
}
static void pointer(int x, int y) {
    (void)x;
    (void)y;
    redraw();
}
static void button(int which, int state, int x, int y) {
    (void)which;
    (void)state;
    (void)x;
    (void)y;
    redraw();
}

int main(int argc, char** argv) {
    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE);
    glutInitWindowSize(260, 230);
    glutCreateWindow("Exercice : une grue");
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluOrtho2D(0.0, 260.0, 0.0, 230.0);
    glutDisplayFunc(display);
    glutSpecialFunc(special);
    glutSpecialUpFunc(specialUp);
    glutKeyboardFunc(keyUpOrDown);
    glutKeyboardUpFunc(keyUpOrDown);
    glutPassiveMotionFunc(pointer);
    glutMotionFunc(pointer);
    glutMouseFunc(button);
    glutMainLoop();
    return 0;
}
