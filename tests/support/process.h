// SPDX-License-Identifier: MIT
// Child processes for the tests: the program under test and private X servers.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

// Environment changes for a child: a value sets the variable, nothing unsets it.
using EnvironmentChanges = std::map<std::string, std::optional<std::string>>;

// The variable's value in this process, or "" when it is not set.
std::string environmentValue(const char* name);

// Whether the program under test runs under emulation, from the system root
// in CRANE_TEST_GUEST_ROOT (sdl_runtime.h): its timing is then an emulator's,
// not that of the processor it was built for.
bool runsEmulated();

// `duration` (a deadline for the program, or a pause between its inputs), or
// three times as long for an emulated program, which starts, draws and ends
// a few times slower.
std::chrono::milliseconds atTheProgramsPace(std::chrono::milliseconds duration);

// The command that starts the program the tests run, with `arguments`:
// `built`, or the build CRANE_TEST_BINARY names (sanitized, portable,
// installed by a package, or built for arm64). Where CRANE_TEST_CHROOT names
// a system the package was installed into, the program starts inside it, on
// that system's own libraries, and CRANE_TEST_BINARY is its path there; the
// test then shares its /tmp with that system, where the program's logs and
// sockets are.
std::vector<std::string> programCommand(const std::string& built, const std::vector<std::string>& arguments = {});

// Where the program runs under the tests and the benchmark: on `display`,
// with the swap-logging `shim` preloaded and writing to `swapLog`, on the SDL
// 1.2 runtime that `libraryPath` selects (empty: the system's default), with no video
// driver and no Wayland compositor chosen. A program built for another
// processor gets the shim in CRANE_TEST_SHIM, built with it, and qemu-user
// the system root in CRANE_TEST_GUEST_ROOT (unless it runs inside that root).
EnvironmentChanges watchedProgramEnvironment(const std::string& display, const std::string& shim,
                                             const std::string& swapLog, const std::string& libraryPath);

struct ChildProcess {
    pid_t pid = -1;
    std::string stdoutPath, stderrPath;  // where its output goes
    int terminal = -1;                   // or the terminal it runs in (its controlling side)
};

// What a child's standard descriptors are, as a launcher may leave them.
enum class Stream {
    Usual,       // input from /dev/null, output to a fresh file
    Closed,      // not open at all
    BrokenPipe,  // output into a pipe whose reading end is closed
};
struct Streams {
    Stream in = Stream::Usual, out = Stream::Usual, err = Stream::Usual;
};

// Starts argv[0] (a path) with the given environment changes; its standard
// input is /dev/null and its output goes to fresh files, unless `streams`
// says otherwise.
ChildProcess startProcess(const std::vector<std::string>& argv, const EnvironmentChanges& environment = {},
                          Streams streams = {});

// Starts argv[0] in a new pseudo-terminal, as from a shell in a terminal
// window: the terminal is its input, output and error.
ChildProcess startInTerminal(const std::vector<std::string>& argv, const EnvironmentChanges& environment);

// All the terminal's output until the child closes it (after it ends).
std::string readTerminal(ChildProcess& child);

// Resident memory in KiB, and processor time used so far in clock ticks.
long residentKibibytes(pid_t pid);
long processorTicks(pid_t pid);
// How many times any of the process's threads has gone to sleep so far
// (voluntary context switches): a count of its wakeups.
long wakeups(pid_t pid);
// Whether the process sleeps in ppoll, the call the program's idle wait
// sleeps in, and stays asleep for a few milliseconds.
bool asleepInPoll(pid_t pid);

// The child's exit status, or -(signal number) when a signal ended it, or
// nothing when it is still running after `timeout`.
std::optional<int> waitForExit(ChildProcess& child, std::chrono::milliseconds timeout);

// What the child is doing, for a failure message: where a running one
// sleeps (its kernel wait channel and system call), or how it ended.
std::string describeProcess(ChildProcess& child);

// Ends the child with SIGKILL if it still runs, and reaps it.
void stopProcess(ChildProcess& child);

// stopProcess, and the files its output went to removed.
void discardProcess(ChildProcess& child);

std::string readWholeFile(const std::string& path);

// A private Xvfb on a free display number, ended when this goes away.
class PrivateXServer {
public:
    // `depth` is the screen's bits per pixel; `extraArguments` go to Xvfb as they are.
    explicit PrivateXServer(int depth = 24, const std::vector<std::string>& extraArguments = {});
    ~PrivateXServer();
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    const std::string& display() const { return display_; }  // ":N", or empty if it failed to start
    void stop();                                             // ends the server now, as when a session ends
    bool endsWithin(std::chrono::milliseconds timeout);      // whether it ends by itself (a crash, say)

private:
    pid_t pid_ = -1;
    std::string display_;
};
