// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <ostream>

#include "interaction/keyboard.h"

namespace {

// Checks the key map and the pose limits from two tables of cases, calling the functions directly
// with no window or event loop. A key case copies its starting pose, sends one key with one set of
// modifiers several times, and compares all three values of the final pose. A limits case puts a
// single yes-or-no question to a finished pose. The cases share nothing but this constant, whose
// values come from CranePose's own defaults: expected poses written out as numbers fail if those
// defaults change.
constexpr CranePose kDefault{};

// The table fills these fields by position, so their order must match the columns of kCases.
struct KeyCase {
    // Ends the test's name, as in Keyboard/KeyPresses.StepWithinLimits/UpStopsAt10, so it must be
    // unique in the table and hold no spaces or punctuation.
    const char* name;
    CranePose start;
    SDLKey key;
    // An int because C++ gives an int when SDL's modifier bits are combined with |, and does not
    // turn it back into SDLMod by itself; the test casts it in one place.
    int mod;
    // UpStopsAt10 takes the cable from 50 to exactly 10 in 40 presses; UpStaysAt10 sends 15 more,
    // which must change nothing.
    int presses;
    // The whole pose, so that a key moving a second value as well fails the case.
    CranePose expected;
};

// GoogleTest finds this through the type's namespace and prints the name in failures; without it,
// it would dump the struct's bytes.
std::ostream& operator<<(std::ostream& out, const KeyCase& c) { return out << c.name; }

class KeyPresses : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyPresses, StepWithinLimits) {
    const KeyCase& c = GetParam();
    // A copy, since the key handler changes the pose in place and the table is const.
    CranePose pose = c.start;
    // Each press starts from the pose the last one left, so steps add up and a limit is met
    // midway.
    for (int i = 0; i < c.presses; ++i) handleKeyDown(pose, c.key, static_cast<SDLMod>(c.mod));
    // Separate non-fatal checks: one failure still reports the other values and shows which one
    // moved wrongly.
    EXPECT_EQ(pose.boomAngle, c.expected.boomAngle);
    EXPECT_EQ(pose.jibAngle, c.expected.jibAngle);
    EXPECT_EQ(pose.cableLength, c.expected.cableLength);
}

constexpr int kNone = KMOD_NONE;
constexpr int kLShift = KMOD_LSHIFT;
constexpr int kRShift = KMOD_RSHIFT;
// KMOD_CTRL, KMOD_ALT and KMOD_META cover the left and right keys. Shift is given by its right bit
// alone, because KMOD_SHIFT would bring in the left bit that selects the boom.
constexpr int kEveryOtherBit = KMOD_RSHIFT | KMOD_CTRL | KMOD_ALT | KMOD_META | KMOD_NUM | KMOD_CAPS | KMOD_MODE;

