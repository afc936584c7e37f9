#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time, starting from the
# committed seed corpora (which it leaves untouched). Exits non-zero on any finding, and keeps
# each finding's reproducer in build-fuzz/findings/ (emptied at the start of every run; copy it
# away to keep it), printed with the command that replays it.
#   fuzz/run.sh [SECONDS_PER_TARGET] [TARGET...]      (default: 60 seconds, every target)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(fen moves book commands)

CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQUELMAR_FUZZ=ON -DQUELMAR_TESTS=OFF -DQUELMAR_NATIVE=OFF >/dev/null
cmake --build build-fuzz -j2 --target "${targets[@]/%/_fuzz}"

work=$(mktemp -d)  # the corpus that each run grows: scratch
trap 'rm -rf "$work"' EXIT
findings=$PWD/build-fuzz/findings
rm -rf "$findings"
mkdir -p "$findings"
status=0
for target in "${targets[@]}"; do
    mkdir -p "$work/$target"
    echo "== fuzzing $target for ${seconds}s"
    # stdout is closed for the targets: "debug" and "uci" would flood the log.
    if ! (cd "$work" && "$OLDPWD/build-fuzz/fuzz/${target}_fuzz" -max_total_time="$seconds" \
            -max_len=512 -timeout=20 -rss_limit_mb=4096 -close_fd_mask=1 \
            -artifact_prefix="$findings/$target-" "$work/$target" "$OLDPWD/fuzz/corpus/$target" \
            2>&1 | tail -n 3); then
        status=1
    fi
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
