#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

std::string freshOutputPath(const char* what) {
    std::string pattern = std::string(P_tmpdir) + "/crane-test-" + what + "-XXXXXX";
    const int fd = mkstemp(pattern.data());
    if (fd >= 0) close(fd);
    return pattern;
}

std::vector<char*> pointersTo(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& s : strings) pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

ChildProcess startProcess(const std::vector<std::string>& argv, const EnvironmentChanges& environment) {
    ChildProcess child;
    child.stdoutPath = freshOutputPath("stdout");
    child.stderrPath = freshOutputPath("stderr");
    std::vector<std::string> arguments = argv;
    std::vector<char*> argumentPointers = pointersTo(arguments);

    child.pid = fork();
    if (child.pid == 0) {
        for (const auto& [name, value] : environment) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
        const int in = open("/dev/null", O_RDONLY);
        const int out = open(child.stdoutPath.c_str(), O_WRONLY | O_TRUNC);
        const int err = open(child.stderrPath.c_str(), O_WRONLY | O_TRUNC);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        setpgid(0, 0);  // keeps terminal signals meant for the test away from it
        execv(argumentPointers[0], argumentPointers.data());
        _exit(127);
    }
    return child;
}

std::optional<int> waitForExit(ChildProcess& child, std::chrono::milliseconds timeout) {
    if (child.pid <= 0) return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        if (waitpid(child.pid, &status, WNOHANG) == child.pid) {
            child.pid = -1;
            if (WIFSIGNALED(status)) return -WTERMSIG(status);
            return WEXITSTATUS(status);
        }
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void stopProcess(ChildProcess& child) {
    if (child.pid <= 0) return;
    kill(child.pid, SIGKILL);
    waitpid(child.pid, nullptr, 0);
    child.pid = -1;
}

std::string readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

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
        execv(argumentPointers[0], argumentPointers.data());
        _exit(127);
    }
    close(displayPipe[1]);
    // Xvfb writes the display number once it accepts connections.
    std::string number;
    pollfd ready{displayPipe[0], POLLIN, 0};
    char c = 0;
    while (poll(&ready, 1, 10000) == 1 && read(displayPipe[0], &c, 1) == 1 && c != '\n') number += c;
    close(displayPipe[0]);
    if (!number.empty()) display_ = ":" + number;
}

void PrivateXServer::stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

PrivateXServer::~PrivateXServer() { stop(); }
