#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# What an engine-testing framework does with the engine: a fresh clone of the source's current
# commit, `make -j EXE=Quelmar-ci`, then two `./Quelmar-ci bench` at once. Each bench must end
# with "<signature> nodes <nps> nps", the signature being the README's.
#   tools/makefile_check.sh SOURCE
set -eu
source=$(cd "$1" && pwd)
expected=$(sed -n 's/^ *Nodes searched: \([0-9][0-9]*\)$/\1/p' "$source/README.md" | head -n 1)
[ -n "$expected" ] || { echo "no bench signature in $source/README.md" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/quelmar-make-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

git clone --quiet --no-checkout "$source" "$work/clone"
git -C "$work/clone" checkout --quiet "$(git -C "$source" rev-parse HEAD)"
cd "$work/clone"
started=$(date +%s)
make -j EXE=Quelmar-ci >"$work/make.log" 2>&1 || { tail -n 30 "$work/make.log"; exit 1; }
echo "make -j EXE=Quelmar-ci: $(($(date +%s) - started)) s"
[ -x ./Quelmar-ci ] || { echo "no ./Quelmar-ci" >&2; exit 1; }

started=$(date +%s)
./Quelmar-ci bench >"$work/bench1" 2>&1 &
first=$!
./Quelmar-ci bench >"$work/bench2" 2>&1 &
second=$!
status=0
wait "$first" || status=1
wait "$second" || status=1
echo "two benches at once: $(($(date +%s) - started)) s"
for bench in "$work/bench1" "$work/bench2"; do
    last=$(tail -n 1 "$bench")
    echo "last line: $last"
    echo "$last" | grep -Eq "^$expected nodes [1-9][0-9]* nps\$" || status=1
done
# The build left nothing that git would take up besides the engine it was asked for.
untracked=$(git status --porcelain --untracked-files=all | grep -v '^?? Quelmar-ci$' || true)
[ -z "$untracked" ] || { echo "left behind: $untracked" >&2; status=1; }
exit $status
