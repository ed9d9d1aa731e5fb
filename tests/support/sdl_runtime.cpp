// SPDX-License-Identifier: MIT
#include "sdl_runtime.h"

#include <SDL.h>
#include <dlfcn.h>

#include <filesystem>
#include <sstream>

#include "process.h"

namespace {

// sdl12-compat reports itself as SDL 1.2.50 or later; classic SDL 1.2 ends at 1.2.15.
constexpr int kFirstCompatPatch = 50;

}  // namespace

std::string runtimeMismatch(const std::string& loaded) {
    const std::string wanted = environmentValue("CRANE_TEST_SDL_RUNTIME");
    if (wanted.empty()) return "";
    std::istringstream fields(loaded);
    int major = 0, minor = 0, patch = 0;
    char dot = 0;
    std::string library;
    if (!(fields >> major >> dot >> minor >> dot >> patch >> library))
        return "the program never said which SDL it loaded";
    const bool compat = major == 1 && minor == 2 && patch >= kFirstCompatPatch;
    const std::string libraryDir = environmentValue("CRANE_TEST_SDL_LIBRARY_DIR");
    std::error_code ignored;
    const bool fromLibraryDir =
        !libraryDir.empty() &&
        std::filesystem::equivalent(std::filesystem::path(library).parent_path(), libraryDir, ignored);
    if (wanted == "compat" && !(compat && fromLibraryDir))
        return "expected sdl12-compat from " + libraryDir + ", loaded " + loaded;
    if (wanted == "classic" && !(major == 1 && minor == 2 && !compat))
        return "expected classic SDL 1.2, loaded " + loaded;
    return "";
}

std::string loadedSdlRuntime() {
    const SDL_version* version = SDL_Linked_Version();
    Dl_info library{};
    dladdr(reinterpret_cast<void*>(&SDL_Linked_Version), &library);
    return std::to_string(version->major) + "." + std::to_string(version->minor) + "." +
           std::to_string(version->patch) + " " + (library.dli_fname != nullptr ? library.dli_fname : "?");
}

std::string runtimeUnavailable() {
    // Asked for classic, this process runs on the system's own libSDL-1.2.so.0.
    if (environmentValue("CRANE_TEST_SDL_RUNTIME") != "classic") return "";
    const std::string loaded = loadedSdlRuntime();
    if (runtimeMismatch(loaded).empty()) return "";
    return "classic SDL 1.2 is not on this machine: its libSDL-1.2.so.0 is " + loaded;
}