// clang-format off
const KeyCase kCases[] = {
    // One step each way, from the default pose (45, -20, 50).
    {"UpShortensCable",        kDefault, SDLK_UP,    kNone,   1, {45, -20, 49}},
    {"DownLengthensCable",     kDefault, SDLK_DOWN,  kNone,   1, {45, -20, 51}},
    {"RightTurnsJibClockwise", kDefault, SDLK_RIGHT, kNone,   1, {45, -21, 50}},
    {"LeftTurnsJibAnticlock",  kDefault, SDLK_LEFT,  kNone,   1, {45, -19, 50}},
    {"LShiftRightLowersBoom",  kDefault, SDLK_RIGHT, kLShift, 1, {44, -20, 50}},
    {"LShiftLeftRaisesBoom",   kDefault, SDLK_LEFT,  kLShift, 1, {46, -20, 50}},
    // Up to each limit, and then held there.
    {"UpStopsAt10",            kDefault, SDLK_UP,    kNone,   40, {45, -20, 10}},
    {"UpStaysAt10",            kDefault, SDLK_UP,    kNone,   55, {45, -20, 10}},
    {"DownStopsAt100",         kDefault, SDLK_DOWN,  kNone,   60, {45, -20, 100}},
    {"DownStaysAt100",         kDefault, SDLK_DOWN,  kNone,   75, {45, -20, 100}},
    {"BoomDownStopsAt10",      kDefault, SDLK_RIGHT, kLShift, 35, {10, -20, 50}},
    {"BoomDownStaysAt10",      kDefault, SDLK_RIGHT, kLShift, 50, {10, -20, 50}},
    {"BoomUpStopsAt90",        kDefault, SDLK_LEFT,  kLShift, 45, {90, -20, 50}},
    {"BoomUpStaysAt90",        kDefault, SDLK_LEFT,  kLShift, 60, {90, -20, 50}},
    {"JibRightStopsAtMinus90", kDefault, SDLK_RIGHT, kNone,   70, {45, -90, 50}},
    {"JibRightStaysAtMinus90", kDefault, SDLK_RIGHT, kNone,   90, {45, -90, 50}},
    {"JibLeftStopsAt90",       kDefault, SDLK_LEFT,  kNone,   110, {45, 90, 50}},
    {"JibLeftStaysAt90",       kDefault, SDLK_LEFT,  kNone,   130, {45, 90, 50}},
    // At a limit, the step away from it still moves.
    {"UpFromShortestLowers",   {45, -20, 10},  SDLK_DOWN,  kNone,   1, {45, -20, 11}},
    {"BoomDownFromHighest",    {90, -20, 50},  SDLK_RIGHT, kLShift, 1, {89, -20, 50}},
    {"JibLeftFromLowest",      {45, -90, 50},  SDLK_LEFT,  kNone,   1, {45, -89, 50}},
    // Only the limit on the side of the step is tested: a value outside the
    // range on the other side is stepped, not pulled back.
    {"OnlyTheStepsSideIsClamped", {45, -20, 5}, SDLK_UP,   kNone,   1, {45, -20, 10}},
    {"OtherSideIsNotClamped",  {45, -20, 5},   SDLK_DOWN,  kNone,   1, {45, -20, 6}},
    // Only the left Shift bit selects the boom.
    {"RShiftRightMovesJib",    kDefault, SDLK_RIGHT, kRShift, 1, {45, -21, 50}},
    {"RShiftLeftMovesJib",     kDefault, SDLK_LEFT,  kRShift, 1, {45, -19, 50}},
    {"OtherModifiersKeepJib",  kDefault, SDLK_LEFT,  kEveryOtherBit, 1, {45, -19, 50}},
    {"LShiftWithCtrlMovesBoom", kDefault, SDLK_LEFT, kLShift | KMOD_LCTRL, 1, {46, -20, 50}},
    {"LShiftWithAllMovesBoom", kDefault, SDLK_RIGHT, kLShift | kEveryOtherBit, 1, {44, -20, 50}},
    {"CtrlLeftMovesJib",       kDefault, SDLK_LEFT,  KMOD_LCTRL, 1, {45, -19, 50}},
    {"AltRightMovesJib",       kDefault, SDLK_RIGHT, KMOD_LALT, 1, {45, -21, 50}},
    {"CapsLockLeftMovesJib",   kDefault, SDLK_LEFT,  KMOD_CAPS, 1, {45, -19, 50}},
    // The cable ignores every modifier.
    {"LShiftUpShortensCable",  kDefault, SDLK_UP,    kLShift, 1, {45, -20, 49}},
    {"LShiftDownLengthens",    kDefault, SDLK_DOWN,  kLShift | kEveryOtherBit, 1, {45, -20, 51}},
    {"CtrlUpShortensCable",    kDefault, SDLK_UP,    KMOD_LCTRL, 1, {45, -20, 49}},
    // Unbound keys change nothing, with or without modifiers.
    {"SpaceChangesNothing",    kDefault, SDLK_SPACE, kNone,   3, kDefault},
    {"KeypadArrowIsUnbound",   kDefault, SDLK_KP4,   kNone,   3, kDefault},
    {"LShiftKeyItselfIsUnbound", kDefault, SDLK_LSHIFT, kLShift, 3, kDefault},
    {"EscapeChangesNothing",   kDefault, SDLK_ESCAPE, kLShift | kEveryOtherBit, 3, kDefault},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Keyboard, KeyPresses, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

// A pose kept from outside the key map (a web page's, given back to a
// program started again) is taken only within the limits.
struct LimitsCase {
    const char* name;
    CranePose pose;
    // The limits themselves count as within. Each false case puts one value a single unit outside,
    // such as a boom of 9 against a lowest of 10, so a failure points to one bound.
    bool within;
};

std::ostream& operator<<(std::ostream& out, const LimitsCase& c) { return out << c.name; }

// A second fixture because a parameterised one takes a single parameter type; its name also keeps
// the two suites apart under their common Keyboard prefix.
class PoseLimits : public ::testing::TestWithParam<LimitsCase> {};

TEST_P(PoseLimits, HoldEveryValue) { EXPECT_EQ(withinLimits(GetParam().pose), GetParam().within); }

// clang-format off
const LimitsCase kLimitsCases[] = {
    {"Default",          kDefault,       true},
    {"EveryLowest",      {10, -90, 10},  true},
    {"EveryHighest",     {90, 90, 100},  true},
    {"BoomBelow",        {9, -20, 50},   false},
    {"BoomAbove",        {91, -20, 50},  false},
    {"JibBelow",         {45, -91, 50},  false},
    {"JibAbove",         {45, 91, 50},   false},
    {"CableBelow",       {45, -20, 9},   false},
    {"CableAbove",       {45, -20, 101}, false},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Keyboard, PoseLimits, ::testing::ValuesIn(kLimitsCases),
                         [](const ::testing::TestParamInfo<LimitsCase>& info) { return std::string(info.param.name); });

}  // namespace
