#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# docs/autograder's Gradescope recipe, run as Gradescope runs it, in a
# system of its own: scripts/test-in-debian runs it in its fresh Debian,
# after scripts/test. It builds crane's Debian package, lays /autograder out
# as Gradescope does (the package, setup.sh and run_autograder in source),
# removes xvfb so that setup.sh must bring it back as one of the package's
# Recommends, runs setup.sh as root from /autograder/source, and then, for
# each case below, /autograder/run_autograder as root from /autograder on a
# fresh submission and results folder, and reads results.json. Needs root,
# and neither /autograder nor the crane package there already; it removes
# both afterwards.
# Usage: autograder_recipe_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$(realpath "$1") build_dir=$(realpath "$2")
[ "$(id -u)" -eq 0 ] || { echo "FAILED: it runs the recipe as Gradescope does, as root" >&2; exit 1; }
grep -qx 'CRANE_BUILD_CHECK:BOOL=ON' "$build_dir/CMakeCache.txt" ||
    { echo "FAILED: the build in $build_dir has no crane-check (CRANE_BUILD_CHECK)" >&2; exit 1; }
# shellcheck source=tests/support/checks.sh
. "$(dirname "$0")/support/checks.sh"
SETUP_DEADLINE=600
RUN_DEADLINE=300
AUTOGRADER=/autograder
# What says that /autograder and the installed package are this test's, left
# by a run that was killed: another run removes them.
MARKER=$AUTOGRADER/.laid-out-by-autograder-recipe-test
environment=(PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8)

remove_the_layout() {
    rm -rf "$AUTOGRADER"
    dpkg --purge crane >/dev/null 2>&1 || true
    # xvfb as the system had it, were setup.sh not to bring it back.
    dpkg-query -W -f='${Status}' xvfb 2>/dev/null | grep -q ' installed$' ||
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq xvfb >/dev/null 2>&1 || true
}
if [ -e "$MARKER" ]; then
    remove_the_layout
elif [ -e "$AUTOGRADER" ]; then
    echo "FAILED: $AUTOGRADER is there already; the test lays out its own" >&2
    exit 1
elif dpkg-query -W -f='${Status}' crane 2>/dev/null | grep -q ' installed$'; then
    echo "FAILED: the crane package is installed already; the test installs the one it builds" >&2
    exit 1
fi
trap 'remove_the_layout; rm -rf "$scratch"' EXIT

echo "-- the autograder's zip: setup.sh, run_autograder and the package"
mkdir -p "$AUTOGRADER/source"
touch "$MARKER"
cpack --config "$build_dir/CPackConfig.cmake" -G DEB -B "$scratch/package" >"$scratch/cpack.log" 2>&1 ||
    { cat "$scratch/cpack.log" >&2; echo "FAILED: cpack" >&2; exit 1; }
cp "$scratch"/package/crane_*.deb "$source_dir/docs/autograder/setup.sh" "$source_dir/docs/autograder/run_autograder" \
    "$AUTOGRADER/source/"

echo "-- setup.sh, with xvfb removed first"
dpkg --remove xvfb >"$scratch/remove.log" 2>&1 ||
    { cat "$scratch/remove.log" >&2; echo "FAILED: xvfb could not be removed for setup.sh to bring back" >&2; exit 1; }
if ! (cd "$AUTOGRADER/source" && timeout --kill-after=10 "$SETUP_DEADLINE" env -i "${environment[@]}" bash ./setup.sh) \
    >"$scratch/setup.log" 2>&1; then
    tail -n 20 "$scratch/setup.log" >&2
    echo "FAILED: setup.sh failed, or did not end within $SETUP_DEADLINE s" >&2
    exit 1
fi
for package in crane xvfb; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q ' installed$' || fail "setup.sh did not install $package"
done
cp -p "$AUTOGRADER/source/run_autograder" "$AUTOGRADER/run_autograder"

# mark NAME DEFINE WEIGHTS EXPECTED: a submission of tests/check/exercise.c
# as the student's crane.c, with DEFINE defined where one is given, marked
# with WEIGHTS as the teacher's weights.txt (none where empty); EXPECTED is
# what its results.json must hold (read below).
mark() {
    local name=$1 define=$2 weights=$3 expected=$4 status=0
    echo "-- $name"
    rm -rf "$AUTOGRADER/submission" "$AUTOGRADER/results" "$AUTOGRADER/source/weights.txt"
    mkdir -p "$AUTOGRADER/submission" "$AUTOGRADER/results"
    { [ -z "$define" ] || echo "#define $define"; cat "$source_dir/tests/check/exercise.c"; } \
        >"$AUTOGRADER/submission/crane.c"
    [ -z "$weights" ] || echo "$weights" >"$AUTOGRADER/source/weights.txt"
    (cd "$AUTOGRADER" && timeout --kill-after=10 "$RUN_DEADLINE" env -i "${environment[@]}" ./run_autograder) \
        >"$scratch/run.log" 2>&1 || status=$?
    if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
        fail "$name: run_autograder did not end within $RUN_DEADLINE s"
    elif ! report=$(python3 - "$AUTOGRADER/results/results.json" "$expected" <<'EOF' 2>&1
import json, re, sys
path, expected = sys.argv[1], sys.argv[2]
try:
    with open(path, encoding="utf-8") as file:
        results = json.load(file)
except (OSError, ValueError) as error:
    sys.exit(f"no results.json Gradescope can read: {error}")
tests = results.get("tests", [])
if expected.startswith("cannot check: "):
    # The line crane-check ended on, worth nothing.
    line = expected.removeprefix("cannot check: ")
    output = results.get("output", "")
    if results.get("score") != 0 or tests or not output.startswith("crane-check: ") or line not in output:
        sys.exit(f"not a score of 0 with crane-check's line holding {line!r}: {results}")
    sys.exit()
# Otherwise "every check passed", or "failed ID POINTS": the check ID alone
# failed, worth 0 of POINTS; every other check passed with its full points.
if not tests:
    sys.exit(f"no checks in it: {results}")
failed_id, points = expected.split()[1:] if expected.startswith("failed ") else (None, None)
problems = []
# Each test's name begins with its check's id ("caption: the window is ...").
ids = [re.match(r"[\w-]*", test.get("name", "")).group() for test in tests]
if "builds" not in ids:
    problems.append("no builds check: the folder was not built")
for id, test in zip(ids, tests):
    if id == failed_id:
        if test.get("status") != "failed" or test.get("score") != 0 or test.get("max_score") != float(points):
            problems.append(f"not failed, worth 0 of {points}: {test}")
        failed_id = "seen"
    elif test.get("status") != "passed" or test.get("score") != test.get("max_score") or not test.get("max_score"):
        problems.append(f"not passed with its full points: {test}")
if failed_id not in (None, "seen"):
    problems.append(f"no {failed_id} check")
if results.get("score") != sum(test.get("score", 0) for test in tests):
    problems.append(f"the score {results.get('score')} is not the sum of the checks'")
if problems:
    sys.exit("; ".join(problems))
EOF
    ); then
        tail -n 20 "$scratch/run.log" >&2
        fail "$name: $report"
    fi
}

# The faithful crane, the one with a fault the checks must find (weighted,
# so that the teacher's weights are seen to be taken), and a weights file
# crane-check refuses, with which it cannot check at all (status 2).
mark "the faithful crane" "" "" "every check passed"
mark "the caption wrong, caption worth 2" FAULT_CAPTION "caption 2" "failed caption 2"
mark "a weights file naming no check" "" "captions 1" 'cannot check: weights.txt:1: no check named "captions"'

finish
