// SPDX-License-Identifier: MIT
// crane-check: runs a student's crane in a sandbox on a private X server,
// drives it as a user would, and marks it check by check against the
// exercise. Status 0: every check passed; 1: some did not; 2: the checker
// itself could not run, said in one line.
#include <X11/Xlib.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "check_session.h"
#include "checks.h"
#include "class_report.h"
#include "html_report.h"
#include "report.h"
#include "weights.h"

namespace {

constexpr int kAllPassed = 0, kSomeFailed = 1, kCannotCheck = 2;
constexpr char kUsage[] =
    "usage: crane-check [--json FILE] [--junit FILE] [--html FILE] [--lang fr|en] [--weights FILE] [--no-sandbox] "
    "[--] PROGRAM|FOLDER [ARGUMENTS...]\n"
    "       crane-check --class FOLDER --out DIR [--jobs N] [--weights FILE] [--lang fr|en]";
constexpr char kWithoutASandbox[] =
    "; --no-sandbox runs the program without one, as this user and in reach of this user's files, for a "
    "program that is trusted";

// The signals that end a run, and with it what it started.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr timespec kPause{0, 50'000'000};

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
    for (const int signal : kEndingSignals) sigaction(signal, &ignore, nullptr);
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
        for (const int signal : kEndingSignals) static_cast<void>(::signal(signal, endOnSignal));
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

// A class at once: each student's folder checked by a crane-check of its
// own, re-run from this one's file, a few at a time.
struct ClassRun {
    std::string folder, out, weightsFile;
    Language language = Language::English;
    long jobs = 1;
};

// The most students checked at once.
constexpr long kMostJobs = 64;

// The student checkers running, a slot each (0 where it is free), which a
// signal ends with the class. Changed with the signals blocked.
volatile sig_atomic_t studentCheckers[kMostJobs] = {};

// Ends each student checker by `signal`, as a single run ends, its X
// server and its files with it; waits for them up to 5 s, then kills those
// left. Safe to call from a signal handler.
void endTheStudentCheckers(int signal) {
    for (const sig_atomic_t pid : studentCheckers)
        if (pid > 0) kill(pid, signal);
    constexpr int kPausesToEnd = 100;
    for (int pause = 0; pause < kPausesToEnd; ++pause) {
        bool running = false;
        for (volatile sig_atomic_t& pid : studentCheckers) {
            if (pid <= 0) continue;
            if (waitpid(pid, nullptr, WNOHANG) == 0)
                running = true;
            else
                pid = 0;
        }
        if (!running) break;
        nanosleep(&kPause, nullptr);
    }
    for (const sig_atomic_t pid : studentCheckers)
        if (pid > 0) kill(pid, SIGKILL);
}

// Then this checker ends as a single run does.
extern "C" void endTheClassOnSignal(int signal) {
    endTheStudentCheckers(signal);
    endOnSignal(signal);
}

class SignalsBlocked {
public:
    SignalsBlocked() {
        sigset_t ending;
        sigemptyset(&ending);
        for (const int signal : kEndingSignals) sigaddset(&ending, signal);
        sigprocmask(SIG_BLOCK, &ending, &before_);
    }
    ~SignalsBlocked() { sigprocmask(SIG_SETMASK, &before_, nullptr); }
    SignalsBlocked(const SignalsBlocked&) = delete;
    SignalsBlocked& operator=(const SignalsBlocked&) = delete;
    const sigset_t& before() const { return before_; }

private:
    sigset_t before_{};
};

struct StudentChecker {
    std::size_t student = 0;
    // In the run's folder: its JUnit report, its verdicts for this checker,
    // and the file its standard error goes to.
    std::string junit, errors;
};

// Starts the checker of one student: this program on the folder, its
// reports into the class's folder, its standard error into `errors`. It
// ends with this checker, should this one be killed. Its slot is taken
// with the signals blocked, so that a signal finds every checker started.
pid_t startStudentChecker(const std::vector<std::string>& command, const std::string& errors, int slot) {
    std::vector<char*> argv;
    argv.reserve(command.size() + 1);
    for (const std::string& argument : command) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const SignalsBlocked blocked;
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != parent) _exit(kCannotCheck);
        const int nothing = open("/dev/null", O_RDWR | O_CLOEXEC);
        const int said = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (nothing < 0 || said < 0 || dup2(nothing, STDIN_FILENO) < 0 || dup2(nothing, STDOUT_FILENO) < 0 ||
            dup2(said, STDERR_FILENO) < 0)
            _exit(kCannotCheck);
        // The class's handler is not the student checker's.
        for (const int signal : kEndingSignals) static_cast<void>(::signal(signal, SIG_DFL));
        sigprocmask(SIG_SETMASK, &blocked.before(), nullptr);
        execv("/proc/self/exe", argv.data());
        _exit(kCannotCheck);
    }
    if (pid > 0) studentCheckers[slot] = pid;
    return pid;
}

