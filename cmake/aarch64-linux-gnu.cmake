# SPDX-License-Identifier: MIT
# Cross-building for 64-bit ARM Linux (Debian arm64, Raspberry Pi OS) with
# Debian's g++-aarch64-linux-gnu, against Debian's own arm64 packages
# unpacked into a system root. CRANE_SYSROOT names that root.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

# CMake's own trial builds are configured with this file too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES CRANE_SYSROOT)
if(NOT CRANE_SYSROOT)
    message(FATAL_ERROR "crane: give the arm64 system root with -DCRANE_SYSROOT=PATH (scripts/arm64 makes one)")
endif()
set(CMAKE_SYSROOT "${CRANE_SYSROOT}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
