// SPDX-License-Identifier: MIT
// Preloaded into the program under test to watch and bend two SDL calls.
//   CRANE_TEST_SWAP_LOG=path     each completed swap appends one line to path:
//                                the monotonic clock in nanoseconds when it
//                                completed and when the program last took an
//                                event, 20 digits each
//   CRANE_TEST_SWAP_DELAY_US=n   each swap first waits n microseconds, as a
//                                swap held to the display's refresh does
//   CRANE_TEST_FAIL_WAIT=1       taking an event fails: SDL_WaitEvent, and
//                                SDL_PeepEvents when it takes events
#include <SDL.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

template <typename Function>
Function realFunction(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

long long now() {
    timespec clock{};
    clock_gettime(CLOCK_MONOTONIC, &clock);
    return static_cast<long long>(clock.tv_sec) * 1000000000LL + clock.tv_nsec;
}

long long lastEventTaken = 0;

long numberFromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::strtol(value, nullptr, 10) : 0;
}

}  // namespace

extern "C" {

void SDL_GL_SwapBuffers(void) {
    static const auto realSwap = realFunction<void (*)(void)>("SDL_GL_SwapBuffers");
    static const long delayMicroseconds = numberFromEnvironment("CRANE_TEST_SWAP_DELAY_US");
    static const int log = [] {
        const char* path = std::getenv("CRANE_TEST_SWAP_LOG");
        return path != nullptr ? open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644) : -1;
    }();

    if (delayMicroseconds > 0) usleep(static_cast<useconds_t>(delayMicroseconds));
    realSwap();
    if (log >= 0) {
        char line[64];
        const int length = std::snprintf(line, sizeof line, "%020lld %020lld\n", now(), lastEventTaken);
        if (write(log, line, static_cast<size_t>(length)) != length) std::abort();
    }
}

int SDL_WaitEvent(SDL_Event* event) {
    static const auto realWait = realFunction<int (*)(SDL_Event*)>("SDL_WaitEvent");
    static const bool fail = numberFromEnvironment("CRANE_TEST_FAIL_WAIT") != 0;
    if (fail) {
        SDL_SetError("the event queue is gone");
        return 0;
    }
    const int result = realWait(event);
    if (result > 0) lastEventTaken = now();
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
    if (taken > 0 && action == SDL_GETEVENT) lastEventTaken = now();
    return taken;
}
}
