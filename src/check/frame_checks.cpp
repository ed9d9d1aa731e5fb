// SPDX-License-Identifier: MIT
// The frames: exactly one after each event that is not a quit, and none
// while nothing happens.
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <unistd.h>

#include <cmath>
#include <functional>
#include <thread>

#include "check_session.h"

namespace {

constexpr auto kIdlePeriod = 1000ms;
// "Almost no processor time": a tenth of a processor at most, where a
// program that polls without sleeping takes all of one.
constexpr double kMostIdleShare = 0.1;

// One step of the redraw check: `send` causes the events, and the frame count and picture are then
// held against `frames` and `moves`.
struct EventCase {
    const char* what;
    // A key tapped is a press and a release, two events, so it counts 2; a lone button press
    // counts 1.
    int frames;  // the events it is, each of which brings one frame
    bool moves;  // whether it changes the picture
    std::function<void(CheckSession&)> send;
};

// XSync returns only once the server has handled the request, so the wait for frames starts after
// the button event has been made.
void button(CheckSession& session, bool pressed) {
    XTestFakeButtonEvent(session.driver->display(), 1, pressed ? True : False, CurrentTime);
    XSync(session.driver->display(), False);
}

// Where `after` first differs from `before`, or nothing.
std::string firstChange(const Image& before, const Image& after) {
    // Comes first because the loops below read both pictures at the same coordinates, within the
    // bounds of `before`.
    if (before.width != after.width || before.height != after.height) return "its size changed";
    const auto rgb = [](const Rgb& c) {
        return std::to_string(c.red) + "," + std::to_string(c.green) + "," + std::to_string(c.blue);
    };
    for (int y = 0; y < before.height; ++y)
        for (int x = 0; x < before.width; ++x)
            if (!(before.at(x, y) == after.at(x, y)))
                return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") went from " +
                       rgb(before.at(x, y)) + " to " + rgb(after.at(x, y));
    return {};
}

// Adds up the processes present at the moment of the call; the total is of use only as the
// difference between two readings.
long sandboxTicks(CheckSession& session) {
    long ticks = 0;
    for (const std::string& pid : sandboxProcesses(session)) ticks += processorTicks(std::stoi(pid));
    return ticks;
}

}  // namespace

