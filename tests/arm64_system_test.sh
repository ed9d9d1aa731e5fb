#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The arm64 package as a Raspberry Pi OS user has it. Each run, apt installs
# it, with what it depends on from the archive, into a fresh copy of an arm64
# Debian of this machine's release (made once by scripts/arm64-system and
# kept as it was made), and the program starts inside that system, on its
# own libraries, under qemu-user: on each SDL 1.2 runtime the release has,
# each installed as a user installs it, on X11 and on a Wayland compositor.
# The tests' Xvfb and sway run on this machine; the system shares its /tmp,
# where their sockets and the program's logs are. Its first frame is
# pixel-exact, its keys step, closing it ends it with status 0, and a start
# with no display ends with its one line. Needs root (chroot, mounts): as a
# normal user it goes through sudo where sudo asks no password, and skips
# otherwise. It has a deadline of its own, inside CTest's.
# Usage: arm64_system_test.sh BASE_SYSTEM PACKAGE_DIR END_TO_END_TEST RELIABILITY_TEST WAYLAND_TEST SHIM
set -euo pipefail
base=$1 package_dir=$2 end_to_end_test=$3 reliability_test=$4 wayland_test=$5 shim=$6
SKIPPED=77
DEADLINE_SECONDS=780
# Each test program's own watchdog names the case it ends.
WATCHDOG_SECONDS=300
LIBRARY_DIR=/usr/lib/aarch64-linux-gnu
# On every runtime after the first, which runs every end-to-end case: the
# first frame, the keys, closing the window; and one failure line.
STEPS_CASES="EndToEnd.FirstFrameShowsTheDefaultPoseBeforeAnyInput:EndToEnd.KeysMoveThePictureAsTheKeyMapSays"
STEPS_CASES+=":EndToEnd.ClosingTheWindowEndsWithStatusZeroAndNoFurtherFrame"
FAILURE_LINE_CASE="Reliability/StartingIn.FailsWithOneClearLine/DisplayWithNoServer"

packages=("$package_dir"/crane_*.deb)
package=${packages[0]}
[ -f "$package" ] || { echo "skipped: there is no package in $package_dir (scripts/arm64 makes it)"; exit $SKIPPED; }
grep -qx enabled /proc/sys/fs/binfmt_misc/qemu-aarch64 2>/dev/null ||
    { echo "skipped: the kernel starts no qemu-aarch64 for arm64 programs (scripts/test registers it where it can)"; exit $SKIPPED; }
if [ "$(id -u)" -ne 0 ]; then
    sudo -n true 2>/dev/null || { echo "skipped: an arm64 system needs root, and sudo asks a password"; exit $SKIPPED; }
    exec sudo -n "$0" "$@"
fi
command -v debootstrap >/dev/null || { echo "skipped: debootstrap is not installed"; exit $SKIPPED; }
# shellcheck source=tests/support/checks.sh
. "$(dirname "$0")/support/checks.sh"

deadline=$((SECONDS + DEADLINE_SECONDS))
# within WHAT COMMAND...: runs COMMAND in what is left of the deadline; past
# it, the command is ended and the test fails, naming WHAT it waited for.
within() {
    local what=$1 left=$((deadline - SECONDS)) status=0
    shift
    [ "$left" -gt 0 ] || { echo "FAILED: the test's ${DEADLINE_SECONDS} s had passed before $what" >&2; return 1; }
    timeout --kill-after=10 "$left" "$@" || status=$?
    if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
        echo "FAILED: $what had not ended when the test's ${DEADLINE_SECONDS} s ran out" >&2
    fi
    return "$status"
}

within "making the arm64 system" "$(dirname "$0")/../scripts/arm64-system" "$base" ||
    { echo "FAILED: making the arm64 system"; exit 1; }

# The fresh copy, beside the one it is copied from. Its mounts go before it
# does, and its removal never follows one into this machine.
system=$(mktemp -d "$(dirname "$base")/system-run.XXXXXX")
mounted=()
cleanup() {
    local point
    for point in "${mounted[@]}"; do umount --recursive --lazy "$point" 2>/dev/null || true; done
    rm -rf --one-file-system "$system" "$scratch"
}
trap cleanup EXIT
cp -a "$base/." "$system/"
mount_in() {
    mount "${@:3}" "$1" "$system/$2"
    mounted=("$system/$2" "${mounted[@]}")
}
mount_in proc proc -t proc
mount_in /dev dev --rbind
mount --make-rslave "$system/dev"
mount_in /tmp tmp --bind
cp /etc/resolv.conf "$system/etc/resolv.conf"
inside=(chroot "$system" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive)

# apt_install WHAT PACKAGE...: installs with the system's apt, as a user does.
apt_install() {
    local what=$1
    shift
    if ! within "apt installing $what" "${inside[@]}" apt-get -qq install -y "$@" >"$scratch/apt.log" 2>&1; then
        tail -n 20 "$scratch/apt.log"
        fail "apt could not install $what"
        return 1
    fi
}

