#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Fresh Debian machine to a running engine: installs the missing Debian packages, builds the
# Release build, lays out the ready-to-run directory build/run/ and starts the engine there on
# standard input and output. Works as root and as a user with sudo.
#
#   ./setup.sh              install, build, start the engine (UCI on stdin/stdout)
#   ./setup.sh --no-start   install and build only
#   ./setup.sh --install    install the packages only
#   ./setup.sh --32 [...]   the same for the 32-bit (i386) programs in build32/: adds the i386
#                           architecture to dpkg and installs gcc's 32-bit support and the i386
#                           GLib and GoogleTest development packages besides the others
#   ./setup.sh --bitbases 5 [...]
#                           the same, and the endgame bitbases up to five men instead of four:
#                           every five-men ending (about 15 GB, some time on every core; a
#                           progress line on standard error; stopped, it goes on where it
#                           stopped when run again), and with five men the distances to a
#                           zeroing move of every ending (<ending>.qdz beside <ending>.qbb)
set -euo pipefail
cd "$(dirname "$0")"

bits=64
bitbaseMen=4
while [ $# -gt 0 ]; do
    case "$1" in
    --32) bits=32 ;;
    --bitbases)
        bitbaseMen=${2:-}
        case "$bitbaseMen" in
        3 | 4 | 5) ;;
        *)
            echo "--bitbases takes 3, 4 or 5" >&2
            exit 2
            ;;
        esac
        shift
        ;;
    *) break ;;
    esac
    shift
done

# Build tools and libraries (libzstd for the compressed bitbase files), plus what the tests use as oracles (stockfish; the Gaviota tables
# for the bitbase generator; Toga II, a client of the bitbase library) and what builds the
# default book (polyglot, scid-data).
PACKAGES=(build-essential cmake pkg-config libglib2.0-dev googletest libgtest-dev libzstd-dev
          polyglot scid-data stockfish gaviotatb libgaviotatb-dev toga2)
# The chess clients of the client tests: xboard on a virtual X display (xvfb; xvfb-run needs
# xauth, only recommended by xvfb) against Fairy-Max.
PACKAGES+=(xboard xvfb xauth fairymax)
# The Debian package's check (lintian; cpack and dpkg-deb come with cmake and dpkg).
PACKAGES+=(lintian)
# The browser that draws the report of "quelmar-tool analyse" in its test (headless), zlib to
# read its screenshots, and pgn-extract, which reads the annotated games back.
PACKAGES+=(chromium zlib1g-dev pgn-extract)
# Further packages a caller needs (the test script asks for clang and its fuzzing runtime).
# shellcheck disable=SC2206  # one package name per word
PACKAGES+=(${QUELMAR_EXTRA_PACKAGES:-})
if [ "$bits" -eq 32 ]; then
    PACKAGES+=(gcc-multilib g++-multilib libglib2.0-dev:i386 libgtest-dev:i386 libzstd-dev:i386
              zlib1g-dev:i386)
    # The i386 C++ library, so that the i386 Debian package depends on libstdc++6 and not on
    # the 64-bit system's lib32stdc++6 that the multilib compiler links with.
    PACKAGES+=(libstdc++6:i386)
fi
JOBS=${JOBS:-2}

log() { printf '== %s\n' "$*" >&2; }

missingPackages() {
    local package
    for package in "${PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' \
            || printf '%s\n' "$package"
    done
}

# Root runs apt-get itself; anybody else goes through sudo.
asRoot() {
    if [ "$(id -u)" -eq 0 ]; then
        "$@"
    elif command -v sudo >/dev/null; then
        sudo "$@"
    else
        log "need root or sudo to run: $*"
        exit 1
    fi
}

installPackages() {
    local missing
    # The i386 packages come from dpkg's second architecture; apt-get update then reads its lists.
    if [ "$bits" -eq 32 ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
        log "adding the i386 architecture to dpkg"
        asRoot dpkg --add-architecture i386
    fi
    missing=$(missingPackages)
    if [ -z "$missing" ]; then
        log "all packages present"
        return
    fi
    # shellcheck disable=SC2086  # one package name per word
    log "installing:" $missing
    asRoot env DEBIAN_FRONTEND=noninteractive apt-get update -q
    # shellcheck disable=SC2086
    asRoot env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $missing
}

# The 64-bit engine is optimised with a profile of the bench (bench nodes a second 13 to 20%
# higher; the results stay the same). The 32-bit one is not: its training run would go through
# the emulator on machines that need one.
if [ "$bits" -eq 32 ]; then
    PRESET=release32 BUILD_DIR=build32 PGO=OFF
else
    PRESET=release BUILD_DIR=build PGO=ON
fi

# A kernel without the 32-bit compatibility mode (some virtual machines leave it out) cannot
# start i386 programs: there they run under qemu's user-mode emulator, registered with the
# kernel's binfmt_misc for i386 ELF files (executables and position-independent ones), so that
# the engine, the tool and the tests start as usual. Slower, but the same programs and results.
I386_BINFMT=':qemu-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:/usr/bin/qemu-i386-static:F'

runsI386() { /lib/ld-linux.so.2 --version >/dev/null 2>&1; }

enableI386Programs() {
    runsI386 && return
    log "this kernel does not start i386 programs: registering qemu's user-mode emulator"
    PACKAGES=(qemu-user-static)
    installPackages
    if [ ! -e /proc/sys/fs/binfmt_misc/register ]; then
        asRoot mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
    fi
    if [ ! -e /proc/sys/fs/binfmt_misc/qemu-i386 ]; then
        printf '%s\n' "$I386_BINFMT" | asRoot tee /proc/sys/fs/binfmt_misc/register >/dev/null
    fi
    runsI386 || { log "i386 programs still do not start"; exit 1; }
}

buildRelease() {
    log "building the Release build ($bits-bit) in $BUILD_DIR/"
    cmake --preset "$PRESET" -DQUELMAR_PGO="$PGO" "$@"
    cmake --build --preset "$PRESET" -j "$JOBS"
    generateBitbases
    log "ready to run: $PWD/$BUILD_DIR/run/quelmar (with egbb/egbbso.so beside it)"
}

# The endgame bitbases: every ending with up to four men (--bitbases: three or five), written once
# into $BUILD_DIR/run/egbb/; the files already there and valid are kept. The generator's progress
# line goes to standard error, its last lines (totals, peak memory) to it as well.
generateBitbases() {
    local distances=()
    if [ "$bitbaseMen" = 5 ]; then
        distances=(--distances)
    fi
    log "bitbases: every ending with up to $bitbaseMen men in $BUILD_DIR/run/egbb/"
    "$BUILD_DIR/quelmar-egbbgen" "${distances[@]}" --dir "$BUILD_DIR/run/egbb" --threads "$JOBS" \
        "all$bitbaseMen" | tail -n 2 >&2
}

case "${1:-}" in
--install)
    installPackages
    if [ "$bits" -eq 32 ]; then enableI386Programs; fi
    ;;
--no-start)
    shift
    installPackages
    if [ "$bits" -eq 32 ]; then enableI386Programs; fi
    buildRelease "$@"
    ;;
"")
    installPackages
    if [ "$bits" -eq 32 ]; then enableI386Programs; fi
    buildRelease
    log "starting the engine in $BUILD_DIR/run/: type uci, then quit to leave"
    cd "$BUILD_DIR/run"
    exec ./quelmar
    ;;
*)
    echo "usage: $0 [--32] [--bitbases 3|4|5] [--no-start [cmake options] | --install]" >&2
    exit 2
    ;;
esac
