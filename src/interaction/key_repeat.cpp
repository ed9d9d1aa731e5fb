// SPDX-License-Identifier: MIT
#include "interaction/key_repeat.h"

#include <algorithm>
#include <iterator>

namespace {

// SDL's own repeats come a little over an interval apart when the loop looks
// for events often enough (its clock counts whole milliseconds); a repeat
// that follows the one before within this is on time and is one step.
constexpr auto kOnTime = kKeyRepeatInterval + kKeyRepeatInterval / 5;
// Its first repeat, which waits for the delay and then an interval, comes up
// to one more interval later still.
constexpr auto kFirstOnTime = kKeyRepeatDelay + kKeyRepeatInterval + kOnTime;

constexpr SDLKey kKeysThatNeverRepeat[] = {SDLK_NUMLOCK, SDLK_CAPSLOCK, SDLK_LSHIFT, SDLK_RSHIFT,
                                           SDLK_LCTRL,   SDLK_RCTRL,    SDLK_LALT,   SDLK_RALT,
                                           SDLK_LMETA,   SDLK_RMETA,    SDLK_MODE};

// The key's bit in KeysThatNeverRepeat::down, or 0 for a key that repeats.
unsigned neverRepeatingBit(SDLKey key) {
    const auto* found = std::find(std::begin(kKeysThatNeverRepeat), std::end(kKeysThatNeverRepeat), key);
    return found == std::end(kKeysThatNeverRepeat) ? 0 : 1U << (found - std::begin(kKeysThatNeverRepeat));
}

}  // namespace

bool keyRepeats(SDLKey key) { return neverRepeatingBit(key) == 0; }

bool repeatsAKeyThatNeverRepeats(KeysThatNeverRepeat& keys, SDLKey key) {
    const unsigned bit = neverRepeatingBit(key);
    const bool alreadyDown = (keys.down & bit) != 0;
    keys.down |= bit;
    return alreadyDown;
}

void noteKeyThatNeverRepeatsUp(KeysThatNeverRepeat& keys, SDLKey key) { keys.down &= ~neverRepeatingBit(key); }

bool isRepeat(const KeyRepeat& repeat, SDLKey key) { return repeat.key != SDLK_UNKNOWN && key == repeat.key; }

int stepsForKeyDown(KeyRepeat& repeat, SDLKey key, RepeatClock::time_point now) {
    if (!isRepeat(repeat, key)) {
        if (keyRepeats(key)) repeat = {key, false, now, now};
        return 1;
    }
    const auto sinceLastRepeat = now - repeat.lastRepeat;  // or since the press
    const bool first = !repeat.repeated;
    repeat.repeated = true;
    repeat.lastRepeat = now;
    if (sinceLastRepeat <= (first ? kFirstOnTime : kOnTime)) {
        repeat.lastStepDue = now;
        return 1;
    }
    // A late repeat: SDL let the intervals in between pass without one. The
    // first step was due when the delay ended; what is left of an interval
    // counts towards the next repeat.
    if (first) repeat.lastStepDue = now - sinceLastRepeat + kKeyRepeatDelay;
    const auto due = static_cast<int>((now - repeat.lastStepDue) / kKeyRepeatInterval);
    const int steps = std::max(due, 1);
    repeat.lastStepDue += steps * kKeyRepeatInterval;
    return steps;
}

void noteKeyUp(KeyRepeat& repeat, SDLKey key) {
    if (isRepeat(repeat, key)) repeat = {};
}

bool repeatExpected(const KeyRepeat& repeat) { return repeat.key != SDLK_UNKNOWN; }
