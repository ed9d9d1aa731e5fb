# SPDX-License-Identifier: MIT
# Preloaded into the program under test: counts and slows its swaps, and
# says which SDL it runs on. A cross build makes its own, which the build
# machine's tests preload into that build's program.
add_library(sdl_test_shim MODULE ${PROJECT_SOURCE_DIR}/tests/support/sdl_test_shim.cpp)
target_include_directories(sdl_test_shim PRIVATE $<TARGET_PROPERTY:SDL::SDL,INTERFACE_INCLUDE_DIRECTORIES>)
target_link_libraries(sdl_test_shim PRIVATE ${CMAKE_DL_LIBS})
crane_warnings(sdl_test_shim)
