# SPDX-License-Identifier: GPL-3.0-or-later
# Turns the named opening lines of an ECO classification file (Scid's scid.eco) into PGN, one
# game per named line, for `polyglot make-book`. A line such as
#     C60 "Spanish" 1.e4 e5 2.Nf3 Nc6 3.Bb5 *
# may go on over several lines; it ends at its "*". Lines starting with "#" are comments.
# Usage: awk -f eco_to_pgn.awk scid.eco > openings.pgn
# POSIX awk only (mawk and gawk both run it).

function flush_entry(    code, rest, name_start, name_end, name, moves) {
    code = entry
    sub(/[ \t].*$/, "", code)
    name_start = index(entry, "\"")
    if (name_start == 0) {
        printf "eco_to_pgn: line %d: no quoted name\n", start_line > "/dev/stderr"
        failed = 1
        return
    }
    rest  = substr(entry, name_start + 1)
    name_end = index(rest, "\"")
    if (name_end == 0) {
        printf "eco_to_pgn: line %d: unterminated name\n", start_line > "/dev/stderr"
        failed = 1
        return
    }
    name  = substr(rest, 1, name_end - 1)
    moves = substr(rest, name_end + 1)
    sub(/\*.*$/, "", moves)
    gsub(/[ \t]+/, " ", moves)
    sub(/^ /, "", moves)
    sub(/ $/, "", moves)
    # The start position names no move: it would add nothing to the book.
    if (moves == "")
        return
    gsub(/\\/, "\\\\", name)
    gsub(/"/, "\\\"", name)
    games++
    printf "[Event \"%s\"]\n[ECO \"%s\"]\n[Result \"*\"]\n\n%s *\n\n", name, code, moves
}

/^#/ { next }

{
    sub(/\r$/, "")
    if (entry == "" && $0 ~ /^[ \t]*$/)
        next
    if (entry == "") {
        entry      = $0
        start_line = NR
    } else {
        entry = entry " " $0
    }
    if (index(entry, "*") > 0) {
        flush_entry()
        entry = ""
    }
}

END {
    if (entry != "") {
        printf "eco_to_pgn: line %d: named line without its closing \"*\"\n", start_line > "/dev/stderr"
        failed = 1
    }
    if (games == 0) {
        print "eco_to_pgn: no named lines found" > "/dev/stderr"
        failed = 1
    }
    exit failed
}
