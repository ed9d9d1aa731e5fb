# SPDX-License-Identifier: MIT
# What building the tests needs beyond the program's own build dependencies.
# Where any of it is missing, the tests are turned off with one message that
# names each missing tool and its Debian package, said again at the end of
# the configure's output, and the program still builds.

set(crane_missing_test_tools "")
set(crane_missing_test_packages "")
# crane_test_tool(FOUND NAME PACKAGE): notes NAME, from the Debian PACKAGE, as missing unless FOUND.
macro(crane_test_tool found name package)
    if(NOT ${found})
        list(APPEND crane_missing_test_tools "${name} (Debian package ${package})")
        list(APPEND crane_missing_test_packages ${package})
    endif()
endmacro()

find_package(GTest QUIET)
crane_test_tool(GTest_FOUND GoogleTest libgtest-dev)
# The tests drive the real window with XTEST.
crane_test_tool(X11_Xtst_FOUND "the XTEST library" libxtst-dev)
# The exercise's checker counts a window's frames with the DAMAGE extension;
# it is tried on a GLUT program and an SDL 2 one too.
crane_test_tool(X11_Xdamage_FOUND "the DAMAGE library" libxdamage-dev)
# Its HTML report's pictures are PNG files.
crane_test_tool(PNG_FOUND "libpng" libpng-dev)
find_package(GLUT QUIET)
crane_test_tool(GLUT_FOUND "GLUT" libglut-dev)
find_package(SDL2 CONFIG QUIET)
crane_test_tool(SDL2_FOUND "SDL 2" libsdl2-dev)
# The window icon's pixels are made afresh from the picture.
find_program(CRANE_RSVG_CONVERT rsvg-convert)
crane_test_tool(CRANE_RSVG_CONVERT rsvg-convert librsvg2-bin)
find_package(Python3 QUIET COMPONENTS Interpreter)
crane_test_tool(Python3_Interpreter_FOUND python3 python3)

if(crane_missing_test_tools)
    list(JOIN crane_missing_test_tools ", " tools)
    list(JOIN crane_missing_test_packages " " packages)
    set(crane_tests_off "the tests are off, as tools they need are missing: ${tools}. The program builds \
without them. To build the tests, install the packages (apt-get install ${packages}) and configure again; \
-DBUILD_TESTING=OFF builds the program alone without this message.")
    message(WARNING "crane: ${crane_tests_off}")
    cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL message NOTICE "crane: ${crane_tests_off}")
    set(BUILD_TESTING OFF)
endif()
