// SPDX-License-Identifier: MIT
// The end of a run, and what runs leave: closing the window, a run with
// arguments, the output, and the files.
#include <X11/keysym.h>

#include "check_session.h"

namespace {

// closeTheWindow can spend this twice, first on the process and then on its window. Its message
// prints count() before " s", so the value must stay in whole seconds: 5000ms would read as 5000
// s.
constexpr auto kExitDeadline = 5s;
// Arguments of the kinds a program might take: options, numbers, a file's name.
const std::vector<std::string> kSomeArguments = {"--help", "-f", "--width=520", "1024", "768", "a file.txt"};
constexpr std::size_t kMostListed = 5;

// Closes the window; what went wrong, or nothing.
std::vector<std::string> closeTheWindow(CheckSession& session, std::string& hint) {
    // The count to compare with is taken once the drawing has settled, so that a frame owed to
    // earlier input is not held against the closing.
    const int before = session.frames->settle(kQuiet, kPictureDeadline);
    session.driver->requestClose(session.window);
    const std::optional<int> status = waitForTheEnd(session, kExitDeadline);
    std::vector<std::string> wrong;
    if (!status) {
        wrong.push_back("the program still ran " + std::to_string(kExitDeadline.count()) +
                        " s after its window was closed");
        hint = "end the program on SDL_QUIT with exit(0)";
        // A program that outlived the deadline is stopped here, so that its window goes too and
        // the wait below can end.
        stopProcess(session.process);
    } else if (*status != 0) {
        wrong.push_back("it ended with " + describeStatus(*status));
        hint = "end the program on SDL_QUIT with exit(0)";
    }
    // The server takes everything the program sent before it destroys
    // its window, whether the program ends or not.
    session.frames->waitForDestroyed(kExitDeadline);
    // Read only after the wait for the window's end, so that frames sent just before the exit are
    // counted: 12 before and 13 now gives "it drew 1 frame".
    const int after = session.frames->count();
    if (after > before) {
        wrong.push_back("it drew " + std::to_string(after - before) + (after - before == 1 ? " frame" : " frames") +
                        " after the window was closed");
        // A hint about the exit comes first; this one is given only where the program ended in
        // time with status 0.
        if (hint.empty()) hint = "end at once on SDL_QUIT, before the next frame is drawn";
    }
    return wrong;
}

}  // namespace

// Uses up the session's program, so whatever needs its window has to run before. The outcome is
// also kept in closedWell.
void checkTheEnding(CheckSession& session, std::vector<Verdict>& verdicts) {
    std::string hint;
    const std::vector<std::string> wrong = closeTheWindow(session, hint);
    session.closedWell = wrong.empty();
    if (wrong.empty())
        verdicts.push_back(passed("close", "closing the window ended the program with status 0, drawing nothing more"));
    else
        verdicts.push_back(failed("close",
                                  "expected closing the window to end the program with status 0 and no "
                                  "frame after; " +
                                      joined(wrong),
                                  hint));
}

// Runs the program afresh in the session's sandbox and holds it against the run without arguments.
// A text returned is the checker's own trouble, and then no verdict is added; a fault of the
// program goes into the "arguments" verdict and the return is empty.
std::string checkWithArguments(CheckSession& session, const std::string& program, const RunWithout& without,
                               std::vector<Verdict>& verdicts) {
    const Sandbox& sandbox = *session.sandbox;
    CheckSession again;
    std::string trouble = openSession(again, sandbox, program, kSomeArguments);
    if (!trouble.empty()) {
        closeSession(again);
        return trouble;
    }
    std::vector<std::string> wrong;
    const std::string command = "with the arguments " + joined(kSomeArguments, " ");
    if (again.window == 0) {
        wrong.push_back("it opened no window: " + again.stopped);
    } else {
        if (again.windows.size() != session.windows.size())
            wrong.push_back(std::to_string(again.windows.size()) + " windows opened, " +
                            std::to_string(session.windows.size()) + " without them");
        const std::vector<std::string> first = waitForPose(again, again.pose);
        if (!first.empty()) wrong.push_back("the first frame differs (" + first.front() + ")");
        again.driver->focus(again.window);
        tapKeys(again, {}, XK_Down);
        // The expected pose moves one step with the key, so that the next wait compares the
        // picture with the longer cable.
        ++again.pose.cableLength;
        const std::vector<std::string> moved = waitForPose(again, again.pose);
        // Where the first frame already differed, a second difference would say nothing about the
        // key, so it is not reported.
        if (first.empty() && !moved.empty()) wrong.push_back("Down did not lengthen the cable (" + moved.front() + ")");
        // How it ends, and what it prints, next to the run without arguments.
        std::string ignored;
        const std::vector<std::string> ending = closeTheWindow(again, ignored);
        // A program that ends badly without arguments too, say with status 1 both times, is not
        // marked down for it again here.
        if (without.closedWell && !ending.empty()) wrong.insert(wrong.end(), ending.begin(), ending.end());
        // What it prints is the quiet check's, unless only arguments make it print.
        const std::string said = printed(again);
        if (without.said.empty() && !said.empty()) wrong.push_back("it printed \"" + printable(said) + "\"");
    }
    closeSession(again);
    if (wrong.empty())
        verdicts.push_back(passed("arguments", command + " it ran as without them"));
    else
        verdicts.push_back(failed("arguments",
                                  "expected arguments to change nothing; " + command + ", " + joined(wrong),
                                  "the program takes no options: leave argc and argv alone"));
    return {};
}

// Adds two verdicts, "quiet" and "no-files". A file's state is only compared for equality, so both
// maps must describe states in the same way.
void checkWhatWasLeft(const std::string& output, const std::map<std::string, std::string>& filesBefore,
                      const std::map<std::string, std::string>& filesAfter, std::vector<Verdict>& verdicts) {
    if (output.empty())
        verdicts.push_back(passed("quiet", "a normal run printed nothing"));
    else
        verdicts.push_back(failed("quiet",
                                  "expected a normal run to print nothing; it printed \"" + printable(output) + "\"",
                                  "remove the messages on standard output and standard error"));

    std::vector<std::string> changed;
    for (const auto& [path, state] : filesAfter) {
        const auto before = filesBefore.find(path);
        if (before == filesBefore.end())
            changed.push_back(printable(path) + " was made");
        else if (before->second != state)
            changed.push_back(printable(path) + " was changed");
    }
    // The first pass cannot see a path that is gone, hence this second one. A renamed file shows
    // up twice, as one made and one removed.
    for (const auto& [path, state] : filesBefore)
        if (filesAfter.count(path) == 0) changed.push_back(printable(path) + " was removed");
    // Eight changes become five and "and 3 more". The rest is counted before the list is cut, and
    // removals, added last, are the first to drop out.
    if (changed.size() > kMostListed) {
        const std::size_t more = changed.size() - kMostListed;
        changed.resize(kMostListed);
        changed.push_back("and " + std::to_string(more) + " more");
    }
    if (changed.empty())
        verdicts.push_back(passed("no-files", "the program made and changed no file"));
    else
        verdicts.push_back(failed("no-files", "expected the program to make and change no file; " + joined(changed),
                                  "the exercise reads and writes no files"));
}
