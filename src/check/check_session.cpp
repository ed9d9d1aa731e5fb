// SPDX-License-Identifier: MIT
#include "check_session.h"

#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <thread>

#include "report.h"
#include "x_capture.h"

namespace {

// The most one file the program writes may hold, the processor time it may
// take, and the memory: Mesa's software renderer takes some 300 MB of it on
// 16 processors, for a thread each.
constexpr long long kMostFileBytes = 64LL * 1024 * 1024;
constexpr long long kMostProcessorSeconds = 600;
constexpr long long kMostDataBytes = 2LL * 1024 * 1024 * 1024;
// The longest silence to sit through while reading the sandbox's report; normally the closing of
// the pipe ends the reading sooner.
constexpr auto kStatusDeadline = 1000ms;

// The mapped top-level windows on the server.
std::vector<Window> mappedTopLevels(Display* display) {
    // Windows that are unmapped or input-only are passed over, as they have no picture to compare.
    // The list follows the stacking order, lowest first, and is empty when the query fails. Xlib
    // allocates the children, so they are freed here.
    std::vector<Window> found;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return found;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable &&
            attributes.c_class == InputOutput)
            found.push_back(children[i]);
    }
    if (children != nullptr) XFree(children);
    return found;
}

// The one of `windows` of the crane's size, or 0.
Window theCranesWindow(Display* display, const std::vector<Window>& windows) {
    for (const Window window : windows) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, window, &attributes) && attributes.width == kFrameWidth &&
            attributes.height == kFrameHeight)
            return window;
    }
    return 0;
}

}  // namespace

// Builds the run in order of need: server, connection, status pipe, process, window, frame
// counter. An empty result only means the checker did its part; the caller must still look at
// `window` and `stopped`. A session used before has to be closed first, since the handles are
// overwritten. What earlier runs printed, and whether they lacked a window of the crane's size, is
// kept on purpose.
std::string openSession(CheckSession& session, const Sandbox& sandbox, const std::string& program,
                        const std::vector<std::string>& arguments) {
    // Only the address is kept, so the sandbox must outlive the session; restartSession() and
    // closeSession() read it again.
    session.sandbox = &sandbox;
    // On a restart these parameters refer to the session's own fields. Assigning them to
    // themselves is harmless, but clearing the fields first would lose them.
    session.program = program;
    session.arguments = arguments;
    session.pose = CranePose{};
    session.windows.clear();
    session.window = 0;
    session.stopped.clear();
    session.server = std::make_unique<PrivateXServer>();
    if (session.server->display().empty()) return "the private X server (Xvfb, Debian package xvfb) did not start";
    session.driver = std::make_unique<XDriver>(session.server->display());
    if (session.driver->display() == nullptr) return "cannot connect to the private X server";
    // The checker's connections take no notice of a grab the program makes.
    XTestGrabControl(session.driver->display(), True);
    int status[2];
    if (pipe2(status, O_CLOEXEC) != 0) return "cannot make a pipe for the sandbox's report";
    session.statusReader = status[0];
    session.statusReport.clear();
    session.ended.reset();
    // Without a sandbox nobody writes a status report, so no descriptor is handed over and the
    // program's end is learnt from the process itself.
    session.process = startConfined(sandboxedCommand(sandbox, program, arguments, session.server->display()),
                                    {sandbox.confined ? status[1] : -1, kMostFileBytes, kMostProcessorSeconds,
                                     kMostDataBytes, mostProcesses(sandbox)});
    session.processGroup = session.process.pid;
    // The checker's copy of the writing end has to go, or the pipe would not reach its end when
    // the sandbox closes its own, and reading the report would last until the deadline.
    close(status[1]);

    const auto deadline = std::chrono::steady_clock::now() + kWindowDeadline;
    while (session.windows.empty()) {
        // Asked before the deadline is, so a program that has ended is reported with its status
        // and not as one that opened no window. stillRuns() fills in `stopped` and reads the
        // status report checked below.
        if (!stillRuns(session)) {
            // bubblewrap's own failure is the checker's, not the program's.
            if (sandbox.confined && session.statusReport.find("child-pid") == std::string::npos)
                return kSandboxDidNotStart + printable(readWholeFile(session.process.stderrPath));
            return {};
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            session.stopped = "no window opened within " + std::to_string(kWindowDeadline.count()) + " s";
            return {};
        }
        std::this_thread::sleep_for(10ms);
        session.windows = mappedTopLevels(session.driver->display());
    }
    // A program that opens more windows does so as it starts; of several,
    // the crane's is the one of its size. One that had none the last time
    // it started is not waited on for it again.
    std::this_thread::sleep_for(kQuiet);
    const auto sizeDeadline = std::chrono::steady_clock::now() + kCraneWindowDeadline;
    for (;;) {
        // An empty list does not replace the last one, so there is still a first window to fall
        // back on after the loop.
        if (const std::vector<Window> now = mappedTopLevels(session.driver->display()); !now.empty())
            session.windows = now;
        session.window = theCranesWindow(session.driver->display(), session.windows);
        if (session.window != 0 || session.noCraneSizedWindow || std::chrono::steady_clock::now() >= sizeDeadline ||
            !stillRuns(session))
            break;
        std::this_thread::sleep_for(10ms);
    }
    session.noCraneSizedWindow = session.window == 0;
    // With no window of the right size the first one is checked all the same, so that the report
    // can say what it shows.
    if (session.window == 0) session.window = session.windows.front();
    // Its picture is read off the screen: a window placed partly off it
    // (GLUT's, with no window manager to place it) is moved on, as a
    // window manager would.
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(session.driver->display(), session.window, DefaultRootWindow(session.driver->display()), 0, 0,
                          &x, &y, &child);
    // Only a negative coordinate is corrected: a window at (-5, 30) goes to (0, 30). The sync
    // makes the server carry out the move before the frame counter starts on its own connection.
    if (x < 0 || y < 0) {
        XMoveWindow(session.driver->display(), session.window, std::max(x, 0), std::max(y, 0));
        XSync(session.driver->display(), False);
    }
    session.frames = std::make_unique<FrameCounter>(session.server->display(), session.window);
    if (!session.frames->watching()) return "the private X server has no DAMAGE extension to count frames with";
    return {};
}

