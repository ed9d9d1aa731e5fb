// SPDX-License-Identifier: MIT
// The keyboard: each key's one step, the limits, and a held key's repeat.
#include <X11/keysym.h>

#include <algorithm>
#include <optional>
#include <thread>

#include "check_session.h"

namespace {

// The exercise's limits, as a student's program must keep them.
constexpr int kBoomLowest = 10, kBoomHighest = 90;
constexpr int kJibLowest = -90, kJibHighest = 90;
constexpr int kCableShortest = 10, kCableLongest = 100;
constexpr int kBoomRange = kBoomHighest - kBoomLowest, kJibRange = kJibHighest - kJibLowest,
              kCableRange = kCableLongest - kCableShortest;
// Presses past a limit, to show that it holds.
constexpr int kPressesPastALimit = 3;

// A held key repeats after 10 ms, then every 10 ms, as SDL 1.2 delivers it:
// its repeat is checked each time the program takes events, so that a
// repeat may come up to a check later. Over this hold, that is far more
// steps than SDL's default repeat (a first repeat after 500 ms) or the X
// server's (after 660 ms) give, both of which give one step alone.
constexpr auto kHold = 400ms;
constexpr auto kRepeatInterval = 10ms;
// SDL 1.2 may deliver the repeats up to four times further apart (one check
// of its queue a repeat, on a busy machine); a few more than the interval
// gives are a press's own step and rounding.
constexpr int kSlowestDelivery = 4;
constexpr int kStepsOfRounding = 5;
// When the key did not repeat in time: a hold long enough to see whose
// repeat it has, if any.
constexpr auto kLongHold = 1000ms;
constexpr int kMostOfTheServersRepeat = 12;

struct KeyCase {
    const char* name;
    std::vector<unsigned long> held;
    unsigned long key;
    std::optional<Joint> joint;  // none for a key that moves nothing
    int step;
    const char* hint;
};

// The pose after one step of `joint` by `step`, held within the limits.
CranePose stepped(CranePose pose, std::optional<Joint> joint, int step) {
    if (!joint) return pose;
    pose.boomAngle = std::clamp(pose.boomAngle + (joint == Joint::Boom ? step : 0), kBoomLowest, kBoomHighest);
    pose.jibAngle = std::clamp(pose.jibAngle + (joint == Joint::Jib ? step : 0), kJibLowest, kJibHighest);
    pose.cableLength = std::clamp(pose.cableLength + (joint == Joint::Cable ? step : 0), kCableShortest, kCableLongest);
    return pose;
}

const char kLeftShiftOnly[] = "only left Shift (KMOD_LSHIFT) selects the boom; KMOD_SHIFT is either Shift";
const char kOtherModifiers[] = "test the left Shift bit alone (mod & KMOD_LSHIFT), not the whole of mod";

void checkEachKey(CheckSession& session, std::vector<Verdict>& verdicts) {
    const std::vector<KeyCase> cases = {
        {"Up", {}, XK_Up, Joint::Cable, -1, "Up shortens the cable by one"},
        {"Down", {}, XK_Down, Joint::Cable, +1, "Down lengthens the cable by one"},
        {"Left", {}, XK_Left, Joint::Jib, +1, "Left turns the jib one degree counter-clockwise"},
        {"Right", {}, XK_Right, Joint::Jib, -1, "Right turns the jib one degree clockwise"},
        {"left Shift with Left", {XK_Shift_L}, XK_Left, Joint::Boom, +1, "with left Shift held, Left raises the boom"},
        {"left Shift with Right",
         {XK_Shift_L},
         XK_Right,
         Joint::Boom,
         -1,
         "with left Shift held, Right lowers the boom"},
        {"right Shift with Left", {XK_Shift_R}, XK_Left, Joint::Jib, +1, kLeftShiftOnly},
        {"right Shift with Right", {XK_Shift_R}, XK_Right, Joint::Jib, -1, kLeftShiftOnly},
        {"Ctrl with Left", {XK_Control_L}, XK_Left, Joint::Jib, +1, kOtherModifiers},
        {"left Shift and Ctrl with Right", {XK_Shift_L, XK_Control_L}, XK_Right, Joint::Boom, -1, kOtherModifiers},
        {"left Shift with Up", {XK_Shift_L}, XK_Up, Joint::Cable, -1, "Up and Down do not look at the modifiers"},
        {"Ctrl with Down", {XK_Control_L}, XK_Down, Joint::Cable, +1, "Up and Down do not look at the modifiers"},
        {"A, a key the exercise does not use", {}, XK_a, std::nullopt, 0, "keys other than the arrows change nothing"},
        {"left Shift alone", {}, XK_Shift_L, std::nullopt, 0, "a modifier alone changes nothing"},
    };
    std::vector<std::string> wrong;
    std::string hint;
    std::optional<PictureEvidence> compared;
    int before = session.frames->settle(kQuiet, kPictureDeadline);
    for (const KeyCase& key : cases) {
        const CranePose expected = stepped(session.pose, key.joint, key.step);
        // The picture is compared once the program has drawn for the key,
        // which a key that changes nothing shows only by its frame.
        tapKeys(session, key.held, key.key);
        session.frames->waitFor(before + 1, kPictureDeadline, kLongestFrame);
        before = session.frames->settle(kQuiet, kPictureDeadline);
        compared = PictureEvidence{expected, {}};
        const std::vector<std::string> differences = waitForPose(session, expected, kLongestFrame, &compared->seen);
        if (!stillRuns(session)) break;
        if (!differences.empty()) {
            wrong.push_back(std::string("after ") + key.name + ", expected " + describe(expected) + " (" +
                            differences.front() + ")");
            hint = key.hint;
            break;
        }
        session.pose = expected;
    }
    if (!session.stopped.empty())
        verdicts.push_back(failed("keys", "the program stopped while keys were pressed: " + session.stopped));
    else if (wrong.empty())
        verdicts.push_back(passed("keys",
                                  "each arrow, with and without modifiers, moved its joint one step the "
                                  "right way, and the other keys changed nothing"));
    else
        verdicts.push_back(failed("keys", joined(wrong), hint));
    verdicts.back().evidence.picture = compared;
}

// Holds Down for `hold`; the steps the cable made, read off the picture,
// and how long the key was down. `frames`, where given, gets the frames
// seen from the press until they stopped.
int holdDown(CheckSession& session, std::chrono::milliseconds hold, std::chrono::milliseconds* held = nullptr,
             FrameEvidence* frames = nullptr) {
    session.frames->settle(kQuiet, kPictureDeadline);
    const auto pressed = FrameCounter::Clock::now();
    const auto down = session.driver->hold(XK_Down, hold);
    if (held != nullptr) *held = std::chrono::duration_cast<std::chrono::milliseconds>(down);
    session.frames->settle(kQuiet, kPictureDeadline);
    if (frames != nullptr)
        *frames = {{{0, "Down pressed"}, {millisecondsFrom(pressed, pressed + down), "Down released"}},
                   framesFrom(session, pressed)};
    const std::optional<int> shown =
        cableLengthShown(pictureNow(session), session.pose.boomAngle, session.pose.jibAngle);
    if (!shown) return 0;
    const int steps = *shown - session.pose.cableLength;
    session.pose.cableLength = *shown;
    return steps;
}

void checkTheRepeat(CheckSession& session, std::vector<Verdict>& verdicts) {
    std::chrono::milliseconds held{};
    Evidence evidence{std::nullopt, FrameEvidence{}};
    // Each verdict carries what was seen to come to it.
    const auto give = [&](Verdict verdict) {
        verdict.evidence = evidence;
        verdicts.push_back(verdict);
    };
    const int steps = holdDown(session, kHold, &held, &*evidence.frames);
    const int fewest = static_cast<int>(held / (kSlowestDelivery * kRepeatInterval));
    const int most = 1 + static_cast<int>(held / kRepeatInterval) + kStepsOfRounding;
    if (!stillRuns(session)) {
        give(failed("repeat", "the program stopped while a key was held: " + session.stopped));
        return;
    }
    const std::string seen = "holding Down for " + std::to_string(kHold.count()) + " ms moved the cable " +
                             std::to_string(steps) + (steps == 1 ? " step" : " steps");
    evidence.picture = PictureEvidence{session.pose, {}};
    const std::vector<std::string> differences =
        waitForPose(session, session.pose, kPictureDeadline, &evidence.picture->seen);
    if (!differences.empty()) {
        give(failed(
            "repeat",
            seen + ", but the picture is not that of " + describe(session.pose) + " (" + differences.front() + ")",
            "a held key repeats the key's own step, and nothing else"));
        return;
    }
    if (steps >= fewest && steps <= most) {
        give(passed("repeat", seen + ": the key repeats after 10 ms, then every 10 ms"));
        return;
    }
    const std::string expected = "expected a held key to step after 10 ms and then every 10 ms (" +
                                 std::to_string(fewest) + " to " + std::to_string(most) + " steps in " +
                                 std::to_string(kHold.count()) + " ms); ";
    if (steps > most) {
        give(failed("repeat", expected + seen, "one key press, or one repeat, is one step"));
        return;
    }
    if (steps > 1) {
        give(failed("repeat", expected + seen, "call SDL_EnableKeyRepeat(10, 10) once, at start"));
        return;
    }
    // No repeat in time: whose repeat, if any, does it have? Over the long
    // hold, SDL's default gives some 17 steps, the X server's some 9.
    const int longer = holdDown(session, kLongHold);
    std::string hint = "call SDL_EnableKeyRepeat(10, 10) once, at start: without it SDL repeats no key";
    std::string more = seen + "; held " + std::to_string(kLongHold.count()) + " ms, it moved " +
                       std::to_string(longer) + (longer == 1 ? " step" : " steps");
    if (longer > kMostOfTheServersRepeat)
        hint =
            "that is SDL's default repeat (a first repeat after 500 ms, then every 30 ms); the exercise asks "
            "for SDL_EnableKeyRepeat(10, 10)";
    else if (longer > 1)
        hint =
            "that is the X server's own key repeat (a first repeat after 660 ms, then 25 a second); the "
            "exercise asks for SDL's, SDL_EnableKeyRepeat(10, 10)";
    give(failed("repeat", expected + more, hint));
}

struct LimitCase {
    const char* what;
    std::vector<unsigned long> held;
    unsigned long key;
    Joint joint;
    int limit, range;
};

void checkTheLimits(CheckSession& session, std::vector<Verdict>& verdicts) {
    const std::vector<LimitCase> limits = {
        {"the boom's lowest angle, 10", {XK_Shift_L}, XK_Right, Joint::Boom, kBoomLowest, kBoomRange},
        {"the boom's highest angle, 90", {XK_Shift_L}, XK_Left, Joint::Boom, kBoomHighest, kBoomRange},
        {"the jib's lowest angle, -90", {}, XK_Right, Joint::Jib, kJibLowest, kJibRange},
        {"the jib's highest angle, 90", {}, XK_Left, Joint::Jib, kJibHighest, kJibRange},
        {"the cable's longest length, 100", {}, XK_Down, Joint::Cable, kCableLongest, kCableRange},
        {"the cable's shortest length, 10", {}, XK_Up, Joint::Cable, kCableShortest, kCableRange},
    };
    std::vector<std::string> wrong;
    std::optional<PictureEvidence> compared;
    for (const LimitCase& limit : limits) {
        CranePose expected = session.pose;
        // From anywhere in its range, the joint reaches the limit and is pressed past it.
        const int presses = limit.range + kPressesPastALimit;
        valueOf(expected, limit.joint) = limit.limit;
        tapKeys(session, limit.held, limit.key, presses);
        // Past the limit, the presses change nothing: the picture is
        // compared once the program has drawn for them all.
        session.frames->settle(kQuiet, kPictureDeadline);
        compared = PictureEvidence{expected, {}};
        const std::vector<std::string> differences = waitForPose(session, expected, kLongestFrame, &compared->seen);
        if (!stillRuns(session)) break;
        if (!differences.empty()) {
            wrong.push_back("after " + std::to_string(presses) + " presses toward " + limit.what + ", expected " +
                            describe(expected) + " (" + differences.front() + ")");
            // What it shows now is unknown: the checks after this one
            // start again from the first pose.
            session.pose = expected;
            break;
        }
        session.pose = expected;
    }
    if (!session.stopped.empty())
        verdicts.push_back(failed("limits", "the program stopped while keys were pressed: " + session.stopped));
    else if (wrong.empty())
        verdicts.push_back(passed("limits", "each of the six limits held"));
    else
        verdicts.push_back(failed("limits", joined(wrong),
                                  "after each step, set a value that has passed its limit back to that limit"));
    verdicts.back().evidence.picture = compared;
}

}  // namespace

