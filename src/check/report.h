// SPDX-License-Identifier: MIT
// A check run's reports: a line per check on the terminal, Gradescope's
// results.json, and JUnit's XML for a course's own CI.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>

#include "checks.h"
#include "weights.h"

void writeTerminalReport(std::ostream& out, const std::string& program, const CheckRun& run);
// Each test worth its check's points, the total those of the passed ones.
void writeGradescopeReport(std::ostream& out, const CheckRun& run, const Weights& weights);
void writeJunitReport(std::ostream& out, const std::string& program, const CheckRun& run);
// `text` as XML's or HTML's text or a quoted attribute holds it: valid
// UTF-8, with the control characters HTML does not allow replaced by '?'.
std::string markupText(const std::string& text);
// Points as the reports write them, JSON's numbers too: 2, 0.5, 0.3 (not
// 0.30000000000000004).
std::string pointsText(double points);
// `text` with each byte that begins no valid UTF-8 sequence replaced by U+FFFD.
std::string validUtf8(const std::string& text);
// The length of the valid UTF-8 sequence that begins at `text[at]`, or 0.
std::size_t utf8SequenceAt(const std::string& text, std::size_t at);
inline constexpr char kReplacementCharacter[] = "\xEF\xBF\xBD";  // U+FFFD
