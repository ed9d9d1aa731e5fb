# shellcheck shell=bash
# SPDX-License-Identifier: MIT
# Shared by the project's scripts: installing what is missing, configuring and building.

# Installs the Debian packages that are not installed yet: as root directly,
# otherwise through sudo; without either, prints the exact line and fails.
ensure_packages() {
    local missing=()
    local package
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
            missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0

    local install=(apt-get install -y --no-install-recommends "${missing[@]}")
    # A machine that has just started may still be installing something of
    # its own: wait for its locks rather than fail.
    local wait_for_lock=(-o DPkg::Lock::Timeout=600)
    if [ "$(id -u)" -eq 0 ]; then
        update_package_lists && DEBIAN_FRONTEND=noninteractive "${install[@]}" "${wait_for_lock[@]}"
    elif command -v sudo >/dev/null 2>&1; then
        update_package_lists sudo && sudo DEBIAN_FRONTEND=noninteractive "${install[@]}" "${wait_for_lock[@]}"
    else
        echo "$0: these packages are missing; install them as root with:" >&2
        echo "    apt-get update && ${install[*]}" >&2
        exit 1
    fi
}

# update_package_lists [sudo]: apt-get update, waiting up to ten minutes
# while another apt holds the lists' lock (apt's own lock timeout covers
# only dpkg's).
update_package_lists() {
    local deadline=$((SECONDS + 600))
    local errors waiting=""
    until errors=$("$@" apt-get update -qq 2>&1 >/dev/null); do
        if [[ $errors != *"Could not get lock"* ]] || [ $SECONDS -ge $deadline ]; then
            echo "$errors" >&2
            return 1
        fi
        [ -n "$waiting" ] || echo "$0: waiting for another apt to finish" >&2
        waiting=yes
        sleep 5
    done
    [ -z "$errors" ] || echo "$errors" >&2
}

# have_package_lists: whether apt has fetched the archive's package lists.
have_package_lists() { compgen -G "/var/lib/apt/lists/*_Packages*" >/dev/null; }

# know_archive: fetches the package lists where a fresh machine has none yet,
# so that what the archive offers can be asked before anything is installed.
know_archive() {
    have_package_lists && return 0
    if [ "$(id -u)" -eq 0 ]; then
        update_package_lists
    elif command -v sudo >/dev/null 2>&1; then
        update_package_lists sudo
    fi
}

# available_packages PACKAGE...: those of the packages that this machine's
# archive has, one per line (a package newer releases brought, say).
available_packages() {
    know_archive
    local package
    for package in "$@"; do
        has_candidate "$package" && echo "$package"
    done
    return 0
}

# has_candidate PACKAGE: whether apt has a version of PACKAGE to install (a
# name other packages only refer to has none).
has_candidate() {
    local candidate
    candidate=$(apt-cache policy "$1" 2>/dev/null | sed -n 's/^ *Candidate: //p')
    [ -n "$candidate" ] && [ "$candidate" != "(none)" ]
}

# package_from_source SOURCE PACKAGE...: the first of the packages that this
# machine's archive builds from the source package SOURCE; none when it has
# none of them.
package_from_source() {
    local source=$1 package
    shift
    know_archive
    for package in "$@"; do
        apt-cache show --no-all-versions "$package" 2>/dev/null | grep -qxE "Source: $source( .*)?" &&
            { echo "$package"; return 0; }
    done
    return 0
}

# sdl12_compat_package: the package that holds sdl12-compat: its own (beside
# classic SDL 1.2 on Debian 12; on Debian 13, where SDL 1.2's own name is
# sdl12-compat too), or SDL 1.2's own name where that is the only one
# (forky). Fails, saying so, where the archive has neither.
sdl12_compat_package() {
    local package
    package=$(package_from_source sdl12-compat libsdl1.2-compat libsdl1.2debian)
    if [ -n "$package" ]; then
        echo "$package"
    elif ! have_package_lists; then
        echo "$0: apt has no package lists to tell which package holds sdl12-compat; as root, run:" >&2
        echo "    apt-get update" >&2
        return 1
    else
        echo "$0: this machine's archive has no sdl12-compat (libsdl1.2-compat or libsdl1.2debian from it)" >&2
        return 1
    fi
}