void checkTheKeys(CheckSession& session, std::vector<Verdict>& verdicts) {
    // The keys go to the window that has the focus.
    session.driver->focus(session.window);
    session.frames->settle(kQuiet, kPictureDeadline);
    checkEachKey(session, verdicts);
    if (!session.stopped.empty()) {
        notRunAll(verdicts, {"limits", "repeat"}, session.stopped);
        return;
    }
    // A wrong key leaves the pose unknown: the rest starts again from the first.
    if (verdicts.back().outcome != Outcome::Passed) restartSession(session);
    // The repeat from near the first pose, where the cable has room to grow.
    std::vector<Verdict> repeat;
    if (session.stopped.empty()) checkTheRepeat(session, repeat);
    if (session.stopped.empty() && repeat.back().outcome != Outcome::Passed) restartSession(session);
    if (!session.stopped.empty()) {
        if (repeat.empty()) notRunAll(repeat, {"repeat"}, session.stopped);
        notRunAll(verdicts, {"limits"}, session.stopped);
    } else {
        checkTheLimits(session, verdicts);
    }
    verdicts.insert(verdicts.end(), repeat.begin(), repeat.end());
}

std::string restartWithTheShortestCable(CheckSession& session) {
    std::string trouble = restartSession(session);
    if (!trouble.empty() || !session.stopped.empty()) return trouble;
    tapKeys(session, {}, XK_Up, kCableRange + kPressesPastALimit);
    session.pose.cableLength = kCableShortest;
    waitForPose(session, session.pose);
    return {};
}
