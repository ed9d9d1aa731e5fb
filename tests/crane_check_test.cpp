// SPDX-License-Identifier: MIT
// crane-check on the crane, on a program written to the exercise's letter
// and nothing more, on each of that program's faults, on a GLUT program
// and an SDL 2 one, and on source folders it builds: each passes or fails exactly the checks
// it should, on the SDL 1.2 runtime CTest names (checked in what
// crane-check saw it load); and on a class of such folders at once, whose
// students' untrusted names its reports make safe.
#include <gtest/gtest.h>
#include <unistd.h>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "child_process.h"
#include "class_report.h"
#include "report.h"
#include "support/process.h"
#include "support/sdl_runtime.h"

namespace {

using namespace std::chrono_literals;

constexpr int kAllPassed = 0, kSomeFailed = 1;
constexpr auto kCheckDeadline = 80s;

struct Checked {
    bool ended = false;  // within the deadline
    int status = -1;
    std::string report, errors;
    std::string results;  // its results.json
    std::set<std::string> failed, notRun;
    std::vector<std::string> listed;  // every check, in the report's order
    std::vector<std::string> ranWith;
};

Checked check(const std::string& program, const std::vector<std::string>& arguments, const std::string& scratch) {
    const std::string results =
        (std::filesystem::temp_directory_path() / ("crane-check-test-" + std::to_string(getpid()) + "-results.json"))
            .string();
    std::vector<std::string> command = {CRANE_CHECK, "--json", results, program};
    command.insert(command.end(), arguments.begin(), arguments.end());
    ChildProcess checker = startProcess(command, {{"TMPDIR", scratch}});
    Checked result;
    const std::optional<int> status = waitForExit(checker, kCheckDeadline);
    if (!status) stopProcess(checker);
    result.ended = status.has_value();
    result.status = status.value_or(-1);
    result.report = readWholeFile(checker.stdoutPath);
    result.errors = readWholeFile(checker.stderrPath);
    result.results = readWholeFile(results);
    std::filesystem::remove(results);
    discardProcess(checker);
    std::istringstream lines(result.report);
    const std::regex verdict(R"(^  (passed|FAILED|not run) +([a-z-]+) .*)");
    for (std::string line; std::getline(lines, line);) {
        std::smatch found;
        if (std::regex_match(line, found, verdict)) {
            result.listed.push_back(found[2]);
            if (found[1] != "passed") (found[1] == "FAILED" ? result.failed : result.notRun).insert(found[2]);
        }
        if (line.rfind("  ran with ", 0) == 0) {
            std::istringstream libraries(line.substr(11));
            for (std::string library; libraries >> library;) result.ranWith.push_back(library);
        }
    }
    return result;
}

// Whether crane-check saw a library loaded whose file name begins with
// `name`. The runtimes are told apart by their file names alone: from inside
// a chroot, the kernel names a sandbox's files from the machine's root.
bool loads(const Checked& checked, const std::string& name) {
    for (const std::string& library : checked.ranWith)
        if (library.compare(library.rfind('/') + 1, name.size(), name) == 0) return true;
    return false;
}

// What crane-check saw the program load is the runtime the test is for.
// SDL 1.2's own library is version 0.11, sdl12-compat's 1.2.
void expectTheRuntime(const Checked& checked) {
    const std::string runtime = environmentValue("CRANE_TEST_SDL_RUNTIME");
    const std::string seen = ::testing::PrintToString(checked.ranWith);
    if (runtime == "classic") {
        EXPECT_TRUE(loads(checked, "libSDL-1.2.so.0.11.")) << seen;
        EXPECT_FALSE(loads(checked, "libSDL2-2.0.so")) << "sdl12-compat loaded: " << seen;
    }
    if (runtime == "compat" || runtime == "sdl3") {
        EXPECT_TRUE(loads(checked, "libSDL-1.2.so.1.2.")) << seen;
        EXPECT_TRUE(loads(checked, "libSDL2-2.0.so")) << seen;
        EXPECT_EQ(loads(checked, "libSDL3.so"), runtime == "sdl3") << seen;
    }
}

// Each file under `folder`, with its size and time of change.
std::map<std::string, std::string> filesUnder(const std::string& folder) {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        std::error_code ignored;
        files[entry.path().string()] = std::to_string(entry.is_regular_file() ? entry.file_size() : 0) + " " +
                                       std::to_string(entry.last_write_time(ignored).time_since_epoch().count());
    }
    return files;
}

// The checks a source folder that did not build leaves not run.
const std::set<std::string> kEveryCheckAfterTheBuild = {"starts", "caption",   "size",   "fixed-size", "first-frame",
                                                        "keys",   "limits",    "repeat", "redraw",     "idle",
                                                        "close",  "arguments", "quiet",  "no-files"};

struct ProgramCase {
    const char* name;
    const char* program;            // a file or folder in CRANE_CHECK_FIXTURES, or the crane
    std::set<std::string> failed;   // the checks it must fail, all others passing
    std::set<std::string> mayFail;  // but for these, which it may fail too
    bool probes = false;            // it is given another X server to reach, and says what it reached
    // The checks it must leave not run. Its `= {}` lets a case leave it out
    // without GCC's warning of a member not initialised.
    std::set<std::string> notRun = {};  // NOLINT(readability-redundant-member-init)
    const char* says = "";              // a pattern its report, or results.json, must hold
    bool asRoot = false;                // its verdicts are those of a checker run as root
};

