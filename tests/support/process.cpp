// SPDX-License-Identifier: MIT
#include "process.h"

#include <sys/syscall.h>

#include <cstdlib>
#include <thread>

// A variable set to the empty string reads the same as one that is not set, so callers test with
// empty().
std::string environmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

bool runsEmulated() { return !environmentValue("CRANE_TEST_GUEST_ROOT").empty(); }

std::chrono::milliseconds atTheProgramsPace(std::chrono::milliseconds duration) {
    constexpr int kEmulatedSlowdown = 3;
    return runsEmulated() ? duration * kEmulatedSlowdown : duration;
}

std::vector<std::string> programCommand(const std::string& built, const std::vector<std::string>& arguments) {
    std::vector<std::string> argv;
    // chroot, then the system's env, exec the program in their place: the
    // pid the test holds is the program's. The shim is preloaded by env, as
    // this machine's chroot cannot load a library built for the system.
    const std::string system = environmentValue("CRANE_TEST_CHROOT");
    if (!system.empty())
        argv = {"/usr/sbin/chroot", system, "/usr/bin/env", "LD_PRELOAD=" + environmentValue("CRANE_TEST_SHIM")};
    const std::string other = environmentValue("CRANE_TEST_BINARY");
    argv.push_back(other.empty() ? built : other);
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return argv;
}

EnvironmentChanges watchedProgramEnvironment(const std::string& display, const std::string& shim,
                                             const std::string& swapLog, const std::string& libraryPath) {
    // A program built for another processor preloads a shim built with it.
    const std::string otherShim = environmentValue("CRANE_TEST_SHIM");
    // Inside its own system the program finds its libraries where they are,
    // and its command preloads the shim (programCommand).
    const bool inItsSystem = !environmentValue("CRANE_TEST_CHROOT").empty();
    const std::string guestRoot = inItsSystem ? "" : environmentValue("CRANE_TEST_GUEST_ROOT");
    const std::optional<std::string> preload =
        inItsSystem ? std::nullopt : std::optional(otherShim.empty() ? shim : otherShim);
    return {{"DISPLAY", display},
            {"LD_PRELOAD", preload},
            {"QEMU_LD_PREFIX", guestRoot.empty() ? std::nullopt : std::optional(guestRoot)},
            {"CRANE_TEST_SWAP_LOG", swapLog},
            {"SDL_VIDEODRIVER", std::nullopt},
            {"WAYLAND_DISPLAY", std::nullopt},
            {"LD_LIBRARY_PATH", libraryPath.empty() ? std::nullopt : std::optional(libraryPath)}};
}

bool asleepInPoll(pid_t pid) {
    const std::string syscallPath = "/proc/" + std::to_string(pid) + "/syscall";
    // The file starts with the system call's number, or with the word "running", which strtol
    // turns into 0 and so not into ppoll.
    auto inPoll = [&] { return std::strtol(readWholeFile(syscallPath).c_str(), nullptr, 10) == SYS_ppoll; };
    if (!inPoll()) return false;
    // An emulated program takes longer to wake for what has reached it.
    const auto quiet = std::chrono::milliseconds(runsEmulated() ? 20 : 5);
    const long before = wakeups(pid);
    std::this_thread::sleep_for(quiet);
    // Two looks alone would miss a process that woke and went back to sleep between them. A count
    // of 41 before and 42 after gives false even if both looks find ppoll.
    return inPoll() && wakeups(pid) == before;
}