# What building the program needs; the scripts that source this file use it.
# shellcheck disable=SC2034
BUILD_PACKAGES=(g++ cmake make pkg-config libsdl1.2-dev libgl-dev libglu1-mesa-dev libx11-dev)
# What building the tests (and the benchmark, which uses their helpers) needs
# besides: GoogleTest, XTEST for driving the real window, DAMAGE for counting
# its frames, libpng for the pictures in the checker's HTML report, GLUT and SDL 2
# for programs the checker is tried on, and the tools that turn the icon into
# pixels.
# shellcheck disable=SC2034
TEST_BUILD_PACKAGES=(libgtest-dev libxtst-dev libxdamage-dev libpng-dev libglut-dev libsdl2-dev librsvg2-bin python3)

# ensure_arm64_emulation: qemu-user, registered with the kernel so that an
# arm64 program starts under it as any program does, and debootstrap, which
# makes the arm64 system the package is installed into. Registering needs
# root (or sudo); where it cannot be done, it fails, saying why on its last
# line, and the arm64 tests skip.
ensure_arm64_emulation() {
    ensure_packages qemu-user-static binfmt-support debootstrap || return
    local entry=/proc/sys/fs/binfmt_misc/qemu-aarch64
    grep -qx enabled "$entry" 2>/dev/null && return 0
    local as_root=()
    if [ "$(id -u)" -ne 0 ]; then
        command -v sudo >/dev/null 2>&1 || {
            echo "$0: as root, run: mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc; update-binfmts --enable qemu-aarch64" >&2
            echo "arm64 programs cannot be started here: registering qemu-user with the kernel needs root" >&2
            return 1
        }
        as_root=(sudo)
    fi
    [ -e /proc/sys/fs/binfmt_misc/register ] ||
        "${as_root[@]}" mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc || true
    "${as_root[@]}" update-binfmts --enable qemu-aarch64 || true
    grep -qx enabled "$entry" 2>/dev/null && return 0
    echo "qemu-user could not be registered with the kernel: $entry is not enabled" >&2
    return 1
}

# install_browser_test_driver: puppeteer-core, axe-core and the Nu HTML
# checker in tests/web, as its lock file has them, with npm: Debian's, unless
# the Node.js installed came from elsewhere with its own. No package's own
# install script runs: the checker's would fetch a Java of its own, where
# Debian's is the one used.
install_browser_test_driver() {
    command -v npm >/dev/null 2>&1 || ensure_packages npm
    npm ci --prefix "$PROJECT_ROOT/tests/web" --ignore-scripts --no-audit --no-fund --loglevel=error >/dev/null
}

# build_in DIR [CMAKE ARGUMENTS...] [-- BUILD ARGUMENTS...]: configures and
# builds in DIR, printing a line for each target as it is built.
build_in() {
    local dir=$1
    shift
    local configure=()
    while [ $# -gt 0 ] && [ "$1" != "--" ]; do
        configure+=("$1")
        shift
    done
    [ $# -gt 0 ] && shift
    cmake -S "$PROJECT_ROOT" -B "$dir" "${configure[@]}" >/dev/null || return
    build_targets "$dir" "$@"
}

# build_targets DIR [BUILD ARGUMENTS...]: builds in DIR, printing a line for
# each target as it is built, and the whole output when the build fails.
build_targets() {
    local dir=$1
    shift
    local log
    log=$(mktemp)
    # The status goes through a file: under errexit a failed build would
    # otherwise end the pipeline's subshell before it is written down.
    {
        local build_status=0
        cmake --build "$dir" --parallel "$(nproc)" "$@" 2>&1 || build_status=$?
        echo "$build_status" >"$log.status"
    } | tee "$log" | awk '/Built target/ && !seen[$NF]++ { print "  built " $NF; fflush() }'
    local status
    status=$(cat "$log.status")
    if [ "$status" -ne 0 ]; then
        cat "$log" >&2
        echo "$0: the build in $dir failed (status $status)" >&2
    fi
    rm -f "$log" "$log.status"
    return "$status"
}
