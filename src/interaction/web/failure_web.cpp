// SPDX-License-Identifier: MIT
// The one clear line in a web page: on the browser's console, and in the
// page where the picture would be (the page's own craneFailed shows it).
#include <emscripten.h>

#include <string>

#include "interaction/failure.h"

namespace {

// clang-format off
EM_JS(void, showFailureLine, (const char* line), {
    const text = UTF8ToString(line);
    if (Module["craneFailed"]) Module["craneFailed"](text); else console.error(text);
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

void writeErrorLine(const std::string& what) { showFailureLine((std::string(kProgramName) + ": " + what).c_str()); }
