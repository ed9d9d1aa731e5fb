// SPDX-License-Identifier: MIT
#include "sandbox.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <regex>

#include "child_process.h"

namespace fs = std::filesystem;

namespace {

// The program's home and working folder as it sees them. The scratch folder's "home" is mounted
// here, and sandboxFiles translates paths back to this name.
constexpr char kHomeInside[] = "/home/student";
constexpr char kSubmission[] = "/submission";  // where the program is, read-only
constexpr char kXSockets[] = "/tmp/.X11-unix";
constexpr char kRuntimeFolder[] = "/run/user/crane";
// The users the program runs as when the checker is root: one a checker,
// by its process id, above the ranges that Debian gives accounts and
// systemd gives containers (up to 0x6FFFFFFF). Their group is nogroup.
constexpr uid_t kFirstProgramUser = 0x70000000;
constexpr gid_t kNoGroup = 65534;
constexpr long long kMostProcesses = 1024;
constexpr char kSetpriv[] = "/usr/bin/setpriv";
// Bounds the wait for the trial run of bubblewrap in makeSandbox, so a hanging one cannot hold up
// the checker for long.
constexpr auto kProbeDeadline = std::chrono::seconds(10);

// Looks through PATH in order and returns the first executable match, or an empty string. With
// "/usr/bin:/bin" the first turn takes 0 to 8 and the second 9 to 13; then start is 14 and the
// loop ends. Empty entries, which a shell reads as the current folder, are passed over.
std::string onPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string folders = path != nullptr ? path : "/usr/bin:/bin";
    for (std::size_t start = 0; start <= folders.size();) {
        const std::size_t end = std::min(folders.find(':', start), folders.size());
        std::string candidate = folders.substr(start, end - start) + "/" + name;
        if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return {};
}

}  // namespace

// Every failure sets `problem` and returns a sandbox whose scratch is empty, so removeSandbox then
// does nothing. On success `problem` is left as the caller passed it, so it should be empty
// beforehand.
Sandbox makeSandbox(bool confined, std::string& problem) {
    Sandbox sandbox;
    sandbox.confined = confined;
    if (confined) sandbox.bwrap = onPath("bwrap");
    if (confined && sandbox.bwrap.empty()) {
        problem = "bubblewrap (bwrap), which the program is run in, is not installed (Debian package bubblewrap)";
        return sandbox;
    }
    std::string pattern = (fs::temp_directory_path() / "crane-check-XXXXXX").string();
    // mkdtemp replaces the X's in place, so from here on `pattern` is the path of the folder that
    // was made.
    if (mkdtemp(pattern.data()) == nullptr) {
        problem = "cannot make a scratch folder in " + fs::temp_directory_path().string();
        return sandbox;
    }
    std::error_code error;
    fs::create_directory(pattern + "/home", error);
    fs::create_directory(pattern + "/tmp", error);
    fs::create_directory(pattern + "/run", error);
    // The XDG rules want a runtime folder that only its owner can enter. Its owner changes below,
    // and the mode stays.
    if (!error) fs::permissions(pattern + "/run", fs::perms::owner_all, error);
    sandbox.scratch = pattern;
    // This has to come before the folders are handed over, since handToTheProgram does nothing
    // while programUser is 0. Process 4321 (0x10E1), for example, gets user 0x700010E1.
    if (confined && geteuid() == 0) sandbox.programUser = kFirstProgramUser + static_cast<uid_t>(getpid());
    if (error || !handToTheProgram(sandbox, sandbox.scratch + "/home") ||
        !handToTheProgram(sandbox, sandbox.scratch + "/tmp") || !handToTheProgram(sandbox, sandbox.scratch + "/run")) {
        problem = "cannot make the sandbox's folders in " + pattern;
        fs::remove_all(pattern, error);
        sandbox.scratch.clear();
        return sandbox;
    }
    if (!confined) return sandbox;
    // As root the program is separated by its own user, so no user namespace is tried and
    // userNamespace keeps its default. sandboxBase looks at programUser first.
    if (sandbox.programUser != 0) {
        if (access(kSetpriv, X_OK) != 0) {
            problem = std::string(kSetpriv) +
                      ", which changes the program to a user of its own, is not installed (Debian package "
                      "util-linux)";
            removeSandbox(sandbox);
            sandbox.scratch.clear();
        }
        return sandbox;
    }
    // The kernel refuses a user namespace inside a chroot.
    ChildProcess probe = startProcess({sandbox.bwrap, "--unshare-user", "--ro-bind", "/", "/", "true"});
    // Only a trial that ends with 0 in time turns the namespace on; otherwise sandboxBase leaves
    // out --unshare-user and --disable-userns, and the sandbox is still returned as usable.
    sandbox.userNamespace = waitForExit(probe, kProbeDeadline) == 0;
    discardProcess(probe);
    return sandbox;
}

