// SPDX-License-Identifier: MIT
#include "sdl_runtime.h"

#include <SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "process.h"
#include "sdl_stack.h"

namespace {

constexpr char kSdl2Library[] = "libSDL2-2.0.so.0";

// Where a path the program sees is on this machine: inside the emulated
// program's system root, where it has the file.
std::string onThisMachine(const std::string& path) {
    const std::string root = environmentValue("CRANE_TEST_GUEST_ROOT");
    std::error_code ignored;
    if (root.empty() || !std::filesystem::exists(root + path, ignored)) return path;
    return root + path;
}

// Whether the library loaded from `file` is the one of that name in
// `directory` (there, or linked to from there).
bool fromDirectory(const std::string& file, const std::string& directory) {
    std::error_code ignored;
    return !directory.empty() && !file.empty() &&
           std::filesystem::equivalent(
               onThisMachine(file),
               onThisMachine(std::filesystem::path(directory) / std::filesystem::path(file).filename()), ignored);
}

// Why `directory` holds no sdl2-compat (sdl_stack.h); empty when it does.
std::string noSdl2CompatIn(const std::string& directory) {
    const std::string library = onThisMachine(directory + "/" + kSdl2Library);
    std::error_code ignored;
    const std::string file = std::filesystem::canonical(library, ignored).filename();
    const std::string::size_type lastDot = file.rfind('.');
    const long patch = lastDot == std::string::npos ? 0 : std::strtol(file.c_str() + lastDot + 1, nullptr, 10);
    if (file.rfind(kSdl2Library, 0) == 0 && patch >= kFirstSdl2CompatPatch) return "";
    return "sdl2-compat (SDL 2 over SDL3) is not on this machine: " + library + " is " +
           (file.empty() ? "missing" : file + ", SDL 2 itself");
}

// Why the emulated program cannot run here; empty when it can.
std::string emulationUnavailable() {
    const std::string emulator = environmentValue("CRANE_TEST_EMULATOR");
    const std::string entry = "/proc/sys/fs/binfmt_misc/" + emulator;
    if (readWholeFile(entry).rfind("enabled", 0) != 0)
        return "the kernel starts no " + emulator + " for this program: " + entry +
               " is not enabled (scripts/test registers qemu-user-static where it can)";
    const std::string binary = environmentValue("CRANE_TEST_BINARY");
    std::error_code ignored;
    if (!std::filesystem::exists(onThisMachine(binary), ignored))
        return "there is no " + binary + " (scripts/arm64 makes it, where scripts/test builds for arm64)";
    const std::string root = environmentValue("CRANE_TEST_GUEST_ROOT");
    const std::string wanted = environmentValue("CRANE_TEST_SDL_RUNTIME");
    const std::string directory = environmentValue("CRANE_TEST_SDL_LIBRARY_DIR");
    if (wanted == "classic") {
        // Classic SDL 1.2's library is libSDL-1.2.so.0.11.x; sdl12-compat's is not.
        const std::string library = environmentValue("CRANE_TEST_GUEST_LIBRARY_DIR") + "/libSDL-1.2.so.0";
        const std::string file = std::filesystem::canonical(onThisMachine(library), ignored).filename();
        if (file.rfind("libSDL-1.2.so.0.11.", 0) != 0)
            return "classic SDL 1.2 is not in " + root + ": its " + library + " is " +
                   (file.empty() ? "missing" : file);
    }
    if ((wanted == "compat" || wanted == "sdl3") &&
        !std::filesystem::exists(onThisMachine(directory + "/libSDL-1.2.so.0"), ignored))
        return "sdl12-compat is not in " + root + directory;
    if (wanted == "sdl3") return noSdl2CompatIn(environmentValue("CRANE_TEST_SDL2_LIBRARY_DIR"));
    return "";
}

// The parts of a stack as `loaded` gives them.
struct Stack {
    bool said = false;  // the line could be read at all
    bool compat = false;
    int major = 0, minor = 0, patch = 0;
    std::string library, sdl2, sdl3;
};

Stack parseStack(const std::string& loaded) {
    Stack stack;
    std::istringstream fields(loaded);
    char dot = 0;
    if (!(fields >> stack.major >> dot >> stack.minor >> dot >> stack.patch >> stack.library)) return stack;
    stack.said = true;
    stack.compat = stack.major == 1 && stack.minor == 2 && stack.patch >= kFirstSdl12CompatPatch;
    std::string over, path;
    while (fields >> over >> path) {
        const std::string name = std::filesystem::path(path).filename();
        (isSdl3Library(name) ? stack.sdl3 : stack.sdl2) = path;
    }
    return stack;
}

}  // namespace

