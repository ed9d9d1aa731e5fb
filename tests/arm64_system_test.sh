#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The arm64 package as a Raspberry Pi OS user installs it: into an arm64
# Debian of this machine's release, made by debootstrap and run through
# qemu-user, apt installs it with what it depends on from the archive, and
# the program it installs passes the end-to-end tests on that system's own
# libraries. The system is made once in SYSTEM_DIR (scripts/arm64-system)
# and kept; the package is installed afresh each run. Needs root
# (debootstrap, chroot): as a normal user it goes through sudo where sudo
# asks no password, and skips otherwise.
# Usage: arm64_system_test.sh SYSTEM_DIR PACKAGE_DIR END_TO_END_TEST SHIM
set -euo pipefail
system=$1 package_dir=$2 end_to_end_test=$3 shim=$4
SKIPPED=77

packages=("$package_dir"/crane_*.deb)
package=${packages[0]}
[ -f "$package" ] || { echo "skipped: there is no package in $package_dir (scripts/arm64 makes it; scripts/test does on Debian 12 alone)"; exit $SKIPPED; }
grep -qx enabled /proc/sys/fs/binfmt_misc/qemu-aarch64 2>/dev/null ||
    { echo "skipped: the kernel starts no qemu-aarch64 for arm64 programs (scripts/test registers it where it can)"; exit $SKIPPED; }
if [ "$(id -u)" -ne 0 ]; then
    sudo -n true 2>/dev/null || { echo "skipped: making an arm64 system needs root, and sudo asks a password"; exit $SKIPPED; }
    exec sudo -n "$0" "$@"
fi
command -v debootstrap >/dev/null || { echo "skipped: debootstrap is not installed"; exit $SKIPPED; }
# shellcheck source=tests/support/checks.sh
. "$(dirname "$0")/support/checks.sh"

mounted=""
trap '[ -z "$mounted" ] || umount "$mounted"; rm -rf "$scratch"' EXIT
"$(dirname "$0")/../scripts/arm64-system" "$system" || { echo "FAILED: making the arm64 system"; exit 1; }

echo "-- the package installed with apt, as a user installs it"
cp "$package" "$system/tmp/crane_arm64.deb"
mount -t proc proc "$system/proc"
mounted="$system/proc"
chroot "$system" dpkg --purge crane >/dev/null 2>&1 || true
if ! chroot "$system" sh -c 'apt-get -qq update && DEBIAN_FRONTEND=noninteractive apt-get -qq install -y /tmp/crane_arm64.deb' \
    >"$scratch/apt.log" 2>&1; then
    tail -n 20 "$scratch/apt.log"
    fail "apt could not install the package"
fi
umount "$mounted"
mounted=""

echo "-- the installed program, on the system's own SDL 1.2"
# Mesa's softpipe: llvmpipe's shader compiler takes seconds under emulation.
GALLIUM_DRIVER=softpipe CRANE_TEST_BINARY="$system/usr/bin/crane" CRANE_TEST_GUEST_ROOT="$system" CRANE_TEST_EMULATOR=qemu-aarch64 \
    CRANE_TEST_SHIM="$shim" CRANE_TEST_SDL_RUNTIME=classic CRANE_TEST_SDL_LIBRARY_DIR='' \
    "$end_to_end_test" --gtest_brief=1 || fail "end-to-end tests of the installed program"

finish
