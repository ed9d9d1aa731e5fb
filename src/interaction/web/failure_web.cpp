// SPDX-License-Identifier: MIT
// The one clear line in a web page: the page shows it where the picture
// would be, in its own language, from the line's name and values
// (craneFailed); without the page, on the browser's console, in English.
#include <emscripten.h>

#include <cstddef>
#include <string_view>

#include "interaction/failure.h"

namespace {

// The values are UTF-8 bytes of the lengths given. The English line is
// spelt here, as spellLine does: the page's JavaScript holds the pieces for
// fewer bytes than the program's own code would.
// clang-format off
EM_JS(void, showFailureLine, (const char* program, const char* name, const char* english, const char* const* values,
                              const int* lengths, int count), {
    const said = [];
    for (let i = 0; i < count; i += 1) said.push(UTF8ToString(HEAP32[(values >> 2) + i], HEAP32[(lengths >> 2) + i]));
    const spelt = UTF8ToString(english).split("{}").reduce((done, piece, i) =>
        done + (i <= said.length ? said[i - 1] : "{}") + piece);
    const line = UTF8ToString(program) + ": " + spelt;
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
    // A line has a few values (failure_lines.h), each as long as a ValueText
    // at most; growable strings and lists would weigh more in the page than
    // all the rest of this file.
    constexpr std::size_t kMostValues = 8;
    const char* pointers[kMostValues];
    int lengths[kMostValues];
    int count = 0;
    for (const std::string_view value : values) {
        if (count == static_cast<int>(kMostValues)) break;
        pointers[count] = value.data();
        lengths[count++] = static_cast<int>(value.size());
    }
    showFailureLine(kProgramName, line.name, line.english, pointers, lengths, count);
}
