// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "interaction/key_repeat.h"

namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

enum class Kind { Down, Up };

struct KeyEvent {
    Kind kind;
    SDLKey key;
    microseconds at;  // since the start of the case
};

KeyEvent down(SDLKey key, double ms) { return {Kind::Down, key, microseconds(static_cast<long>(ms * 1000))}; }
KeyEvent up(SDLKey key, double ms) { return {Kind::Up, key, microseconds(static_cast<long>(ms * 1000))}; }

// A press at 0 and `repeats` repeats of it, the first `first` milliseconds
// after the press and the others `gap` milliseconds apart.
std::vector<KeyEvent> held(SDLKey key, double first, double gap, int repeats) {
    std::vector<KeyEvent> events = {down(key, 0)};
    for (int repeat = 0; repeat < repeats; ++repeat) events.push_back(down(key, first + gap * repeat));
    return events;
}

std::vector<KeyEvent> operator+(std::vector<KeyEvent> a, const std::vector<KeyEvent>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct RepeatCase {
    const char* name;
    std::vector<KeyEvent> events;
    int steps;            // all the key presses stand for together
    bool stillRepeating;  // whether SDL is left repeating a key
};

std::ostream& operator<<(std::ostream& out, const RepeatCase& c) { return out << c.name; }

class KeyRepeats : public ::testing::TestWithParam<RepeatCase> {};

TEST_P(KeyRepeats, CountTheStepsDue) {
    const RepeatCase& c = GetParam();
    const RepeatClock::time_point start{};
    KeyRepeat repeat;
    int steps = 0;
    for (const KeyEvent& event : c.events) {
        if (event.kind == Kind::Down)
            steps += stepsForKeyDown(repeat, event.key, start + event.at);
        else
            noteKeyUp(repeat, event.key);
    }
    EXPECT_EQ(steps, c.steps);
    EXPECT_EQ(repeatExpected(repeat), c.stillRepeating);
}

// clang-format off
const RepeatCase kCases[] = {
    {"APressIsOneStep",                 {down(SDLK_LEFT, 0)}, 1, true},
    {"TwoTapsAreTwoSteps",              {down(SDLK_LEFT, 0), up(SDLK_LEFT, 5), down(SDLK_LEFT, 40), up(SDLK_LEFT, 45)}, 2, false},
    // SDL's own pace when the loop looks often: a little over an interval
    // apart. Each repeat is one step, however long the hold.
    {"OnTimeRepeatsAreOneStepEach",     held(SDLK_DOWN, 21, 11, 100), 101, true},
    {"OnTimeUnevenRepeats",             {down(SDLK_UP, 0), down(SDLK_UP, 21), down(SDLK_UP, 32), down(SDLK_UP, 44),
                                         down(SDLK_UP, 55)}, 5, true},
    // Frames of 16.7 ms: one repeat a frame, and the steps of a repeat
    // every 10 ms since the first.
    {"RepeatsAt60HzCountEveryInterval", held(SDLK_DOWN, 28, 50.0 / 3, 31), 1 + 1 + 50, true},
    // Frames of 30 ms.
    {"RepeatsEvery30Ms",                held(SDLK_DOWN, 30, 30, 17), 1 + 1 + 48, true},
    // A connection that adds 50 ms a round trip.
    {"RepeatsEvery95Ms",                held(SDLK_RIGHT, 95, 95, 5), 1 + 46, true},
    // SDL skipped one repeat amid on-time ones.
    {"OneLateRepeatAmidOnTimeOnes",     {down(SDLK_LEFT, 0), down(SDLK_LEFT, 21), down(SDLK_LEFT, 32),
                                         down(SDLK_LEFT, 53), down(SDLK_LEFT, 64)}, 1 + 1 + 1 + 2 + 1, true},
    // The first repeat is on time up to an interval after SDL's delay and
    // one interval (classic SDL 1.2 makes it after 31 ms when it looks
    // every 10 ms); a later one counts the intervals since the delay.
    {"FirstRepeatAfter31MsIsOneStep",   held(SDLK_LEFT, 31, 11, 3), 4, true},
    {"LateFirstRepeatCountsFromDelay",  {down(SDLK_LEFT, 0), down(SDLK_LEFT, 80)}, 1 + 7, true},
    // A release ends the repeat: the same key pressed again starts afresh.
    {"ReleaseEndsTheRepeat",            held(SDLK_LEFT, 21, 11, 3) + std::vector{up(SDLK_LEFT, 50)}, 4, false},
    {"PressAfterReleaseIsOneStep",      held(SDLK_LEFT, 21, 11, 3) + std::vector{up(SDLK_LEFT, 50),
                                         down(SDLK_LEFT, 500)}, 5, true},
    // SDL repeats the last key pressed; a modifier pressed meanwhile never
    // repeats and leaves the repeat where it was.
    {"AnotherKeyTakesTheRepeatOver",    {down(SDLK_LEFT, 0), down(SDLK_LEFT, 21), down(SDLK_UP, 25),
                                         down(SDLK_UP, 46), down(SDLK_UP, 57)}, 5, true},
    {"ReleaseOfAnotherKeyLeavesIt",     {down(SDLK_LEFT, 0), down(SDLK_UP, 5), up(SDLK_LEFT, 10)}, 2, true},
    {"ModifierLeavesTheRepeat",         {down(SDLK_LEFT, 0), down(SDLK_LEFT, 21), down(SDLK_LSHIFT, 25),
                                         down(SDLK_LEFT, 32), up(SDLK_LSHIFT, 40), down(SDLK_LEFT, 43)}, 5, true},
    {"ModifierAloneIsNotRepeated",      {down(SDLK_LSHIFT, 0), down(SDLK_LSHIFT, 40)}, 2, false},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(KeyRepeat, KeyRepeats, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<RepeatCase>& info) { return std::string(info.param.name); });

// Presses and releases, and which presses are repeats of a lock or modifier
// key still down.
struct NeverRepeatingCase {
    const char* name;
    std::vector<KeyEvent> events;
    std::vector<bool> repeats;  // for each press, in order
};

std::ostream& operator<<(std::ostream& out, const NeverRepeatingCase& c) { return out << c.name; }

class KeysThatNeverRepeatDown : public ::testing::TestWithParam<NeverRepeatingCase> {};

TEST_P(KeysThatNeverRepeatDown, TellTheirRepeats) {
    const NeverRepeatingCase& c = GetParam();
    KeysThatNeverRepeat keys;
    std::vector<bool> repeats;
    for (const KeyEvent& event : c.events) {
        if (event.kind == Kind::Down)
            repeats.push_back(repeatsAKeyThatNeverRepeats(keys, event.key));
        else
            noteKeyThatNeverRepeatsUp(keys, event.key);
    }
    EXPECT_EQ(repeats, c.repeats);
}

// clang-format off
const NeverRepeatingCase kNeverRepeatingCases[] = {
    {"ShiftHeldRepeatsAfterItsPress", {down(SDLK_LSHIFT, 0), down(SDLK_LSHIFT, 20), down(SDLK_LSHIFT, 30)},
     {false, true, true}},
    {"ShiftPressedAgainAfterItsRelease", {down(SDLK_LSHIFT, 0), up(SDLK_LSHIFT, 5), down(SDLK_LSHIFT, 40)},
     {false, false}},
    {"EachModifierOnItsOwn",          {down(SDLK_LSHIFT, 0), down(SDLK_RCTRL, 5), up(SDLK_LSHIFT, 10),
                                       down(SDLK_RCTRL, 30), down(SDLK_LSHIFT, 35)}, {false, false, true, false}},
    {"ArrowsAreNeverTheirs",          {down(SDLK_LSHIFT, 0), down(SDLK_LEFT, 5), down(SDLK_LEFT, 26)},
     {false, false, false}},
    {"CapsLockToo",                   {down(SDLK_CAPSLOCK, 0), down(SDLK_CAPSLOCK, 20)}, {false, true}},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(KeyRepeat, KeysThatNeverRepeatDown, ::testing::ValuesIn(kNeverRepeatingCases),
                         [](const ::testing::TestParamInfo<NeverRepeatingCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
