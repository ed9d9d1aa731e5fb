// SPDX-License-Identifier: MIT
// A teacher's weights: the points each check is worth, and the checks left
// out of the marking, read from a small file of `ID POINTS` and `ID skip`
// lines. A check the file does not name is worth one point.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "checks.h"

struct Weights {
    std::map<std::string, double> points;  // by check id; skipped checks are absent
    std::vector<std::string> skipped;

    double pointsOf(const std::string& id) const;
    bool skips(const std::string& id) const;
};

// The weights in the file at `path`, or nothing, with `problem` set to one
// line that names the file, and the line where there is one:
// `weights.txt:3: no check named "limit"`.
std::optional<Weights> readWeights(const std::string& path, std::string& problem);

// The verdicts less those of the checks the weights skip.
void leaveOutSkipped(const Weights& weights, std::vector<Verdict>& verdicts);
