#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Gradescope's setup.sh for marking the crane exercise with crane-check. Put
# it in the autograder's zip beside run_autograder and crane's Debian package
# (crane_VERSION_ARCH.deb); Gradescope runs it once, as root, from
# /autograder/source, as it builds the autograder's image. It installs the
# package with apt, with what it recommends (the X server, the sandbox and
# the software renderer crane-check runs a program with), and what a
# student's source folder is built with.
set -euo pipefail
cd "$(dirname "$0")"
packages=(./crane_*.deb)
if [ ${#packages[@]} -ne 1 ] || [ ! -f "${packages[0]}" ]; then
    echo "setup.sh: put exactly one crane_*.deb beside setup.sh (found: ${packages[*]})" >&2
    exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update
apt-get install -y --install-recommends "${packages[0]}" \
    gcc g++ make cmake pkg-config libsdl1.2-dev libgl-dev libglu1-mesa-dev
