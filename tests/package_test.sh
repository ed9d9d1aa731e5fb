#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The files a desktop user gets: the desktop entry, the AppStream entry and
# the manual pages check clean; the Debian package holds them with the right
# dependencies, and crane-check where the build has it (CRANE_BUILD_CHECK),
# passes lintian and is hardened as Debian builds packages; and the program
# it installs passes the end-to-end tests, and crane-check starts. BUILD_DIR may be a
# cross build (build-arm64): its package is checked the same way, and its
# program is run by the test of its own system (arm64_system_test.sh).
# Usage: package_test.sh SOURCE_DIR BUILD_DIR END_TO_END_TEST
set -euo pipefail
source_dir=$1 build_dir=$2 end_to_end_test=$3
[ -f "$build_dir/CPackConfig.cmake" ] || { echo "skipped: there is no build in $build_dir"; exit 77; }
# shellcheck source=tests/support/checks.sh
. "$(dirname "$0")/support/checks.sh"

echo "-- desktop entry"
report=$(desktop-file-validate "$source_dir/data/crane.desktop" 2>&1) || fail "desktop-file-validate"
[ -z "$report" ] || fail "desktop entry: $report"

echo "-- manual pages"
for page in crane.1 crane-check.1; do
    report=$(groff -ww -man -t -Tutf8 "$source_dir/docs/$page" 2>&1 >/dev/null)
    [ -z "$report" ] || fail "groff, $page: $report"
    report=$(MANWIDTH=80 man --warnings -l "$source_dir/docs/$page" 2>&1 >/dev/null)
    [ -z "$report" ] || fail "man, $page: $report"
done

echo "-- package"
cpack --config "$build_dir/CPackConfig.cmake" -G DEB -B "$scratch/out" >/dev/null
package=$(ls "$scratch"/out/crane_*.deb)
depends=$(dpkg-deb -f "$package" Depends)
# As dpkg-shlibdeps works them out: each library the program links, with
# the least version of it that its symbols need; and the GLX and EGL that SDL
# opens while it runs.
for needed in "libc6 (>= " "libsdl1.2debian (>= " "libglu1-mesa | libglu1," "libopengl0," "libx11-6," "libgl1," "libegl1,"; do
    case ", $depends," in *", $needed"*) ;; *) fail "Depends lacks '$needed': $depends" ;; esac
done
contents=$(dpkg-deb -c "$package" | awk '{print $6}')
for file in ./usr/bin/crane ./usr/share/applications/crane.desktop \
    ./usr/share/icons/hicolor/scalable/apps/crane.svg ./usr/share/man/man1/crane.1.gz \
    ./usr/share/doc/crane/copyright ./usr/share/doc/crane/changelog.gz; do
    grep -qxF "$file" <<<"$contents" || fail "package lacks $file"
done
# crane-check and its manual page, where the build has it, with the XTEST
# and DAMAGE libraries it links, and what it runs the student's program with
# recommended; elsewhere none of it.
recommends=$(dpkg-deb -f "$package" Recommends)
programs=(crane)
if grep -qx 'CRANE_BUILD_CHECK:BOOL=ON' "$build_dir/CMakeCache.txt"; then
    programs+=(crane-check)
    for file in ./usr/bin/crane-check ./usr/share/man/man1/crane-check.1.gz; do
        grep -qxF "$file" <<<"$contents" || fail "package lacks $file"
    done
    for needed in "libxtst6" "libxdamage1"; do
        case ", $depends," in *", $needed"[\ ,]*) ;; *) fail "Depends lacks '$needed': $depends" ;; esac
    done
    [ "$recommends" = "xvfb, bubblewrap, libgl1-mesa-dri" ] || fail "Recommends is '$recommends'"
else
    ! grep -q 'crane-check' <<<"$contents" || fail "the package holds crane-check, which its build does not have"
    [ -z "$recommends" ] || fail "Recommends is '$recommends', with no crane-check"
fi
grep -q '^\./usr/share/metainfo/.*\.metainfo\.xml$' <<<"$contents" || fail "package lacks its AppStream entry"

# Errors and warnings fail, and so does a lintian that is missing or cannot
# run; its notes (about running as root, say) do not.
if report=$(lintian --pedantic --fail-on error,warning "$package" 2>&1); then
    ! grep -E '^[EW]: ' <<<"$report" || fail "lintian: $report"
else
    fail "lintian (status $?): $report"
fi

echo "-- installed into a scratch root"
dpkg -x "$package" "$scratch/root"
# The package is for the processor its program was built for.
machine=$(readelf -h "$scratch/root/usr/bin/crane" | sed -nE 's/^ *Machine: *//p')
case "$machine" in
AArch64) built_for=arm64 ;;
*X86-64) built_for=amd64 ;;
*) built_for="unknown ($machine)" ;;
esac
architecture=$(dpkg-deb -f "$package" Architecture)
[ "$architecture" = "$built_for" ] || fail "the package is for $architecture, its program for $built_for"
for program in "${programs[@]}"; do
    report=$(zcat "$scratch/root/usr/share/man/man1/$program.1.gz" | groff -ww -man -t -Tutf8 2>&1 >/dev/null)
    [ -z "$report" ] || fail "installed manual page $program.1: $report"
