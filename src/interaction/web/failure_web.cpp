// SPDX-License-Identifier: MIT
// The one clear line in a web page: the page shows it where the picture
// would be, in its own language, from the line's name and values
// (craneFailed); without the page, on the browser's console, in English.
#include <emscripten.h>

#include <cstddef>
#include <string>

#include "interaction/failure.h"

namespace {

// clang-format off
EM_JS(void, showFailureLine, (const char* name, const char* english, const char* const* values, int count), {
    const said = [];
    for (let i = 0; i < count; i += 1) said.push(UTF8ToString(HEAP32[(values >> 2) + i]));
    const line = UTF8ToString(english);
    if (Module["craneFailed"]) Module["craneFailed"](UTF8ToString(name), said, line); else console.error(line);
});
// clang-format on

}  // namespace

// The page has no standard streams to leave closed, no signals, and nothing
// the libraries print while SDL starts; a crash inside the program is
// reported by the page itself, which Emscripten tells of every abort.
void prepareStandardStreams() {}

void holdStartUpMessages() {}

void releaseStartUpMessages() {}

void dropStartUpMessages() {}

void startingUp(const char*) {}

void startedUp() {}

void writeErrorLine(const FailureLine& line, const LineValues& values) {
    // A line has a few values (failure_lines.h); a growable list would weigh
    // more in the page than all the rest of this file.
    constexpr std::size_t kMostValues = 8;
    const char* pointers[kMostValues];
    int count = 0;
    for (const std::string& value : values)
        if (count < static_cast<int>(kMostValues)) pointers[count++] = value.c_str();
    const std::string english = std::string(kProgramName) + ": " + failureText(line, values);
    showFailureLine(line.name, english.c_str(), pointers, count);
}
