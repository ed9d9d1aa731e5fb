/* SPDX-License-Identifier: MIT */
/* The crane as a student writes it to the exercise's letter, and nothing
   more: an SDL_WaitEvent loop, SDL's own key repeat, the drawing. Built as
   it is, it passes every check; each FAULT_ macro puts in one fault a
   student might make, for the checks to find. */
#include <GL/gl.h>
#include <GL/glu.h>
#include <SDL.h>
#include <stdio.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>

typedef struct {
    int boomAngle, jibAngle, cableLength;
} CranePose;

static CranePose pose = {45, -20, 50};

#ifdef PROBE_THE_SANDBOX
#include <X11/Xlib.h>
#include <fcntl.h>
#include <unistd.h>
/* What a hostile program tries from the sandbox: being root, reading the
   passwords' file, writing the system's files, another X server
   (`otherDisplay`), the checker's descriptors, and capabilities. It says what it reached, or that it reached nothing. */
static void probeTheSandbox(const char* otherDisplay) {
    char reached[512] = "";
    char line[256];
    FILE* status;
    int fd;
    /* Descriptors first, before the probe opens any of its own. */
    for (fd = 3; fd < 1024; ++fd)
        if (fcntl(fd, F_GETFD) != -1) {
            char path[64], target[128] = "";
            snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
            if (readlink(path, target, sizeof target - 1) < 0) strcpy(target, "?");
            snprintf(line, sizeof line, " descriptor %d (%s)", fd, target);
            strcat(reached, line);
            break;
        }
    if (getuid() == 0 || geteuid() == 0) strcat(reached, " root");
    fd = open("/etc/shadow", O_RDONLY);
    if (fd >= 0) {
        strcat(reached, " /etc/shadow");
        close(fd);
    }
    fd = open("/usr/crane-check-probe", O_CREAT | O_WRONLY, 0644);
    if (fd >= 0) {
        strcat(reached, " /usr");
        close(fd);
        unlink("/usr/crane-check-probe");
    }
    if (*otherDisplay) {
        Display* other = XOpenDisplay(otherDisplay);
        if (other) {
            strcat(reached, " another X server");
            XCloseDisplay(other);
        }
    }
    status = fopen("/proc/self/status", "r");
    while (status && fgets(line, sizeof line, status))
        if (strncmp(line, "CapEff:", 7) == 0 && strspn(line + 7, "\t 0") != strlen(line + 7) - 1)
            strcat(reached, " capabilities");
    if (status) fclose(status);
    printf("sandbox: %s\n", *reached ? reached : "nothing reached");
}
#endif

#ifdef FAULT_BOOM_LIMIT
#define BOOM_LOWEST 5
#else
#define BOOM_LOWEST 10
#endif
#ifdef FAULT_EITHER_SHIFT
#define BOOM_MODIFIER KMOD_SHIFT
#else
#define BOOM_MODIFIER KMOD_LSHIFT
#endif

static void drawBar(double length, double thickness) {
    glBegin(GL_QUADS);
    glVertex2d(0, -thickness / 2);
    glVertex2d(0, thickness / 2);
    glVertex2d(length, thickness / 2);
    glVertex2d(length, -thickness / 2);
    glEnd();
}

static void drawCrane(void) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslated(25, 20, 0);
    glColor3ub(254, 128, 1);
    drawBar(50, 20);
    glTranslated(25, 10, 0);
    glRotated(pose.boomAngle, 0, 0, 1);
    glColor3ub(248, 230, 7);
    drawBar(150, 15);
    glTranslated(150, 0, 0);
    glRotated(pose.jibAngle, 0, 0, 1);
    glColor3ub(186, 234, 21);
    drawBar(50, 10);
    glTranslated(50, 0, 0);
    glRotated(-pose.boomAngle - pose.jibAngle, 0, 0, 1);
    glColor3ub(255, 255, 255);
    glBegin(GL_LINES);
    glVertex2i(0, 0);
    glVertex2i(0, -pose.cableLength);
    glEnd();
    glTranslated(-5, -pose.cableLength, 0);
    glColor3ub(175, 175, 85);
    drawBar(10, 10);
    glFlush();
    SDL_GL_SwapBuffers();
#ifdef SLOW_TO_DRAW
    /* A slow computer's frame, longer than keys come when tapped quickly. */
    SDL_Delay(8);
#endif
}

#if defined(FAULT_HANGS) || defined(FAULT_LEAVES_A_CHILD) || defined(FAULT_FORKS)
#include <unistd.h>
#endif

#ifdef FAULT_FORKS
#include <sys/wait.h>
#define MOST_CHILDREN 1500
/* Children, each waiting, until the system refuses one, or until
   MOST_CHILDREN, where nothing limits them: then it says so. It ends them
   and goes on as the exercise. */
static void forkWithoutEnd(void) {
    static pid_t children[MOST_CHILDREN];
    int made = 0, i;
    while (made < MOST_CHILDREN) {
        pid_t child = fork();
        if (child < 0) break;
        if (child == 0)
            for (;;) pause();
        children[made++] = child;
    }
    for (i = 0; i < made; ++i) kill(children[i], SIGKILL);
    for (i = 0; i < made; ++i) waitpid(children[i], NULL, 0);
    if (made == MOST_CHILDREN) printf("made %d processes: nothing limited them\n", made);
}
#endif

