// SPDX-License-Identifier: MIT
// crane-check: runs a student's crane in a sandbox on a private X server,
// drives it as a user would, and marks it check by check against the
// exercise. Status 0: every check passed; 1: some did not; 2: the checker
// itself could not run, said in one line.
#include <X11/Xlib.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "checks.h"
#include "html_report.h"
#include "report.h"

namespace {

constexpr int kAllPassed = 0, kSomeFailed = 1, kCannotCheck = 2;
constexpr char kUsage[] =
    "usage: crane-check [--json FILE] [--junit FILE] [--html FILE] [--lang fr|en] [--] PROGRAM [ARGUMENTS...]";

int cannotCheck(const std::string& why) {
    std::cerr << "crane-check: " << why << "\n";
    return kCannotCheck;
}

}  // namespace

int main(int argc, char** argv) {
    std::string json, junit, html;
    Language language = languageOfTheLocale();
    int next = 1;
    for (; next < argc; ++next) {
        const std::string option = argv[next];
        if (option == "--") {
            ++next;
            break;
        }
        if (option == "--json" || option == "--junit" || option == "--html") {
            if (next + 1 >= argc) return cannotCheck(option + " needs a file\n" + kUsage);
            (option == "--json" ? json : option == "--junit" ? junit : html) = argv[++next];
        } else if (option == "--lang") {
            const std::optional<Language> named = next + 1 < argc ? languageNamed(argv[++next]) : std::nullopt;
            if (!named) return cannotCheck("--lang needs fr or en\n" + std::string(kUsage));
            language = *named;
        } else if (option == "--help") {
            std::cout << kUsage << "\n";
            return kAllPassed;
        } else if (option.rfind('-', 0) == 0) {
            return cannotCheck("unknown option " + option + "\n" + kUsage);
        } else {
            break;
        }
    }
    if (next >= argc) return cannotCheck(std::string("no program to check\n") + kUsage);
    char resolved[PATH_MAX];
    if (realpath(argv[next], resolved) == nullptr)
        return cannotCheck(std::string(argv[next]) + ": " + std::strerror(errno));
    if (access(resolved, X_OK) != 0) return cannotCheck(std::string(argv[next]) + ": not an executable program");
    const Submission submission{resolved, std::vector<std::string>(argv + next + 1, argv + argc)};

    // The reports' files are opened first: one that cannot be written is known before the checks run.
    std::ofstream jsonFile, junitFile, htmlFile;
    for (auto [path, file] :
         {std::pair{&json, &jsonFile}, std::pair{&junit, &junitFile}, std::pair{&html, &htmlFile}}) {
        if (path->empty()) continue;
        file->open(*path);
        if (!*file) return cannotCheck("cannot write " + *path + ": " + std::strerror(errno));
    }
    // A lost X server ends the checker as one that could not check, not as
    // a failing program.
    XSetIOErrorHandler([](Display*) -> int {
        std::cerr << "crane-check: the connection to the private X server was lost\n";
        _exit(kCannotCheck);
    });

    const CheckRun run = checkTheExercise(submission);
    if (!run.trouble.empty()) return cannotCheck("cannot check " + std::string(argv[next]) + ": " + run.trouble);

    writeTerminalReport(std::cout, argv[next], run);
    const auto finish = [&](std::ofstream& file, const std::string& path) {
        file.close();
        return path.empty() || !file.fail();
    };
    if (jsonFile.is_open()) writeGradescopeReport(jsonFile, run);
    if (junitFile.is_open()) writeJunitReport(junitFile, argv[next], run);
    if (htmlFile.is_open()) writeHtmlReport(htmlFile, argv[next], run, language);
    if (!finish(jsonFile, json)) return cannotCheck("cannot write " + json);
    if (!finish(junitFile, junit)) return cannotCheck("cannot write " + junit);
    if (!finish(htmlFile, html)) return cannotCheck("cannot write " + html);
    for (const Verdict& verdict : run.verdicts)
        if (verdict.outcome != Outcome::Passed) return kSomeFailed;
    return kAllPassed;
}
