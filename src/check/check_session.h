// SPDX-License-Identifier: MIT
// One run of the program under check: its private X server, the sandbox it
// runs in, its window, the frames it shows, and the pose it should show.
// Shared by the families of checks (window, keys, frames, ending).
#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "checks.h"
#include "child_process.h"
#include "crane_pose.h"
#include "frame_counter.h"
#include "sandbox.h"
#include "scene_model.h"
#include "x_driver.h"

using namespace std::chrono_literals;

inline constexpr char kCaption[] = "Exercice : une grue";
// The start of openSession's trouble when bubblewrap itself failed.
inline constexpr char kSandboxDidNotStart[] = "the sandbox did not start: ";
// A program's status as bubblewrap reports one that a signal ended: this and the signal's number.
inline constexpr int kSignalled = 128;
// How long a program has to open its window, and to show what it was asked to.
inline constexpr auto kWindowDeadline = 15s;
inline constexpr auto kPictureDeadline = 5s;
// How long after its first window a program has to open one of the crane's
// size: a stray window may come first, and a busy machine slows SDL's start.
inline constexpr auto kCraneWindowDeadline = 3s;
// No frame for this long: the program has drawn all it will for what it got.
inline constexpr auto kQuiet = 200ms;
// A frame that has not come this long after its event, or after the frame
// before it, is taken as none.
inline constexpr auto kLongestFrame = 1s;

struct CheckSession {
    const Sandbox* sandbox = nullptr;
    std::string program;
    std::vector<std::string> arguments;
    std::unique_ptr<PrivateXServer> server;
    std::unique_ptr<XDriver> driver;
    std::unique_ptr<FrameCounter> frames;
    ChildProcess process;
    pid_t processGroup = 0;       // the process's own, which it heads as it starts
    Window window = 0;            // the program's top-level window
    std::vector<Window> windows;  // every top-level window it mapped
    CranePose pose;               // what the window should show now
    std::string stopped;          // why it can no longer be checked, once it cannot
    bool closedWell = false;      // closing the window ended it as it should
    std::optional<int> ended;     // how the process ended: its status, or -(signal)
    int statusReader = -1;        // bubblewrap's report of the program's start and end
    std::string statusReport;
    std::string earlierOutput;  // what the program printed in the runs before a restart
    // None of its windows had the crane's size the last time it started.
    bool noCraneSizedWindow = false;
    // What kept the checker itself from starting the program again (no X
    // server, say): the run is then one the checker could not check.
    std::string trouble;
};

// What the run without arguments did, for the run with them to be held to.
struct RunWithout {
    bool closedWell;
    std::string said;  // its output
};

// Starts the program with `arguments` and waits for its window. Returns what
// kept the checker itself from running (no X server), or "". When the
// program opens no window, `stopped` says so.
std::string openSession(CheckSession& session, const Sandbox& sandbox, const std::string& program,
                        const std::vector<std::string>& arguments);
// Ends the program if it still runs.
void closeSession(CheckSession& session);
// Starts the program again, in its first pose, where a failed check left
// what it shows unknown; the checker's trouble, as openSession gives it.
std::string restartSession(CheckSession& session);
// Whether the program still runs; when it has ended, `stopped` says how.
bool stillRuns(CheckSession& session);
// Waits until the program has ended; its exit status (128 and the signal's
// number for one a signal ended, -1 if it never started), or nothing if
// `timeout` ran out first.
std::optional<int> waitForTheEnd(CheckSession& session, std::chrono::milliseconds timeout);
// "status N", or "signal N (NAME)" for a status bubblewrap gives a program a signal ended.
std::string describeStatus(int status);
// Everything the program has printed, on its output and its errors, in
// every run of this session.
std::string printed(CheckSession& session);
// `text`'s first line as a report may quote it: valid UTF-8, control
// characters shown as escapes, cut to a length a line can hold.
std::string printable(const std::string& text);
// The process ids of the sandbox and of everything running in it.
std::vector<std::string> sandboxProcesses(CheckSession& session);
// The libraries of interest (SDL, GLUT, GLFW) the program has mapped.
std::vector<std::string> librariesLoaded(CheckSession& session);

// Keys by their X key symbols: `held` pressed first and released last,
// around `times` taps of `key`.
void tapKeys(CheckSession& session, const std::vector<unsigned long>& held, unsigned long key, int times = 1);
// Waits until the window shows `pose`, at most `deadline`; the differences
// if it never does. `seen`, where given, gets the picture last compared.
std::vector<std::string> waitForPose(CheckSession& session, const CranePose& pose,
                                     std::chrono::milliseconds deadline = kPictureDeadline, Image* seen = nullptr);
// The window's picture now, or an empty image.
Image pictureNow(CheckSession& session);

// Milliseconds from `start` to `when`, as evidence keeps times.
inline double millisecondsFrom(FrameCounter::Clock::time_point start, FrameCounter::Clock::time_point when) {
    return std::chrono::duration<double, std::milli>(when - start).count();
}
// The frames seen from `start` on, as evidence keeps them.
inline std::vector<double> framesFrom(CheckSession& session, FrameCounter::Clock::time_point start) {
    std::vector<double> times;
    for (const FrameCounter::Clock::time_point frame : session.frames->times())
        if (frame >= start) times.push_back(millisecondsFrom(start, frame));
    return times;
}

// A verdict for `id`.
Verdict passed(const std::string& id, const std::string& seen);
Verdict failed(const std::string& id, const std::string& said, const std::string& hint = {});
Verdict notRun(const std::string& id, const std::string& why);
// The verdict that stands for each of `ids` when the session stopped.
void notRunAll(std::vector<Verdict>& verdicts, const std::vector<std::string>& ids, const std::string& why);
std::string joined(const std::vector<std::string>& lines, const std::string& separator = "; ");

// The families of checks, each adding its verdicts in the order of checkDescriptions().
void checkTheWindow(CheckSession& session, std::vector<Verdict>& verdicts);
void checkTheKeys(CheckSession& session, std::vector<Verdict>& verdicts);
// Starts the program again, and shortens its cable to the limit, as the
// keys' checks leave it when they pass.
std::string restartWithTheShortestCable(CheckSession& session);
void checkTheFrames(CheckSession& session, std::vector<Verdict>& verdicts);
// Closing the window, then a second run with arguments.
void checkTheEnding(CheckSession& session, std::vector<Verdict>& verdicts);
// A second run of `program`, with arguments; what kept the checker itself
// from making it, or "".
std::string checkWithArguments(CheckSession& session, const std::string& program, const RunWithout& without,
                               std::vector<Verdict>& verdicts);
// What the runs left: their output, and the files in the sandbox against `filesBefore`.
void checkWhatWasLeft(const std::string& output, const std::map<std::string, std::string>& filesBefore,
                      const std::map<std::string, std::string>& filesAfter, std::vector<Verdict>& verdicts);
