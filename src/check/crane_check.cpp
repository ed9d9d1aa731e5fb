// SPDX-License-Identifier: MIT
// crane-check: runs a student's crane in a sandbox on a private X server,
// drives it as a user would, and marks it check by check against the
// exercise. Status 0: every check passed; 1: some did not; 2: the checker
// itself could not run, said in one line.
#include <X11/Xlib.h>
#include <unistd.h>

#include <csignal>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "checks.h"
#include "html_report.h"
#include "report.h"
#include "weights.h"

namespace {

constexpr int kAllPassed = 0, kSomeFailed = 1, kCannotCheck = 2;
constexpr char kUsage[] =
    "usage: crane-check [--json FILE] [--junit FILE] [--html FILE] [--lang fr|en] [--weights FILE] [--no-sandbox] "
    "[--] PROGRAM|FOLDER [ARGUMENTS...]";
constexpr char kWithoutASandbox[] =
    "; --no-sandbox runs the program without one, as this user and in reach of this user's files, for a "
    "program that is trusted";

int cannotCheck(const std::string& why) {
    std::cerr << "crane-check: " << why << "\n";
    return kCannotCheck;
}

// Everything a run writes (the sandbox's folders, what the program
// prints) goes into one folder of the run's own, removed as it ends.
char runFolder[PATH_MAX] = "";

// Removes the run's folder once the checker has gone, and with it (by
// their parent-death signal) the X server and the sandbox. Safe to call
// from a signal handler.
void removeTheRunFolderAfterwards() {
    if (runFolder[0] == '\0') return;
    const pid_t checker = getpid();
    if (fork() != 0) return;
    setsid();
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &ignore, nullptr);
    constexpr timespec kPause{0, 50'000'000};
    while (getppid() == checker) nanosleep(&kPause, nullptr);
    nanosleep(&kPause, nullptr);  // the X server's and the sandbox's own ending
    execl("/bin/rm", "rm", "-rf", "--", runFolder, static_cast<char*>(nullptr));
    _exit(127);
}

extern "C" void endOnSignal(int signal) {
    removeTheRunFolderAfterwards();
    static_cast<void>(::signal(signal, SIG_DFL));
    static_cast<void>(raise(signal));
}

struct RunFolder {
    std::string problem;
    RunFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "crane-check-XXXXXX").string();
        if (pattern.size() >= sizeof runFolder || mkdtemp(pattern.data()) == nullptr) {
            problem = "cannot make a folder in " + std::filesystem::temp_directory_path().string();
            return;
        }
        std::memcpy(runFolder, pattern.c_str(), pattern.size() + 1);
        setenv("TMPDIR", runFolder, 1);
        for (const int signal : {SIGINT, SIGTERM, SIGHUP}) static_cast<void>(::signal(signal, endOnSignal));
        // A report piped to a reader that has gone is a report not read, not the checker's end.
        static_cast<void>(::signal(SIGPIPE, SIG_IGN));
    }
    ~RunFolder() {
        std::error_code ignored;
        if (runFolder[0] != '\0') std::filesystem::remove_all(runFolder, ignored);
    }
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;
};

}  // namespace

int main(int argc, char** argv) {
    std::string json, junit, html, weightsFile;
    Language language = languageOfTheLocale();
    bool sandboxed = true;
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
        } else if (option == "--no-sandbox") {
            sandboxed = false;
        } else if (option == "--weights") {
            if (next + 1 >= argc) return cannotCheck(option + " needs a file\n" + kUsage);
            weightsFile = argv[++next];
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
    // A folder is built first, as a course builds one, in the sandbox alone.
    const bool folder = std::filesystem::is_directory(resolved);
    if (!folder && access(resolved, X_OK) != 0)
        return cannotCheck(std::string(argv[next]) + ": not an executable program");
    if (folder && !sandboxed)
        return cannotCheck("a folder is built in the sandbox alone: --no-sandbox takes a program");
    std::string weightsProblem;
    const auto weights = weightsFile.empty() ? Weights{} : readWeights(weightsFile, weightsProblem);
    if (!weights) return cannotCheck(weightsProblem);
    const Submission submission{folder ? "" : resolved, std::vector<std::string>(argv + next + 1, argv + argc),
                                folder ? resolved : "", sandboxed};

    // The reports' files are opened first: one that cannot be written is known before the checks run.
    std::ofstream jsonFile, junitFile, htmlFile;
    for (auto [path, file] :
         {std::pair{&json, &jsonFile}, std::pair{&junit, &junitFile}, std::pair{&html, &htmlFile}}) {
        if (path->empty()) continue;
        file->open(*path);
        if (!*file) return cannotCheck("cannot write " + *path + ": " + std::strerror(errno));
    }
    const RunFolder runFiles;
    if (!runFiles.problem.empty()) return cannotCheck(runFiles.problem);
    // A lost X server ends the checker as one that could not check, not as
    // a failing program.
    XSetIOErrorHandler([](Display*) -> int {
        std::cerr << "crane-check: the connection to the private X server was lost\n";
        removeTheRunFolderAfterwards();
        _exit(kCannotCheck);
    });

    CheckRun run = checkTheExercise(submission);
    if (!run.trouble.empty())
        return cannotCheck("cannot check " + std::string(argv[next]) + ": " + run.trouble +
                           (run.sandboxFailed ? kWithoutASandbox : ""));
    // A skipped check may have run, for those that need its work: it is left out of the reports and the status.
    leaveOutSkipped(*weights, run.verdicts);

    writeTerminalReport(std::cout, argv[next], run);
    const auto finish = [&](std::ofstream& file, const std::string& path) {
        file.close();
        return path.empty() || !file.fail();
    };
    if (jsonFile.is_open()) writeGradescopeReport(jsonFile, run, *weights);
    if (junitFile.is_open()) writeJunitReport(junitFile, argv[next], run);
    if (htmlFile.is_open()) writeHtmlReport(htmlFile, argv[next], run, language);
    if (!finish(jsonFile, json)) return cannotCheck("cannot write " + json);
    if (!finish(junitFile, junit)) return cannotCheck("cannot write " + junit);
    if (!finish(htmlFile, html)) return cannotCheck("cannot write " + html);
    for (const Verdict& verdict : run.verdicts)
        if (verdict.outcome != Outcome::Passed) return kSomeFailed;
    return kAllPassed;
}
