// SPDX-License-Identifier: MIT
// A check run's reports: a line per check on the terminal, Gradescope's
// results.json, and JUnit's XML for a course's own CI.
#pragma once

#include <ostream>
#include <string>

#include "checks.h"
#include "weights.h"

void writeTerminalReport(std::ostream& out, const std::string& program, const CheckRun& run);
// Each test worth its check's points, the total those of the passed ones.
void writeGradescopeReport(std::ostream& out, const CheckRun& run, const Weights& weights);
void writeJunitReport(std::ostream& out, const std::string& program, const CheckRun& run);
// `text` as XML's or HTML's text or a quoted attribute holds it, with the
// control characters neither allows replaced by '?'.
std::string markupText(const std::string& text);
