// SPDX-License-Identifier: MIT
// Which SDL 1.2 runtime a test runs on. CTest says which it wants in
// CRANE_TEST_SDL_RUNTIME: "classic" (SDL 1.2 itself), "compat" (sdl12-compat
// over SDL 2) or "sdl3" (sdl12-compat over sdl2-compat over SDL3), with
// sdl12-compat's directory in CRANE_TEST_SDL_LIBRARY_DIR and sdl2-compat's in
// CRANE_TEST_SDL2_LIBRARY_DIR; a test proves that is the one loaded.
//
// A program built for another processor (arm64) runs under qemu-user, which
// the kernel starts for it (binfmt_misc): CRANE_TEST_GUEST_ROOT names the
// system root its libraries come from, passed to qemu as QEMU_LD_PREFIX, and
// CRANE_TEST_EMULATOR the kernel's entry for qemu ("qemu-aarch64"). The
// program then sees that root's files at their usual paths, and the
// directories above are paths inside it.
#pragma once

#include <string>

// Begins the reason of a skip whose case does not apply to its runtime,
// build or browser (a crash only another runtime has, say); scripts/test
// never counts such a skip as a stack that did not run.
constexpr char kNotForThisStack[] = "not for this stack: ";

// `loaded` is "major.minor.patch library-path", then a line "over PATH" for
// each SDL 2 or SDL3 library under it, as the preloaded shim logs it and
// loadedSdlRuntime() reports it. Empty when it is the runtime asked for (or
// none was asked for); otherwise what is wrong.
std::string runtimeMismatch(const std::string& loaded);

// The library path that selects the runtime asked for, for a program the
// test starts; empty for the system's default one.
std::string runtimeLibraryPath();

// The SDL libraries this process itself runs on, in the same form.
std::string loadedSdlRuntime();

// Why the runtime asked for cannot be had on this machine, for a test to skip
// with; empty when it can. Classic SDL 1.2 can be missing (newer
// distributions ship sdl12-compat in its place), sdl2-compat too (older ones
// have no SDL3), and SDL 2 itself (the newest have sdl2-compat in its
// place); sdl12-compat is installed with the tests, so a missing one is a
// fault.
std::string runtimeUnavailable();

// The version of the SDL3 this process runs on (under sdl2-compat), as SDL3
// numbers it: 3004018 for 3.4.18; 0 where there is none.
int loadedSdl3Version();
