// SPDX-License-Identifier: MIT
#include "folder_build.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include "check_session.h"
#include "child_process.h"

namespace fs = std::filesystem;

namespace {

// Where the folder's copy and the build's own folder are in the sandbox.
constexpr char kSourceInside[] = "/submission/src";
constexpr char kBuildInside[] = "/submission/build";
// The whole build's time; each of its processes may take as much processor
// time, write files of at most so many bytes, and take as much memory.
constexpr auto kBuildDeadline = 120s;
constexpr long long kMostBuildProcessorSeconds = std::chrono::seconds(kBuildDeadline).count();
constexpr long long kMostBuildFileBytes = 64LL * 1024 * 1024;
constexpr long long kMostBuildDataBytes = 2LL * 1024 * 1024 * 1024;
// How much of a step's output, and of its errors, is read, and how many of
// their lines a failure quotes.
constexpr std::size_t kMostOutputBytes = 8192;
constexpr std::size_t kMostQuotedLines = 10;
// The program a plain build makes, and the name that picks one of several
// that a build makes.
constexpr char kPlainProgram[] = "crane";
constexpr auto kStatusDeadline = 1000ms;
constexpr auto kSdlConfigDeadline = 10s;

// The flags SDL 1.2 is built with where its sdl-config is missing.
const std::vector<std::string> kSdlCompileFlags = {"-I/usr/include/SDL", "-D_GNU_SOURCE=1", "-D_REENTRANT"};
const std::vector<std::string> kSdlLinkFlags = {"-lSDL"};
const std::vector<std::string> kGlLinkFlags = {"-lGL", "-lGLU", "-lm"};
// The names make looks for, in its order.
const std::vector<const char*> kMakefileNames = {"GNUmakefile", "makefile", "Makefile"};

struct BuildStep {
    std::string what;  // as a failure names it
    std::vector<std::string> command;
};

struct StepResult {
    int status = -1;       // the command's exit status, -1 if it never started
    bool overran = false;  // the build's deadline came first
    std::string errors, output;
    std::string trouble;  // the sandbox did not start
};

std::string firstBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string text(kMostOutputBytes, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    return text;
}

StepResult runStep(const Sandbox& sandbox, const std::vector<SandboxFolder>& writable, const std::string& workingFolder,
                   const BuildStep& step, std::chrono::steady_clock::time_point deadline) {
    StepResult result;
    int status[2];
    if (pipe2(status, O_CLOEXEC) != 0) {
        result.trouble = "cannot make a pipe for the sandbox's report";
        return result;
    }
    ChildProcess process = startConfined(
        sandboxedBuild(sandbox, writable, workingFolder, step.command),
        {status[1], kMostBuildFileBytes, kMostBuildProcessorSeconds, kMostBuildDataBytes, mostProcesses(sandbox)});
    close(status[1]);
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    result.overran = !waitForExit(process, std::max(left, std::chrono::milliseconds(0)));
    stopProcess(process);
    // bubblewrap has ended: its report is whole, up to the pipe's end.
    std::string report;
    char buffer[512];
    pollfd readable{status[0], POLLIN, 0};
    while (poll(&readable, 1, static_cast<int>(kStatusDeadline.count())) == 1) {
        const ssize_t got = read(status[0], buffer, sizeof buffer);
        if (got <= 0) break;
        report.append(buffer, static_cast<std::size_t>(got));
    }
    close(status[0]);
    result.errors = firstBytes(process.stderrPath);
    result.output = firstBytes(process.stdoutPath);
    discardProcess(process);
    result.status = programStatus(report);
    if (result.status < 0 && !result.overran)
        result.trouble = "the build's sandbox did not start: " + printable(result.errors);
    return result;
}

// The first lines of a step's errors and output that speak of an error, or
// their first lines where none does, each as a report may quote it.
std::string firstErrors(const StepResult& result) {
    std::vector<std::string> lines, errorLines;
    for (const std::string* text : {&result.errors, &result.output}) {
        std::istringstream in(*text);
        for (std::string line; std::getline(in, line);) {
            if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
            lines.push_back(line);
            std::string lower = line;
            std::transform(lower.begin(), lower.end(), lower.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            if (lower.find("error") != std::string::npos) errorLines.push_back(line);
        }
    }
    const std::vector<std::string>& quoted = errorLines.empty() ? lines : errorLines;
    std::string text;
    for (std::size_t i = 0; i < quoted.size() && i < kMostQuotedLines; ++i)
        text += (text.empty() ? "" : "\n") + printable(quoted[i]);
    return text.empty() ? "it printed nothing" : text;
}

// The program of that name in one of the folders on the sandbox's PATH, or "".
std::string sandboxTool(const std::string& name) {
    std::istringstream folders(kSandboxPath);
    for (std::string folder; std::getline(folders, folder, ':');) {
        std::string candidate = folder.append("/").append(name);
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

// The Debian package a build tool comes in.
std::string debianPackageOf(const std::string& tool) {
    if (tool == "cc") return "gcc";
    if (tool == "c++") return "g++";
    return tool;
}

// SDL 1.2's compile or link flags (`which`: --cflags or --libs), as its
// sdl-config gives them, or those it gives on Debian where it is missing.
std::vector<std::string> sdlFlags(const std::string& which) {
    const std::string sdlConfig = sandboxTool("sdl-config");
    if (sdlConfig.empty()) return which == "--cflags" ? kSdlCompileFlags : kSdlLinkFlags;
    ChildProcess process = startProcess({sdlConfig, which});
    const bool ended = waitForExit(process, kSdlConfigDeadline) == 0;
    std::istringstream words(ended ? readWholeFile(process.stdoutPath) : std::string());
    discardProcess(process);
    std::vector<std::string> flags;
    for (std::string word; words >> word;) flags.push_back(word);
    return flags;
}

bool isSharedLibrary(const std::string& name) {
    const std::size_t so = name.rfind(".so");
    return so != std::string::npos && (so + 3 == name.size() || name[so + 3] == '.');
}

// The executable programs under `root` and when each last changed, by their
// path under it; CMake's own (its configure's tests) left out.
std::map<std::string, fs::file_time_type> programsUnder(const std::string& root) {
    std::map<std::string, fs::file_time_type> found;
    constexpr fs::perms anyExecute = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
    std::error_code error;
    for (fs::recursive_directory_iterator entry(root, fs::directory_options::skip_permission_denied, error), end;
         !error && entry != end; entry.increment(error)) {
        if (entry->path().filename() == "CMakeFiles") {
            entry.disable_recursion_pending();
            continue;
        }
        std::error_code ignored;
        const fs::file_status status = entry->symlink_status(ignored);
        if (!fs::is_regular_file(status) || (status.permissions() & anyExecute) == fs::perms::none ||
            isSharedLibrary(entry->path().filename().string()))
            continue;
        found[fs::relative(entry->path(), root, ignored).string()] = fs::last_write_time(entry->path(), ignored);
    }
    return found;
}

// The one program among those the build made: the only one, else the only
// one named like the folder or "crane", else the only one not a test.
std::optional<std::string> theProgram(const std::vector<std::string>& made, const std::string& folderName) {
    const auto only = [&](auto fits) -> std::optional<std::string> {
        std::vector<std::string> fitting;
        std::copy_if(made.begin(), made.end(), std::back_inserter(fitting), fits);
        if (fitting.size() == 1) return fitting.front();
        return std::nullopt;
    };
    const auto nameOf = [](const std::string& path) { return fs::path(path).filename().string(); };
    if (made.size() == 1) return made.front();
    if (auto named =
            only([&](const std::string& path) { return nameOf(path) == folderName || nameOf(path) == kPlainProgram; }))
        return named;
    return only([&](const std::string& path) {
        std::string name = nameOf(path);
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return name.find("test") == std::string::npos;
    });
}

// The top-level C and C++ files of `folder`, by name.
std::vector<std::string> sourcesIn(const std::string& folder) {
    std::vector<std::string> sources;
    std::error_code error;
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        std::error_code ignored;
        const std::string extension = entry->path().extension().string();
        if (entry->is_regular_file(ignored) && (extension == ".c" || extension == ".cpp"))
            sources.push_back(entry->path().filename().string());
    }
    std::sort(sources.begin(), sources.end());
    return sources;
}

// Each source compiled by its own language's compiler, then all linked
// together; names given as paths, so that none is taken for an option.
std::vector<BuildStep> plainBuild(const std::vector<std::string>& sources) {
    const bool anyCpp = std::any_of(sources.begin(), sources.end(),
                                    [](const std::string& name) { return fs::path(name).extension() == ".cpp"; });
    const std::vector<std::string> compileFlags = sdlFlags("--cflags");
    std::vector<BuildStep> steps;
    std::vector<std::string> link = {anyCpp ? "c++" : "cc"};
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const std::string compiler = fs::path(sources[i]).extension() == ".cpp" ? "c++" : "cc";
        const std::string object = std::string(kBuildInside) + "/" + std::to_string(i) + ".o";
        BuildStep step{compiler, {compiler, "-c", "./" + sources[i]}};
        step.command.insert(step.command.end(), compileFlags.begin(), compileFlags.end());
        step.command.insert(step.command.end(), {"-o", object});
        steps.push_back(step);
        link.push_back(object);
    }
    const std::vector<std::string> linkFlags = sdlFlags("--libs");
    link.insert(link.end(), linkFlags.begin(), linkFlags.end());
    link.insert(link.end(), kGlLinkFlags.begin(), kGlLinkFlags.end());
    link.insert(link.end(), {"-o", std::string(kBuildInside) + "/" + kPlainProgram});
    steps.push_back({link.front() + " (linking)", link});
    return steps;
}

std::string filesCounted(std::size_t count, bool anyCpp) {
    const std::string kind = anyCpp ? "C and C++ file" : "C file";
    return count == 1 ? "its " + kind : "its " + std::to_string(count) + " " + kind + "s";
}

}  // namespace

FolderBuild buildFolder(const Sandbox& sandbox, const std::string& folder) {
    FolderBuild build;
    const std::string source = sandbox.scratch + "/src", output = sandbox.scratch + "/build";
    if (sandbox.scratch.rfind(folder + "/", 0) == 0) {
        build.trouble = "the folder " + folder + " holds the checker's own scratch folder";
        return build;
    }
    std::error_code error;
    fs::copy(folder, source, fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
    if (!error) fs::create_directory(output, error);
    if (!error && (!handToTheProgram(sandbox, source) || !handToTheProgram(sandbox, output)))
        error = std::make_error_code(std::errc::operation_not_permitted);
    if (error) {
        build.trouble = "cannot copy " + folder + " to build it: " + error.message();
        return build;
    }
    const std::vector<SandboxFolder> writable = {{source, kSourceInside}, {output, kBuildInside}};

    // What builds it, and where the programs it makes are looked for.
    std::string how, madeIn = source, workingFolder = kSourceInside;
    std::vector<BuildStep> steps;
    std::string plainProgram;
    const std::vector<std::string> sources = sourcesIn(source);
    const auto makefile = std::find_if(kMakefileNames.begin(), kMakefileNames.end(), [&](const char* name) {
        std::error_code ignored;
        return fs::is_regular_file(source + "/" + name, ignored);
    });
    if (std::error_code ignored; fs::is_regular_file(source + "/CMakeLists.txt", ignored)) {
        how = "its CMakeLists.txt";
        steps = {{"cmake", {"cmake", "-S", kSourceInside, "-B", kBuildInside}},
                 {"cmake --build", {"cmake", "--build", kBuildInside}}};
        madeIn = output;
        workingFolder = kBuildInside;
    } else if (makefile != kMakefileNames.end()) {
        how = std::string("its ") + *makefile;
        steps = {{"make", {"make"}}};
    } else if (!sources.empty()) {
        const bool anyCpp = std::any_of(sources.begin(), sources.end(),
                                        [](const std::string& name) { return fs::path(name).extension() == ".cpp"; });
        how = filesCounted(sources.size(), anyCpp);
        steps = plainBuild(sources);
        plainProgram = kPlainProgram;
        madeIn = output;
    } else {
        build.verdict =
            failed(kBuildsCheck, "the folder has nothing to build: no CMakeLists.txt, no Makefile, no .c or .cpp file");
        return build;
    }
    for (const BuildStep& step : steps) {
        const std::string tool = step.command.front();
        if (sandboxTool(tool).empty()) {
            build.trouble = "cannot build with " + how + ": ";
            build.trouble += tool + " is not installed (Debian package " + debianPackageOf(tool) + ")";
            return build;
        }
    }

    const auto before = programsUnder(madeIn);
    const auto deadline = std::chrono::steady_clock::now() + kBuildDeadline;
    for (const BuildStep& step : steps) {
        const StepResult result = runStep(sandbox, writable, workingFolder, step, deadline);
        if (!result.trouble.empty()) {
            build.trouble = result.trouble;
            return build;
        }
        if (result.overran) {
            build.verdict =
                failed(kBuildsCheck, "it did not build with " + how + " within " +
                                         std::to_string(kBuildDeadline.count()) + " s:\n" + firstErrors(result));
            return build;
        }
        if (result.status != 0) {
            build.verdict = failed(kBuildsCheck, "it did not build with " + how + ": " + step.what + " ended with " +
                                                     describeStatus(result.status) + ":\n" + firstErrors(result));
            return build;
        }
    }

    std::vector<std::string> made;
    if (!plainProgram.empty()) {
        made = {plainProgram};
    } else {
        for (const auto& [path, changed] : programsUnder(madeIn)) {
            const auto earlier = before.find(path);
            if (earlier == before.end() || earlier->second != changed) made.push_back(path);
        }
    }
    if (made.empty()) {
        build.verdict = failed(kBuildsCheck, "it built with " + how + ", but made no program");
        return build;
    }
    const std::optional<std::string> program = theProgram(made, fs::path(folder).filename().string());
    // Their names are the student's, quoted as a report may show them.
    std::transform(made.begin(), made.end(), made.begin(), printable);
    if (!program) {
        build.verdict =
            failed(kBuildsCheck, "it built with " + how + " several programs, none alone named " + kPlainProgram +
                                     " or like the folder or not a test: " + joined(made, ", "));
        return build;
    }
    build.program = madeIn + "/" + *program;
    build.verdict = passed(kBuildsCheck, "built with " + how + ": " + printable(*program));
    return build;
}
