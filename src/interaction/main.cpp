// SPDX-License-Identifier: MIT
// The crane exercise: one window, one blocking event loop, one redraw per event.
#include <SDL.h>

#include <cstdlib>
#include <string>

#include "crane_pose.h"
#include "drawing/crane_drawing.h"
#include "interaction/display_connection.h"
#include "interaction/keyboard.h"
#include "interaction/window.h"

namespace {

CranePose pose;

// SDL 1.2 keeps at most this many events and drops the rest.
constexpr int kEventQueueCapacity = 128;
// Events already waiting after the one just taken that count as a backlog: a
// key's press and release come together and still get a frame each, and
// once input stops at most this many frames follow the last event.
constexpr int kBacklogLength = 2;

void handleEvent(const SDL_Event& event) {
    switch (event.type) {
    case SDL_KEYDOWN:
        handleKeyDown(pose, event.key.keysym.sym, event.key.keysym.mod);
        break;
    case SDL_QUIT:
        std::exit(EXIT_SUCCESS);  // no further frame; SDL_Quit runs as the exit handler
    default:
        break;
    }
}

// When each swap waits for the display's refresh and events come faster
// (pointer motion), one frame per event lets SDL's queue fill and drop key
// presses. Once a backlog has formed, every waiting event is handled before
// the next frame.
void handleBacklog() {
    SDL_Event waiting[kEventQueueCapacity];
    if (SDL_PeepEvents(waiting, kBacklogLength, SDL_PEEKEVENT, SDL_ALLEVENTS) < kBacklogLength) return;
    const int count = SDL_PeepEvents(waiting, kEventQueueCapacity, SDL_GETEVENT, SDL_ALLEVENTS);
    for (int i = 0; i < count; ++i) handleEvent(waiting[i]);
}

}  // namespace

int main(int, char**) {
    openCraneWindow();
    watchDisplayConnection();
    drawCrane(pose);

    SDL_Event event;
    while (waitForEvent(&event)) {
        handleEvent(event);
        handleBacklog();
        drawCrane(pose);
    }
    endWithError(std::string("waiting for events failed: ") + SDL_GetError());
}