// Harmless to call on a sandbox without a scratch folder. Errors in deleting are dropped, so the
// caller doesn't learn of leftovers.
void removeSandbox(const Sandbox& sandbox) {
    std::error_code ignored;
    if (!sandbox.scratch.empty()) fs::remove_all(sandbox.scratch, ignored);
}

// Gives a folder and all in it to the program's user, or does nothing and succeeds when there is
// no such user. `path` has to be a folder: on a plain file the iterator reports an error and the
// result is false.
bool handToTheProgram(const Sandbox& sandbox, const std::string& path) {
    if (sandbox.programUser == 0) return true;
    // lchown changes a link itself and not what it points to, so a link in the folder does not
    // give away a file elsewhere.
    bool handed = lchown(path.c_str(), sandbox.programUser, kNoGroup) == 0;
    std::error_code error;
    for (fs::recursive_directory_iterator entry(path, error), end; !error && entry != end; entry.increment(error))
        handed = lchown(entry->path().c_str(), sandbox.programUser, kNoGroup) == 0 && handed;
    return handed && !error;
}

// There is a limit only when the program has a user of its own; otherwise the result is empty,
// which means no limit and not zero.
std::optional<long long> mostProcesses(const Sandbox& sandbox) {
    if (sandbox.programUser == 0) return std::nullopt;
    return kMostProcesses;
}

// These are the paths outside the sandbox; a confined program sees the same folders as
// /home/student and /tmp. They need a scratch folder: with an empty one the result would be the
// machine's own "/home" or "/tmp".
std::string sandboxHome(const Sandbox& sandbox) { return sandbox.scratch + "/home"; }
std::string sandboxTmp(const Sandbox& sandbox) { return sandbox.scratch + "/tmp"; }