// The checks of a window, which a program that opens none leaves not run.
const std::set<std::string> kChecksOfAWindow = {"caption", "size",   "fixed-size", "first-frame", "keys",     "limits",
                                                "repeat",  "redraw", "idle",       "close",       "arguments"};

// The processes still running whose command line holds `text`.
std::vector<std::string> processesRunning(const std::string& text) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::string pid = entry.path().filename();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string command = readWholeFile(entry.path() / "cmdline");
        std::replace(command.begin(), command.end(), '\0', ' ');
        if (command.find(text) != std::string::npos) found.push_back(pid.append(": ").append(command));
    }
    return found;
}

// The process id of the Xvfb that `checker` started, or "".
std::string xServerOf(pid_t checker) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string status = readWholeFile(entry.path() / "status");
        if (status.rfind("Name:\tXvfb\n", 0) == 0 &&
            status.find("\nPPid:\t" + std::to_string(checker) + "\n") != std::string::npos)
            return entry.path().filename();
    }
    return {};
}

// The sockets in the file system the process `server` listens on (an X
// server's in /tmp/.X11-unix), from the kernel's table of Unix sockets.
std::vector<std::string> socketFilesOf(const std::string& server) {
    std::set<std::string> inodes;
    std::error_code unreadable;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/" + server + "/fd", unreadable)) {
        const std::string target = std::filesystem::read_symlink(fd.path(), unreadable).string();
        if (target.rfind("socket:[", 0) == 0) inodes.insert(target.substr(8, target.size() - 9));
    }
    std::vector<std::string> files;
    std::istringstream table(readWholeFile("/proc/net/unix"));
    for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line);
        std::string field, inode;
        for (int column = 0; column < 7 && fields >> field; ++column) inode = field;
        std::string path;
        if (fields >> path && path.front() == '/' && inodes.count(inode) != 0) files.push_back(path);
    }
    return files;
}

// A file's identity: another X server's socket made later at the same
// path is another file, even where it is given the same inode.
std::optional<std::string> identityOf(const std::string& path) {
    struct stat file = {};
    if (stat(path.c_str(), &file) != 0) return std::nullopt;
    return std::to_string(file.st_dev) + ":" + std::to_string(file.st_ino) + ":" + std::to_string(file.st_ctim.tv_sec) +
           "." + std::to_string(file.st_ctim.tv_nsec);
}

// A folder of a case's own, removed with it: crane-check's scratch files
// go into `scratch` (and none may be left there), and the program (or the
// source folder) is copied in under a name of its own, whose processes in
// the sandbox (`inTheSandbox`) are told from those of the cases beside it.
struct CaseFolder {
    std::string root, scratch, program, inTheSandbox;
    explicit CaseFolder(const std::string& original) {
        root = (std::filesystem::temp_directory_path() / "crane-check-test-XXXXXX").string();
        if (mkdtemp(root.data()) == nullptr) return;
        scratch = root + "/scratch";
        const std::string name =
            std::filesystem::path(original).filename().string() + "-" + root.substr(root.size() - 6);
        program = root + "/" + name;
        inTheSandbox = "/submission/" + name;
        std::error_code error;
        std::filesystem::create_directory(scratch, error);
        std::filesystem::copy(original, program, std::filesystem::copy_options::recursive, error);
        if (error) program.clear();
    }
    ~CaseFolder() {
        std::error_code error;
        if (!root.empty()) std::filesystem::remove_all(root, error);
    }
    CaseFolder(const CaseFolder&) = delete;
    CaseFolder& operator=(const CaseFolder&) = delete;
    bool scratchIsEmpty() const {
        std::error_code error;
        return std::filesystem::is_empty(scratch, error);
    }
};

// Cases skipped, saying why, where CTest's SDL runtime is not on this machine.
template <typename Case>
class OnTheRuntime : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        const std::string unavailable = runtimeUnavailable();
        if (!unavailable.empty()) GTEST_SKIP() << unavailable;
    }
};

class CraneCheck : public OnTheRuntime<ProgramCase> {};

