#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Compares the node count of `quelmar-tool bench` with the signature recorded in the README.
#   tools/bench_check.sh TOOL README
set -eu
tool=$1
readme=$2
expected=$(sed -n 's/^ *Nodes searched: \([0-9][0-9]*\)$/\1/p' "$readme" | head -n 1)
[ -n "$expected" ] || { echo "no bench signature in $readme" >&2; exit 1; }
actual=$("$tool" bench 2>/dev/null | sed -n 's/^Nodes searched: \([0-9][0-9]*\)$/\1/p' | tail -n 1)
echo "bench signature: expected $expected, got ${actual:-nothing}"
[ "$actual" = "$expected" ]
