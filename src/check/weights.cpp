// SPDX-License-Identifier: MIT
#include "weights.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

constexpr double kPointsUnweighed = 1;
constexpr char kSkip[] = "skip";

bool isCheck(const std::string& id) {
    const auto& descriptions = checkDescriptions();
    return std::any_of(descriptions.begin(), descriptions.end(),
                       [&](const CheckDescription& description) { return id == description.id; });
}

// Points as a teacher writes them: digits, with a decimal point and more
// digits if need be ("2", "0.5"); no sign, exponent or spaces.
std::optional<double> pointsIn(const std::string& word) {
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    const std::size_t point = word.find('.');
    const std::string whole = word.substr(0, point);
    const std::string fraction = point == std::string::npos ? "0" : word.substr(point + 1);
    if (whole.empty() || fraction.empty() || !std::all_of(whole.begin(), whole.end(), digit) ||
        !std::all_of(fraction.begin(), fraction.end(), digit))
        return std::nullopt;
    double points = 0;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), points);
    if (error != std::errc() || end != word.data() + word.size()) return std::nullopt;
    return points;
}

// A word of the file as an error line quotes it: its control and
// non-ASCII bytes as escapes, so that the line stays one harmless line.
std::string quoted(const std::string& word) {
    std::string shown = "\"";
    for (const char c : word) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7f && c != '"' && c != '\\') {
            shown += c;
        } else {
            char escape[8];
            static_cast<void>(std::snprintf(escape, sizeof escape, "\\x%02x", byte));
            shown += escape;
        }
    }
    return shown + "\"";
}

}  // namespace

double Weights::pointsOf(const std::string& id) const {
    const auto found = points.find(id);
    return found == points.end() ? kPointsUnweighed : found->second;
}

bool Weights::skips(const std::string& id) const {
    return std::find(skipped.begin(), skipped.end(), id) != skipped.end();
}

std::optional<Weights> readWeights(const std::string& path, std::string& problem) {
    std::ifstream file(path);
    if (!file) {
        problem = path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    Weights weights;
    std::map<std::string, int> lineOf;  // where each check was weighed
    std::string line;
    errno = 0;
    for (int number = 1; std::getline(file, line); ++number) {
        const std::string where = path + ":" + std::to_string(number) + ": ";
        std::istringstream words(line.substr(0, line.find('#')));
        std::string id, value, more;
        if (!(words >> id)) continue;  // blank, or a comment alone
        if (!(words >> value) || words >> more) {
            problem = where + "not a line of the form ID POINTS or ID skip";
            return std::nullopt;
        }
        if (!isCheck(id)) {
            problem = where + "no check named " + quoted(id);
            return std::nullopt;
        }
        if (const auto earlier = lineOf.find(id); earlier != lineOf.end()) {
            problem = where + id + " is weighed on line " + std::to_string(earlier->second) + " already";
            return std::nullopt;
        }
        lineOf[id] = number;
        if (value == kSkip) {
            weights.skipped.push_back(id);
        } else if (const auto points = pointsIn(value)) {
            weights.points[id] = *points;
        } else {
            problem = where + quoted(value) + " is not a number of points (such as 2 or 0.5) nor skip";
            return std::nullopt;
        }
    }
    // A file that stops being readable part way (a folder, a read error)
    // ends the lines as a bad stream, not as the end of the file.
    if (file.bad() || !file.eof()) {
        problem = path + ": " + (errno != 0 ? std::strerror(errno) : "cannot read it");
        return std::nullopt;
    }
    return weights;
}

void leaveOutSkipped(const Weights& weights, std::vector<Verdict>& verdicts) {
    verdicts.erase(std::remove_if(verdicts.begin(), verdicts.end(),
                                  [&](const Verdict& verdict) { return weights.skips(verdict.id); }),
                   verdicts.end());
}
