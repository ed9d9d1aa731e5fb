// SPDX-License-Identifier: MIT
#include "interaction/failure.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>

void appendText(char* line, std::size_t& length, std::size_t capacity, std::string_view text) {
    for (const char c : text)
        if (length < capacity) line[length++] = c;
}

ValueText decimal(std::size_t number) {
    char digits[20];  // as many as the largest number has
    std::size_t first = sizeof digits;
    do {
        digits[--first] = static_cast<char>('0' + number % 10);
        number /= 10;
    } while (number != 0);
    ValueText text;
    appendText(text.bytes, text.size, sizeof text.bytes, std::string_view(digits + first, sizeof digits - first));
    return text;
}

ValueText printable(std::string_view text) {
    ValueText shown;
    const auto append = [&shown](std::string_view piece) {
        appendText(shown.bytes, shown.size, sizeof shown.bytes, piece);
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i == kLongestQuotedText) {
            append("... (cut, ");
            append(decimal(text.size()));
            append(" characters in all)");
            return shown;
        }
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == '\\') {
            append("\\\\");
        } else if (byte >= ' ' && byte < 0x7f) {
            append(std::string_view(&text[i], 1));
        } else {
#if defined(__EMSCRIPTEN__)
            // As "\\x%02x" would: the printf family would weigh more in the
            // web page than the rest of the program.
            constexpr char kHexDigits[] = "0123456789abcdef";
            const char escaped[] = {'\\', 'x', kHexDigits[byte >> 4], kHexDigits[byte & 0xf]};
            append(std::string_view(escaped, sizeof escaped));
#else
            char escaped[8];
            (void)std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            append(escaped);
#endif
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
