// SPDX-License-Identifier: MIT
// The SDL 2 and SDL3 libraries loaded under SDL 1.2 in this process:
// sdl12-compat loads SDL 2 as it is itself loaded, and sdl2-compat SDL3.
// Shared by the preloaded shim and the tests. Needs glibc's dl_iterate_phdr.
#pragma once

#include <link.h>

#include <string>
#include <vector>

// sdl12-compat numbers itself SDL 1.2.50 and up; classic SDL 1.2 ended at 1.2.15.
constexpr int kFirstSdl12CompatPatch = 50;
// sdl2-compat, SDL 2 over SDL3, numbers itself 2.32.50 and up
// (libSDL2-2.0.so.0.3200.50); SDL 2 itself stays below.
constexpr int kFirstSdl2CompatPatch = 50;

inline bool isSdl3Library(const std::string& name) { return name.rfind("libSDL3.so", 0) == 0; }

inline std::vector<std::string> librariesUnderSdl() {
    std::vector<std::string> paths;
    dl_iterate_phdr(
        [](dl_phdr_info* library, size_t, void* found) {
            const std::string path = library->dlpi_name;
            const std::string name = path.substr(path.rfind('/') + 1);
            if (name.rfind("libSDL2-2.0.so", 0) == 0 || isSdl3Library(name))
                static_cast<std::vector<std::string>*>(found)->push_back(path);
            return 0;
        },
        &paths);
    return paths;
}
