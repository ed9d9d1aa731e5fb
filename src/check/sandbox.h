// SPDX-License-Identifier: MIT
// The program under check runs in a bubblewrap sandbox: the system's own
// files and the program's read-only, no capabilities, no network, no other
// X server, a process tree and session of its own, and a home and /tmp that
// are fresh folders of the checker's, which it looks into afterwards. When
// the checker runs as root, the program runs as a user of its own that no
// account has (setpriv changes to it in the sandbox, and the fresh folders
// are its), with a limit on its processes; otherwise, where the kernel lets
// it, in a user namespace of its own. Needs bwrap.
#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

struct Sandbox {
    std::string scratch;         // the checker's folder; home/ and tmp/ are the program's
    std::string bwrap;           // the bwrap program
    bool userNamespace = false;  // whether bwrap can make one here (not inside a chroot)
    // Where the checker is root, the user what runs in the sandbox changes
    // to, one of its own; 0 otherwise.
    uid_t programUser = 0;
    // False where the teacher asked for none: the program then runs as the
    // checker's user, in reach of its files, with only the fresh home and
    // temporary folder, the cleared environment and the limits.
    bool confined = true;
};

// A fresh sandbox (`confined` or not), or an empty `scratch` with `problem`
// saying why there is none.
Sandbox makeSandbox(bool confined, std::string& problem);
// Removes the sandbox's folders.
void removeSandbox(const Sandbox& sandbox);
// Makes `path`, and all under it, the sandboxed program's to write, where it
// runs as a user of its own; false when that fails.
bool handToTheProgram(const Sandbox& sandbox, const std::string& path);

std::string sandboxHome(const Sandbox& sandbox);
std::string sandboxTmp(const Sandbox& sandbox);

// The command that runs `program` (an absolute path) with `arguments` in the
// sandbox, on X display `display` with Mesa's software renderer; the checker's
// own LD_LIBRARY_PATH, which picks an SDL runtime, is passed on. bubblewrap
// reports on descriptor 3 (kStatusDescriptor) whether the program started,
// and how it ended. Unconfined, the command is env's, which runs the program
// itself.
std::vector<std::string> sandboxedCommand(const Sandbox& sandbox, const std::string& program,
                                          const std::vector<std::string>& arguments, const std::string& display);

// The folders on the sandbox's PATH, which are the system's.
inline constexpr char kSandboxPath[] = "/usr/local/bin:/usr/bin:/bin";

// A folder of the checker's (`outside`) as the sandbox sees it (`inside`).
struct SandboxFolder {
    std::string outside, inside;
};
// The command that runs `command` (its program found on kSandboxPath) in
// the sandbox as a build: no X server, `writable` its only folders it can
// write besides a fresh home and /tmp of its own, starting in
// `workingFolder`. bubblewrap reports on kStatusDescriptor as for a program.
std::vector<std::string> sandboxedBuild(const Sandbox& sandbox, const std::vector<SandboxFolder>& writable,
                                        const std::string& workingFolder, const std::vector<std::string>& command);

// Every file under the program's home and /tmp, with its size and time of
// change: the same before and after a run when the program wrote nothing.
// The place bubblewrap mounts the X socket on is left out.
std::map<std::string, std::string> sandboxFiles(const Sandbox& sandbox);

// The most processes and threads what runs in the sandbox may have at once
// (Mesa's renderer takes a thread a processor), where it runs as a user of
// its own, whose processes are counted apart: a program that forks without
// end stops there. Nothing where it runs as the checker's user.
std::optional<long long> mostProcesses(const Sandbox& sandbox);

inline constexpr int kStatusDescriptor = 3;
// bubblewrap's report: the program's exit status (128 and the signal's
// number for one a signal ended), or -1 when the program never started.
int programStatus(const std::string& report);
