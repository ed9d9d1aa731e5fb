// SPDX-License-Identifier: MIT
#include "report.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

// Where the terminal report's lines under a check begin.
constexpr char kSaidIndent[] = "                        ";

// The default case covers NotRun and any value without a case of its own, so the result is never
// null and can be streamed or passed to "%-8s" directly.
const char* outcomeWord(Outcome outcome) {
    switch (outcome) {
    case Outcome::Passed:
        return "passed";
    case Outcome::Failed:
        return "FAILED";
    default:
        return "not run";
    }
}

// The verdict in a few sentences: what was seen, or what was expected and
// seen, then the hint.
std::string explanation(const Verdict& verdict) {
    // Only a check that was not run gets a prefix, since its text alone would read like a result.
    // The hint goes on a line of its own, and an empty hint adds nothing.
    std::string text = verdict.outcome == Outcome::NotRun ? "Not run: " + verdict.said : verdict.said;
    if (!verdict.hint.empty()) text += "\nHint: " + verdict.hint;
    return text;
}

// Builds the quoted literal byte by byte, with the quotes included, so callers write it straight
// into the JSON. Bytes from 0x20 up, those of multi-byte characters too, are copied as they are,
// apart from the quote and the backslash.
std::string jsonString(const std::string& text) {
    std::string quoted = "\"";
    for (const char c : text) {
        switch (c) {
        case '"':
            quoted += "\\\"";
            break;
        case '\\':
            quoted += "\\\\";
            break;
        case '\n':
            quoted += "\\n";
            break;
        case '\t':
            quoted += "\\t";
            break;
        default:
            // The cast matters where char is signed: the byte 0xC3 would be negative there, pass
            // as less than 0x20 and be escaped as a control character.
            if (static_cast<unsigned char>(c) < 0x20) {
                char escaped[8];
                static_cast<void>(std::snprintf(escaped, sizeof escaped, "\\u%04x", c));
                quoted += escaped;
            } else {
                quoted += c;
            }
        }
    }
    return quoted + "\"";
}

int countOf(const CheckRun& run, Outcome outcome) {
    return static_cast<int>(std::count_if(run.verdicts.begin(), run.verdicts.end(),
                                          [outcome](const Verdict& verdict) { return verdict.outcome == outcome; }));
}

}  // namespace

// Fifteen significant digits hide the rounding left by adding doubles, and %g drops trailing
// zeros. The longest result, with sign, point and a three-digit exponent, is 22 characters, so 32
// are enough.
std::string pointsText(double points) {
    char number[32];
    static_cast<void>(std::snprintf(number, sizeof number, "%.15g", points));
    return number;
}

// Checks in three steps: the first byte gives the length, the following bytes must all be
// continuation bytes, and the second byte rules out the ranges that Unicode forbids. At the end of
// the text the result is 0, since no byte is left.
std::size_t utf8SequenceAt(const std::string& text, std::size_t at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    // The leading bits give the length: 0xC3 >> 5 is 0x6, so two bytes. A continuation byte such
    // as 0xA9 matches no pattern and gets 0, as does 0xF8.
    const std::size_t length = byte < 0x80           ? 1
                               : (byte >> 5) == 0x6  ? 2
                               : (byte >> 4) == 0xE  ? 3
                               : (byte >> 3) == 0x1E ? 4
                                                     : 0;
    if (length == 0 || at + length > text.size()) return 0;
    for (std::size_t k = 1; k < length; ++k)
        if ((static_cast<unsigned char>(text[at + k]) >> 6) != 0x2) return 0;
    // Not the shortest form, a surrogate's half, or past U+10FFFF.
    const auto second = length > 1 ? static_cast<unsigned char>(text[at + 1]) : 0;
    // Examples of what each test refuses: C0 80 (a long form of U+0000), E0 80 80 (the same in
    // three bytes), ED A0 80 (U+D800), F0 80 80 80 (again U+0000) and F4 90 80 80 (U+110000).
    if ((length == 2 && byte < 0xC2) || (length == 3 && byte == 0xE0 && second < 0xA0) ||
        (length == 3 && byte == 0xED && second >= 0xA0) || (length == 4 && byte == 0xF0 && second < 0x90) ||
        (length == 4 && (byte > 0xF4 || (byte == 0xF4 && second >= 0x90))))
        return 0;
    return length;
}

std::string validUtf8(const std::string& text) {
    std::string valid;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = utf8SequenceAt(text, i);
        if (length == 0) {
            valid += kReplacementCharacter;
            // Only one byte is passed over, so a good character right after a broken sequence is
            // kept: E2 82 41 becomes two replacement characters and then "A".
            ++i;
        } else {
            valid.append(text, i, length);
            i += length;
        }
    }
    return valid;
}

