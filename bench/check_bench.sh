#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# crane-check's figures, as rows of the benchmark's table: how long it takes
# to check one program (the exercise to the letter) on two of the machine's
# cores, whether its verdicts come out the same run after run, one at a
# time and eight at once, and how long a class of 30 source folders takes
# on four cores.
#   bench/check_bench.sh [--quick] BUILD
# BUILD holds crane-check and the exercise. --quick makes one run of each,
# and a class of 4, to try them: its figures are too few to compare.
set -euo pipefail
runs=10
class_size=30
if [ "${1:-}" = "--quick" ]; then
    runs=1
    class_size=4
    shift
fi
build=$1
checker=$build/src/check/crane-check
program=$build/tests/check/exercise
at_once=8
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# verdicts REPORT: each check's outcome, which must not change from one run
# to the next (what was seen may, as times do).
verdicts() { grep -E '^  (passed|FAILED|not run) ' "$1" | awk '{ print $1, $2 }' | tr '\n' ' '; }
# checked REPORT STATUS: fails, saying why, where crane-check itself could
# not check (status 2), or gave no verdict.
CANNOT_CHECK=2
checked() {
    if [ "$2" -eq "$CANNOT_CHECK" ] || [ -z "$(verdicts "$1")" ]; then
        echo "$0: crane-check gave no verdicts (status $2): $(tail -n 1 "$1")" >&2
        exit 1
    fi
}

# One program at a time, on two cores: the time each check took.
times=()
for run in $(seq "$runs"); do
    started=$(date +%s%N)
    status=0
    taskset -c 0,1 "$checker" "$program" >"$scratch/alone-$run" 2>&1 || status=$?
    checked "$scratch/alone-$run" "$status"
    times+=($((($(date +%s%N) - started) / 1000000)))
done
sorted=$(printf '%s\n' "${times[@]}" | sort -n)
seconds() { awk '{ printf "%.1f", $1 / 1000 }' <<<"$1"; }
median=$(sed -n "$(((runs + 1) / 2))p" <<<"$sorted")
range="$(seconds "$(head -n 1 <<<"$sorted")")–$(seconds "$(tail -n 1 <<<"$sorted")")"
printf '| crane-check on one program, 2 cores | the system'"'"'s | %s | %s | s | goal ≤ 20 |\n' "$(seconds "$median")" "$range"

# Eight at once, as many times: every run's verdicts against the first's.
for run in $(seq "$runs"); do
    checkers=()
    for slot in $(seq "$at_once"); do
        "$checker" "$program" >"$scratch/together-$run-$slot" 2>&1 &
        checkers+=($!)
    done
    for slot in $(seq "$at_once"); do
        status=0
        wait "${checkers[$((slot - 1))]}" || status=$?
        checked "$scratch/together-$run-$slot" "$status"
    done
done
first=$(verdicts "$scratch/alone-1")
same=0
total=0
for report in "$scratch"/alone-* "$scratch"/together-*; do
    total=$((total + 1))
    [ "$(verdicts "$report")" != "$first" ] || same=$((same + 1))
done
printf '| runs with the first run'"'"'s verdicts, one and %d at once | the system'"'"'s | %d | of %d | runs | goal %d of %d |\n' \
    "$at_once" "$same" "$total" "$total" "$total"

# A class of source folders, each the exercise's C file alone, checked four
# at a time on four cores (as many as the machine has, where fewer).
cores=$(($(nproc) < 4 ? $(nproc) : 4))
for student in $(seq -w "$class_size"); do
    mkdir -p "$scratch/class/student-$student"
    cp "$(dirname "$0")/../tests/check/exercise.c" "$scratch/class/student-$student/crane.c"
done
started=$(date +%s%N)
status=0
taskset -c "0-$((cores - 1))" "$checker" --class "$scratch/class" --out "$scratch/class-reports" --jobs "$cores" \
    >"$scratch/class.log" 2>&1 || status=$?
if [ "$status" -ne 0 ]; then
    echo "$0: crane-check --class did not pass the class of exercises (status $status): $(tail -n 1 "$scratch/class.log")" >&2
    exit 1
fi
printf '| crane-check on a class of %d, %d cores | the system'"'"'s | %s | one run | s | goal ≤ 180 for 30 on 4 |\n' \
    "$class_size" "$cores" "$(seconds $((($(date +%s%N) - started) / 1000000)))"
