// SPDX-License-Identifier: MIT
// A class's reports, a student a source folder: the summary page that
// links each student's verdicts to their own report, and the gradebook's
// CSV file. Students' folder names are untrusted: they are made safe for
// file names, markup and spreadsheets here.
#pragma once

#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "checks.h"
#include "html_report.h"
#include "weights.h"

struct StudentResult {
    std::string name;                                       // the folder's, as it is
    std::string reportName;                                 // its reports' file name, less .html or .json
    std::vector<std::pair<std::string, Outcome>> verdicts;  // by check id, in order
    std::string trouble;                                    // why it could not be checked; empty where it was
};

// `name` with every byte but [A-Za-z0-9._-] made '_', never starting with
// '.' or '-', never empty, and unlike every name in `taken` (case aside, for
// file systems that ignore it), which it joins.
std::string safeFileName(const std::string& name, std::set<std::string>& taken);

// The verdicts of the JUnit report that writeJunitReport wrote, a
// student's checker's word to the class's; nothing where the text is not
// of that form.
std::optional<std::vector<std::pair<std::string, Outcome>>> verdictsInJunit(const std::string& junit);

// One CSV cell (RFC 4180): quoted where it holds a comma, a quote or a line
// break, and with an apostrophe before a text a spreadsheet would take for
// a formula (one starting with = + - @, a tab or a carriage return).
std::string csvCell(const std::string& text);

// `student,<each check id>,total`, then a row per student of each check's
// points (0 but for a pass) and their sum; empty cells for a student not
// checked. The checks the weights skip are left out.
void writeGrades(std::ostream& out, const std::vector<StudentResult>& students, const Weights& weights);

// The page of the class: a row per student, a column per check and the
// total, each verdict linked to its section of the student's report.
void writeClassReport(std::ostream& out, const std::string& folder, const std::vector<StudentResult>& students,
                      const Weights& weights, Language language);