TEST_P(CraneCheck, FailsExactlyTheChecksItShould) {
    const ProgramCase& program = GetParam();
    if (program.asRoot && geteuid() != 0) GTEST_SKIP() << "for a checker run as root, which this test is not";
    const std::string path = std::string(program.program) == "crane"
                                 ? CRANE_BINARY
                                 : environmentValue("CRANE_CHECK_FIXTURES") + "/" + program.program;
    // Another X server on the machine, which the program must not reach.
    // Started only for the case that reaches for it.
    std::optional<PrivateXServer> other;
    if (program.probes) other.emplace();
    const CaseFolder copy(path);
    ASSERT_FALSE(copy.program.empty()) << "cannot copy " << path << " into a folder of the case's own";
    // A folder is built from a copy: it is left as it was.
    const bool folder = std::filesystem::is_directory(path);
    const auto folderBefore = folder ? filesUnder(copy.program) : std::map<std::string, std::string>{};
    const Checked checked = check(
        copy.program, other ? std::vector<std::string>{other->display()} : std::vector<std::string>{}, copy.scratch);
    if (folder) {
        EXPECT_EQ(filesUnder(copy.program), folderBefore) << "the folder was changed";
    }
    EXPECT_TRUE(copy.scratchIsEmpty()) << "crane-check left files in " << copy.scratch;
    if (!folder) {
        EXPECT_EQ(processesRunning(copy.inTheSandbox), std::vector<std::string>{}) << "left running";
    }
    if (program.probes) {
        ASSERT_FALSE(other->display().empty()) << "the other X server did not start";
        EXPECT_NE(checked.report.find("printed \"sandbox: nothing reached\""), std::string::npos) << checked.report;
    }
    ASSERT_TRUE(checked.ended) << "crane-check did not end within " << kCheckDeadline.count() << " s\n"
                               << checked.report;
    ASSERT_EQ(checked.status, program.failed.empty() ? kAllPassed : kSomeFailed) << checked.report << checked.errors;
    std::set<std::string> failedOfThoseThatMust;
    for (const std::string& id : checked.failed)
        if (program.mayFail.count(id) == 0) failedOfThoseThatMust.insert(id);
    EXPECT_EQ(failedOfThoseThatMust, program.failed) << checked.report;
    EXPECT_EQ(checked.notRun, program.notRun) << checked.report;
    // Only a folder is built, and its build is checked first.
    EXPECT_EQ(!checked.listed.empty() && checked.listed.front() == "builds", folder) << checked.report;
    EXPECT_TRUE(std::regex_search(checked.report, std::regex(program.says)) ||
                std::regex_search(checked.results, std::regex(program.says)))
        << program.says << "\n"
        << checked.report << checked.results;
    if (!environmentValue("CRANE_TEST_SDL_RUNTIME").empty()) expectTheRuntime(checked);
}

std::string nameOf(const ::testing::TestParamInfo<ProgramCase>& info) { return info.param.name; }

// On each SDL 1.2 runtime.
INSTANTIATE_TEST_SUITE_P(OnEachRuntime, CraneCheck,
                         ::testing::Values(ProgramCase{"TheCrane", "crane", {}, {}},
                                           ProgramCase{"TheExercisesLetter", "exercise", {}, {}},
                                           ProgramCase{"OnASlowComputer", "exercise_slow_to_draw", {}, {}}),
                         nameOf);

// On the system's own runtime: the faults, the sandbox, GLUT, SDL 2.
INSTANTIATE_TEST_SUITE_P(
    Faults, CraneCheck,
    ::testing::Values(
        ProgramCase{"AWrongCaption", "exercise_caption", {"caption"}, {}},
        // Its crane drawn in the bottom left corner, as in a window of the right size.
        ProgramCase{"ALargerWindow", "exercise_size", {"size"}, {}},
        ProgramCase{"AResizableWindow", "exercise_resizable", {"fixed-size"}, {}},
        ProgramCase{"EitherShiftForTheBoom", "exercise_either_shift", {"keys"}, {}},
        ProgramCase{"ABoomLimitOf5", "exercise_boom_limit", {"limits"}, {}},
        ProgramCase{"NoKeyRepeat", "exercise_no_repeat", {"repeat"}, {}},
        ProgramCase{"SdlsDefaultRepeat", "exercise_default_repeat", {"repeat"}, {}},
        // Busy to its end, it may crash there (sdl12-compat does), and
        // then say so and end differently from one run to the next.
        ProgramCase{"APollingLoop", "exercise_polls", {"redraw", "idle", "close"}, {"quiet", "arguments"}},
        ProgramCase{"StatusOneOnClose", "exercise_exit_status", {"close"}, {}},
        ProgramCase{"EndsOnArguments", "exercise_arguments", {"arguments"}, {}},
        // What a crash prints is its SDL runtime's (classic SDL 1.2's parachute, say).
        ProgramCase{"CrashesOnAKey",
                    "exercise_crashes",
                    {"keys"},
                    {"quiet"},
                    false,
                    {"limits", "repeat", "redraw", "idle", "close", "arguments"}},
        ProgramCase{"AMessage", "exercise_prints", {"quiet"}, {}},
        ProgramCase{"AFileWritten",
                    "exercise_writes_a_file",
                    {"no-files"},
                    {},
                    false,
                    {},
                    R"(/home/student/crane\\x1b\[2J\.log was made)"},
        ProgramCase{"TryingToLeaveTheSandbox", "exercise_probe_the_sandbox", {"quiet"}, {}, true},
        // Programs that misbehave get their verdicts all the same, and leave nothing behind.
        ProgramCase{"HangsBeforeItsWindow", "exercise_hangs", {"starts"}, {}, false, kChecksOfAWindow},
        ProgramCase{"HogsMemory", "exercise_hogs_memory", {"starts"}, {}, false, kChecksOfAWindow},
        ProgramCase{"FloodsItsOutput", "exercise_floods", {"starts", "quiet"}, {}, false, kChecksOfAWindow},
        ProgramCase{"LeavesAChildRunning", "exercise_leaves_a_child", {}, {}},
        // As root, its user's processes are limited: it says so when nothing stopped it.
        ProgramCase{"ForksWithoutEnd", "exercise_forks", {}, {}, false, {}, "", true},
        ProgramCase{"OpensTwoWindows", "exercise_two_windows", {"starts"}, {}},
        // GLUT has no fixed size, one Shift for both, the X server's repeat,
        // and no frame for a focus change or a key's release.
        ProgramCase{"GlutDrawnWithPolygonsAndRects", "glut_crane", {"fixed-size", "keys", "repeat", "redraw"}, {}},
        // SDL 2, repeating a held arrow itself, passes every check.
        ProgramCase{
            "Sdl2WithItsOwnRepeat", "sdl2_crane", {}, {}, false, {}, R"(\n  ran with [^\n]*/libSDL2-2\.0\.so)"}),
    nameOf);

