# SPDX-License-Identifier: MIT
# The web pages: how a program is linked into one (crane_web_page, below),
# and the crane's page's shell and icon.
set(CRANE_WEB_PAGE_SHELL ${PROJECT_SOURCE_DIR}/src/interaction/web/page.html)
set(CRANE_ICON_SOURCE ${PROJECT_SOURCE_DIR}/data/crane.svg)
# Builds before this one wrote the shell beside the page, where it looked
# like a second page to open.
file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/page.html)

# crane_web_page(TARGET SHELL PAGE PAGE_TARGET [EXCLUDE_FROM_ALL] [ICON FILE]):
# links the program TARGET for a web page and writes PAGE, SHELL with it
# inside (and the icon FILE, an SVG, inline as the page's own: a data:
# address, so that the browser asks the network for no favicon), as
# PAGE_TARGET.
#
# One page that holds everything and opens from disk: the program's
# JavaScript and its WebAssembly (as base64) inside, no file system, and a
# blocking wait that awaits the page's next input (Asyncify; the sleep,
# sleepUntilInput, is the program's own). The page compiles the WebAssembly
# from its own bytes as it opens, in the background, instead of fetching a
# data: address, which a strict Content-Security-Policy refuses; it starts
# the program through createCrane (the crane's page, again on a fresh WebGL
# context when the browser takes one away). emcc writes the script and the
# WebAssembly apart, where the build keeps its own files; the page alone
# goes where PAGE says.
set(CRANE_CLOSURE_COMPILER "" CACHE FILEPATH "The Closure Compiler that minifies the web page's JavaScript")
if(NOT CRANE_CLOSURE_COMPILER)
    message(WARNING "crane: the web page is linked without the Closure Compiler, at about twice its weight; "
                    "scripts/web installs it, or give one with -DCRANE_CLOSURE_COMPILER=PATH")
endif()
find_package(Python3 REQUIRED COMPONENTS Interpreter)
function(crane_web_page target shell page page_target)
    cmake_parse_arguments(PARSE_ARGV 4 arg EXCLUDE_FROM_ALL ICON "")
    set(parts ${PROJECT_BINARY_DIR}/CMakeFiles/web_page)
    set(program_block ${PROJECT_SOURCE_DIR}/src/interaction/web/program.html)
    set(console ${PROJECT_SOURCE_DIR}/src/interaction/web/emscripten_console.js)
    set_target_properties(${target} PROPERTIES SUFFIX .js RUNTIME_OUTPUT_DIRECTORY ${parts})
    # Closure minifies the page's JavaScript to under half its weight: emcc
    # runs the one given (scripts/web installs the one it needs), and
    # web_page.py the same on the shell's own scripts.
    set(minify "")
    if(CRANE_CLOSURE_COMPILER)
        set(minify --closure ${CRANE_CLOSURE_COMPILER})
        target_link_options(${target} PRIVATE --closure=1)
        set_target_properties(${target} PROPERTIES CXX_LINKER_LAUNCHER
                              "${CMAKE_COMMAND};-E;env;EM_CLOSURE_COMPILER=${CRANE_CLOSURE_COMPILER}")
    endif()
    # Lighter, and quicker to the first frame: the program never sleeps
    # through a call by pointer, so Asyncify instruments far less; no WebGL
    # extension is turned on that fixed-function drawing does not use (each
    # costs the browser's GPU process a round trip); the GL emulation's
    # buffers are sized for a few bars a frame, not megabytes of vertices;
    # the program asks GL for no errors, so none are tracked; and the small
    # allocator serves its few allocations. Safari's getContext bug, which
    # Emscripten works around by default, is one of asking for WebGL 2 after
    # WebGL 1: the page asks for WebGL 1 alone, and the workaround would stop a
    # browser with WebGL turned off, which has no WebGLRenderingContext, on a
    # ReferenceError instead of the program's line.
    target_link_options(${target} PRIVATE -sASYNCIFY -sASYNCIFY_IMPORTS=sleepUntilInput -sASYNCIFY_IGNORE_INDIRECT
                        -sENVIRONMENT=web -sFILESYSTEM=0 -sMODULARIZE -sEXPORT_NAME=createCrane
                        -sGL_SUPPORT_AUTOMATIC_ENABLE_EXTENSIONS=0 -sGL_MAX_TEMP_BUFFER_SIZE=65536
                        -sGL_TRACK_ERRORS=0 -sGL_WORKAROUND_SAFARI_GETCONTEXT_BUG=0 -sMALLOC=emmalloc
                        "SHELL:--pre-js ${console}" $<$<CONFIG:MinSizeRel>:-Oz>)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${console})
    add_custom_command(OUTPUT ${page}
        COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/cmake/web_page.py ${minify} ${shell} ${program_block}
                ${parts}/${target}.js ${parts}/${target}.wasm ${page} ${arg_ICON}
        DEPENDS ${target} ${shell} ${program_block} ${arg_ICON} ${PROJECT_SOURCE_DIR}/cmake/web_page.py VERBATIM)
    if(arg_EXCLUDE_FROM_ALL)
        add_custom_target(${page_target} DEPENDS ${page})
    else()
        add_custom_target(${page_target} ALL DEPENDS ${page})
    endif()
endfunction()
