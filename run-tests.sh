#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds and runs every test. Installs the missing Debian packages first (as root, or through
# sudo), like ./setup.sh.
#
#   ./run-tests.sh                 Release build in build/, the whole suite (Deep* included)
#   ./run-tests.sh --sanitizers    first the suite under AddressSanitizer+UndefinedBehaviorSanitizer
#                                  (build-asan/, without the Deep* suites) and the suites that
#                                  start threads under ThreadSanitizer (build-tsan/), then the
#                                  Release run
#   ./run-tests.sh --werror        warnings are errors in every build (CI uses both options)
#   ./run-tests.sh --fuzz SECONDS  also run each libFuzzer target for SECONDS (clang builds them)
#   ./run-tests.sh --32            also the 32-bit (i386) programs in build32/ (./setup.sh --32
#                                  installs what they need) and the suite without Deep* on them
#
# Extra ctest arguments go after "--", e.g. ./run-tests.sh -- -R UciSession, or -- -E Deep to
# leave out the slow Deep* suites. The Release run comes last, so the output ends with ctest's
# summary lines and then the time of each stage.
set -euo pipefail
cd "$(dirname "$0")"

sanitizers=0
fuzzSeconds=0
thirtyTwo=0
cmakeOptions=(-DQUELMAR_WERROR=OFF)  # explicit: a build directory keeps the value of its last run
ctestOptions=()
while [ $# -gt 0 ]; do
    case "$1" in
    --sanitizers) sanitizers=1 ;;
    --werror) cmakeOptions=(-DQUELMAR_WERROR=ON) ;;
    --fuzz) shift; fuzzSeconds=${1:?--fuzz needs a number of seconds} ;;
    --32) thirtyTwo=1 ;;
    --) shift; ctestOptions=("$@"); break ;;
    *) echo "usage: $0 [--sanitizers] [--werror] [--fuzz SECONDS] [--32] [-- ctest arguments]" >&2; exit 2 ;;
    esac
    shift
done
JOBS=${JOBS:-2}

log() { printf '== %s\n' "$*" >&2; }

# The time of each stage, for the summary at the end (CI's time is watched).
stageTimes=()
stageDone() { stageTimes+=("$1 $2 s"); log "[$1] done in $2 s"; }

# One preset end to end: configure, build, test. An empty test set is a failure, not a pass.
runPreset() {
    local preset=$1 started=$SECONDS
    log "[$preset] configure and build"
    cmake --preset "$preset" "${cmakeOptions[@]}" >/dev/null
    cmake --build --preset "$preset" -j "$JOBS"
    log "[$preset] build done in $((SECONDS - started)) s; tests"
    if [ "$preset" = release ] && [ ${#ctestOptions[@]} -eq 0 ]; then
        # The timed games (self-play, soak, the GUI match) come last and one at a time: beside
        # another test on two cores their clocks would measure the machine, not the engine.
        ctest --preset "$preset" --no-tests=error -E "$TIMED_GAMES"
        ctest --preset "$preset" --no-tests=error -R "$TIMED_GAMES" -j 1
    else
        ctest --preset "$preset" --no-tests=error "${ctestOptions[@]}"
    fi
    stageDone "$preset" $((SECONDS - started))
}
TIMED_GAMES='^(DeepSelfPlay|DeepSoak|DeepClients|DeepInstall|DeepMakefile)\.'
# DeepInstall and DeepMakefile are among them too: the installs copy the four-men files that
# DeepBitbases makes in the first run (instead of generating them again), and the Makefile's
# check times two benches at once.


if [ "$fuzzSeconds" -gt 0 ]; then
    export QUELMAR_EXTRA_PACKAGES="clang libclang-rt-dev"
fi
./setup.sh --install

if [ "$sanitizers" -eq 1 ]; then
    runPreset asan
    runPreset tsan
fi

if [ "$fuzzSeconds" -gt 0 ]; then
    log "[fuzz] each target for $fuzzSeconds s"
    started=$SECONDS
    fuzz/run.sh "$fuzzSeconds"
    stageDone fuzz $((SECONDS - started))
fi

# The 32-bit programs: their packages, their build in build32/, the suite without Deep* (the
# preset's filter), the bench signature among it.
if [ "$thirtyTwo" -eq 1 ]; then
    ./setup.sh --32 --install
    runPreset release32
fi

runPreset release
log "every stage passed: $(IFS=,; echo "${stageTimes[*]}" | sed 's/,/, /g'); $SECONDS s in all"