// Can be called twice: the second call finds no process group, no output path and no status
// descriptor, and keeps the output already gathered.
void closeSession(CheckSession& session) {
    // Has to come first, because the output is found through the paths in `process`, which is
    // emptied below. printed() already includes the earlier runs, so assigning its result adds
    // this run to them.
    session.earlierOutput = printed(session);
    // Unconfined, what the program started is ended by its process group,
    // which it may have left.
    if (session.sandbox != nullptr && !session.sandbox->confined && session.processGroup > 0)
        kill(-session.processGroup, SIGKILL);
    // Zeroed so that a later call cannot signal a group number that has since been given to
    // others.
    session.processGroup = 0;
    discardProcess(session.process);
    session.process = {};
    if (session.statusReader >= 0) close(session.statusReader);
    session.statusReader = -1;
    // The frame counter and the driver are clients of the private server, so they let go of it
    // before it is taken down.
    session.frames.reset();
    session.driver.reset();
    session.server.reset();
}

// Needs a session that was opened before, as the sandbox, program and arguments come from it. On
// failure the cause goes into `trouble`, which tells a run the checker could not make from one the
// program spoiled. On success the window has the focus and its first frames have settled, ready
// for keys.
std::string restartSession(CheckSession& session) {
    closeSession(session);
    std::string trouble = openSession(session, *session.sandbox, session.program, session.arguments);
    if (!trouble.empty()) {
        session.trouble = trouble;
        session.stopped = "the checker could not start it again";
    }
    if (trouble.empty() && session.window == 0) session.stopped = "started again, " + session.stopped;
    if (trouble.empty() && session.window != 0) {
        session.driver->focus(session.window);
        session.frames->settle(kQuiet, kPictureDeadline);
    }
    return trouble;
}

namespace {

// The report may arrive in pieces, so it is gathered until the pipe ends, a read fails or nothing
// comes for `timeout`. The time limit applies to each wait, not to the whole.
void readTheStatus(CheckSession& session, std::chrono::milliseconds timeout) {
    if (session.statusReader < 0) return;
    char buffer[512];
    pollfd readable{session.statusReader, POLLIN, 0};
    while (poll(&readable, 1, static_cast<int>(timeout.count())) == 1) {
        const ssize_t got = read(session.statusReader, buffer, sizeof buffer);
        if (got <= 0) break;
        session.statusReport.append(buffer, static_cast<std::size_t>(got));
    }
}

}  // namespace

