// SPDX-License-Identifier: MIT
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

// mkstemp creates the file and writes the chosen name over the X's in place, so the name is
// already taken when it is returned. Only the path is kept; the child opens the file again for
// itself.
std::string freshOutputPath(const char* what) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / (std::string("crane-test-") + what + "-XXXXXX")).string();
    const int fd = mkstemp(pattern.data());
    if (fd >= 0) close(fd);
    return pattern;
}

// Called in the child between fork and exec, so the parent's own environment is unchanged. The 1
// makes setenv replace a variable that already exists.
void applyEnvironment(const EnvironmentChanges& environment) {
    for (const auto& [name, value] : environment) {
        if (value)
            setenv(name.c_str(), value->c_str(), 1);
        else
            unsetenv(name.c_str());
    }
}

// The array execv takes: one pointer for each string and a closing null, so two arguments give
// three entries. The pointers borrow the strings' storage, so `strings` must outlive them and stay
// unchanged.
std::vector<char*> pointersTo(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    pointers.reserve(strings.size() + 1);
    for (std::string& s : strings) pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

namespace {

// In the child: makes `target` what `stream` says, with `usual` for the usual case.
void setUpStream(int target, Stream stream, int usual) {
    if (stream == Stream::BrokenPipe) {
        int ends[2];
        if (pipe(ends) != 0) _exit(126);
        // With no reader left, a write to the other end raises SIGPIPE, or fails with EPIPE where
        // that signal is ignored.
        close(ends[0]);
        usual = ends[1];
    }
    if (stream == Stream::Closed) {
        close(target);
    } else {
        // The copy dup2 makes does not inherit close-on-exec, so the target stays open across
        // execv while the high-numbered original closes.
        dup2(usual, target);
    }
}

}  // namespace

namespace {

ChildProcess start(const std::vector<std::string>& argv, const EnvironmentChanges& environment, Streams streams,
                   const Confinement* confinement) {
    ChildProcess child;
    child.stdoutPath = freshOutputPath("stdout");
    child.stderrPath = freshOutputPath("stderr");
    // execv wants writable char pointers and `argv` is const, hence a copy, made before the fork
    // so that the child only has to use it.
    std::vector<std::string> arguments = argv;
    std::vector<char*> argumentPointers = pointersTo(arguments);

    child.pid = fork();
    if (child.pid == 0) {
        applyEnvironment(environment);
        // Above the standard three, so that closing one leaves nothing in its place.
        const int in = fcntl(open("/dev/null", O_RDONLY | O_CLOEXEC), F_DUPFD_CLOEXEC, 10);
        const int out = fcntl(open(child.stdoutPath.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC), F_DUPFD_CLOEXEC, 10);
        const int err = fcntl(open(child.stderrPath.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC), F_DUPFD_CLOEXEC, 10);
        setUpStream(0, streams.in, in);
        setUpStream(1, streams.out, out);
        setUpStream(2, streams.err, err);
        setpgid(0, 0);                     // keeps terminal signals meant for the test away from it
        prctl(PR_SET_PDEATHSIG, SIGKILL);  // and it goes when the test does
        if (confinement != nullptr) {
            constexpr int kPassedDescriptor = 3;
            if (confinement->passed >= 0 && dup2(confinement->passed, kPassedDescriptor) < 0) _exit(126);
            // With a passed descriptor, 3 is kept and closing starts at 4; without one it starts
            // at 3. The dup2 above must come first, since the original descriptor may lie in the
            // range closed here.
            const int firstClosed = confinement->passed >= 0 ? kPassedDescriptor + 1 : kPassedDescriptor;
            if (close_range(firstClosed, ~0U, 0) != 0) _exit(126);
            // The soft and hard limits are set alike, so an unprivileged program cannot raise them
            // again. A limit that cannot be set ends the child with 126 before the program starts.
            const auto limit = [](int resource, long long most) {
                const rlimit value{static_cast<rlim_t>(most), static_cast<rlim_t>(most)};
                if (setrlimit(resource, &value) != 0) _exit(126);
            };
            limit(RLIMIT_FSIZE, confinement->mostFileBytes);
            limit(RLIMIT_CPU, confinement->mostProcessorSeconds);
            limit(RLIMIT_DATA, confinement->mostDataBytes);
            limit(RLIMIT_CORE, 0);
            // The kernel counts processes for the whole user, not for this child alone, so this
            // limit is set only on request.
            if (confinement->mostProcesses) limit(RLIMIT_NPROC, *confinement->mostProcesses);
        }
        execv(argumentPointers[0], argumentPointers.data());
        // Reached only when execv fails. _exit skips the exit handlers and the buffered output
        // copied from the parent, which exit would run and write a second time; 127 is the shell's
        // status for a command not found.
        _exit(127);
    }
    return child;
}

}  // namespace

ChildProcess startProcess(const std::vector<std::string>& argv, const EnvironmentChanges& environment,
                          Streams streams) {
    return start(argv, environment, streams, nullptr);
}

ChildProcess startConfined(const std::vector<std::string>& argv, const Confinement& confinement) {
    return start(argv, {}, {}, &confinement);
}

// forkpty makes the terminal the child's standard input, output and error and leaves the
// controlling side in `child.terminal`. The output paths stay empty, as there are no files.
ChildProcess startInTerminal(const std::vector<std::string>& argv, const EnvironmentChanges& environment) {
    ChildProcess child;
    std::vector<std::string> arguments = argv;
    std::vector<char*> argumentPointers = pointersTo(arguments);
    winsize size{24, 80, 0, 0};
    child.pid = forkpty(&child.terminal, nullptr, nullptr, &size);
    if (child.pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        applyEnvironment(environment);
        execv(argumentPointers[0], argumentPointers.data());
        _exit(127);
    }
    return child;
}

// The ten seconds bound each silence, not the whole read: a child that keeps writing is read for
// as long as it does.
std::string readTerminal(ChildProcess& child) {
    std::string text;
    char buffer[4096];
    pollfd readable{child.terminal, POLLIN, 0};
    // The terminal reports an error once the last process using it has gone.
    while (poll(&readable, 1, 10000) == 1) {
        const ssize_t got = read(child.terminal, buffer, sizeof buffer);
        if (got <= 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
}

// Adding 6 skips "VmRSS:", and strtol passes over the blanks that follow. The result is -1 when
// there is no such line, as for a process that has gone.
long residentKibibytes(pid_t pid) {
    std::istringstream status(readWholeFile("/proc/" + std::to_string(pid) + "/status"));
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

long processorTicks(pid_t pid) {
    const std::string stat = readWholeFile("/proc/" + std::to_string(pid) + "/stat");
    // Fields after the command name, which is in parentheses and may hold
    // spaces; none for a process that has just ended.
    const std::size_t nameEnd = stat.rfind(')');
    // The last ')' is looked for because the name may itself contain one. Two characters on is the
    // state letter: in "42 (a b) S 1" the fields are read from "S".
    if (nameEnd == std::string::npos || nameEnd + 2 > stat.size()) return 0;
    std::istringstream fields(stat.substr(nameEnd + 2));
    std::string field;
    long user = 0, system = 0;
    // Counting starts at 3 because the process id and the name are already behind; 14 and 15 are
    // the user and system time.
    for (int index = 3; fields >> field; ++index) {
        if (index == 14) user = std::strtol(field.c_str(), nullptr, 10);
        if (index == 15) {
            system = std::strtol(field.c_str(), nullptr, 10);
            break;
        }
    }
    return user + system;
}

// Adds up the threads alive now, so the count of a thread that has ended is no longer in the sum.
// A process without a task folder gives 0.
long wakeups(pid_t pid) {
    long total = 0;
    std::error_code ignored;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ignored)) {
        std::istringstream status(readWholeFile(task.path().string() + "/status"));
        std::string line;
        // The match must be at the start of the line: "nonvoluntary_ctxt_switches:" contains the
        // same text and must not be added.
        while (std::getline(status, line))
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                total += std::strtol(line.c_str() + line.find(':') + 1, nullptr, 10);
    }
    return total;
}

// Looks every 2 ms without blocking, and at least once, so a timeout of 0 asks whether the child
// has ended already. Reaping sets `pid` to -1, so that no later call signals a process that has
// since been given the same number.
std::optional<int> waitForExit(ChildProcess& child, std::chrono::milliseconds timeout) {
    if (child.pid <= 0) return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        if (waitpid(child.pid, &status, WNOHANG) == child.pid) {
            child.pid = -1;
            // Negative to stay apart from exit statuses, which are 0 to 255: a child ended by
            // SIGKILL gives -9.
            if (WIFSIGNALED(status)) return -WTERMSIG(status);
            return WEXITSTATUS(status);
        }
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

std::string describeProcess(ChildProcess& child) {
    // Copied first, because waitForExit resets `child.pid` once it reaps the child.
    const pid_t pid = child.pid;
    if (const std::optional<int> status = waitForExit(child, std::chrono::milliseconds(0)))
        return "it ended with status " + std::to_string(*status);
    const std::string proc = "/proc/" + std::to_string(pid);
    const std::string syscall = readWholeFile(proc + "/syscall");
    return "it still runs, waiting in " + readWholeFile(proc + "/wchan") + " (system call " +
           syscall.substr(0, syscall.find(' ')) + ")";
}

// SIGKILL cannot be caught or ignored, so the wait needs no timeout. A second call finds -1 and
// does nothing.
void stopProcess(ChildProcess& child) {
    if (child.pid <= 0) return;
    kill(child.pid, SIGKILL);
    waitpid(child.pid, nullptr, 0);
    child.pid = -1;
}

void discardProcess(ChildProcess& child) {
    stopProcess(child);
    // Removing is best effort: a file already gone, or the empty paths of a child in a terminal,
    // must not throw.
    std::error_code ignored;
    for (const std::string& path : {child.stdoutPath, child.stderrPath}) std::filesystem::remove(path, ignored);
}

// Reads to the end of the stream without asking for the size, which files under /proc report as 0.
// A file that cannot be opened gives an empty string.
std::string readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Xvfb picks a free display itself and reports it through a pipe. The writing end is left without
// close-on-exec, since Xvfb must inherit it under the number given in its arguments.
PrivateXServer::PrivateXServer(int depth, const std::vector<std::string>& extraArguments) {
    int displayPipe[2];
    if (pipe(displayPipe) != 0) return;
    std::vector<std::string> arguments = {"/usr/bin/Xvfb", "-displayfd", std::to_string(displayPipe[1]),
                                          // Without -noreset the server resets whenever its last
                                          // client leaves, and a connection made then may fail.
                                          "-noreset", "-nolisten", "tcp", "-screen", "0",
                                          "640x480x" + std::to_string(depth)};
    arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());
    std::vector<char*> argumentPointers = pointersTo(arguments);

    pid_ = fork();
    if (pid_ == 0) {
        close(displayPipe[0]);
        const int quiet = open("/dev/null", O_RDWR);
        dup2(quiet, 0);
        dup2(quiet, 1);
        dup2(quiet, 2);
        setpgid(0, 0);
        // Ended with its creator, as it ends itself: its socket in /tmp
        // goes with it.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        execv(argumentPointers[0], argumentPointers.data());
        _exit(127);
    }
    // The parent's copy of the writing end has to go: otherwise, if Xvfb died early, the read
    // below would wait out its timeout instead of seeing the end of the pipe.
    close(displayPipe[1]);
    // Xvfb writes the display number once it accepts connections.
    std::string number;
    pollfd ready{displayPipe[0], POLLIN, 0};
    char c = 0;
    while (poll(&ready, 1, 10000) == 1 && read(displayPipe[0], &c, 1) == 1 && c != '\n') number += c;
    close(displayPipe[0]);
    // "7" and a newline from the pipe become ":7". With nothing read, `display_` stays empty,
    // which is how a caller learns that the start failed.
    if (!number.empty()) display_ = ":" + number;
}

void PrivateXServer::stop() {
    constexpr auto kExitTimeout = std::chrono::seconds(5);
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    // The pid is handed to a local ChildProcess to reuse waitForExit and stopProcess. Clearing
    // `pid_` makes a second call, such as the destructor's after an explicit stop, do nothing.
    ChildProcess server;
    server.pid = pid_;
    pid_ = -1;
    // A server that hangs on its way out must not hang the test.
    if (!waitForExit(server, kExitTimeout)) {
        static_cast<void>(std::fprintf(stderr, "Xvfb still ran %lld s after SIGTERM; killed\n",
                                       static_cast<long long>(kExitTimeout.count())));
        stopProcess(server);
    }
}

// On a timeout `pid_` is kept, so that stop() can still end the server. One that never started, or
// was already reaped, counts as ended.
bool PrivateXServer::endsWithin(std::chrono::milliseconds timeout) {
    if (pid_ <= 0) return true;
    ChildProcess server;
    server.pid = pid_;
    if (!waitForExit(server, timeout)) return false;
    pid_ = -1;
    return true;
}

PrivateXServer::~PrivateXServer() { stop(); }
