#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks that each file is an ELF program of the given word size: the fifth byte of the header
# (the ELF class) is 1 for 32-bit and 2 for 64-bit code.
#   tools/elf_class_check.sh 32|64 FILE...
set -eu
bits=$1
shift
case "$bits" in
32) expected=01 ;;
64) expected=02 ;;
*) echo "word size must be 32 or 64, not $bits" >&2; exit 2 ;;
esac
status=0
for file in "$@"; do
    magic=$(od -An -tx1 -N4 "$file" | tr -d ' \n')
    class=$(od -An -tx1 -j4 -N1 "$file" | tr -d ' \n')
    if [ "$magic" = 7f454c46 ] && [ "$class" = "$expected" ]; then
        echo "$file: ELF $bits-bit"
    else
        echo "$file: not an ELF $bits-bit file (magic $magic, class $class)" >&2
        status=1
    fi
done
exit "$status"