// Sandboxed, the process waited for is bubblewrap, so the program's own status is taken from the
// report and not from how that process ended. Once the process has no pid, the stored `ended`
// answers later calls.
std::optional<int> waitForTheEnd(CheckSession& session, std::chrono::milliseconds timeout) {
    if (session.process.pid > 0) {
        session.ended = waitForExit(session.process, timeout);
        if (!session.ended) return std::nullopt;
    }
    if (!session.sandbox->confined) {
        if (!session.ended) return -1;
        // A signal is stored as a negative number and turned into the form bubblewrap uses: -9
        // gives 128 + 9 = 137.
        return *session.ended < 0 ? kSignalled - *session.ended : *session.ended;
    }
    // bubblewrap has ended: its report is whole, up to the pipe's end.
    readTheStatus(session, kStatusDeadline);
    return programStatus(session.statusReport);
}

std::string describeStatus(int status) {
    // Signals are numbered from 1, so 128 itself is still a plain status, while 137 becomes signal
    // 9.
    if (status <= kSignalled) return "status " + std::to_string(status);
    const char* name = strsignal(status - kSignalled);
    return "signal " + std::to_string(status - kSignalled) + (name != nullptr ? std::string(" (") + name + ")" : "");
}

// Looks without waiting. With no process left it answers false and leaves `stopped` alone, so a
// reason given earlier is kept.
bool stillRuns(CheckSession& session) {
    if (session.process.pid <= 0) return false;
    if (const std::optional<int> status = waitForTheEnd(session, 0ms)) {
        session.stopped =
            *status < 0 ? "the program did not start" : "the program ended with " + describeStatus(*status);
        const std::string errors = readWholeFile(session.process.stderrPath);
        if (!errors.empty()) session.stopped += ", saying \"" + printable(errors) + "\"";
        return false;
    }
    return true;
}

// The standard output of a run comes whole before its errors, whatever order they were written in.
// After closeSession() there is no path to read, and the gathered output is the answer.
std::string printed(CheckSession& session) {
    if (session.process.stdoutPath.empty()) return session.earlierOutput;
    return session.earlierOutput + readWholeFile(session.process.stdoutPath) +
           readWholeFile(session.process.stderrPath);
}

std::string printable(const std::string& text) {
    constexpr std::size_t kMostBytes = 200;
    const std::string line = text.substr(0, text.find('\n'));
    std::string shown;
    // The limit is tested between characters and not within them, so a cut does not split one; the
    // text may run a few bytes over: at 199 bytes, an escape of four still goes in and makes 203.
    for (std::size_t i = 0; i < line.size() && shown.size() < kMostBytes;) {
        const auto byte = static_cast<unsigned char>(line[i]);
        const std::size_t length = utf8SequenceAt(line, i);
        if (length == 0) {
            // Steps one byte at a time past what is not valid UTF-8, so the next good character is
            // found again, and each bad byte shows as one mark.
            shown += kReplacementCharacter;
            ++i;
        } else if (byte < 0x20 || byte == 0x7F) {
            char escaped[8];
            static_cast<void>(std::snprintf(escaped, sizeof escaped, "\\x%02x", byte));
            shown += escaped;
            ++i;
        } else {
            shown.append(line, i, length);
            i += length;
        }
    }
    // Line breaks alone do not count as more text: "a\n\n" is quoted as it is, while "a\nb" gets
    // the ellipsis.
    const bool more = text.find_first_not_of('\n', line.size()) != std::string::npos;
    if (shown.size() >= kMostBytes || more) shown += "…";
    return shown;
}

std::vector<std::string> sandboxProcesses(CheckSession& session) {
    // bubblewrap, and every process under it.
    std::vector<std::string> pids{std::to_string(session.process.pid)};
    // The list grows while it is walked, so children of children are reached in turn. It goes by
    // index because push_back may move the elements. A process that has gone meanwhile gives no
    // children.
    for (std::size_t i = 0; i < pids.size(); ++i) {
        std::istringstream children(readWholeFile("/proc/" + pids[i] + "/task/" + pids[i] + "/children"));
        for (std::string pid; children >> pid;) pids.push_back(pid);
    }
    return pids;
}

std::vector<std::string> librariesLoaded(CheckSession& session) {
    std::vector<std::string> found;
    const std::vector<std::string> pids = sandboxProcesses(session);
    for (const std::string& pid : pids) {
        std::istringstream maps(readWholeFile("/proc/" + pid + "/maps"));
        for (std::string line; std::getline(maps, line);) {
            // The columns before the path hold no slash, so the first one starts it; lines for
            // anonymous memory have none.
            const std::size_t slash = line.find('/');
            if (slash == std::string::npos) continue;
            const std::string path = line.substr(slash);
            const std::string name = path.substr(path.rfind('/') + 1);
            // Compared as beginnings, since the mapped file's name usually goes on with version
            // numbers. A library shows up once per mapped segment and per process, hence the
            // search for it in `found`; both sides of that comparison are in printable form.
            for (const char* library : {"libSDL-1.2.so", "libSDL2-2.0.so", "libSDL3.so", "libglut.so", "libglfw.so"})
                if (name.rfind(library, 0) == 0 &&
                    std::find(found.begin(), found.end(), printable(path)) == found.end())
                    found.push_back(printable(path));
        }
    }
    return found;
}

