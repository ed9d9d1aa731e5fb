// SPDX-License-Identifier: MIT
// The one clear line on Windows: a program started from the desktop has no
// console, so the line also goes into a message box. SDL's own messages are
// not held back there (it writes none of them to files: SDLmain is built
// without its redirection to stdout.txt and stderr.txt).
#include <windows.h>

#include <string>

#include "interaction/failure.h"

void prepareStandardStreams() {}

void holdStartUpMessages() {}

void releaseStartUpMessages() {}

void dropStartUpMessages() {}

// No crash watch: Windows itself reports a program that crashed.
void startingUp(const char*) {}

void startedUp() {}

void writeErrorLine(const FailureLine& line, const LineValues& values) {
    const std::string text = std::string(kProgramName) + ": " + failureText(line, values);
    HANDLE console = GetStdHandle(STD_ERROR_HANDLE);
    if (console != nullptr && console != INVALID_HANDLE_VALUE) {
        const std::string withNewline = text + "\n";
        DWORD written = 0;
        static_cast<void>(
            WriteFile(console, withNewline.data(), static_cast<DWORD>(withNewline.size()), &written, nullptr));
    }
    static_cast<void>(MessageBoxA(nullptr, text.c_str(), kProgramName, MB_OK | MB_ICONERROR | MB_SETFOREGROUND));
}