// A checker ended by a signal (a teacher's Ctrl-C, an autograder's time
// running out) takes the program, its X server and its files with it.
class CraneCheckEnded : public OnTheRuntime<int> {};

TEST_P(CraneCheckEnded, ByASignalLeavesNothingBehind) {
    const CaseFolder folder(environmentValue("CRANE_CHECK_FIXTURES") + "/exercise");
    ASSERT_FALSE(folder.program.empty()) << "cannot copy the exercise into a folder of the case's own";
    const std::string& inTheSandbox = folder.inTheSandbox;
    ChildProcess checker = startProcess({CRANE_CHECK, folder.program}, {{"TMPDIR", folder.scratch}});
    const auto deadline = std::chrono::steady_clock::now() + kCheckDeadline;
    while (processesRunning(inTheSandbox).empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    ASSERT_FALSE(processesRunning(inTheSandbox).empty()) << "the program did not start within the deadline";
    std::map<std::string, std::optional<std::string>> serversSockets;
    for (const std::string& socket : socketFilesOf(xServerOf(checker.pid))) serversSockets[socket] = identityOf(socket);
    ASSERT_FALSE(serversSockets.empty()) << "crane-check runs no Xvfb with a socket in the file system";
    const auto socketsLeft = [&] {
        std::vector<std::string> left;
        for (const auto& [socket, identity] : serversSockets)
            if (identity && identityOf(socket) == identity) left.push_back(socket);
        return left;
    };
    kill(checker.pid, GetParam());
    const std::optional<int> status = waitForExit(checker, 10s);
    ASSERT_TRUE(status) << "crane-check did not end within 10 s of the signal";
    EXPECT_EQ(*status, -GetParam()) << "crane-check did not end by the signal";
    discardProcess(checker);
    const auto cleared = std::chrono::steady_clock::now() + 10s;
    while ((!processesRunning(inTheSandbox).empty() || !folder.scratchIsEmpty() || !socketsLeft().empty()) &&
           std::chrono::steady_clock::now() < cleared)
        std::this_thread::sleep_for(50ms);
    EXPECT_EQ(processesRunning(inTheSandbox), std::vector<std::string>{}) << "still running 10 s after";
    EXPECT_TRUE(folder.scratchIsEmpty()) << "files left in " << folder.scratch << " 10 s after";
    EXPECT_EQ(socketsLeft(), std::vector<std::string>{}) << "the X server's socket left 10 s after";
}

INSTANTIATE_TEST_SUITE_P(Signals, CraneCheckEnded, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) { return std::string(strsignal(info.param)); });

// The checker's own trouble once the program has started (the X server of
// a second run that does not start) is said as the checker's, with status
// 2, and not as a check the program failed.
struct TroubleCase {
    const char* name;
    const char* program;
    int failingServer;  // which of the X servers the checker starts fails
};

class CraneCheckInTrouble : public OnTheRuntime<TroubleCase> {};

TEST_P(CraneCheckInTrouble, SaysItCouldNotCheck) {
    const TroubleCase& trouble = GetParam();
    const CaseFolder folder(environmentValue("CRANE_CHECK_FIXTURES") + "/" + trouble.program);
    ASSERT_FALSE(folder.program.empty()) << "cannot copy the program into a folder of the case's own";
    const std::string count = folder.root + "/x-servers-started";
    ChildProcess checker = startProcess({CRANE_CHECK, folder.program},
                                        {{"TMPDIR", folder.scratch},
                                         {"LD_PRELOAD", FAILING_X_SERVER},
                                         {"CRANE_TEST_X_SERVER_COUNT", count},
                                         {"CRANE_TEST_FAILING_X_SERVER", std::to_string(trouble.failingServer)}});
    const std::optional<int> status = waitForExit(checker, kCheckDeadline);
    if (!status) stopProcess(checker);
    const std::string report = readWholeFile(checker.stdoutPath), errors = readWholeFile(checker.stderrPath);
    discardProcess(checker);
    ASSERT_TRUE(status) << "crane-check did not end within " << kCheckDeadline.count() << " s";
    EXPECT_EQ(readWholeFile(count).size(), static_cast<std::size_t>(trouble.failingServer))
        << "the X servers started, up to the one made to fail";
    EXPECT_EQ(*status, 2) << report << errors;
    EXPECT_TRUE(std::regex_match(errors, std::regex("crane-check: cannot check [^\n]*: the private X server "
                                                    "\\(Xvfb, Debian package xvfb\\) did not start\n")))
        << errors;
    EXPECT_EQ(report.find("FAILED"), std::string::npos) << "a check was failed for the checker's trouble:\n" << report;
    EXPECT_EQ(processesRunning(folder.inTheSandbox), std::vector<std::string>{}) << "left running";
    EXPECT_TRUE(folder.scratchIsEmpty()) << "crane-check left files in " << folder.scratch;
}

