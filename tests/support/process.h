// SPDX-License-Identifier: MIT
// The program under test: which build, on which runtime, watched how.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "child_process.h"

// The variable's value in this process, or "" when it is not set.
std::string environmentValue(const char* name);

// Whether the program under test runs under emulation, from the system root
// in CRANE_TEST_GUEST_ROOT (sdl_runtime.h): its timing is then an emulator's,
// not that of the processor it was built for.
bool runsEmulated();

// `duration` (a deadline for the program, or a pause between its inputs), or
// three times as long for an emulated program, which starts, draws and ends
// a few times slower.
std::chrono::milliseconds atTheProgramsPace(std::chrono::milliseconds duration);

// The command that starts the program the tests run, with `arguments`:
// `built`, or the build CRANE_TEST_BINARY names (sanitized, portable,
// installed by a package, or built for arm64). Where CRANE_TEST_CHROOT names
// a system the package was installed into, the program starts inside it, on
// that system's own libraries, and CRANE_TEST_BINARY is its path there; the
// test then shares its /tmp with that system, where the program's logs and
// sockets are.
std::vector<std::string> programCommand(const std::string& built, const std::vector<std::string>& arguments = {});

// Where the program runs under the tests and the benchmark: on `display`,
// with the swap-logging `shim` preloaded and writing to `swapLog`, on the SDL
// 1.2 runtime that `libraryPath` selects (empty: the system's default), with no video
// driver and no Wayland compositor chosen. A program built for another
// processor gets the shim in CRANE_TEST_SHIM, built with it, and qemu-user
// the system root in CRANE_TEST_GUEST_ROOT (unless it runs inside that root).
EnvironmentChanges watchedProgramEnvironment(const std::string& display, const std::string& shim,
                                             const std::string& swapLog, const std::string& libraryPath);

// Whether the process sleeps in ppoll, the call the program's idle wait
// sleeps in, and stays asleep for a few milliseconds.
bool asleepInPoll(pid_t pid);
