// SPDX-License-Identifier: MIT
// Preloaded into the program under test to watch and bend a few SDL calls.
//   CRANE_TEST_SWAP_LOG=path     each completed swap appends one line to path:
//                                the monotonic clock in nanoseconds when it
//                                completed and when the program last took an
//                                event, 20 digits each, and the number of
//                                events taken so far, 10 digits
//   CRANE_TEST_HEAP_LOG=path     each completed swap writes over path the bytes
//                                the program has allocated and not freed, 20
//                                digits (malloc's own count, which unlike the
//                                resident size does not grow with the heap's
//                                fragmentation)
//   CRANE_TEST_RUNTIME_LOG=path  at start, the version of the SDL library
//                                that answers and the file it was loaded from;
//                                then, as SDL starts, a line "over PATH" for
//                                each SDL 2 or SDL3 library loaded under it
//   CRANE_TEST_SWAP_DELAY_US=n   each swap first waits n microseconds, as a
//                                swap held to the display's refresh does
//   CRANE_TEST_FAIL_WAIT=1       taking an event fails: SDL_WaitEvent, and
//                                SDL_PeepEvents when it takes events
//   CRANE_TEST_DROP_GL=1         the window's OpenGL context is let go as soon
//                                as the video mode is set, as when the GL
//                                driver cannot make it work
//   CRANE_TEST_DRAW_NOTHING=1    glVertex2d does nothing, so the bars never
//                                reach the window, as with a context that
//                                answers but does not draw
#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <malloc.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "sdl_stack.h"

namespace {

template <typename Function>
Function realFunction(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

long long now() {
    timespec clock{};
    static_cast<void>(clock_gettime(CLOCK_MONOTONIC, &clock));
    return static_cast<long long>(clock.tv_sec) * 1000000000LL + clock.tv_nsec;
}

long long lastEventTaken = 0;
long long eventsTaken = 0;
// SDL's own wait may take its event through SDL_PeepEvents; it is one event.
bool insideWait = false;

long numberFromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::strtol(value, nullptr, 10) : 0;
}

void noteTaken(int events) {
    if (events <= 0) return;
    lastEventTaken = now();
    eventsTaken += events;
}

__attribute__((constructor)) void logRuntime() {
    const char* path = std::getenv("CRANE_TEST_RUNTIME_LOG");
    const auto linkedVersion = reinterpret_cast<const SDL_version* (*)()>(dlsym(RTLD_DEFAULT, "SDL_Linked_Version"));
    if (path == nullptr || linkedVersion == nullptr) return;
    Dl_info library{};
    dladdr(reinterpret_cast<void*>(linkedVersion), &library);
    const SDL_version* version = linkedVersion();
    if (std::FILE* log = std::fopen(path, "w")) {
        static_cast<void>(std::fprintf(log, "%d.%d.%d %s\n", version->major, version->minor, version->patch,
                                       library.dli_fname != nullptr ? library.dli_fname : "?"));
        static_cast<void>(std::fclose(log));  // a missing line fails the test that reads it
    }
}

}  // namespace

extern "C" {

int SDL_Init(Uint32 flags) {
    static const auto realInit = realFunction<int (*)(Uint32)>("SDL_Init");
    if (const char* path = std::getenv("CRANE_TEST_RUNTIME_LOG")) {
        if (std::FILE* log = std::fopen(path, "a")) {
            for (const std::string& library : librariesUnderSdl())
                static_cast<void>(std::fprintf(log, "over %s\n", library.c_str()));
            static_cast<void>(std::fclose(log));
        }
    }
    return realInit(flags);
}

void SDL_GL_SwapBuffers(void) {
    static const auto realSwap = realFunction<void (*)(void)>("SDL_GL_SwapBuffers");
    static const long delayMicroseconds = numberFromEnvironment("CRANE_TEST_SWAP_DELAY_US");
    static const int log = [] {
        const char* path = std::getenv("CRANE_TEST_SWAP_LOG");
        return path != nullptr ? open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644) : -1;
    }();
    static const int heapLog = [] {
        const char* path = std::getenv("CRANE_TEST_HEAP_LOG");
        return path != nullptr ? open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0644) : -1;
    }();

    if (delayMicroseconds > 0) usleep(static_cast<useconds_t>(delayMicroseconds));
    realSwap();
    if (log >= 0) {
        char line[64];
        const int length =
            std::snprintf(line, sizeof line, "%020lld %020lld %010lld\n", now(), lastEventTaken, eventsTaken);
        if (write(log, line, static_cast<size_t>(length)) != length) std::abort();
    }
    if (heapLog >= 0) {
        const struct mallinfo2 heap = mallinfo2();
        char figure[32];
        const int length = std::snprintf(figure, sizeof figure, "%020zu\n", heap.uordblks + heap.hblkhd);
        if (pwrite(heapLog, figure, static_cast<size_t>(length), 0) != length) std::abort();
    }
}

int SDL_WaitEvent(SDL_Event* event) {
    static const auto realWait = realFunction<int (*)(SDL_Event*)>("SDL_WaitEvent");
    static const bool fail = numberFromEnvironment("CRANE_TEST_FAIL_WAIT") != 0;
    if (fail) {
        SDL_SetError("the event queue is gone");
        return 0;
    }
    insideWait = true;
    const int result = realWait(event);
    insideWait = false;
    noteTaken(result > 0 ? 1 : 0);
    return result;
}

int SDL_PeepEvents(SDL_Event* events, int numevents, SDL_eventaction action, Uint32 mask) {
    static const auto realPeep = realFunction<int (*)(SDL_Event*, int, SDL_eventaction, Uint32)>("SDL_PeepEvents");
    static const bool fail = numberFromEnvironment("CRANE_TEST_FAIL_WAIT") != 0;
    if (fail && action == SDL_GETEVENT) {
        SDL_SetError("the event queue is gone");
        return -1;
    }
    const int taken = realPeep(events, numevents, action, mask);
    if (action == SDL_GETEVENT && !insideWait) noteTaken(taken);
    return taken;
}

void glVertex2d(double x, double y) {
    static const auto realVertex = realFunction<void (*)(double, double)>("glVertex2d");
    static const bool drawNothing = numberFromEnvironment("CRANE_TEST_DRAW_NOTHING") != 0;
    if (!drawNothing) realVertex(x, y);
}

SDL_Surface* SDL_SetVideoMode(int width, int height, int bpp, Uint32 flags) {
    static const auto realSetVideoMode = realFunction<SDL_Surface* (*)(int, int, int, Uint32)>("SDL_SetVideoMode");
    SDL_Surface* screen = realSetVideoMode(width, height, bpp, flags);
    if (screen != nullptr && numberFromEnvironment("CRANE_TEST_DROP_GL") != 0) {
        using MakeCurrent = int (*)(void*, unsigned long, void*);
        const auto makeCurrent = reinterpret_cast<MakeCurrent>(dlsym(RTLD_DEFAULT, "glXMakeCurrent"));
        SDL_SysWMinfo window;
        SDL_VERSION(&window.version);
        if (makeCurrent != nullptr && SDL_GetWMInfo(&window) == 1 && window.subsystem == SDL_SYSWM_X11)
            makeCurrent(window.info.x11.display, 0, nullptr);
    }
    return screen;
}
}
