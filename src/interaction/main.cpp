// SPDX-License-Identifier: MIT
// The crane exercise: one window, one blocking event loop, one redraw per event.
#include <SDL.h>

#include <cstdlib>

#include "crane_pose.h"
#include "drawing/crane_drawing.h"
#include "interaction/display_connection.h"
#include "interaction/failure.h"
#include "interaction/failure_lines.h"
#include "interaction/key_repeat.h"
#include "interaction/keyboard.h"
#include "interaction/window.h"

namespace {

CranePose pose;
KeyRepeat keyRepeat;
KeysThatNeverRepeat keysThatNeverRepeat;

// Nothing to compare with: the queue ran dry, or no frame has followed an event yet.
constexpr int kNoEarlierCount = -1;

void handleEvent(const SDL_Event& event) {
    switch (event.type) {
    case SDL_KEYDOWN: {
        // A repeat of a key that is no longer down is an event, but no step.
        if (staleRepeat(event, keyRepeat)) break;
        const SDLKey key = event.key.keysym.sym;
        if (repeatsAKeyThatNeverRepeats(keysThatNeverRepeat, key)) {
            startKeyRepeatAfresh();
            break;
        }
        // SDLMod itself on the desktop; Emscripten's SDL keeps the bits in a plain integer.
        const auto mod = static_cast<SDLMod>(event.key.keysym.mod);
        for (int steps = stepsForKeyDown(keyRepeat, key, RepeatClock::now()); steps > 0; --steps)
            handleKeyDown(pose, key, mod);
        break;
    }
    case SDL_KEYUP:
        noteKeyUp(keyRepeat, event.key.keysym.sym);
        noteKeyThatNeverRepeatsUp(keysThatNeverRepeat, event.key.keysym.sym);
        break;
    case SDL_QUIT:
        std::exit(EXIT_SUCCESS);  // no further frame; SDL_Quit runs as the exit handler
    default:
        break;
    }
}

// Each frame follows one event while frames keep up with input. They fall
// behind when events come faster than frames can be shown (a swap held to
// the display's refresh while the pointer moves), and one frame per event
// would let SDL's fixed-size queue fill and drop key presses. Between two
// frames one event is taken, so the queue grows only when more than one
// arrived during the frame: then everything waiting is handled before the
// next frame. A bunch that arrived together (a key's press and release, the
// window's first events) only shrinks, and keeps a frame per event.
int waitingAfterLastEvent = kNoEarlierCount;

void catchUpIfFallingBehind() {
    const int waiting = eventsWaiting();
    if (waitingAfterLastEvent != kNoEarlierCount && waiting > waitingAfterLastEvent) {
        static SDL_Event backlog[kEventQueueCapacity];
        const int count = takeWaitingEvents(backlog, kEventQueueCapacity);
        for (int i = 0; i < count; ++i) handleEvent(backlog[i]);
        waitingAfterLastEvent = 0;
    } else {
        waitingAfterLastEvent = waiting;
    }
}

// After a frame: what arrived during it joins the queue; once nothing is
// waiting, the next event starts afresh.
void noteArrivalsDuringFrame() {
    SDL_PumpEvents();
    if (eventsWaiting() == 0) waitingAfterLastEvent = kNoEarlierCount;
}

}  // namespace

int main(int, char**) {
    prepareStandardStreams();
    prepareDisplayConnection();
    openCraneWindow();
    watchDisplayConnection();
    resumeKeptPose(pose);
    drawFirstFrame(pose);
    notePoseDrawn(pose, keyRepeat);

    SDL_Event event;
    while (waitForEvent(&event, keyRepeat)) {
        handleEvent(event);
        catchUpIfFallingBehind();
        drawCrane(pose);
        notePoseDrawn(pose, keyRepeat);
        noteArrivalsDuringFrame();
    }
    endWithError(kWaitFailed, {printable(SDL_GetError())});
}
