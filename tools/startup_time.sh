#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Start-up time of the engine, from launch to its "uciok" reply, over a number of runs; prints
# the median and the slowest in milliseconds. A figure to read, not a test.
#
#   tools/startup_time.sh [engine, default build/run/quelmar] [runs, default 20]
set -euo pipefail
engine=$(realpath "${1:-build/run/quelmar}")
runs=${2:-20}
cd "$(dirname "$engine")"  # where egbb/ and the book are found, as a GUI would start it

for ((i = 0; i < runs; ++i)); do
    start=$(date +%s%N)
    coproc ENGINE { "$engine"; }
    echo uci >&"${ENGINE[1]}"
    while read -r line <&"${ENGINE[0]}"; do
        [ "$line" = uciok ] && break
    done
    end=$(date +%s%N)
    echo quit >&"${ENGINE[1]}"
    wait "$ENGINE_PID"
    echo $(((end - start) / 1000))
done | sort -n | awk '{ t[NR] = $1 } END {
    printf "start-up to uciok over %d runs: median %.1f ms, slowest %.1f ms\n",
           NR, t[int((NR + 1) / 2)] / 1000, t[NR] / 1000 }'
