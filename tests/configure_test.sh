#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Configuring as a packager or a reader of the README would, in a scratch
# copy of the project: with the test tools out of reach (off PATH, and
# hidden from CMake's find_package and find_program) the tests are turned
# off with one message naming each missing tool and its package, said again
# last, and the program still builds, with crane-check; BUILD_TESTING
# switches the tests as asked, and CRANE_BUILD_CHECK whether crane-check is
# installed, on where its libraries are, with the tests or without.
# Usage: configure_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
# shellcheck source=tests/support/checks.sh
. "$(dirname "$0")/support/checks.sh"

copy=$scratch/project
mkdir -p "$copy"
tar -C "$source_dir" --exclude=./tests/web/node_modules -cf - CMakeLists.txt LICENSE bench cmake data docs src tests |
    tar -C "$copy" -xf -

# Only what building the program needs is on this PATH: the compilers,
# binutils, make and gzip (for the manual page), none of the test tools.
tools=$scratch/tools
mkdir -p "$tools"
for tool in cc c++ gcc g++ as ld ar ranlib nm objdump objcopy readelf strip make gzip; do
    ln -s "$(command -v "$tool")" "$tools/$tool"
done
cmake=$(command -v cmake)
without_test_tools=(-DCMAKE_IGNORE_PATH="/usr/bin;/bin;/usr/local/bin;/usr/sbin;/sbin"
    -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON)

# configure NAME TOOLS ARGUMENTS...: configures the copy in a build
# directory of its own, with the test tools hidden when TOOLS is "hidden".
configure() {
    local name=$1 hidden=$2
    shift 2
    build=$scratch/build-$name
    local path=$PATH
    local hide=()
    if [ "$hidden" = hidden ]; then
        path=$tools
        hide=("${without_test_tools[@]}")
    fi
    status=0
    env PATH="$path" "$cmake" -S "$copy" -B "$build" "${hide[@]}" "$@" >"$scratch/out" 2>"$scratch/err" || status=$?
}

missing_named=("GoogleTest (Debian package libgtest-dev)" "rsvg-convert (Debian package librsvg2-bin)"
    "python3 (Debian package python3)")

# name | test tools | configure arguments | tests built | crane-check installed
cases=(
    "missing|hidden||no|yes"
    "missing-but-off|hidden|-DBUILD_TESTING=OFF|no|yes"
    "present|found||yes|yes"
    "present-but-off|found|-DBUILD_TESTING=OFF|no|yes"
    "checker-off|found|-DCRANE_BUILD_CHECK=OFF|yes|no"
    "checker-and-tests-off|found|-DCRANE_BUILD_CHECK=OFF -DBUILD_TESTING=OFF|no|no"
)
for entry in "${cases[@]}"; do
    IFS='|' read -r name hidden arguments tests_built checker_installed <<<"$entry"
    echo "-- $name"
    read -ra argument_list <<<"$arguments"
    configure "$name" "$hidden" "${argument_list[@]}"
    [ "$status" -eq 0 ] || { fail "$name: configure status $status: $(cat "$scratch/err")"; continue; }
    built=no
    [ -f "$build/tests/CTestTestfile.cmake" ] && built=yes
    [ "$built" = "$tests_built" ] || fail "$name: tests built: $built, expected $tests_built"
    installed=no
    grep -qs '/bin/crane-check"' "$build/src/check/cmake_install.cmake" && installed=yes
    [ "$installed" = "$checker_installed" ] ||
        fail "$name: crane-check installed: $installed, expected $checker_installed"
    message_expected=no
    [ "$name" = missing ] && message_expected=yes
    said=no
    grep -q 'crane: the tests are off' "$scratch/err" && said=yes
    [ "$said" = "$message_expected" ] || fail "$name: the tests-off message said: $said, expected $message_expected"
done

echo "-- the message, and the program built without the test tools"
configure missing hidden
last=$(tail -n 1 "$scratch/err")
for tool in "${missing_named[@]}"; do
    [[ $last == *"$tool"* ]] || fail "the last line does not name $tool: $last"
done
for package in libgtest-dev librsvg2-bin python3; do
    [[ $last =~ "apt-get install "[^\)]*$package ]] || fail "the last line's install line lacks $package: $last"
done
[ "$(grep -c 'crane: the tests are off' "$scratch/err")" -eq 2 ] ||
    fail "the message is not said once in the configure and once last: $(cat "$scratch/err")"
env PATH="$tools" "$cmake" --build "$build" --parallel "$(nproc)" >"$scratch/build.log" 2>&1 ||
    fail "the program does not build without the test tools: $(tail -n 20 "$scratch/build.log")"
[ -x "$build/crane" ] || fail "no program at $build/crane"
[ -x "$build/src/check/crane-check" ] || fail "no crane-check at $build/src/check/crane-check"

finish