done
grep -qx 'Copyright: 2026 The crane developers' "$scratch/root/usr/share/doc/crane/copyright" ||
    fail "the copyright file does not name the crane developers"
grep -qx 'License: Expat' "$scratch/root/usr/share/doc/crane/copyright" || fail "the copyright file names no MIT licence"
report=$(appstreamcli validate --no-net --pedantic "$scratch"/root/usr/share/metainfo/*.metainfo.xml 2>&1) ||
    fail "appstreamcli: $report"
grep -qE '^[EW]: ' <<<"$report" && fail "appstreamcli: $report"
# Debian 12 builds without control-flow protection (its own programs fail
# that check too), and branch protection is an arm64 feature, which some
# versions of hardening-check look for in amd64 programs too, where it is skipped;
# everything else Debian's build flags give must be there.
# A hardening-check that is missing or cannot read the program fails too: its
# report must name the program's first check.
hardening=(--nocfprotection)
hardening-check --help 2>&1 | grep -q -- --nobranchprotection && hardening+=(--nobranchprotection)
for program in "${programs[@]}"; do
    if ! report=$(hardening-check "${hardening[@]}" "$scratch/root/usr/bin/$program" 2>&1); then
        failed=$(grep -E ': no\b' <<<"$report" | grep -v '(ignored)' || true)
        [ "$built_for" != arm64 ] && failed=$(grep -v 'Branch Protection' <<<"$failed" || true)
        [ -z "$failed" ] || fail "hardening-check, $program: $report"
    fi
    grep -q '^ Position Independent Executable: ' <<<"$report" || fail "hardening-check did not check $program: $report"
done
if [ "$architecture" = "$(dpkg --print-architecture)" ]; then
    # This release's apt takes it with either SDL 1.2 runtime it has: the
    # classic library, and (Debian 12) sdl12-compat's shim in its place.
    report=$(apt-get -s -q install "$package" 2>&1) || fail "apt would not install the package: $report"
    if apt-cache show libsdl1.2-compat-shim >/dev/null 2>&1; then
        report=$(apt-get -s -q install "$package" libsdl1.2-compat-shim 2>&1) ||
            fail "apt would not install the package with sdl12-compat's shim: $report"
        ! grep -q '^Inst libsdl1.2debian ' <<<"$report" || fail "the package needs classic SDL 1.2 beside the shim: $report"
    fi
fi
if [ "$architecture" != "$(dpkg --print-architecture)" ]; then
    echo "-- the installed program: not on this machine's processor; its own system's test runs it"
    finish
    exit
fi
# The installed program runs on the system's own SDL 1.2: classic SDL 1.2
# (libSDL-1.2.so.0.11.x) or, where it has replaced it, sdl12-compat, over
# SDL 2 itself or, where that has been replaced too, over sdl2-compat and
# SDL3. sdl2-compat numbers itself 2.32.50 and up (libSDL2-2.0.so.0.3200.50).
system_library() { ldconfig -p | sed -n "s/^\s*$1 .*=> //p" | head -n 1; }
system_sdl=$(system_library 'libSDL-1\.2\.so\.0')
system_sdl2=$(system_library 'libSDL2-2\.0\.so\.0')
runtime=(--environment=CRANE_TEST_SDL_RUNTIME=classic --environment=CRANE_TEST_SDL_LIBRARY_DIR=)
case "$(readlink -f "$system_sdl")" in
*/libSDL-1.2.so.0.11.*) ;;
*)
    sdl2_patch=$(readlink -f "$system_sdl2" | sed -nE 's/.*\.so\.0\.[0-9]+\.([0-9]+)$/\1/p')
    if [ "${sdl2_patch:-0}" -ge 50 ]; then
        runtime=(--environment=CRANE_TEST_SDL_RUNTIME=sdl3
            "--environment=CRANE_TEST_SDL_LIBRARY_DIR=$(dirname "$system_sdl")"
            "--environment=CRANE_TEST_SDL2_LIBRARY_DIR=$(dirname "$system_sdl2")")
    else
        runtime=(--environment=CRANE_TEST_SDL_RUNTIME=compat
            "--environment=CRANE_TEST_SDL_LIBRARY_DIR=$(dirname "$system_sdl")")
    fi
    ;;
esac
if [[ " ${programs[*]} " == *" crane-check "* ]]; then
    echo "-- the installed crane-check"
    if ! usage=$("$scratch/root/usr/bin/crane-check" --help 2>&1) || [[ "$usage" != "usage: crane-check "* ]]; then
        fail "the installed crane-check does not start: $usage"
    fi
fi
echo "-- the installed program on ${runtime[0]##*=} (${system_sdl:-no libSDL-1.2.so.0 found})"
CRANE_TEST_BINARY="$scratch/root/usr/bin/crane" "$end_to_end_test" --gtest_brief=1 "${runtime[@]}" ||
    fail "end-to-end tests of the installed program"

finish
