# shellcheck shell=bash
# SPDX-License-Identifier: MIT
# What the shell tests share: a scratch folder removed when the test ends,
# and checks that say what failed and go on.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
    echo "FAILED: $*" >&2
    failures=$((failures + 1))
}

# Ends the test: status 1 when any check failed.
finish() {
    [ "$failures" -eq 0 ] || exit 1
    echo "all checks passed"
}