namespace {

// What every command in the sandbox starts with: namespaces of its own, no
// capabilities, bubblewrap's report on kStatusDescriptor, a cleared
// environment, and the system's files read-only.
std::vector<std::string> sandboxBase(const Sandbox& sandbox) {
    std::vector<std::string> command = {sandbox.bwrap,   "--json-status-fd",     std::to_string(kStatusDescriptor),
                                        "--unshare-ipc", "--unshare-pid",        "--unshare-net",
                                        "--unshare-uts", "--unshare-cgroup-try", "--cap-drop",
                                        "ALL",           "--die-with-parent",    "--new-session",
                                        "--clearenv"};
    // As root, a user namespace would leave the program root on the
    // machine: it is changed to a user of its own in the sandbox, which
    // takes these.
    if (sandbox.programUser != 0)
        command.insert(command.end(), {"--cap-add", "CAP_SETUID", "--cap-add", "CAP_SETGID"});
    else if (sandbox.userNamespace)
        command.insert(command.end(), {"--unshare-user", "--disable-userns"});
    // Programs, libraries and settings come from the machine, and nothing under these two can be
    // changed from inside.
    command.insert(command.end(), {"--ro-bind", "/usr", "/usr", "--ro-bind", "/etc", "/etc"});
    // The top-level folders that merged /usr makes links into it, or the
    // folders themselves where they are not.
    for (const char* top : {"/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32"}) {
        // With merged /usr, a /bin that links to "usr/bin" becomes "--symlink usr/bin /bin". A
        // folder this machine lacks, often /libx32, matches neither test and is left out, since
        // bubblewrap would fail to bind it.
        std::error_code error;
        if (fs::is_symlink(top, error))
            command.insert(command.end(), {"--symlink", fs::read_symlink(top, error).string(), top});
        else if (fs::is_directory(top, error))
            command.insert(command.end(), {"--ro-bind", top, top});
    }
    return command;
}

// What a command in the sandbox starts with, to run as the program's user.
std::vector<std::string> asTheProgramsUser(const Sandbox& sandbox) {
    // An empty result lets callers insert it without a test, and the command then runs directly
    // under bubblewrap.
    if (sandbox.programUser == 0) return {};
    // Changing the user and group needs the two capabilities that sandboxBase adds for this case.
    // --clear-groups drops root's other groups, which a change of user alone would keep, and
    // --no-new-privs stops set-user-ID files from raising the program again.
    return {kSetpriv,
            "--reuid",
            std::to_string(sandbox.programUser),
            "--regid",
            std::to_string(kNoGroup),
            "--clear-groups",
            "--no-new-privs",
            "--"};
}

// The environment the program starts with, whether confined or not.
std::vector<std::pair<std::string, std::string>> programEnvironment(const std::string& home, const std::string& display,
                                                                    const std::string& runtimeFolder) {
    std::vector<std::pair<std::string, std::string>> environment = {
        {"HOME", home},
        {"PATH", kSandboxPath},
        {"LANG", "C.UTF-8"},
        {"DISPLAY", display},
        {"XDG_RUNTIME_DIR", runtimeFolder},
        {"LIBGL_ALWAYS_SOFTWARE", "1"},
        // Mesa's cache of compiled shaders is Mesa's file, not the program's.
        {"MESA_SHADER_CACHE_DISABLE", "true"},
    };
    // Passed on only when set. The environment is otherwise built from nothing, so a program that
    // needs libraries from an unusual folder would not find them.
    if (const char* libraries = std::getenv("LD_LIBRARY_PATH")) environment.emplace_back("LD_LIBRARY_PATH", libraries);
    return environment;
}

std::vector<std::string> unconfinedCommand(const Sandbox& sandbox, const std::string& program,
                                           const std::vector<std::string>& arguments, const std::string& display) {
    // `env -i` empties the environment and -C enters the scratch home. The NAME=value words must
    // all come before the program, because env takes the first word without "=" as the command and
    // hands it the rest.
    std::vector<std::string> command = {"/usr/bin/env", "-i", "-C", sandboxHome(sandbox)};
    for (const auto& [name, value] : programEnvironment(sandboxHome(sandbox), display, sandbox.scratch + "/run"))
        command.push_back(std::string(name).append("=").append(value));
    // Nothing is mounted over /tmp here, so the variable is what points the program's temporary
    // files to the scratch folder.
    command.push_back("TMPDIR=" + sandboxTmp(sandbox));
    command.push_back(program);
    command.insert(command.end(), arguments.begin(), arguments.end());
    return command;
}

}  // namespace

// Bubblewrap carries out its mounts in the order given, so a parent must come before what lies in
// it: /run/user before the runtime folder, and /tmp before the X socket, which a later mount on
// /tmp would hide. A display of ":99" leads to the socket /tmp/.X11-unix/X99.
std::vector<std::string> sandboxedCommand(const Sandbox& sandbox, const std::string& program,
                                          const std::vector<std::string>& arguments, const std::string& display) {
    if (!sandbox.confined) return unconfinedCommand(sandbox, program, arguments, display);
    std::vector<std::string> command = sandboxBase(sandbox);
    // The private X server's socket alone: no other server on the machine.
    const std::string socket = std::string(kXSockets) + "/X" + display.substr(display.find(':') + 1);
    // Only the file name is kept: /work/out/demo is seen as /submission/demo, and nothing beside
    // it in its folder is mounted.
    const std::string inside = std::string(kSubmission) + "/" + fs::path(program).filename().string();
    // A session's runtime folder, as a user's desktop gives a program, which
    // SDL and the libraries under it look for.
    // The folders bubblewrap makes on the way to what it mounts are open to
    // whoever the program runs as.
    for (const char* folder : {"/home", "/run", "/run/user", kSubmission})
        command.insert(command.end(), {"--perms", "0755", "--dir", folder});
    command.insert(command.end(), {"--bind", sandbox.scratch + "/run", kRuntimeFolder});
    // Home and /tmp are bound writable from the scratch folder, so what the program leaves there
    // outlives the sandbox and sandboxFiles can find it. The socket and the program are bound
    // read-only.
    command.insert(command.end(), {"--proc",    "/proc",   "--dev",
                                   "/dev",      "--bind",  sandboxHome(sandbox),
                                   kHomeInside, "--bind",  sandboxTmp(sandbox),
                                   "/tmp",      "--perms", "0755",
                                   "--dir",     kXSockets, "--ro-bind",
                                   socket,      socket,    "--ro-bind",
                                   program,     inside,    "--chdir",
                                   kHomeInside});
    for (const auto& [name, value] : programEnvironment(kHomeInside, display, kRuntimeFolder))
        command.insert(command.end(), {"--setenv", name, value});
    // Ends bubblewrap's own options. After it come setpriv, if used, then the program, then its
    // arguments, so an argument that starts with a dash still reaches the program.
    command.push_back("--");
    const std::vector<std::string> user = asTheProgramsUser(sandbox);
    command.insert(command.end(), user.begin(), user.end());
    command.push_back(inside);
    command.insert(command.end(), arguments.begin(), arguments.end());
    return command;
}

