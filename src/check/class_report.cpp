// SPDX-License-Identifier: MIT
#include "class_report.h"

#include <algorithm>
#include <cctype>
#include <sstream>

#include "report.h"

namespace {

constexpr std::size_t kLongestReportName = 200;

// tolower is undefined for negative values, which the bytes of non-ASCII text are where char is
// signed; hence the cast.
std::string lowerCase(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The checks a class is marked on: every one but those the weights skip.
std::vector<std::string> markedChecks(const Weights& weights) {
    std::vector<std::string> ids;
    for (const CheckDescription& check : checkDescriptions())
        if (!weights.skips(check.id)) ids.emplace_back(check.id);
    return ids;
}

// Nothing means the student has no verdict under this id, which is not the same as a check
// recorded as not run. The table shows the first as an empty cell.
std::optional<Outcome> outcomeOf(const StudentResult& student, const std::string& id) {
    for (const auto& [checkId, outcome] : student.verdicts)
        if (checkId == id) return outcome;
    return std::nullopt;
}

double pointsOf(const StudentResult& student, const Weights& weights) {
    double total = 0;
    for (const auto& [id, outcome] : student.verdicts)
        if (outcome == Outcome::Passed) total += weights.pointsOf(id);
    return total;
}

}  // namespace

// Makes a file name from a student's name and records it in `taken`, in lower case, so that two
// names differing only in case do not share one file where the file system ignores case. Pass the
// same set for the whole class.
std::string safeFileName(const std::string& name, std::set<std::string>& taken) {
    std::string safe;
    for (const char c : name)
        safe += std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '.' || c == '_' || c == '-' ? c : '_';
    // An empty name would leave only the extension, a leading dot would hide the file, and a
    // leading dash reads as an option to many commands.
    if (safe.empty() || safe[0] == '.' || safe[0] == '-') safe.insert(0, "_");
    // Room left for a number and ".html" in a file name's 255 bytes.
    if (safe.size() > kLongestReportName) safe.resize(kLongestReportName);
    std::string unique = safe;
    // With "a_b" taken, "A_B" is found taken too and becomes "A_B_2", then "A_B_3" if that is also
    // in use. The number is added to `safe` each time, so suffixes do not pile up.
    for (int n = 2; taken.count(lowerCase(unique)) != 0; ++n) unique = safe + "_" + std::to_string(n);
    taken.insert(lowerCase(unique));
    return unique;
}

// Reads back only the layout writeJunitReport produces; it is no general XML parser. Nothing is
// returned for text that does not fit or is cut short, while a whole report without checks gives
// an empty list.
std::optional<std::vector<std::pair<std::string, Outcome>>> verdictsInJunit(const std::string& junit) {
    // Every '<' of the text writeJunitReport quotes is escaped: each one
    // left starts one of its elements.
    constexpr char kCase[] = "<testcase classname=\"crane-check\" name=\"";
    std::vector<std::pair<std::string, Outcome>> verdicts;
    for (std::size_t at = junit.find(kCase); at != std::string::npos; at = junit.find(kCase, at)) {
        // sizeof counts the closing null of the literal, hence the 1 taken off. `at` is now the
        // first character of the id, and the next search goes on from there.
        at += sizeof kCase - 1;
        const std::size_t idEnd = junit.find(':', at), nameEnd = junit.find('"', at);
        const std::size_t next = junit.find('<', at);
        // The id ends at the first colon, which must come before the closing quote: a name
        // starting "size: " gives "size". A colon found later belongs to other text.
        if (idEnd == std::string::npos || nameEnd == std::string::npos || idEnd > nameEnd) return std::nullopt;
        const std::string id = junit.substr(at, idEnd - at);
        // A test case closed at once has passed. Otherwise the next '<' must open a failure or
        // skipped element, and anything else rejects the whole report rather than guessing an
        // outcome.
        if (junit.compare(nameEnd, 3, "\"/>") == 0)
            verdicts.emplace_back(id, Outcome::Passed);
        else if (next != std::string::npos && junit.compare(next, 9, "<failure ") == 0)
            verdicts.emplace_back(id, Outcome::Failed);
        else if (next != std::string::npos && junit.compare(next, 9, "<skipped ") == 0)
            verdicts.emplace_back(id, Outcome::NotRun);
        else
            return std::nullopt;
    }
    // A whole report ends so, even one of no check (the weights skip every one).
    if (junit.find("</testsuites>") == std::string::npos) return std::nullopt;
    return verdicts;
}

std::string csvCell(const std::string& text) {
    std::string cell = validUtf8(text);
    // A spreadsheet may take a cell starting with one of these for a formula or drop the
    // character; the apostrophe makes it text. This comes before the quoting, so "=1,2" ends up as
    // "'=1,2" inside double quotes.
    if (!cell.empty() && std::string("=+-@\t\r").find(cell[0]) != std::string::npos) cell.insert(0, "'");
    if (cell.find_first_of(",\"\r\n") == std::string::npos) return cell;
    std::string quoted = "\"";
    // Inside a quoted cell a double quote is written twice, so that it does not end the cell.
    for (const char c : cell) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

void writeGrades(std::ostream& out, const std::vector<StudentResult>& students, const Weights& weights) {
    const std::vector<std::string> ids = markedChecks(weights);
    out << "student";
    for (const std::string& id : ids) out << "," << id;
    out << ",total\r\n";
    for (const StudentResult& student : students) {
        out << csvCell(student.name);
        // A student who could not be checked gets empty cells, total included, and not zeros,
        // which would read as marks. For a checked student, a check that failed, did not run or
        // has no verdict gives 0.
        const bool checked = student.trouble.empty();
        for (const std::string& id : ids)
            out << ","
                << (checked ? pointsText(outcomeOf(student, id) == Outcome::Passed ? weights.pointsOf(id) : 0) : "");
        out << "," << (checked ? pointsText(pointsOf(student, weights)) : "") << "\r\n";
    }
}

// Writes the page in one pass, so the counts in its opening paragraph are worked out first. Names,
// folder and trouble go through markupText, because they may hold characters that HTML gives a
// meaning.
void writeClassReport(std::ostream& out, const std::string& folder, const std::vector<StudentResult>& students,
                      const Weights& weights, Language language) {
    const bool french = language == Language::French;
    const auto t = [french](const char* english, const char* frenchText) { return french ? frenchText : english; };
    const std::vector<std::string> ids = markedChecks(weights);
    double most = 0;
    for (const std::string& id : ids) most += weights.pointsOf(id);
    int allPassed = 0, notChecked = 0;
    for (const StudentResult& student : students) {
        // Trouble is tested first, since a student who could not be checked may have no verdicts,
        // and all_of is true for an empty list.
        if (!student.trouble.empty())
            ++notChecked;
        else if (std::all_of(student.verdicts.begin(), student.verdicts.end(),
                             [](const auto& verdict) { return verdict.second == Outcome::Passed; }))
            ++allPassed;
    }
    // Every student falls in exactly one group: of 30, with 12 who passed everything and 3 not
    // checked, 15 remain.
    const int someFailed = static_cast<int>(students.size()) - allPassed - notChecked;
    const std::string title = t("crane-check: the class", "crane-check\u00a0: la classe");
    out << "<!DOCTYPE html>\n<html lang=\"" << t("en", "fr") << "\">\n<head>\n<meta charset=\"utf-8\">\n"
        << "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" << title
        << t(": ", "\u00a0: ") << markupText(folder) << "</title>\n<style>\n"
        << reportStyle() << "td { white-space: nowrap; }\n</style>\n</head>\n<body>\n<main>\n<h1>" << title
        << "</h1>\n<p>" << t("Folder: ", "Dossier\u00a0: ") << "<code>" << markupText(folder) << "</code></p>\n<p>"
        << students.size()
        << (students.size() == 1 ? t(" student: ", " étudiant\u00a0: ") : t(" students: ", " étudiants\u00a0: "))
        << allPassed << t(" passed every check, ", " ont tout réussi, ") << someFailed << t(" did not, ", " non, ")
        << notChecked << t(" could not be checked.", " n’ont pas pu être vérifiés.") << "</p>\n"
        << tableStart("class")
        << t("Each student’s checks, each linked to its part of the student’s report, and their points out of ",
             "Les vérifications de chaque étudiant, chacune liée à sa partie du rapport de l’étudiant, et ses "
             "points sur ")
        << pointsText(most) << "</caption>\n<thead><tr><th scope=\"col\">" << t("Student", "Étudiant") << "</th>";
    for (const std::string& id : ids) out << "<th scope=\"col\"><code>" << markupText(id) << "</code></th>";
    out << "<th scope=\"col\">" << t("Points", "Points") << "</th></tr></thead>\n<tbody>\n";
    for (const StudentResult& student : students) {
        // A relative link, so the page has to lie in the same folder as the students' reports.
        const std::string report = markupText(student.reportName) + ".html";
        if (!student.trouble.empty()) {
            // One cell spans all the check columns and the points column: 15 checks give a span of
            // 16. The reason is marked as English on a French page, because it is not translated.
            out << "<tr><th scope=\"row\">" << markupText(student.name) << "</th><td colspan=\"" << ids.size() + 1
                << "\">" << t("not checked: ", "non vérifié\u00a0: ")
                << (french ? "<span lang=\"en\">" + markupText(student.trouble) + "</span>"
                           : markupText(student.trouble))
                << "</td></tr>\n";
            continue;
        }
        out << "<tr><th scope=\"row\"><a href=\"" << report << "\">" << markupText(student.name) << "</a></th>";
        for (const std::string& id : ids) {
            const std::optional<Outcome> outcome = outcomeOf(student, id);
            out << "<td>";
            // The cell is written even without an outcome, to keep later columns under their
            // headings. The link's target, "check-" and the id, has to match the anchor in the
            // student's own report.
            if (outcome)
                out << "<a href=\"" << report << "#check-" << markupText(id) << "\">"
                    << outcomeMarkup(*outcome, language) << "</a>";
            out << "</td>";
        }
        out << "<td>" << pointsText(pointsOf(student, weights)) << "</td></tr>\n";
    }
    out << kTableEnd << "</main>\n</body>\n</html>\n";
}