std::string runtimeMismatch(const std::string& loaded) {
    const std::string wanted = environmentValue("CRANE_TEST_SDL_RUNTIME");
    if (wanted.empty()) return "";
    const Stack stack = parseStack(loaded);
    if (!stack.said) return "the program never said which SDL it loaded";
    const std::string shown = "loaded " + loaded;
    // An emulated program's SDL is its system root's, not this machine's.
    if (runsEmulated() && onThisMachine(stack.library) == stack.library)
        return "expected SDL from " + environmentValue("CRANE_TEST_GUEST_ROOT") + ", " + shown;
    const bool compatFromItsDirectory =
        stack.compat && fromDirectory(stack.library, environmentValue("CRANE_TEST_SDL_LIBRARY_DIR"));
    if (wanted == "classic" && !(stack.major == 1 && stack.minor == 2 && !stack.compat))
        return "expected classic SDL 1.2, " + shown;
    if (wanted == "compat" && !(compatFromItsDirectory && !stack.sdl2.empty() && stack.sdl3.empty()))
        return "expected sdl12-compat from " + environmentValue("CRANE_TEST_SDL_LIBRARY_DIR") + " over SDL 2, " + shown;
    if (wanted == "sdl3" &&
        !(compatFromItsDirectory && fromDirectory(stack.sdl2, environmentValue("CRANE_TEST_SDL2_LIBRARY_DIR")) &&
          !stack.sdl3.empty()))
        return "expected sdl12-compat over sdl2-compat from " + environmentValue("CRANE_TEST_SDL2_LIBRARY_DIR") +
               " over SDL3, " + shown;
    return "";
}

std::string runtimeLibraryPath() {
    // sdl2-compat's directory first: sdl12-compat's may be the system's own
    // (Debian 13), which holds SDL 2 itself too.
    const std::string sdl2Directory = environmentValue("CRANE_TEST_SDL2_LIBRARY_DIR");
    return (sdl2Directory.empty() ? "" : sdl2Directory + ":") + environmentValue("CRANE_TEST_SDL_LIBRARY_DIR");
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
    // The libraries this process loads are not the emulated program's.
    if (runsEmulated()) return emulationUnavailable();
    const std::string wanted = environmentValue("CRANE_TEST_SDL_RUNTIME");
    // sdl2-compat in its directory is all the sdl3 stack needs: this
    // process, whose libraries were loaded before the test's environment was
    // set, may run on the system's SDL 2 (Debian 13).
    if (wanted == "sdl3") return noSdl2CompatIn(environmentValue("CRANE_TEST_SDL2_LIBRARY_DIR"));
    // This process runs on the stack asked for, as the program will: SDL 1.2
    // loads what is under it as it is itself loaded.
    const std::string loaded = loadedSdlRuntime();
    if (wanted.empty() || runtimeMismatch(loaded).empty()) return "";
    const Stack stack = parseStack(loaded);
    // A skip's reason is one line.
    std::string shown = loaded;
    std::replace(shown.begin(), shown.end(), '\n', ' ');
    if (wanted == "classic") return "classic SDL 1.2 is not on this machine: its libSDL-1.2.so.0 is " + shown;
    // sdl12-compat is installed with the tests: where it is not what loads,
    // the test fails on the mismatch rather than skip.
    if (!stack.compat) return "";
    if (wanted == "compat" && !stack.sdl3.empty())
        return "SDL 2 itself is not on this machine: its " + std::string(kSdl2Library) +
               " is sdl2-compat, over SDL3 (loaded " + shown + ")";
    return "";
}

int loadedSdl3Version() {
    void* sdl3 = dlopen("libSDL3.so.0", RTLD_LAZY | RTLD_NOLOAD);
    if (sdl3 == nullptr) return 0;
    using GetVersion = int (*)();
    const auto version = reinterpret_cast<GetVersion>(dlsym(sdl3, "SDL_GetVersion"));
    const int found = version != nullptr ? version() : 0;
    dlclose(sdl3);
    return found;
}
