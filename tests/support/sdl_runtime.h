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
