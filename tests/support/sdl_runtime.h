// SPDX-License-Identifier: MIT
// Which SDL 1.2 runtime a test runs on. CTest says which it wants in
// CRANE_TEST_SDL_RUNTIME ("classic" or "compat", with sdl12-compat's directory
// in CRANE_TEST_SDL_LIBRARY_DIR); a test proves that is the one loaded.
#pragma once

#include <string>

// `loaded` is "major.minor.patch library-path", as the preloaded shim logs it
// and loadedSdlRuntime() reports it. Empty when it is the runtime asked for
// (or none was asked for); otherwise what is wrong.
std::string runtimeMismatch(const std::string& loaded);

// The SDL library this process itself runs on, in the same form.
std::string loadedSdlRuntime();

// Why the runtime asked for cannot be had on this machine, for a test to skip
// with; empty when it can. Only classic SDL 1.2 can be missing (newer
// distributions ship sdl12-compat in its place): sdl12-compat is installed
// with the tests, so a missing one is a fault.
std::string runtimeUnavailable();
