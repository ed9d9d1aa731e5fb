// SPDX-License-Identifier: MIT
#include "interaction/failure.h"

#include <SDL.h>

#include <cstdlib>

namespace {

constexpr std::size_t kLongestQuotedText = 200;

}  // namespace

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
            // As "\\x%02x" would, without the printf family, which would
            // weigh more in the web page than the rest of the program.
            constexpr char kHexDigits[] = "0123456789abcdef";
            shown += "\\x";
            shown += kHexDigits[byte >> 4];
            shown += kHexDigits[byte & 0xf];
        }
    }
    return shown;
}

std::string failureText(const FailureLine& line, const LineValues& values) {
    std::string text;
    spellLine(line, values.begin(), values.size(), [&text](std::string_view piece) { text += piece; });
    return text;
}

void endWithError(const FailureLine& line, const LineValues& values) {
    // SDL shuts down first: a text-mode driver restores the terminal then, and
    // a line printed before would vanish with its screen.
    SDL_Quit();
    dropStartUpMessages();
    writeErrorLine(line, values);
    std::exit(EXIT_FAILURE);
}