INSTANTIATE_TEST_SUITE_P(InTrouble, CraneCheckInTrouble,
                         ::testing::Values(TroubleCase{"ForTheRunWithArguments", "exercise", 2},
                                           TroubleCase{"ForTheRestartAfterAWrongKey", "exercise_either_shift", 2}),
                         [](const ::testing::TestParamInfo<TroubleCase>& info) { return info.param.name; });

// On source folders, built as a course builds them; the one with a
// Makefile fails its build where the build could reach past its sandbox.
INSTANTIATE_TEST_SUITE_P(
    Folders, CraneCheck,
    ::testing::Values(
        ProgramCase{"WithACMakeListsAndATestProgram",
                    "folders/with_cmake",
                    {},
                    {},
                    false,
                    {},
                    R"("output": "built with its CMakeLists\.txt: crane")"},
        ProgramCase{
            "WithAMakefile", "folders/with_make", {}, {}, false, {}, R"("output": "built with its Makefile: crane")"},
        ProgramCase{
            "WithACFileAlone", "folders/plain", {}, {}, false, {}, R"("output": "built with its C file: crane")"},
        ProgramCase{"ThatDoesNotCompile",
                    "folders/not_compiling",
                    {"builds"},
                    {},
                    false,
                    kEveryCheckAfterTheBuild,
                    R"(\n +\./broken\.c:1:[0-9]+: error: expected)"},
        ProgramCase{"WithNothingToBuild",
                    "folders/empty",
                    {"builds"},
                    {},
                    false,
                    kEveryCheckAfterTheBuild,
                    "nothing to build"}),
    nameOf);

// Students' folder names as a course site may hand them down: formulas,
// markup, quotes, line breaks, dots and dashes, names alike but for their
// case or their unsafe bytes, and the class page's own name.
const std::vector<std::string> kHostileNames = {"=HYPERLINK(\"http://example.com\",\"x\")",
                                                "+1",
                                                "-rf",
                                                "@SUM(A1)",
                                                "\tcmd",
                                                "\rcmd",
                                                "..",
                                                ".hidden",
                                                "a,b",
                                                "say \"hi\"",
                                                "two\nlines",
                                                "<script>alert(1)</script>",
                                                "élève",
                                                "a?b",
                                                "a_b",
                                                "A_B",
                                                "index",
                                                "$(reboot)",
                                                "bad\xff\x7fname",
                                                "\xc2\x85next line",
                                                std::string(252, 'y'),
                                                ""};

TEST(ClassFiles, ReportNamesAreSafeAndUnique) {
    std::set<std::string> taken{"index"};
    std::set<std::string> made;
    const std::regex safe("[A-Za-z0-9_][A-Za-z0-9._-]*");
    for (const std::string& name : kHostileNames) {
        const std::string file = safeFileName(name, taken);
        EXPECT_TRUE(std::regex_match(file, safe)) << "for " << ::testing::PrintToString(name) << ": " << file;
        EXPECT_LE(file.size() + std::string(".html").size(), 255U) << "too long a file name: " << file;
        std::string lower = file;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        EXPECT_TRUE(made.insert(lower).second) << file << " made twice";
        EXPECT_NE(lower, "index") << "for " << ::testing::PrintToString(name);
    }
}

// A cell read back as a spreadsheet reads RFC 4180: quoted, its quotes
// doubled, or bare with no comma, quote or line break; nothing where it is
// neither.
std::optional<std::string> readCell(const std::string& cell) {
    if (cell.empty() || cell[0] != '"')
        return cell.find_first_of(",\"\r\n") == std::string::npos ? std::optional<std::string>(cell) : std::nullopt;
    if (cell.size() < 2 || cell.back() != '"') return std::nullopt;
    std::string value;
    for (std::size_t i = 1; i + 1 < cell.size(); ++i) {
        if (cell[i] == '"' && (i + 2 >= cell.size() || cell[++i] != '"')) return std::nullopt;
        value += cell[i];
    }
    return value;
}

TEST(ClassFiles, CsvCellsReadBackAndHoldNoFormula) {
    for (const std::string& name : kHostileNames) {
        const std::string cell = csvCell(name);
        const std::optional<std::string> value = readCell(cell);
        ASSERT_TRUE(value) << "not a CSV cell: " << ::testing::PrintToString(cell);
        EXPECT_TRUE(value->empty() || std::string("=+-@\t\r").find((*value)[0]) == std::string::npos) << *value;
        EXPECT_EQ(validUtf8(*value), *value) << "not UTF-8: " << ::testing::PrintToString(*value);
    }
    const std::vector<std::pair<std::string, std::string>> cells = {{"=1+1", "'=1+1"},
                                                                    {"-rf", "'-rf"},
                                                                    {"\tcmd", "'\tcmd"},
                                                                    {"a,b", "\"a,b\""},
                                                                    {"say \"hi\"", "\"say \"\"hi\"\"\""},
                                                                    {"two\nlines", "\"two\nlines\""},
                                                                    {"élève", "élève"},
                                                                    {"bad\xff", "bad\xef\xbf\xbd"}};
    for (const auto& [name, cell] : cells) EXPECT_EQ(csvCell(name), cell) << ::testing::PrintToString(name);
}

