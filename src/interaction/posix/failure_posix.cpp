// SPDX-License-Identifier: MIT
// The streams, held messages and crash report on POSIX systems.
#include "interaction/failure.h"
#include "interaction/failure_lines.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// Where messages go: stderr, or its saved copy while start-up messages are held.
int errorStream = STDERR_FILENO;
int heldMessages = -1;

// What start-up is doing, for the line a crash leaves; null once it is done.
const char* volatile startUpStage = nullptr;

struct CrashSignal {
    int number;
    const char* name;
};
constexpr CrashSignal kCrashSignals[] = {{SIGSEGV, "a segmentation fault"},
                                         {SIGBUS, "a bus error"},
                                         {SIGILL, "an illegal instruction"},
                                         {SIGFPE, "an arithmetic error"},
                                         {SIGABRT, "an abort"}};

// A crash may have wrecked the stack it happened on.
constexpr std::size_t kCrashStackSize = std::size_t{64} * 1024;
alignas(16) char crashStack[kCrashStackSize];

// Only async-signal-safe calls: no allocation, no stdio.
void reportCrash(int number) {
    const char* name = "a fatal signal";
    for (const CrashSignal& crash : kCrashSignals)
        if (crash.number == number) name = crash.name;
    char line[256];
    std::size_t length = 0;
    const auto append = [&line, &length](std::string_view text) { appendText(line, length, sizeof line, text); };
    append(kProgramName);
    append(": ");
    const char* values[] = {name, startUpStage};
    spellLine(kCrashedStarting, values, std::size(values), append);
    append("\n");
    [[maybe_unused]] const ssize_t written = write(errorStream, line, length);
    // The handler was reset on entry: the signal, raised again or met again
    // when the faulting instruction is retried, ends the process.
    static_cast<void>(raise(number));
}

}  // namespace

void startingUp(const char* stage) {
    if (startUpStage == nullptr) {
        stack_t alternate{};
        alternate.ss_sp = crashStack;
        alternate.ss_size = sizeof crashStack;
        static_cast<void>(sigaltstack(&alternate, nullptr));
        struct sigaction action = {};
        action.sa_handler = reportCrash;
        action.sa_flags = SA_RESETHAND | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        for (const CrashSignal& crash : kCrashSignals) static_cast<void>(sigaction(crash.number, &action, nullptr));
    }
    startUpStage = stage;
}

void startedUp() {
    if (startUpStage == nullptr) return;
    for (const CrashSignal& crash : kCrashSignals) static_cast<void>(signal(crash.number, SIG_DFL));
    startUpStage = nullptr;
}

void prepareStandardStreams() {
    for (int stream = STDIN_FILENO; stream <= STDERR_FILENO; ++stream) {
        if (fcntl(stream, F_GETFD) != -1 || errno != EBADF) continue;
        // open() takes the lowest free descriptor, which is this one.
        if (open("/dev/null", stream == STDIN_FILENO ? O_RDONLY : O_WRONLY) != stream) std::_Exit(EXIT_FAILURE);
    }
    // A message that cannot be written must not end the program another way.
    static_cast<void>(signal(SIGPIPE, SIG_IGN));
}

void holdStartUpMessages() {
    std::FILE* held = std::tmpfile();
    if (held == nullptr) return;  // nowhere to hold them: they go straight through
    heldMessages = dup(fileno(held));
    static_cast<void>(std::fclose(held));  // the duplicate keeps the file
    errorStream = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (heldMessages < 0 || errorStream < 0 || dup2(heldMessages, STDERR_FILENO) < 0) {
        if (heldMessages >= 0) close(heldMessages);
        heldMessages = -1;
        errorStream = STDERR_FILENO;
    }
}

namespace {

// Puts the real stderr back; what was held is copied to it when `show`.
void stopHolding(bool show) {
    if (heldMessages < 0) return;
    dup2(errorStream, STDERR_FILENO);
    if (show) {
        char buffer[4096];
        ssize_t got = 0;
        lseek(heldMessages, 0, SEEK_SET);
        while ((got = read(heldMessages, buffer, sizeof buffer)) > 0)
            if (write(STDERR_FILENO, buffer, static_cast<std::size_t>(got)) != got) break;
    }
    close(heldMessages);
    close(errorStream);
    heldMessages = -1;
    errorStream = STDERR_FILENO;
}

}  // namespace

void releaseStartUpMessages() { stopHolding(true); }

void writeErrorLine(const FailureLine& line, const LineValues& values) {
    const std::string text = std::string(kProgramName) + ": " + failureText(line, values) + "\n";
    // Nothing more can be done if stderr refuses it; the exit status still tells.
    [[maybe_unused]] const ssize_t written = write(errorStream, text.data(), text.size());
}

void dropStartUpMessages() { stopHolding(false); }
