#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# .ci/run on a copy of itself whose suites, id and sudo are stand-ins: CI
# passes only when every release ran and passed. A release that could not
# run (its archive out of reach, no root, no sudo, a sudo that would ask for
# a password with no one to ask) fails CI, named with the reason.
# Usage: ci_run_test.sh SOURCE_DIR
set -euo pipefail
# shellcheck source=tests/support/checks.sh
. "$(dirname "$0")/support/checks.sh"

project=$scratch/project
mkdir -p "$project/.ci" "$project/scripts" "$scratch/bin"
cp "$1/.ci/run" "$project/.ci/run"
# The suites say what they were asked and with which CI, and end as the
# case says: STUB_<SUITE>=STATUS (here for scripts/test).
cat >"$project/scripts/test" <<'EOF'
#!/usr/bin/env bash
echo "ran here CI=$CI" >>"$STUB_CALLS"
echo "== scripts/test said its last line"
exit "${STUB_here:-0}"
EOF
cat >"$project/scripts/test-in-debian" <<'EOF'
#!/usr/bin/env bash
echo "ran $1 CI=$CI" >>"$STUB_CALLS"
status_of="STUB_$1"
status=${!status_of:-0}
if [ "$status" -eq 3 ]; then
    echo "skipped: $1: its Release file cannot be fetched"
else
    echo "== scripts/test in $1 said its last line"
fi
exit "$status"
EOF
# id -u is STUB_UID; sudo -n answers as STUB_SUDO says, and sudo is there
# only when STUB_SUDO is set.
cat >"$scratch/bin/id" <<'EOF'
#!/usr/bin/env bash
echo "$STUB_UID"
EOF
chmod +x "$project/scripts/test" "$project/scripts/test-in-debian" "$scratch/bin/id"
for tool in bash dirname mktemp rm tee tail cat; do
    ln -s "$(command -v "$tool")" "$scratch/bin/$tool"
done
make_sudo() {
    rm -f "$scratch/bin/sudo"
    [ -n "$1" ] || return 0
    printf '#!/usr/bin/env bash\nexit %s\n' "$1" >"$scratch/bin/sudo"
    chmod +x "$scratch/bin/sudo"
}

# NAME | UID | SUDO (its status, or empty: none) | SUITES' STATUSES | STATUS | RAN | WHAT THE END SAYS (a line of it)
cases=(
    "all three pass|0||here=0 trixie=0 forky=0|0|here trixie forky|== CI passed"
    "an archive out of reach|0||trixie=3|1|here trixie forky|Debian 13 (trixie) did not run: trixie: its Release file cannot be fetched"
    "a release that fails|0||forky=1|1|here trixie forky|forky (Debian's testing) failed (status 1): == scripts/test in forky said its last line"
    "the suite here fails|0||here=1|1|here trixie forky|here failed (status 1): == scripts/test said its last line"
    "no root and no sudo|1000||here=0|1|here|Debian 13 (trixie) did not run: making its system needs root, and there is no sudo"
    "sudo that would ask for a password|1000|1|here=0|1|here|forky (Debian's testing) did not run: making its system needs root, and sudo asks for a password with no terminal to ask on"
    "sudo that asks for no password|1000|0|here=0|0|here trixie forky|== CI passed"
)
for case in "${cases[@]}"; do
    IFS='|' read -r name uid sudo statuses expected_status expected_ran expected_line <<<"$case"
    echo "-- $name"
    make_sudo "$sudo"
    calls=$scratch/calls
    : >"$calls"
    variables=()
    for assignment in $statuses; do variables+=("STUB_$assignment"); done
    status=0
    env -i PATH="$scratch/bin" STUB_UID="$uid" STUB_CALLS="$calls" "${variables[@]}" \
        "$project/.ci/run" </dev/null >"$scratch/out" 2>&1 || status=$?
    [ "$status" -eq "$expected_status" ] || fail "$name: status $status, not $expected_status"
    grep -qxF "$expected_line" "$scratch/out" || fail "$name: no line '$expected_line' in: $(cat "$scratch/out")"
    ran=$(sed 's/^ran \([^ ]*\) .*/\1/' "$calls" | xargs)
    [ "$ran" = "$expected_ran" ] || fail "$name: ran '$ran', not '$expected_ran'"
    if grep -v ' CI=true$' "$calls" >/dev/null; then fail "$name: a suite ran outside CI: $(cat "$calls")"; fi
    if [ "$expected_status" -ne 0 ] && grep -qx '== CI passed' "$scratch/out"; then fail "$name: says it passed"; fi
done

finish
