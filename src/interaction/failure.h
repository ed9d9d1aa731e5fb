// SPDX-License-Identifier: MIT
// How the program reports that it cannot go on: one printable line on stderr
// (on Windows also in a message box) and status 1, whatever state the
// standard streams are in. failure.cpp holds the portable part, and a file
// per platform the rest.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

inline constexpr char kProgramName[] = "crane";

// A line the program says when it cannot go on: a stable name, which the web
// page words in its own language, and the English words, in which each "{}"
// stands for a value, in turn. failure_lines.h has every one.
struct FailureLine {
    const char* name;
    const char* english;
};
using LineValues = std::initializer_list<std::string_view>;

// Text from outside shows at most this many of its bytes (printable, below).
inline constexpr std::size_t kLongestQuotedText = 200;

// A value for a line, held in place: making one allocates nothing, so that
// the web page's program needs no string library. It has room for the
// longest that printable makes: each byte shown escaped in up to 4, and the
// mark of a cut.
struct ValueText {
    char bytes[kLongestQuotedText * 4 + 64];
    std::size_t size = 0;
    operator std::string_view() const { return {bytes, size}; }
};

// Appends `text` to the `length` bytes of `line`, as much as its `capacity`
// holds. It allocates nothing, so that a signal handler can call it.
void appendText(char* line, std::size_t& length, std::size_t capacity, std::string_view text);

// Hands `emit` the English words of `line` in pieces, each of the `count`
// `values` in the place of its "{}". It allocates nothing, so that a signal
// handler can spell a line too.
template <typename Value, typename Emit>
void spellLine(const FailureLine& line, const Value* values, std::size_t count, Emit emit) {
    std::size_t next = 0;
    const char* piece = line.english;
    for (const char* c = line.english; *c != '\0'; ++c) {
        if (c[0] == '{' && c[1] == '}' && next < count) {
            emit(std::string_view(piece, static_cast<std::size_t>(c - piece)));
            emit(std::string_view(values[next++]));
            piece = ++c + 1;
        }
    }
    emit(std::string_view(piece));
}

// The English words of `line` with `values` in their places.
std::string failureText(const FailureLine& line, const LineValues& values = {});

// Call first thing in main. Opens /dev/null on any of descriptors 0 to 2 that
// a launcher left closed, so that no connection or file the program opens
// takes their place, and ignores SIGPIPE, so that a closed reader of stderr
// (or a dead X socket) cannot change how the program ends.
void prepareStandardStreams();

// Holds back what the libraries print on stderr while SDL starts: when
// start-up fails, the one line saying why is all the user sees; once it has
// succeeded, releaseStartUpMessages passes on what was held.
void holdStartUpMessages();
void releaseStartUpMessages();
// Puts the real stderr back and drops what was held.
void dropStartUpMessages();

// While the program starts, a crash (inside a library, typically: a runtime
// that cannot cope with the screen it finds) still leaves one line on stderr
// saying what the program was doing, "crane: crashed with a segmentation
// fault while STAGE", before the process ends by the signal as it would have.
// `stage` must stay valid (a string literal); startedUp() ends the watch.
void startingUp(const char* stage);
void startedUp();

// Text from outside (an environment variable, a library's error) made safe
// for one line on a terminal: control and non-ASCII bytes escaped, and cut
// past 200 characters with a mark that says so.
ValueText printable(std::string_view text);

// A number in decimal digits.
ValueText decimal(std::size_t number);

// Writes "crane: " and the line's words as one line to the real stderr;
// safe to call from an Xlib error handler. On Windows it also shows the line
// in a message box, as a program started from the desktop has no console.
// In a web page the page shows it, in its own language.
void writeErrorLine(const FailureLine& line, const LineValues& values = {});

// Shuts SDL down, writes the line, and ends the process with status 1.
[[noreturn]] void endWithError(const FailureLine& line, const LineValues& values = {});