// Waits for one student checker to end; its slot is freed before it is
// reaped, so that a signal never ends a process that took its number.
std::pair<int, int> waitForAStudentChecker() {
    for (;;) {
        siginfo_t ended{};
        if (waitid(P_ALL, 0, &ended, WEXITED | WNOWAIT) != 0) {
            if (errno == EINTR) continue;
            return {-1, 0};
        }
        const SignalsBlocked blocked;
        int slot = 0;
        while (slot < kMostJobs && studentCheckers[slot] != ended.si_pid) ++slot;
        if (slot < kMostJobs) studentCheckers[slot] = 0;
        int status = 0;
        waitpid(ended.si_pid, &status, 0);
        if (slot < kMostJobs) return {slot, status};
    }
}

// The student's result from its checker's status, JUnit report and errors.
void readStudentResult(StudentResult& student, int status, const std::string& junit, const std::string& errors) {
    if (WIFSIGNALED(status)) {
        student.trouble = std::string("its checker ended by ") + strsignal(WTERMSIG(status));
        return;
    }
    if (WEXITSTATUS(status) == kAllPassed || WEXITSTATUS(status) == kSomeFailed) {
        const auto verdicts = verdictsInJunit(readWholeFile(junit));
        if (verdicts) {
            student.verdicts = *verdicts;
            return;
        }
        student.trouble = "its checker's verdicts could not be read";
        return;
    }
    std::string said = readWholeFile(errors);
    said = said.substr(0, said.find('\n'));
    const std::string prefix = "crane-check: ";
    if (said.rfind(prefix, 0) == 0) said.erase(0, prefix.size());
    student.trouble = said.empty() ? "its checker ended with status " + std::to_string(WEXITSTATUS(status)) : said;
}

