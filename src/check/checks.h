// SPDX-License-Identifier: MIT
// What the exercise asks of a program, check by check, and the verdicts of
// a program held to it. Each check has a stable id, which reports and a
// course's marking use.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "crane_pose.h"
#include "scene_model.h"

enum class Outcome { Passed, Failed, NotRun };

// What a check saw, kept for a report to show: the picture last held
// against a pose, and the frames seen around the events sent.
struct PictureEvidence {
    CranePose expected;  // the pose the window should have shown
    Image seen;          // what it showed
};
struct FrameEvidence {
    struct Event {
        double at;                // milliseconds from the first event
        std::string what;         // as the check says it
        int framesExpected = -1;  // after it, where the check counts them
    };
    std::vector<Event> events;
    std::vector<double> frames;  // when each was seen, milliseconds from the first event
};
struct Evidence {
    std::optional<PictureEvidence> picture;
    std::optional<FrameEvidence> frames;
};

struct Verdict {
    std::string id;
    Outcome outcome = Outcome::NotRun;
    // Passed: what was seen. Failed: what was expected and what was seen.
    // Not run: why.
    std::string said;
    std::string hint;  // a likely cause, where one is known
    Evidence evidence;
};

struct CheckDescription {
    const char* id;
    const char* asks;  // what the exercise asks, as a report's title
};

// Every check, in the order they run and are reported.
const std::vector<CheckDescription>& checkDescriptions();
const char* whatItAsks(const std::string& id);

// The program the checks run, at an absolute path, with the arguments a
// normal run gives it; or, where `folder` is set, the source folder (an
// absolute path) that the `builds` check builds it from first.
struct Submission {
    std::string program;
    std::vector<std::string> arguments;
    std::string folder;     // a source folder to build the program from, in place of `program`
    bool sandboxed = true;  // false: run as the checker's user, in reach of its files
};

// A verdict for every check; `trouble` is set instead when the checker
// itself cannot run (no X server, no sandbox), and the verdicts are then empty.
// `ranWith` names the libraries the program was seen to load.
struct CheckRun {
    std::vector<Verdict> verdicts;
    std::string trouble;
    std::vector<std::string> ranWith;
    bool sandboxed = true;
    bool sandboxFailed = false;  // the trouble is that the sandbox could not be made
};
CheckRun checkTheExercise(const Submission& given);
