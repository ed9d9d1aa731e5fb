// SPDX-License-Identifier: MIT
// Child processes: the program under check, and private X servers.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

// Environment changes for a child: a value sets the variable, nothing unsets it.
using EnvironmentChanges = std::map<std::string, std::optional<std::string>>;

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
// input is /dev/null and its output goes to fresh files in the temporary folder, unless `streams`
// says otherwise.
ChildProcess startProcess(const std::vector<std::string>& argv, const EnvironmentChanges& environment = {},
                          Streams streams = {});

// What an untrusted program is started with besides: descriptor `passed`
// (when not -1) as its descriptor 3 and no other open past the standard
// three, and limits on the size of the files it writes, its processor
// time, its memory (its data, stacks included), its core dumps and, where
// given, the processes of its user. Every other limit is to be given: 0 is
// a limit too.
struct Confinement {
    int passed = -1;
    long long mostFileBytes = 0, mostProcessorSeconds = 0, mostDataBytes = 0;
    std::optional<long long> mostProcesses;
};
ChildProcess startConfined(const std::vector<std::string>& argv, const Confinement& confinement);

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