// The text is made valid first, because the loop below goes byte by byte and relies on 0xC2 being
// the first byte of a two-byte character.
std::string markupText(const std::string& text) {
    const std::string valid = validUtf8(text);
    std::string escaped;
    for (std::size_t i = 0; i < valid.size(); ++i) {
        const char c = valid[i];
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '&':
            escaped += "&amp;";
            break;
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        case '"':
            escaped += "&quot;";
            break;
        case '\'':
            escaped += "&#39;";
            break;
        default:
            // HTML allows no other control character (C0 but tab and
            // newline, DEL, C1: U+0080 to U+009F, 0xC2 0x80 to 0x9F).
            if ((byte < 0x20 && c != '\n' && c != '\t') || byte == 0x7F) {
                escaped += '?';
            } else if (byte == 0xC2 && i + 1 < valid.size() && static_cast<unsigned char>(valid[i + 1]) < 0xA0) {
                escaped += '?';
                // Passes over the second byte too, so that C2 85 gives one '?' and no stray
                // continuation byte.
                ++i;
            } else {
                escaped += c;
            }
        }
    }
    return escaped;
}

void writeTerminalReport(std::ostream& out, const std::string& program, const CheckRun& run) {
    out << "crane-check: " << program << "\n";
    if (!run.sandboxed) out << "  not sandboxed: it ran as this user, in reach of this user's files\n";
    if (!run.ranWith.empty()) {
        out << "  ran with";
        for (const std::string& library : run.ranWith) out << " " << library;
        out << "\n";
    }
    for (const Verdict& verdict : run.verdicts) {
        char line[128];
        // The columns add up to 2 + 8 + 1 + 12 + 1 = 24, the width of kSaidIndent, so change both
        // together. A longer id pushes the question to the right, and snprintf cuts the line at
        // 127 characters.
        static_cast<void>(
            std::snprintf(line, sizeof line, "  %-8s %-12s ", outcomeWord(verdict.outcome), verdict.id.c_str()));
        out << line << whatItAsks(verdict.id) << "\n";
        if (verdict.outcome != Outcome::Passed) {
            // A verdict of several lines (a build's errors) keeps to its column.
            std::string said = verdict.said;
            // Each search starts just after the last newline and runs over the indent inserted
            // there, which holds no newline, so the loop ends.
            for (std::size_t at = said.find('\n'); at != std::string::npos; at = said.find('\n', at + 1))
                said.insert(at + 1, kSaidIndent);
            out << kSaidIndent << said << "\n";
            if (!verdict.hint.empty()) out << kSaidIndent << "hint: " << verdict.hint << "\n";
        }
    }
    out << run.verdicts.size() << " checks: " << countOf(run, Outcome::Passed) << " passed, "
        << countOf(run, Outcome::Failed) << " failed, " << countOf(run, Outcome::NotRun) << " not run\n";
}

void writeGradescopeReport(std::ostream& out, const CheckRun& run, const Weights& weights) {
    // The total is added up beforehand because it is written ahead of the tests.
    double score = 0;
    for (const Verdict& verdict : run.verdicts)
        if (verdict.outcome == Outcome::Passed) score += weights.pointsOf(verdict.id);
    out << "{\n  \"score\": " << pointsText(score) << ",\n  \"tests\": [";
    const char* separator = "\n";
    for (const Verdict& verdict : run.verdicts) {
        // This format gets two states here: a check that was not run counts as failed with 0
        // points, and its output begins with "Not run: ".
        const bool pass = verdict.outcome == Outcome::Passed;
        const double points = weights.pointsOf(verdict.id);
        out << separator << "    {\"name\": " << jsonString(verdict.id + ": " + whatItAsks(verdict.id))
            << ", \"score\": " << pointsText(pass ? points : 0) << ", \"max_score\": " << pointsText(points)
            << ", \"status\": \"" << (pass ? "passed" : "failed")
            << "\", \"output\": " << jsonString(explanation(verdict)) << "}";
        // The comma is written before each test but the first, so none trails the last one, and an
        // empty run still gives a valid empty array.
        separator = ",\n";
    }
    out << "\n  ]\n}\n";
}

void writeJunitReport(std::ostream& out, const std::string& program, const CheckRun& run) {
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites>\n  <testsuite name=\"crane-check "
        << markupText(program) << "\" tests=\"" << run.verdicts.size() << "\" failures=\""
        << countOf(run, Outcome::Failed) << "\" skipped=\"" << countOf(run, Outcome::NotRun) << "\">\n";
    for (const Verdict& verdict : run.verdicts) {
        out << "    <testcase classname=\"crane-check\" name=\""
            << markupText(verdict.id + ": " + whatItAsks(verdict.id)) << "\"";
        if (verdict.outcome == Outcome::Passed) {
            out << "/>\n";
            continue;
        }
        const char* element = verdict.outcome == Outcome::Failed ? "failure" : "skipped";
        // An XML parser turns newlines in an attribute into spaces, so the message holds only what
        // was said, while the element's text keeps the lines and the hint.
        out << ">\n      <" << element << " message=\"" << markupText(verdict.said) << "\">"
            << markupText(explanation(verdict)) << "</" << element << ">\n    </testcase>\n";
    }
    out << "  </testsuite>\n</testsuites>\n";
}
