#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the libFuzzer targets with clang and runs each for a bounded time, as many at once as
# there are cores, starting from the committed seed corpora (which it leaves untouched). Exits non-zero on any finding, and keeps
# each finding's reproducer in build-fuzz/findings/ (emptied at the start of every run; copy it
# away to keep it), printed with the command that replays it.
#   fuzz/run.sh [SECONDS_PER_TARGET] [TARGET...]      (default: 60 seconds, every target)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(fen moves book commands pgn egbb egbb_distance)

CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQUELMAR_FUZZ=ON -DQUELMAR_TESTS=OFF -DQUELMAR_NATIVE=OFF >/dev/null
cmake --build build-fuzz -j2 --target "${targets[@]/%/_fuzz}"

work=$(mktemp -d)  # the corpus that each run grows: scratch
trap 'rm -rf "$work"' EXIT
findings=$PWD/build-fuzz/findings
rm -rf "$findings"
mkdir -p "$findings"
root=$PWD
# One target: its output goes to a log that is printed when its batch is done.
fuzzTarget() {
    local target=$1
    mkdir -p "$work/$target"
    # stdout is closed for the targets: "debug" and "uci" would flood the log.
    cd "$work" && "$root/build-fuzz/fuzz/${target}_fuzz" -max_total_time="$seconds" \
        -max_len=512 -timeout=20 -rss_limit_mb=4096 -close_fd_mask=1 \
        -artifact_prefix="$findings/$target-" "$work/$target" "$root/fuzz/corpus/$target" \
        >"$work/$target.log" 2>&1
}
# Each fuzzer runs on one core: as many run at once as there are cores (FUZZ_JOBS overrides).
parallel=${FUZZ_JOBS:-$(nproc)}
[ "$parallel" -ge 1 ] || parallel=1
status=0
for ((first = 0; first < ${#targets[@]}; first += parallel)); do
    batch=("${targets[@]:first:parallel}")
    pids=()
    for target in "${batch[@]}"; do
        echo "== fuzzing $target for ${seconds}s"
        fuzzTarget "$target" &
        pids+=($!)
    done
    for i in "${!batch[@]}"; do
        wait "${pids[i]}" || status=1
        echo "-- ${batch[i]}:"
        tail -n 3 "$work/${batch[i]}.log"
    done
done
if [ -n "$(ls -A "$findings")" ]; then
    echo "== findings, kept in $findings:"
    for artifact in "$findings"/*; do
        target=$(basename "$artifact")
        target=${target%%-*}
        echo "--- $artifact ($(stat -c %s "$artifact") bytes); replay:"
        echo "    build-fuzz/fuzz/${target}_fuzz $artifact"
        od -A d -c "$artifact" | head -n 40
    done
    status=1
fi
exit $status