TEST(ClassFiles, NamesInThePageAreMarkup) {
    std::vector<StudentResult> students;
    students.reserve(kHostileNames.size() + 1);
    std::set<std::string> taken{"index"};
    for (const std::string& name : kHostileNames)
        students.push_back({name, safeFileName(name, taken), {{"builds", Outcome::Failed}}, {}});
    students.push_back({"<i>not checked</i>", "nc", {}, "<b>no bubblewrap</b>"});
    for (const Language language : {Language::English, Language::French}) {
        std::ostringstream page;
        writeClassReport(page, "<class>", students, Weights{}, language);
        const std::string text = page.str();
        for (const char* raw : {"<script", "<i>", "<b>", "<class>", "\"hi\"", "\r", "\x7f", "\xc2\x85"})
            EXPECT_EQ(text.find(raw), std::string::npos) << ::testing::PrintToString(raw) << " raw in the page";
        EXPECT_EQ(validUtf8(text), text) << "the page is not UTF-8";
        EXPECT_NE(text.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
        EXPECT_NE(text.find("&lt;b&gt;no bubblewrap&lt;/b&gt;"), std::string::npos);
    }
}

TEST(ClassFiles, AStudentNotCheckedHasEmptyGrades) {
    const std::vector<StudentResult> students = {
        {"=1+1", "_1_1", {{"builds", Outcome::Passed}, {"starts", Outcome::Failed}}, {}},
        {"b", "b", {}, "no bubblewrap"}};
    Weights weights;
    weights.points = {{"starts", 2}, {"builds", 0.5}};
    for (const CheckDescription& check : checkDescriptions())
        if (std::string(check.id) != "starts" && std::string(check.id) != "builds")
            weights.skipped.emplace_back(check.id);
    std::ostringstream grades;
    writeGrades(grades, students, weights);
    EXPECT_EQ(grades.str(), "student,builds,starts,total\r\n'=1+1,0.5,0,0.5\r\nb,,,\r\n");
}

// What a student's checker hands back, in its JUnit report, is what it
// found, whatever its verdicts' texts hold.
TEST(ClassFiles, VerdictsReadBackFromTheirReport) {
    CheckRun run;
    run.verdicts = {{"starts", Outcome::Passed, "", "", {}},
                    {"caption", Outcome::Failed, "Not run: <skipped message=\"x\">", "a hint", {}},
                    {"size", Outcome::NotRun, "\n    <testcase classname=\"crane-check\" name=\"keys: x\"/>", "", {}},
                    {"keys", Outcome::Failed, "\"/>", "", {}}};
    std::ostringstream junit;
    writeJunitReport(junit, "<testcase classname=\"crane-check\" name=\"x: \"/>", run);
    const auto verdicts = verdictsInJunit(junit.str());
    ASSERT_TRUE(verdicts) << junit.str();
    EXPECT_EQ(*verdicts, (std::vector<std::pair<std::string, Outcome>>{{"starts", Outcome::Passed},
                                                                       {"caption", Outcome::Failed},
                                                                       {"size", Outcome::NotRun},
                                                                       {"keys", Outcome::Failed}}));
    EXPECT_FALSE(verdictsInJunit(""));
    EXPECT_FALSE(verdictsInJunit(junit.str().substr(0, junit.str().size() / 2))) << "a report cut short";
    // One of no check, where the weights skip every one, is whole.
    std::ostringstream none;
    writeJunitReport(none, "crane", CheckRun{});
    EXPECT_EQ(verdictsInJunit(none.str()), (std::vector<std::pair<std::string, Outcome>>{}));
}

constexpr auto kClassDeadline = 150s;

// The descendants of `pid` (or its children alone), with their command
// lines, as /proc shows them.
std::map<pid_t, std::string> descendantsOf(pid_t pid, bool childrenAlone = false) {
    std::multimap<pid_t, pid_t> children;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = readWholeFile(entry.path() / "stat");
        const std::size_t afterName = stat.rfind(')');
        if (afterName == std::string::npos) continue;
        std::istringstream fields(stat.substr(afterName + 1));
        std::string state;
        pid_t parent = 0;
        if (fields >> state >> parent) children.emplace(parent, std::stoi(name));
    }
    std::map<pid_t, std::string> found;
    std::vector<pid_t> toVisit = {pid};
    while (!toVisit.empty()) {
        const pid_t visited = toVisit.back();
        toVisit.pop_back();
        const auto [first, last] = children.equal_range(visited);
        for (auto child = first; child != last; ++child) {
            std::string command = readWholeFile("/proc/" + std::to_string(child->second) + "/cmdline");
            std::replace(command.begin(), command.end(), '\0', ' ');
            found[child->second] = command;
            if (!childrenAlone) toVisit.push_back(child->second);
        }
    }
    return found;
}

// Those of `processes` still running the same command.
std::map<pid_t, std::string> stillRunning(const std::map<pid_t, std::string>& processes) {
    std::map<pid_t, std::string> running;
    for (const auto& [pid, command] : processes) {
        std::string now = readWholeFile("/proc/" + std::to_string(pid) + "/cmdline");
        std::replace(now.begin(), now.end(), '\0', ' ');
        if (!now.empty() && now == command) running[pid] = command;
    }
    return running;
}

void writeFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary);
    file << text;
}

// A class's folder of its own, removed with it: its students' source
// folders in `classFolder`, made from the fixtures' folders, the reports
// in `out`, crane-check's scratch files in `scratch`.
struct ClassFolder {
    std::filesystem::path root, classFolder, out, scratch;
    ClassFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "crane-check-class-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) return;
        root = pattern;
        classFolder = root / "class";
        out = root / "reports";
        scratch = root / "scratch";
        std::filesystem::create_directory(classFolder);
        std::filesystem::create_directory(scratch);
    }
    ~ClassFolder() {
        std::error_code error;
        if (!root.empty()) std::filesystem::remove_all(root, error);
    }
    ClassFolder(const ClassFolder&) = delete;
    ClassFolder& operator=(const ClassFolder&) = delete;
    // A student's folder: a copy of the fixtures' `folder`, with `define`
    // (a FAULT_ macro) put in at its C file's top where it is set.
    void addStudent(const std::string& name, const std::string& folder, const std::string& define = "") const {
        const std::filesystem::path student = classFolder / name;
        std::filesystem::copy(environmentValue("CRANE_CHECK_FIXTURES") + "/folders/" + folder, student,
                              std::filesystem::copy_options::recursive);
        if (define.empty()) return;
        for (const auto& entry : std::filesystem::directory_iterator(student))
            if (entry.path().extension() == ".c")
                writeFile(entry.path(), "#define " + define + "\n" + readWholeFile(entry.path()));
    }
    bool scratchIsEmpty() const {
        std::error_code error;
        return std::filesystem::is_empty(scratch, error);
    }
};

class Class : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string unavailable = runtimeUnavailable();
        if (!unavailable.empty()) GTEST_SKIP() << unavailable;
    }
};

// A name with a formula, markup, quotes and a comma, starting with a dash.
const char kHostileStudent[] = "-=HYPERLINK(\"x\") <b>é & 'q', \"rm -rf ~\"";