void tapKeys(CheckSession& session, const std::vector<unsigned long>& held, unsigned long key, int times) {
    XDriver& driver = *session.driver;
    for (const unsigned long modifier : held) driver.key(modifier, true);
    // Apart in time: SDL takes a release and a press of one key at the
    // same moment for the X server's own key repeat, and drops both.
    constexpr auto kTapSpacing = 5ms;
    // A few at a time, each lot waited for until the program has drawn a
    // frame for each of its events or stopped drawing: SDL 1.2 keeps 128
    // events and drops what comes past them.
    constexpr int kTapsAtOnce = 16, kFramesPerTap = 2;
    const int framesBefore = session.frames->count();
    for (int i = 1; i <= times; ++i) {
        driver.tap(key, kTapSpacing);
        // The last lot is left for the caller to wait for: 40 taps pause after 16 and 32 only, and
        // 16 or fewer do not pause. Each pause expects two frames a tap, one for the press and one
        // for the release.
        if (i % kTapsAtOnce == 0 && i < times) {
            XSync(driver.display(), False);
            session.frames->waitFor(framesBefore + i * kFramesPerTap, kPictureDeadline, kQuiet);
        }
    }
    for (auto modifier = held.rbegin(); modifier != held.rend(); ++modifier) driver.key(*modifier, false);
    XSync(driver.display(), False);
}

Image pictureNow(CheckSession& session) {
    std::optional<Image> picture = captureWindow(session.driver->display(), session.window);
    if (!picture) return {};
    // A window too small in either direction is returned whole, so that waitForPose() can report
    // its real size; only a larger one is cut.
    if (picture->width < kFrameWidth || picture->height < kFrameHeight ||
        (picture->width == kFrameWidth && picture->height == kFrameHeight))
        return *picture;
    // In a larger window, the crane is looked for where GL draws a viewport
    // of the exercise's size: at the bottom left.
    Image crane{kFrameWidth, kFrameHeight, {}};
    crane.pixels.reserve(static_cast<std::size_t>(kFrameWidth) * kFrameHeight);
    for (int y = 0; y < kFrameHeight; ++y)
        for (int x = 0; x < kFrameWidth; ++x) crane.pixels.push_back(picture->at(x, y));
    return crane;
}

// Compares at least once, even with no time given, since the limit is tested after the comparison.
// A missing picture counts as a difference of size and is tried again.
std::vector<std::string> waitForPose(CheckSession& session, const CranePose& pose, std::chrono::milliseconds deadline,
                                     Image* seen) {
    const auto until = std::chrono::steady_clock::now() + deadline;
    std::vector<std::string> differences;
    for (;;) {
        const Image picture = pictureNow(session);
        if (picture.width != kFrameWidth || picture.height != kFrameHeight)
            differences = {"the window is " + std::to_string(picture.width) + " × " + std::to_string(picture.height)};
        else
            differences = mismatches(pose, picture);
        if (seen != nullptr) *seen = picture;
        // The order matters: a pose that matches returns before the program is looked at, so one
        // that showed it and then ended is not marked as stopped here.
        if (differences.empty() || std::chrono::steady_clock::now() >= until || !stillRuns(session)) return differences;
        std::this_thread::sleep_for(20ms);
    }
}

Verdict passed(const std::string& id, const std::string& seen) { return {id, Outcome::Passed, seen, {}, {}}; }
Verdict failed(const std::string& id, const std::string& said, const std::string& hint) {
    return {id, Outcome::Failed, said, hint, {}};
}
Verdict notRun(const std::string& id, const std::string& why) { return {id, Outcome::NotRun, why, {}, {}}; }

// Gives each id a verdict of its own, in the order given, so the checks that could not be made
// still appear in the report.
void notRunAll(std::vector<Verdict>& verdicts, const std::vector<std::string>& ids, const std::string& why) {
    for (const std::string& id : ids) verdicts.push_back(notRun(id, why));
}

std::string joined(const std::vector<std::string>& lines, const std::string& separator) {
    std::string text;
    // The separator goes in only once there is text before it, so empty lines at the start leave
    // no trace, while one in the middle shows as two separators in a row.
    for (const std::string& line : lines) text += (text.empty() ? "" : separator) + line;
    return text;
}
