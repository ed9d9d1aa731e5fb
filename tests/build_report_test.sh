#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The scripts' build step, on a project of one file and under errexit as the
# scripts run it: a build that works lists its target and says nothing else;
# one that fails shows the compiler's error, says that it failed, and ends
# with the build's status.
# Usage: build_report_test.sh SOURCE_DIR
set -euo pipefail
common=$1/scripts/lib/common.sh
# shellcheck source=tests/support/checks.sh
. "$(dirname "$0")/support/checks.sh"

project=$scratch/project
# build SOURCE: builds the project with SOURCE as its one file, in a shell
# of its own (errexit does not reach into a command tested with ||).
build() {
    rm -rf "$project"
    mkdir -p "$project"
    printf 'cmake_minimum_required(VERSION 3.13)\nproject(fixture CXX)\nadd_executable(fixture main.cpp)\n' \
        >"$project/CMakeLists.txt"
    printf '%s\n' "$1" >"$project/main.cpp"
    status=0
    bash -c 'set -Eeuo pipefail; PROJECT_ROOT=$1; . "$2"; build_in "$1/build"' build_report "$project" "$common" \
        >"$scratch/out" 2>"$scratch/err" || status=$?
}

echo "-- a build that works"
build 'int main() { return 0; }'
[ "$status" -eq 0 ] || fail "status $status"
[ "$(cat "$scratch/out")" = "  built fixture" ] || fail "output: $(cat "$scratch/out")"
[ ! -s "$scratch/err" ] || fail "errors: $(cat "$scratch/err")"

echo "-- a build that fails"
build '#error the fixture does not compile'
[ "$status" -ne 0 ] || fail "status 0"
grep -q 'error: #error the fixture does not compile' "$scratch/err" || fail "the compiler's error is not shown"
tail -n 1 "$scratch/err" | grep -qx "build_report: the build in $project/build failed (status $status)" ||
    fail "last line: $(tail -n 1 "$scratch/err")"

finish
