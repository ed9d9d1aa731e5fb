// SPDX-License-Identifier: MIT
#include "sdl_runtime.h"

#include <SDL.h>
#include <dlfcn.h>

#include <filesystem>
#include <sstream>

#include "process.h"
#include "sdl_stack.h"

namespace {

// sdl12-compat reports itself as SDL 1.2.50 or later; classic SDL 1.2 ends at 1.2.15.
constexpr int kFirstCompatPatch = 50;
constexpr char kSdl2Library[] = "libSDL2-2.0.so.0";

bool sameDirectory(const std::string& file, const std::string& directory) {
    std::error_code ignored;
    return !directory.empty() &&
           std::filesystem::equivalent(std::filesystem::path(file).parent_path(), directory, ignored);
}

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
    std::string sdl2, sdl3, over, path;
    while (fields >> over >> path) {
        const std::string name = std::filesystem::path(path).filename();
        (isSdl3Library(name) ? sdl3 : sdl2) = path;
    }
    const std::string shown = "loaded " + loaded;
    const bool compat = major == 1 && minor == 2 && patch >= kFirstCompatPatch;
    const bool compatFromItsDirectory =
        compat && sameDirectory(library, environmentValue("CRANE_TEST_SDL_LIBRARY_DIR"));
    if (wanted == "classic" && !(major == 1 && minor == 2 && !compat)) return "expected classic SDL 1.2, " + shown;
    if (wanted == "compat" && !(compatFromItsDirectory && !sdl2.empty() && sdl3.empty()))
        return "expected sdl12-compat from " + environmentValue("CRANE_TEST_SDL_LIBRARY_DIR") + " over SDL 2, " + shown;
    if (wanted == "sdl3" && !(compatFromItsDirectory &&
                              sameDirectory(sdl2, environmentValue("CRANE_TEST_SDL2_LIBRARY_DIR")) && !sdl3.empty()))
        return "expected sdl12-compat over sdl2-compat from " + environmentValue("CRANE_TEST_SDL2_LIBRARY_DIR") +
               " over SDL3, " + shown;
    return "";
}

std::string runtimeLibraryPath() {
    const std::string sdl2Directory = environmentValue("CRANE_TEST_SDL2_LIBRARY_DIR");
    return environmentValue("CRANE_TEST_SDL_LIBRARY_DIR") + (sdl2Directory.empty() ? "" : ":" + sdl2Directory);
}

std::string loadedSdlRuntime() {
    const SDL_version* version = SDL_Linked_Version();
    Dl_info library{};
    dladdr(reinterpret_cast<void*>(&SDL_Linked_Version), &library);
    std::string loaded = std::to_string(version->major) + "." + std::to_string(version->minor) + "." +
                         std::to_string(version->patch) + " " +
                         (library.dli_fname != nullptr ? library.dli_fname : "?");
    for (const std::string& under : librariesUnderSdl()) loaded += "\nover " + under;
    return loaded;
}

std::string runtimeUnavailable() {
    const std::string wanted = environmentValue("CRANE_TEST_SDL_RUNTIME");
    if (wanted == "sdl3") {
        const std::string directory = environmentValue("CRANE_TEST_SDL2_LIBRARY_DIR");
        std::error_code ignored;
        if (!std::filesystem::exists(directory + "/" + kSdl2Library, ignored))
            return "sdl2-compat (SDL 2 over SDL3) is not on this machine: no " + std::string(kSdl2Library) + " in " +
                   directory;
        return "";
    }
    // Asked for classic, this process runs on the system's own libSDL-1.2.so.0.
    if (wanted != "classic") return "";
    const std::string loaded = loadedSdlRuntime();
    if (runtimeMismatch(loaded).empty()) return "";
    return "classic SDL 1.2 is not on this machine: its libSDL-1.2.so.0 is " + loaded;
}
