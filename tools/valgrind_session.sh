#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A short UCI session of the engine under valgrind's memcheck: book moves, searches with one
# thread and with workers, MultiPV, a search stopped by "stop", a bitbase probe, a long move
# list, option changes that replace the table, the workers, the book and the library, garbage
# lines, then "quit". Exits non-zero when memcheck reports an error or a definite leak, when
# the engine does not end with status 0, or when a reply does not come.
#
#   tools/valgrind_session.sh [BUILD_DIR, default build-valgrind]
#
# The engine is built without -march=native (valgrind does not know every instruction of a new
# processor), with optimisation and debug information, in its own build directory.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-valgrind}
command -v valgrind >/dev/null || { echo "valgrind is not installed" >&2; exit 2; }

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUELMAR_NATIVE=OFF \
    -DQUELMAR_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target run_dir >/dev/null
run=$(realpath "$build/run")

log=$(mktemp)
trap 'rm -f "$log"' EXIT
cd "$run"
coproc ENGINE {
    valgrind --tool=memcheck --error-exitcode=99 --leak-check=full \
        --show-leak-kinds=definite --errors-for-leak-kinds=definite --track-origins=yes \
        --num-callers=30 --fair-sched=yes --log-file="$log" ./quelmar 2>&1
}
exec {toEngine}>&"${ENGINE[1]}" {fromEngine}<&"${ENGINE[0]}"

send() { printf '%s\n' "$@" >&"$toEngine"; }
# Reads replies until one starts with the prefix; under valgrind everything is slow.
expect() {
    local line
    while IFS= read -r -t 300 line <&"$fromEngine"; do
        [[ $line == "$1"* ]] && return 0
    done
    echo "no reply starting with \"$1\"" >&2
    exit 1
}

send uci
expect uciok
send "setoption name Hash value 4" isready
expect readyok
send "position startpos" "go depth 5"  # a book move when the default book is there
expect "bestmove "
send "setoption name OwnBook value false" "position startpos moves e2e4 e7e5 g1f3 b8c6 f1b5 a7a6"
send "go depth 5"
expect "bestmove "
send "setoption name MultiPV value 3" "go nodes 20000"
expect "bestmove "
send "setoption name MultiPV value 1" "setoption name Threads value 2"
send "position fen r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1"
send "go depth 5"
expect "bestmove "
send "go infinite" isready
expect readyok
sleep 3
send stop
expect "bestmove "
send "position fen 8/8/4k3/8/2P5/8/4K3/8 w - - 0 1" "go depth 8"  # probes the bitbases
expect "bestmove "
send "go wtime 3000 btime 3000 winc 10 binc 10"
expect "bestmove "
send "setoption name Book File value ./no-such-book.bin" "setoption name Book File value ./performance.bin"
send "setoption name Bitbases Path value ./no-such-dir/" "setoption name Bitbases Path value ./egbb/"
send "setoption name Hash value 2" "setoption name Clear Hash" "setoption name Nonsense value 3"
send "zzgarbage with words" "" "position nonsense" "$(printf 'x%.0s' {1..5000})"
send "position startpos moves $(for i in {1..100}; do printf 'g1f3 g8f6 f3g1 f6g8 '; done)e2e4"
send debug ucinewgame "setoption name Threads value 1" "go movetime 500"
expect "bestmove "
send "go infinite"
send quit
status=0
wait "$ENGINE_PID" || status=$?
if [ "$status" -ne 0 ] || ! grep -q "ERROR SUMMARY: 0 errors" "$log"; then
    cat "$log" >&2
    echo "valgrind session: FAILED (exit status $status)" >&2
    exit 1
fi
grep -E "ERROR SUMMARY|definitely lost|indirectly lost|possibly lost|still reachable" "$log" |
    sed 's/^==[0-9]*== *//'
echo "valgrind session: no memory errors, no definite leaks"
