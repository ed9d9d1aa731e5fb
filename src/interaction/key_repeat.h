// SPDX-License-Identifier: MIT
// Which key SDL is repeating, and how many steps each of its repeats stands
// for, so that a held key moves at SDL's rate however long frames take.
// Needs SDL 1.2's key codes and the standard clock.
#pragma once

#include <SDL.h>

#include <chrono>

#if defined(__EMSCRIPTEN__)
#include <emscripten.h>

// In a web page, the page's own steady clock, performance.now(), which
// steady_clock reads too, through the C library's clock_gettime: read
// directly, the page holds neither.
struct RepeatClock {
    using duration = std::chrono::nanoseconds;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<RepeatClock>;
    static constexpr bool is_steady = true;
    static time_point now() {
        constexpr double kNanosecondsPerMillisecond = 1e6;
        return time_point(duration(static_cast<rep>(emscripten_get_now() * kNanosecondsPerMillisecond)));
    }
};
#else
using RepeatClock = std::chrono::steady_clock;
#endif

// SDL's key repeat: the first repeat after this delay and one more interval,
// then one each interval.
inline constexpr std::chrono::milliseconds kKeyRepeatDelay{10};
inline constexpr std::chrono::milliseconds kKeyRepeatInterval{10};

// SDL repeats the last repeatable key pressed, for as long as it is down.
struct KeyRepeat {
    SDLKey key = SDLK_UNKNOWN;            // the key being repeated, or SDLK_UNKNOWN
    bool repeated = false;                // whether its first repeat has come
    RepeatClock::time_point lastRepeat;   // when its last repeat was taken
    RepeatClock::time_point lastStepDue;  // when the last step counted for it was due
};

// The lock and modifier keys, which SDL never repeats, answer false.
bool keyRepeats(SDLKey key);

// Whether a key press taken now is a repeat of the key SDL is repeating.
bool isRepeat(const KeyRepeat& repeat, SDLKey key);

// The steps a key press taken at `now` stands for: 1 for a press, and for a
// repeat one per repeat interval that has passed since the last step was due.
// SDL makes at most one repeat each time it looks for events, and the loop
// looks once a frame, so a frame longer than the interval would otherwise
// slow the key down to the frame rate.
int stepsForKeyDown(KeyRepeat& repeat, SDLKey key, RepeatClock::time_point now);

// A key's release stops its repeat.
void noteKeyUp(KeyRepeat& repeat, SDLKey key);

// The lock and modifier keys that are down, as their presses and releases
// said: a bit each.
struct KeysThatNeverRepeat {
    unsigned down = 0;
};

// Whether a key press is a repeat of a lock or modifier key already down;
// notes its first press, and its release. sdl12-compat repeats those keys
// too once the loop looks for events later than the repeat's delay: on a
// slow computer, where a frame takes longer than the interval, it would
// then make one at every look for as long as the key is held, and the loop
// would never sleep. Such a repeat is to stop SDL's repeat.
bool repeatsAKeyThatNeverRepeats(KeysThatNeverRepeat& keys, SDLKey key);
void noteKeyThatNeverRepeatsUp(KeysThatNeverRepeat& keys, SDLKey key);

// Whether SDL is going to repeat a key.
bool repeatExpected(const KeyRepeat& repeat);