echo "-- the package installed with apt, as a user installs it"
cp "$package" "$system/root/crane_arm64.deb"
within "apt's package lists" "${inside[@]}" apt-get -qq update >"$scratch/apt.log" 2>&1 ||
    { tail -n 20 "$scratch/apt.log"; fail "apt could not read the archive"; finish; }
apt_install "the package" /root/crane_arm64.deb || finish

cp "$shim" "$scratch/libsdl_test_shim.so"
# The test programs, on this machine, start the installed program inside the system.
program=(env CRANE_TEST_CHROOT="$system" CRANE_TEST_BINARY=/usr/bin/crane CRANE_TEST_GUEST_ROOT="$system"
    CRANE_TEST_GUEST_LIBRARY_DIR="$LIBRARY_DIR" CRANE_TEST_EMULATOR=qemu-aarch64
    CRANE_TEST_SHIM="$scratch/libsdl_test_shim.so" "CRANE_TEST_WATCHDOG_SECONDS=$WATCHDOG_SECONDS"
    GALLIUM_DRIVER=softpipe)
# Mesa's softpipe: llvmpipe's shader compiler takes seconds under emulation.

# run_cases WHAT TEST [GTEST ARGUMENTS...] (with the runtime's variables in
# `runtime`): the cases, each of which must run; a skip fails here.
run_cases() {
    local what=$1 test=$2
    shift 2
    local log="$scratch/cases.log"
    within "$what" "${program[@]}" "${runtime[@]}" "$test" --gtest_brief=1 "$@" >"$log" 2>&1 || {
        cat "$log"
        fail "$what"
        return 0
    }
    ! grep -q '\[  SKIPPED \]' "$log" || { cat "$log"; fail "$what: a case skipped"; }
}

runs=0
# on_runtime NAME VARIABLE=VALUE...: the installed program's cases on a runtime.
on_runtime() {
    local name=$1
    shift
    runtime=("CRANE_TEST_SDL_RUNTIME=$name" "$@")
    echo "-- the installed program on $name, on X11"
    if [ "$runs" -eq 0 ]; then
        run_cases "the end-to-end cases on $name" "$end_to_end_test"
    else
        run_cases "the first frame, the keys and closing on $name" "$end_to_end_test" --gtest_filter="$STEPS_CASES"
    fi
    run_cases "the failure line on $name" "$reliability_test" --gtest_filter="$FAILURE_LINE_CASE"
    if [ "$name" = classic ]; then
        echo "-- not on Wayland: classic SDL 1.2 has no Wayland video driver"
    else
        echo "-- the installed program on $name, on Wayland"
        run_cases "the Wayland cases on $name" "$wayland_test"
    fi
    runs=$((runs + 1))
}

# has_candidate PACKAGE: whether the system's apt has a version of PACKAGE.
has_candidate() {
    local candidate
    candidate=$("${inside[@]}" apt-cache policy "$1" 2>/dev/null | sed -n 's/^ *Candidate: //p')
    [ -n "$candidate" ] && [ "$candidate" != "(none)" ]
}
# library_file NAME: the file the system's NAME is, after its links.
library_file() { basename "$(readlink -f "$system$LIBRARY_DIR/$1")"; }

# What apt installed it with first (classic SDL 1.2 on Debian 12), then each
# other runtime the release has, as a user switches to it. The releases tested
# here (Debian 12 and 13) have SDL 2 itself, beside which sdl2-compat goes.
case "$(library_file libSDL-1.2.so.0)" in
libSDL-1.2.so.0.11.*)
    on_runtime classic CRANE_TEST_SDL_LIBRARY_DIR=
    if has_candidate libsdl1.2-compat-shim; then
        echo "-- sdl12-compat's shim in classic SDL 1.2's place"
        apt_install "sdl12-compat's shim" libsdl1.2-compat-shim || finish
        "${inside[@]}" dpkg-query -W -f="\${Status}" crane | grep -q 'install ok installed' ||
            fail "apt removed the package for sdl12-compat's shim"
    fi
    ;;
esac
case "$(library_file libSDL-1.2.so.0)" in
libSDL-1.2.so.0.11.*) echo "-- this release has no sdl12-compat to install in classic SDL 1.2's place" ;;
*)
    on_runtime compat "CRANE_TEST_SDL_LIBRARY_DIR=$LIBRARY_DIR"
    if has_candidate libsdl2-compat; then
        echo "-- sdl2-compat, SDL 2 over SDL3, beside SDL 2"
        apt_install "sdl2-compat" libsdl2-compat || finish
        on_runtime sdl3 "CRANE_TEST_SDL_LIBRARY_DIR=$LIBRARY_DIR" "CRANE_TEST_SDL2_LIBRARY_DIR=$LIBRARY_DIR/sdl2-compat"
    fi
    ;;
esac
[ "$runs" -gt 0 ] || fail "no SDL 1.2 runtime of the system was tested"
finish