// Shares the base with sandboxedCommand but has no display and no scratch folders: home and /tmp
// are in memory and vanish with the sandbox, so only what is written to the `writable` folders
// stays.
std::vector<std::string> sandboxedBuild(const Sandbox& sandbox, const std::vector<SandboxFolder>& writable,
                                        const std::string& workingFolder, const std::vector<std::string>& command) {
    std::vector<std::string> built = sandboxBase(sandbox);
    // Its home and /tmp are the build's, as whoever it runs as.
    built.insert(built.end(), {"--proc", "/proc", "--dev", "/dev", "--perms", "0777", "--tmpfs", kHomeInside, "--perms",
                               "01777", "--tmpfs", "/tmp"});
    // For an inside path of /work/src the parent /work is made first with mode 0755, so that a
    // build running as another user can pass through it. The folder's owner is not changed here,
    // so the build's user must already be able to write to it.
    for (const SandboxFolder& folder : writable)
        built.insert(built.end(), {"--perms", "0755", "--dir", fs::path(folder.inside).parent_path().string(), "--bind",
                                   folder.outside, folder.inside});
    // The working folder is a path inside the sandbox, so it must lie in one of the folders
    // mounted above.
    built.insert(built.end(), {"--chdir", workingFolder, "--setenv", "HOME", kHomeInside, "--setenv", "PATH",
                               kSandboxPath, "--setenv", "LANG", "C.UTF-8", "--"});
    const std::vector<std::string> user = asTheProgramsUser(sandbox);
    built.insert(built.end(), user.begin(), user.end());
    built.insert(built.end(), command.begin(), command.end());
    return built;
}

// Reads bubblewrap's JSON status: a report with {"child-pid": 4242} and then {"exit-code": 3}
// gives 3. Without a child-pid the sandbox never started its command, and without an exit code
// there is no status to tell; both give -1, which no real exit code can be.
int programStatus(const std::string& report) {
    if (report.find("\"child-pid\"") == std::string::npos) return -1;
    std::smatch found;
    static const std::regex exitCode(R"("exit-code"\s*:\s*(\d+))");
    return std::regex_search(report, found, exitCode) ? std::stoi(found[1]) : -1;
}

// Maps each path, as the program sees it, to its size and time of last change, so two maps taken
// at different times show which entries are new, gone or changed. Folders are listed too, with
// size 0.
std::map<std::string, std::string> sandboxFiles(const Sandbox& sandbox) {
    std::map<std::string, std::string> files;
    for (const auto& [folder, inside] : {std::pair{sandboxHome(sandbox), std::string(kHomeInside)},
                                         std::pair{sandboxTmp(sandbox), std::string("/tmp")}}) {
        std::error_code error;
        // Folders that may not be read are passed over. Any other error ends the walk of this tree
        // only, and what was found so far is kept.
        for (fs::recursive_directory_iterator entry(folder, fs::directory_options::skip_permission_denied, error), end;
             !error && entry != end; entry.increment(error)) {
            const std::string path = entry->path().string();
            // Swaps the outer folder for the inner one: <scratch>/home/a.txt becomes
            // /home/student/a.txt. The rest of the path keeps its leading slash.
            const std::string seen = inside + path.substr(folder.size());
            if (seen == std::string(kXSockets)) {
                // sandboxedCommand has bubblewrap make this folder in the bound /tmp, so it is not
                // the program's doing. Both the folder and its contents are left out.
                entry.disable_recursion_pending();
                continue;
            }
            // A file may vanish or be a broken link during the walk. Its errors are kept apart
            // from `error`, so that one such entry does not end the loop.
            std::error_code ignored;
            const auto size = entry->is_regular_file(ignored) ? entry->file_size(ignored) : 0;
            const auto changed = fs::last_write_time(entry->path(), ignored).time_since_epoch().count();
            files[seen] = std::to_string(size) + " " + std::to_string(changed);
        }
    }
    return files;
}
