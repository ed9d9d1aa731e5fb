// SPDX-License-Identifier: MIT
// A source folder handed in for the exercise, built as a course builds one:
// with its CMakeLists.txt, else its Makefile, else every C and C++ file at
// its top compiled and linked with SDL 1.2, GL and GLU. The build is as
// untrusted as the program: it runs in the sandbox, on a copy of the folder,
// within a time limit, its output read only in part.
#pragma once

#include <string>

#include "checks.h"
#include "sandbox.h"

inline constexpr char kBuildsCheck[] = "builds";

struct FolderBuild {
    Verdict verdict;      // the `builds` check's
    std::string program;  // what was built, in the sandbox's scratch folder, once it passed
    std::string trouble;  // what kept the checker itself from building (a tool missing), or ""
};

// Builds `folder` (an absolute path) in `sandbox`'s scratch folder; the
// folder itself is only read.
FolderBuild buildFolder(const Sandbox& sandbox, const std::string& folder);