// Adds a verdict for "redraw" and then one for "idle", in that order; the idle measurement comes
// last, when no more events are being sent.
void checkTheFrames(CheckSession& session, std::vector<Verdict>& verdicts) {
    // The pointer rests inside the window first: entering it is an event of its own.
    const XPoint corner = session.driver->screenPosition(session.window);
    session.driver->movePointerFrom(corner, kFrameWidth / 2, kFrameHeight / 2);
    // The keys' checks leave the cable at its shortest.
    const std::vector<EventCase> events = {
        {"a press and release of Up with the cable at its shortest", 2, false,
         [](CheckSession& s) { tapKeys(s, {}, XK_Up); }},
        {"a press and release of A, which the exercise does not use", 2, false,
         [](CheckSession& s) { tapKeys(s, {}, XK_a); }},
        {"a press and release of Down", 2, true, [](CheckSession& s) { tapKeys(s, {}, XK_Down); }},
        {"a motion of the pointer", 1, false,
         [corner](CheckSession& s) { s.driver->movePointerFrom(corner, kFrameWidth / 2 + 5, kFrameHeight / 2); }},
        {"another motion of the pointer", 1, false,
         [corner](CheckSession& s) { s.driver->movePointerFrom(corner, kFrameWidth / 2 + 9, kFrameHeight / 2 + 3); }},
        {"a press of a mouse button", 1, false, [](CheckSession& s) { button(s, true); }},
        {"its release", 1, false, [](CheckSession& s) { button(s, false); }},
        {"the keyboard focus given to another window", 1, false,
         [](CheckSession& s) { s.driver->focus(s.driver->createOtherWindow()); }},
        {"the keyboard focus given back", 1, false, [](CheckSession& s) { s.driver->focus(s.window); }},
    };
    std::vector<std::string> wrong;
    // Waits out the frames that the pointer's entry brought, so that they are part of the starting
    // count and not charged to the first event.
    int before = session.frames->settle(kQuiet, kPictureDeadline);
    const auto started = FrameCounter::Clock::now();
    FrameEvidence seen;
    // The order matters: Up must come before Down, while the cable is still at its shortest, and a
    // release or a returned focus must follow its counterpart.
    for (const EventCase& event : events) {
        const Image pictureBefore = pictureNow(session);
        seen.events.push_back({millisecondsFrom(started, FrameCounter::Clock::now()), event.what, event.frames});
        event.send(session);
        // Ends as soon as the expected frames are in, or when they stay away too long. Its result
        // is not needed: settle then waits for quiet, so that surplus frames are counted too.
        session.frames->waitFor(before + event.frames, kPictureDeadline, kLongestFrame);
        const int after = session.frames->settle(kQuiet, kPictureDeadline);
        // With 7 frames before a tap of Down, 9 after it is right, while 10 is reported as 3 seen.
        // The pictures are compared only when the count is right and the event should change
        // nothing.
        if (after - before != event.frames)
            wrong.push_back("after " + std::string(event.what) + ", expected " + std::to_string(event.frames) +
                            (event.frames == 1 ? " frame" : " frames (one for each)") + ", saw " +
                            std::to_string(after - before));
        else if (!event.moves)
            if (const std::string change = firstChange(pictureBefore, pictureNow(session)); !change.empty())
                wrong.push_back("after " + std::string(event.what) + ", the picture changed (" + change + ")");
        // The next event starts from the count actually reached, so one surplus or absent frame is
        // not held against later events as well.
        before = after;
        if (!stillRuns(session)) break;
    }
    seen.frames = framesFrom(session, started);
    if (!session.stopped.empty()) {
        verdicts.push_back(failed("redraw", "the program stopped: " + session.stopped));
        verdicts.back().evidence.frames = seen;
        notRunAll(verdicts, {"idle"}, session.stopped);
        return;
    }
    // Replaces the complaints gathered per event, since their counts mean nothing once frames
    // never pause.
    if (session.frames->drawsWithoutEnd()) wrong = {"it draws frame after frame, whether events come or not"};
    if (wrong.empty())
        verdicts.push_back(passed("redraw",
                                  "exactly one frame came after each event, and only a key that moves the "
                                  "crane changed the picture"));
    else
        verdicts.push_back(failed("redraw", joined(wrong),
                                  "draw once after every event but a quit, whatever the event, and only then"));
    // Must stay ahead of the idle verdict, as back() is still the redraw one here, passed or
    // failed.
    verdicts.back().evidence.frames = seen;

    const long ticksBefore = sandboxTicks(session);
    const int framesBefore = session.frames->count();
    std::this_thread::sleep_for(kIdlePeriod);
    const int idleFrames = session.frames->count() - framesBefore;
    // Ticks divided by ticks per second give processor seconds, and those divided by the period
    // give the share: at 100 ticks per second, 5 ticks in 1 s are 0.05.
    const double share = static_cast<double>(sandboxTicks(session) - ticksBefore) /
                         static_cast<double>(sysconf(_SC_CLK_TCK)) / std::chrono::duration<double>(kIdlePeriod).count();
    // Rounded for the message only; the test below uses the exact share, so 0.104 fails though it
    // reads as 10 %.
    const std::string percent = std::to_string(std::lround(share * 100)) + " %";
    if (idleFrames == 0 && share <= kMostIdleShare)
        verdicts.push_back(passed("idle", "in " + std::to_string(kIdlePeriod.count()) +
                                              " ms without events it drew nothing and used " + percent +
                                              " of a processor"));
    else
        verdicts.push_back(
            failed("idle",
                   "expected no frame and almost no processor time while nothing happens; in " +
                       std::to_string(kIdlePeriod.count()) + " ms it drew " + std::to_string(idleFrames) +
                       " frames and used " + percent + " of a processor",
                   "wait for events with SDL_WaitEvent, which sleeps, rather than SDL_PollEvent in a loop"));
}