int checkTheClass(const ClassRun& given) {
    namespace fs = std::filesystem;
    std::error_code error;
    if (!fs::is_directory(given.folder, error)) return cannotCheck(given.folder + ": not a folder");
    std::string weightsProblem;
    const auto weights = given.weightsFile.empty() ? Weights{} : readWeights(given.weightsFile, weightsProblem);
    if (!weights) return cannotCheck(weightsProblem);
    // Each folder in it a student's; anything else is said and left.
    std::vector<std::string> names;
    for (fs::directory_iterator entry(given.folder, error), end; !error && entry != end; entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        const fs::file_status status = entry->symlink_status(error);
        if (fs::is_directory(status))
            names.push_back(name);
        else
            std::cerr << "crane-check: skipped " << printable(name)
                      << (fs::is_symlink(status) ? ": a symbolic link" : ": not a folder") << "\n";
    }
    if (error) return cannotCheck(given.folder + ": " + error.message());
    if (names.empty()) return cannotCheck(given.folder + ": no student's folder in it");
    std::sort(names.begin(), names.end());
    fs::create_directories(given.out, error);
    if (!fs::is_directory(given.out, error)) return cannotCheck("cannot make the folder " + given.out);
    const RunFolder runFiles;
    if (!runFiles.problem.empty()) return cannotCheck(runFiles.problem);
    // One ending signal at a time: another waits until the first is handled.
    struct sigaction ending = {};
    ending.sa_handler = endTheClassOnSignal;
    for (const int signal : kEndingSignals) sigaddset(&ending.sa_mask, signal);
    for (const int signal : kEndingSignals) sigaction(signal, &ending, nullptr);

    // The reports' names, "index" kept for the class's page.
    std::set<std::string> taken{"index"};
    std::vector<StudentResult> students;
    students.reserve(names.size());
    for (const std::string& name : names) students.push_back({name, safeFileName(name, taken), {}, {}});
    const auto reportOf = [&](std::size_t student, const char* extension) {
        return (fs::path(given.out) / (students[student].reportName + extension)).string();
    };
    std::vector<StudentChecker> running(static_cast<std::size_t>(given.jobs));
    std::size_t next = 0;
    long checking = 0;
    while (next < students.size() || checking > 0) {
        for (int slot = 0; slot < given.jobs && next < students.size(); ++slot) {
            if (studentCheckers[slot] != 0) continue;
            std::vector<std::string> command = {"crane-check", "--lang",
                                                given.language == Language::French ? "fr" : "en"};
            if (!given.weightsFile.empty()) command.insert(command.end(), {"--weights", given.weightsFile});
            StudentChecker& checker = running[static_cast<std::size_t>(slot)];
            const std::string files = std::string(runFolder) + "/student-" + std::to_string(next);
            checker = {next, files + ".xml", files + ".errors"};
            command.insert(command.end(),
                           {"--html", reportOf(next, ".html"), "--json", reportOf(next, ".json"), "--junit",
                            checker.junit, "--", (fs::path(given.folder) / students[next].name).string()});
            if (startStudentChecker(command, checker.errors, slot) < 0) {
                const std::string why = std::strerror(errno);
                endTheStudentCheckers(SIGTERM);
                return cannotCheck("cannot start a checker: " + why);
            }
            ++next;
            ++checking;
        }
        const auto [slot, status] = waitForAStudentChecker();
        if (slot < 0) {
            const std::string why = std::strerror(errno);
            endTheStudentCheckers(SIGTERM);
            return cannotCheck("cannot wait for a checker: " + why);
        }
        --checking;
        const StudentChecker& checker = running[static_cast<std::size_t>(slot)];
        StudentResult& student = students[checker.student];
        readStudentResult(student, status, checker.junit, checker.errors);
        std::cout << "  " << printable(student.name) << ": ";
        if (!student.trouble.empty()) {
            // A checker that could not check leaves empty reports.
            fs::remove(reportOf(checker.student, ".html"), error);
            fs::remove(reportOf(checker.student, ".json"), error);
            std::cout << "not checked: " << printable(student.trouble) << std::endl;
            continue;
        }
        int counts[3] = {};
        for (const auto& verdict : student.verdicts) ++counts[static_cast<int>(verdict.second)];
        std::cout << counts[static_cast<int>(Outcome::Passed)] << " passed, "
                  << counts[static_cast<int>(Outcome::Failed)] << " failed, "
                  << counts[static_cast<int>(Outcome::NotRun)] << " not run" << std::endl;
    }

    const std::string index = (fs::path(given.out) / "index.html").string();
    const std::string grades = (fs::path(given.out) / "grades.csv").string();
    std::ofstream indexFile(index), gradesFile(grades);
    writeClassReport(indexFile, given.folder, students, *weights, given.language);
    writeGrades(gradesFile, students, *weights);
    indexFile.close();
    gradesFile.close();
    if (indexFile.fail()) return cannotCheck("cannot write " + index);
    if (gradesFile.fail()) return cannotCheck("cannot write " + grades);

    int allPassed = 0, notChecked = 0;
    for (const StudentResult& student : students) {
        if (!student.trouble.empty()) {
            ++notChecked;
            std::cerr << "crane-check: could not check " << printable(student.name) << ": "
                      << printable(student.trouble) << "\n";
        } else if (std::all_of(student.verdicts.begin(), student.verdicts.end(),
                               [](const auto& verdict) { return verdict.second == Outcome::Passed; })) {
            ++allPassed;
        }
    }
    const int someFailed = static_cast<int>(students.size()) - allPassed - notChecked;
    std::cout << "crane-check: " << students.size() << (students.size() == 1 ? " student: " : " students: ")
              << allPassed << " passed every check, " << someFailed << " did not, " << notChecked
              << " could not be checked; the reports are in " << given.out << "\n";
    if (notChecked > 0) return kCannotCheck;
    return someFailed > 0 ? kSomeFailed : kAllPassed;
}

}  // namespace

int main(int argc, char** argv) {
    std::string json, junit, html, weightsFile, classFolder, out;
    Language language = languageOfTheLocale();
    bool sandboxed = true;
    long jobs = std::clamp(sysconf(_SC_NPROCESSORS_ONLN), 1L, kMostJobs);
    bool jobsGiven = false;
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
        } else if (option == "--class" || option == "--out") {
            if (next + 1 >= argc) return cannotCheck(option + " needs a folder\n" + kUsage);
            (option == "--class" ? classFolder : out) = argv[++next];
        } else if (option == "--jobs") {
            char* end = nullptr;
            jobs = next + 1 < argc ? std::strtol(argv[++next], &end, 10) : 0;
            jobsGiven = true;
            if (end == nullptr || *end != '\0' || jobs < 1 || jobs > kMostJobs)
                return cannotCheck("--jobs needs a number from 1 to " + std::to_string(kMostJobs) + "\n" + kUsage);
        } else if (option == "--help") {
            std::cout << kUsage << "\n";
            return kAllPassed;
        } else if (option.rfind('-', 0) == 0) {
            return cannotCheck("unknown option " + option + "\n" + kUsage);
        } else {
            break;
        }
    }
    if (!classFolder.empty() || !out.empty() || jobsGiven) {
        if (classFolder.empty()) return cannotCheck(std::string("--out and --jobs go with --class\n") + kUsage);
        if (out.empty()) return cannotCheck(std::string("--class needs --out, the folder of its reports\n") + kUsage);
        if (next < argc || !json.empty() || !junit.empty() || !html.empty() || !sandboxed)
            return cannotCheck(std::string("--class takes no program, nor --json, --junit, --html or --no-sandbox\n") +
                               kUsage);
        return checkTheClass({classFolder, out, weightsFile, language, jobs});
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
