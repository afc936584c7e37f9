#!/usr/bin/env bash
# Fresh Debian machine to a running engine: installs the missing Debian packages, builds the
# Release build, lays out the ready-to-run directory build/run/ and starts the engine there on
# standard input and output. Works as root and as a user with sudo.
#
#   ./setup.sh              install, build, start the engine (UCI on stdin/stdout)
#   ./setup.sh --no-start   install and build only
#   ./setup.sh --install    install the packages only
set -euo pipefail
cd "$(dirname "$0")"

# Build tools and libraries, plus what the tests use as oracles (stockfish; the Gaviota tables
# for the bitbase generator) and what builds the default book (polyglot, scid-data).
PACKAGES=(build-essential cmake pkg-config libglib2.0-dev googletest libgtest-dev
          polyglot scid-data stockfish gaviotatb libgaviotatb-dev)
# The chess clients of the client tests: xboard on a virtual X display (xvfb; xvfb-run needs
# xauth, only recommended by xvfb) against Fairy-Max.
PACKAGES+=(xboard xvfb xauth fairymax)
# Further packages a caller needs (the test script asks for clang and its fuzzing runtime).
# shellcheck disable=SC2206  # one package name per word
PACKAGES+=(${QUELMAR_EXTRA_PACKAGES:-})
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

buildRelease() {
    log "building the Release build in build/"
    cmake --preset release "$@"
    cmake --build --preset release -j "$JOBS"
    generateBitbases
    log "ready to run: $PWD/build/run/quelmar (with egbb/egbbso.so beside it)"
}

# The endgame bitbases: every ending with up to four men, written once into build/run/egbb/;
# the files already there and valid are kept.
generateBitbases() {
    log "bitbases: every ending with up to four men in build/run/egbb/"
    build/quelmar-egbbgen --dir build/run/egbb --threads "$JOBS" all4 | tail -n 1 >&2
}

case "${1:-}" in
--install)
    installPackages
    ;;
--no-start)
    shift
    installPackages
    buildRelease "$@"
    ;;
"")
    installPackages
    buildRelease
    log "starting the engine in build/run/: type uci, then quit to leave"
    cd build/run
    exec ./quelmar
    ;;
*)
    echo "usage: $0 [--no-start [cmake options] | --install]" >&2
    exit 2
    ;;
esac