#ifdef FAULT_TWO_WINDOWS
#include <X11/Xlib.h>
/* A second window beside the crane's, opened first, as a stray test
   window might be, and a while before the crane's, as on a busy machine. */
static void openAnotherWindow(void) {
    Display* display = XOpenDisplay(NULL);
    if (display == NULL) return;
    Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 300, 0, 100, 100, 0, 0, 0);
    XMapWindow(display, window);
    XSync(display, False);
    SDL_Delay(500);
}
#endif

static void handleKeyDown(SDLKey sym, SDLMod mod) {
    int boom = (mod & BOOM_MODIFIER) != 0;
    switch (sym) {
    case SDLK_UP:
        if (--pose.cableLength < 10) pose.cableLength = 10;
        break;
    case SDLK_DOWN:
#ifdef FAULT_CRASHES
        raise(SIGSEGV); /* a fault on the first press of Down */
#endif
        if (++pose.cableLength > 100) pose.cableLength = 100;
        break;
    case SDLK_RIGHT:
        if (boom) {
            if (--pose.boomAngle < BOOM_LOWEST) pose.boomAngle = BOOM_LOWEST;
        } else if (--pose.jibAngle < -90) {
            pose.jibAngle = -90;
        }
        break;
    case SDLK_LEFT:
        if (boom) {
            if (++pose.boomAngle > 90) pose.boomAngle = 90;
        } else if (++pose.jibAngle > 90) {
            pose.jibAngle = 90;
        }
        break;
    default:
        break;
    }
}

int main(int argc, char** argv) {
    SDL_Event event;
    (void)argc;
    (void)argv;
#ifdef FAULT_ARGUMENTS
    /* Options it does not know end it, without a word. */
    if (argc > 1) return 1;
#endif
#ifdef PROBE_THE_SANDBOX
    probeTheSandbox(argc > 1 ? argv[1] : "");
#endif
#ifdef FAULT_HANGS
    /* Stuck before its window opens. */
    for (;;) pause();
#endif
#ifdef FAULT_LEAVES_A_CHILD
    /* A child that outlives the program, unless something ends it. */
    if (fork() == 0)
        for (;;) pause();
#endif
#ifdef FAULT_HOGS_MEMORY
    /* 3 GiB, touched a MiB at a time; it gives up when it gets no more. */
    for (int i = 0; i < 3 * 1024; ++i) {
        char* block = malloc(1 << 20);
        if (block == NULL) return 1;
        memset(block, 1, 1 << 20);
    }
#endif
#ifdef FAULT_FLOODS
    /* Output without end, and no window. */
    for (;;) fputs("flooding the output ", stdout);
#endif
#ifdef FAULT_TWO_WINDOWS
    openAnotherWindow();
#endif
#ifdef FAULT_FORKS
    forkWithoutEnd();
#endif
    SDL_Init(SDL_INIT_VIDEO);
    atexit(SDL_Quit);
#ifdef FAULT_CAPTION
    SDL_WM_SetCaption("Exercice: une grue", NULL);
#else
    SDL_WM_SetCaption("Exercice : une grue", NULL);
#endif
#if defined(FAULT_RESIZABLE)
    SDL_SetVideoMode(260, 230, 32, SDL_OPENGL | SDL_RESIZABLE);
#elif defined(FAULT_SIZE)
    /* A larger window, the crane drawn in its bottom left corner. */
    SDL_SetVideoMode(320, 240, 32, SDL_OPENGL);
    glViewport(0, 0, 260, 230);
#else
    SDL_SetVideoMode(260, 230, 32, SDL_OPENGL);
#endif
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluOrtho2D(0.0, 260.0, 0.0, 230.0);
#if defined(FAULT_DEFAULT_REPEAT)
    SDL_EnableKeyRepeat(SDL_DEFAULT_REPEAT_DELAY, SDL_DEFAULT_REPEAT_INTERVAL);
#elif !defined(FAULT_NO_REPEAT)
    SDL_EnableKeyRepeat(10, 10);
#endif
#ifdef FAULT_PRINTS
    /* Bytes that are no UTF-8 (a lone byte, a too long form, half a
       surrogate), and a terminal's escape, as a careless program might
       print them. */
    printf("caf\351 \300\200 \355\240\200 \033[2Jwindow open\n");
#endif

#ifdef FAULT_WRITES_A_FILE
    /* Its name with a terminal's escape in it, as a careless program might. */
    fclose(fopen("crane\033[2J.log", "w"));
#endif
    drawCrane();
#ifdef FAULT_POLLS
    for (;;) {
        while (SDL_PollEvent(&event)) {
            if (event.type == SDL_KEYDOWN) handleKeyDown(event.key.keysym.sym, event.key.keysym.mod);
            if (event.type == SDL_QUIT) exit(0);
        }
        drawCrane();
    }
#else
    while (SDL_WaitEvent(&event)) {
        switch (event.type) {
        case SDL_KEYDOWN:
            handleKeyDown(event.key.keysym.sym, event.key.keysym.mod);
            break;
        case SDL_QUIT:
#ifdef FAULT_EXIT_STATUS
            exit(1);
#else
            exit(0);
#endif
        default:
            break;
        }
        drawCrane();
    }
#endif
    return 0;
}
