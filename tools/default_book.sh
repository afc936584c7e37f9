#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the default opening book: every named opening line of an ECO classification file
# becomes one PGN game, and polyglot compiles the games into a Polyglot book. A move's weight is
# the number of named lines through it.
# Usage: default_book.sh POLYGLOT ECO_FILE OUTPUT_BIN WORK_DIR
set -eu

if [ $# -ne 4 ]; then
    echo "usage: $0 POLYGLOT ECO_FILE OUTPUT_BIN WORK_DIR" >&2
    exit 2
fi
polyglot=$1
eco=$2
output=$3
work=$4
here=$(cd "$(dirname "$0")" && pwd)

mkdir -p "$work" "$(dirname "$output")"
pgn=$work/openings.pgn
book=$work/performance.bin
log=$work/make-book.log
rm -f "$book"

awk -f "$here/eco_to_pgn.awk" "$eco" > "$pgn"

# Each named line is a single game, so every position it reaches must be kept (-min-game 1).
# polyglot reports its errors on standard output and still exits with status 0: the log and the
# presence of the book decide.
"$polyglot" make-book -pgn "$pgn" -bin "$book" -min-game 1 > "$log" 2>&1 || true
if grep -qi error "$log" || [ ! -s "$book" ]; then
    echo "default_book: polyglot make-book failed:" >&2
    cat "$log" >&2
    exit 1
fi
mv "$book" "$output"
