// SPDX-License-Identifier: MIT
#include "checks.h"

#include <algorithm>

#include "check_session.h"
#include "folder_build.h"

// The one table of ids that the rest of the file works from: checkTheExercise fills in not-run
// verdicts from it and sorts by its order, so moving a row moves its verdict in the result. An id
// here must equal the one the matching verdict carries. The static is built on first use and lives
// until the program ends, so the returned reference stays valid.
const std::vector<CheckDescription>& checkDescriptions() {
    static const std::vector<CheckDescription> descriptions = {
        {kBuildsCheck, "the source folder builds"},
        {"starts", "one window opens"},
        {"caption", "the window is captioned \"Exercice : une grue\""},
        {"size", "the window is 260 × 230 pixels"},
        {"fixed-size", "the window cannot be resized"},
        {"first-frame", "the crane's first pose is drawn before any input"},
        {"keys", "each arrow moves its joint one step the right way; only left Shift selects the boom"},
        {"limits", "each of the six limits holds"},
        {"repeat", "a held key steps after 10 ms, then every 10 ms"},
        {"redraw", "exactly one frame after each event that is not a quit"},
        {"idle", "an idle window draws nothing and uses almost no processor time"},
        {"close", "closing the window ends the program with status 0, drawing no more"},
        {"arguments", "arguments change nothing"},
        {"quiet", "a normal run prints nothing"},
        {"no-files", "the program makes and changes no file"},
    };
    return descriptions;
}

// An unknown id gives an empty string, not null, so the result can be put straight into a
// std::string.
const char* whatItAsks(const std::string& id) {
    for (const CheckDescription& description : checkDescriptions())
        if (id == description.id) return description.asks;
    return "";
}

// Two kinds of failure are kept apart here. `trouble` means the checker could not do its work and
// ends with no verdicts; a stop means the program under check went no further, and its remaining
// checks become not-run verdicts.
CheckRun checkTheExercise(const Submission& given) {
    CheckRun run;
    run.sandboxed = given.sandboxed;
    // The sandbox's failure comes back through `run.trouble`, so the early return below has no
    // sandbox to remove.
    const Sandbox sandbox = makeSandbox(given.sandboxed, run.trouble);
    if (!run.trouble.empty()) {
        run.sandboxFailed = true;
        return run;
    }
    Submission submission = given;
    if (!given.folder.empty()) {
        const FolderBuild build = buildFolder(sandbox, given.folder);
        run.trouble = build.trouble;
        if (run.trouble.empty()) run.verdicts.push_back(build.verdict);
        // A failed build is a verdict, not trouble: the other checks are still listed, as not run.
        if (run.trouble.empty() && build.verdict.outcome != Outcome::Passed)
            for (const CheckDescription& description : checkDescriptions())
                if (description.id != std::string(kBuildsCheck))
                    run.verdicts.push_back(notRun(description.id, "it did not build"));
        // Both ways out here skip the clean-up at the end of the function, so the sandbox is
        // removed on the spot.
        if (!run.trouble.empty() || build.verdict.outcome != Outcome::Passed) {
            removeSandbox(sandbox);
            return run;
        }
        submission.program = build.program;
    }
    // Listed after the build, so that files the build left are already in the "before" list and
    // are not laid to the program.
    const auto filesBefore = sandboxFiles(sandbox);
    CheckSession session;
    run.trouble = openSession(session, sandbox, submission.program, submission.arguments);
    if (run.trouble.empty()) {
        checkTheWindow(session, run.verdicts);
        if (session.window != 0) run.ranWith = librariesLoaded(session);
        // A snapshot from after the window checks. `session.stopped` can still be set by later
        // groups, which is why the conditions below test both.
        const std::string stopped = session.window == 0 ? "the program opened no window" : session.stopped;
        if (stopped.empty()) checkTheKeys(session, run.verdicts);
        // The frames' checks start where the limits' leave the crane.
        const auto limits = std::find_if(run.verdicts.begin(), run.verdicts.end(),
                                         [](const Verdict& verdict) { return verdict.id == "limits"; });
        // Only a limits check that ran and did not pass needs the restart; after a passed one, the
        // same process carries on into the frames' checks.
        if (stopped.empty() && session.stopped.empty() && limits != run.verdicts.end() &&
            limits->outcome != Outcome::Passed)
            run.trouble = restartWithTheShortestCable(session);
        if (run.trouble.empty() && session.stopped.empty() && stopped.empty()) checkTheFrames(session, run.verdicts);
        if (run.trouble.empty() && session.stopped.empty() && stopped.empty()) checkTheEnding(session, run.verdicts);
        // Stopped before its output is read, so that nothing more can be added to it.
        stopProcess(session.process);
        const std::string output = printed(session);
        // Gathers the ids that have no verdict yet. Three are left out: the build's, which belongs
        // to a source folder, and "quiet" and "no-files", which checkWhatWasLeft judges below even
        // for a program that stopped early.
        if (!session.stopped.empty() || !stopped.empty()) {
            std::vector<std::string> left;
            for (const CheckDescription& description : checkDescriptions())
                if (std::none_of(run.verdicts.begin(), run.verdicts.end(),
                                 [&](const Verdict& verdict) { return verdict.id == description.id; }) &&
                    std::string(description.id) != kBuildsCheck && std::string(description.id) != "quiet" &&
                    std::string(description.id) != "no-files")
                    left.push_back(description.id);
            notRunAll(run.verdicts, left, stopped.empty() ? session.stopped : stopped);
        } else {
            run.trouble = checkWithArguments(session, submission.program, {session.closedWell, output}, run.verdicts);
        }
        checkWhatWasLeft(output, filesBefore, sandboxFiles(sandbox), run.verdicts);
    }
    if (run.trouble.empty()) run.trouble = session.trouble;
    closeSession(session);
    removeSandbox(sandbox);
    // rfind from position 0 is a "begins with" test, so the rest of the message may vary.
    run.sandboxFailed = run.trouble.rfind(kSandboxDidNotStart, 0) == 0;
    if (!run.trouble.empty()) run.verdicts.clear();
    // In the order the checks are described.
    const auto& descriptions = checkDescriptions();
    // The rank is the row number in the table: "starts" is 1 and "caption" 2. An id missing from
    // the table gets the table's size and sorts last.
    const auto rank = [&](const Verdict& verdict) {
        return std::find_if(descriptions.begin(), descriptions.end(),
                            [&](const CheckDescription& description) { return verdict.id == description.id; }) -
               descriptions.begin();
    };
    std::stable_sort(run.verdicts.begin(), run.verdicts.end(),
                     [&](const Verdict& a, const Verdict& b) { return rank(a) < rank(b); });
    return run;
}