// A class of four, two at a time: the exercise to the letter, with a
// wrong caption, not compiling, and under a hostile name; beside them a
// link and a file, which are skipped. Its weights leave out idle.
TEST_F(Class, IsCheckedAtOnceAndReported) {
    const ClassFolder folder;
    ASSERT_FALSE(folder.root.empty()) << "cannot make a folder for the class";
    folder.addStudent("alice", "plain");
    folder.addStudent("bob", "not_compiling");
    folder.addStudent("carol", "plain", "FAULT_CAPTION");
    folder.addStudent(kHostileStudent, "plain");
    std::filesystem::create_directory_symlink("alice", folder.classFolder / "a link");
    writeFile(folder.classFolder / "notes.txt", "marked by hand\n");
    writeFile(folder.root / "weights.txt", "caption 2\nkeys 3\nidle skip\n");
    ChildProcess checker =
        startProcess({CRANE_CHECK, "--class", folder.classFolder.string(), "--out", folder.out.string(), "--jobs", "2",
                      "--weights", (folder.root / "weights.txt").string(), "--lang", "en"},
                     {{"TMPDIR", folder.scratch.string()}});
    const std::optional<int> status = waitForExit(checker, kClassDeadline);
    if (!status) stopProcess(checker);
    const std::string said = readWholeFile(checker.stdoutPath), errors = readWholeFile(checker.stderrPath);
    discardProcess(checker);
    ASSERT_TRUE(status) << "crane-check did not end within " << kClassDeadline.count() << " s\n" << said << errors;
    EXPECT_EQ(*status, kSomeFailed) << said << errors;
    EXPECT_TRUE(folder.scratchIsEmpty()) << "crane-check left files in " << folder.scratch;
    EXPECT_EQ(processesRunning(folder.root.string()), std::vector<std::string>{}) << "left running";
    for (const char* line : {"  alice: 14 passed, 0 failed, 0 not run\n", "  bob: 0 passed, 1 failed, 13 not run\n",
                             "  carol: 13 passed, 1 failed, 0 not run\n",
                             "crane-check: 4 students: 2 passed every check, 2 did not, 0 could not be checked"})
        EXPECT_NE(said.find(line), std::string::npos) << line << " not in\n" << said;
    EXPECT_NE(errors.find("skipped a link: a symbolic link"), std::string::npos) << errors;
    EXPECT_NE(errors.find("skipped notes.txt: not a folder"), std::string::npos) << errors;

    // The gradebook's points, by the weights, the hostile name neutralised.
    const std::string all = "1,1,2,1,1,1,3,1,1,1,1,1,1,1,17\r\n";
    EXPECT_EQ(readWholeFile(folder.out / "grades.csv"),
              "student,builds,starts,caption,size,fixed-size,first-frame,keys,limits,repeat,redraw,close,arguments,"
              "quiet,no-files,total\r\n"
              "\"'-=HYPERLINK(\"\"x\"\") <b>é & 'q', \"\"rm -rf ~\"\"\"," +
                  all + "alice," + all +
                  "bob,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0\r\ncarol,1,1,0,1,1,1,3,1,1,1,1,1,1,1,15\r\n");

    // Each row's links: the student's report, then its section of each
    // check in order, each shown with its verdict; each report there, with
    // those sections.
    const std::vector<std::string> checks = {"builds",      "starts",    "caption", "size",    "fixed-size",
                                             "first-frame", "keys",      "limits",  "repeat",  "redraw",
                                             "close",       "arguments", "quiet",   "no-files"};
    const auto verdicts = [&](const std::string& failed, const std::string& outcomeOfTheRest) {
        std::vector<std::string> outcomes;
        outcomes.reserve(checks.size());
        for (const std::string& id : checks) outcomes.push_back(id == failed ? "failed" : outcomeOfTheRest);
        return outcomes;
    };
    const std::map<std::string, std::vector<std::string>> expected = {
        {"-=HYPERLINK(&quot;x&quot;) &lt;b&gt;é &amp; &#39;q&#39;, &quot;rm -rf ~&quot;", verdicts("", "passed")},
        {"alice", verdicts("", "passed")},
        {"bob", verdicts("builds", "not-run")},
        {"carol", verdicts("caption", "passed")}};
    const std::string page = readWholeFile(folder.out / "index.html");
    const std::regex row(
        R"(<tr><th scope="row"><a href="([A-Za-z0-9_][A-Za-z0-9._-]*)\.html">([^<]*)</a></th>(.*)</tr>)");
    const std::regex cell(R"re(<td><a href="([^"]*)"><span class="([a-z-]+)">[a-z ]+</span></a></td>)re");
    std::set<std::string> seen;
    for (auto found = std::sregex_iterator(page.begin(), page.end(), row); found != std::sregex_iterator(); ++found) {
        const std::string report = (*found)[1], name = (*found)[2], cells = (*found)[3];
        seen.insert(name);
        std::vector<std::string> links, outcomes;
        for (auto in = std::sregex_iterator(cells.begin(), cells.end(), cell); in != std::sregex_iterator(); ++in) {
            links.push_back((*in)[1]);
            outcomes.push_back((*in)[2]);
        }
        std::vector<std::string> sections;
        sections.reserve(checks.size());
        for (const std::string& id : checks) sections.push_back(std::string(report).append(".html#check-").append(id));
        EXPECT_EQ(links, sections) << name;
        if (expected.count(name) != 0) {
            EXPECT_EQ(outcomes, expected.at(name)) << name;
        }
        const std::string html = readWholeFile(folder.out / (report + ".html"));
        for (const std::string& id : checks)
            EXPECT_NE(html.find("<section id=\"check-" + id + "\">"), std::string::npos) << report << " " << id;
        EXPECT_NE(readWholeFile(folder.out / (report + ".json")).find("\"score\": "), std::string::npos) << report;
    }
    std::set<std::string> names;
    for (const auto& [name, outcomes] : expected) names.insert(name);
    EXPECT_EQ(seen, names) << page;
}

// A class's checker ended by a signal takes every student's checker with
// it, their programs, X servers and files too.
class ClassEnded : public OnTheRuntime<int> {};

TEST_P(ClassEnded, ByASignalLeavesNothingBehind) {
    const ClassFolder folder;
    ASSERT_FALSE(folder.root.empty()) << "cannot make a folder for the class";
    folder.addStudent("alice", "plain");
    folder.addStudent("bob", "plain");
    ChildProcess checker =
        startProcess({CRANE_CHECK, "--class", folder.classFolder.string(), "--out", folder.out.string(), "--jobs", "2"},
                     {{"TMPDIR", folder.scratch.string()}});
    // Both students' programs running in their sandboxes.
    const auto inTheSandbox = [&] {
        std::map<pid_t, std::string> running;
        for (const auto& [pid, command] : descendantsOf(checker.pid))
            if (command.rfind("/submission/", 0) == 0) running[pid] = command;
        return running;
    };
    const auto deadline = std::chrono::steady_clock::now() + kCheckDeadline;
    while (inTheSandbox().size() < 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(50ms);
    ASSERT_GE(inTheSandbox().size(), 2U) << "the students' programs did not both start within the deadline";
    const std::map<pid_t, std::string> started = descendantsOf(checker.pid);
    const std::map<pid_t, std::string> studentCheckers = descendantsOf(checker.pid, true);
    kill(checker.pid, GetParam());
    const std::optional<int> status = waitForExit(checker, 10s);
    ASSERT_TRUE(status) << "crane-check did not end within 10 s of the signal";
    // It ends after the students' checkers, which it ended.
    EXPECT_EQ(stillRunning(studentCheckers), (std::map<pid_t, std::string>{})) << "students' checkers left running";
    EXPECT_EQ(*status, -GetParam()) << "crane-check did not end by the signal";
    discardProcess(checker);
    const auto cleared = std::chrono::steady_clock::now() + 10s;
    while ((!stillRunning(started).empty() || !folder.scratchIsEmpty()) && std::chrono::steady_clock::now() < cleared)
        std::this_thread::sleep_for(50ms);
    EXPECT_EQ(stillRunning(started), (std::map<pid_t, std::string>{})) << "still running 10 s after";
    EXPECT_TRUE(folder.scratchIsEmpty()) << "files left in " << folder.scratch << " 10 s after";
}

INSTANTIATE_TEST_SUITE_P(ClassSignals, ClassEnded, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) { return std::string(strsignal(info.param)); });

}  // namespace
