// SPDX-License-Identifier: MIT
#include "interaction/failure.h"

#include <SDL.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr char kProgramName[] = "crane";
constexpr std::size_t kLongestQuotedText = 200;

// Where messages go: stderr, or its saved copy while start-up messages are held.
int errorStream = STDERR_FILENO;
int heldMessages = -1;

}  // namespace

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

std::string printable(const std::string& text) {
    std::string shown;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i == kLongestQuotedText) return shown + "... (cut, " + std::to_string(text.size()) + " characters in all)";
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == '\\') {
            shown += "\\\\";
        } else if (byte >= ' ' && byte < 0x7f) {
            shown += static_cast<char>(byte);
        } else {
            char escaped[8];
            (void)std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            shown += escaped;
        }
    }
    return shown;
}

void writeErrorLine(const std::string& what) {
    const std::string line = std::string(kProgramName) + ": " + what + "\n";
    // Nothing more can be done if stderr refuses it; the exit status still tells.
    [[maybe_unused]] const ssize_t written = write(errorStream, line.data(), line.size());
}

void endWithError(const std::string& what) {
    // SDL shuts down first: a text-mode driver restores the terminal then, and
    // a line printed before would vanish with its screen.
    SDL_Quit();
    stopHolding(false);
    writeErrorLine(what);
    std::exit(EXIT_FAILURE);
}
