# SPDX-License-Identifier: GPL-3.0-or-later
# The manual page from its template and the README: the README's tables of the UCI options and
# of the companion tool's commands become the page's lists, so that the two never disagree.
#   awk -v version=V -v out=quelmar.6 -f cmake/manual_page.awk README.md doc/quelmar.6.in
# In the template, a line @QUELMAR_UCI_OPTIONS@ or @QUELMAR_TOOL_COMMANDS@ stands for a list,
# and @QUELMAR_VERSION@ for the version.

# Markdown of a table cell as roff: links as their text, code in bold with its hyphens as
# minus signs, escaped bars as bars.
function roff(text,    out, code) {
    gsub(/\\\|/, "|", text)
    gsub(/\\/, "\\e", text)
    while (match(text, /\[[^]]*\]\([^)]*\)/)) {
        link = substr(text, RSTART, RLENGTH)
        sub(/\]\(.*/, "", link)
        text = substr(text, 1, RSTART - 1) substr(link, 2) substr(text, RSTART + RLENGTH)
    }
    out = ""
    while (match(text, /`[^`]*`/)) {
        code = substr(text, RSTART + 1, RLENGTH - 2)
        gsub(/-/, "\\-", code)
        out = out substr(text, 1, RSTART - 1) "\\fB" code "\\fR"
        text = substr(text, RSTART + RLENGTH)
    }
    return out text
}

function trim(text) {
    sub(/^[ \t]+/, "", text)
    sub(/[ \t]+$/, "", text)
    return text
}

# The cells of a table row "| a | b |", bars escaped as \| kept inside their cell.
function cells(line, parts,    n, i, text, cell) {
    gsub(/\\\|/, "\001", line)
    n = split(line, raw, "|")
    count = 0
    for (i = 2; i < n; ++i) {
        cell = raw[i]
        gsub(/\001/, "\\|", cell)
        parts[++count] = trim(cell)
    }
    return count
}

FNR == NR {
    if ($0 ~ /^\| option \| type \| default \| range \| effect \|$/) { table = "options"; next }
    if ($0 ~ /^\| command \| what it does \|$/) { table = "tool"; next }
    if ($0 !~ /^\|/) { table = ""; next }
    if (table == "" || $0 ~ /^\|---/) next
    cells($0, cell)
    if (table == "options") {
        name = cell[1]
        gsub(/`/, "", name)
        text = cell[2]
        if (cell[3] != "") text = text ", default " roff(cell[3])
        if (cell[4] != "") text = text ", " cell[4]
        options = options ".TP\n.B " name "\n" text ": " roff(cell[5]) ".\n"
    } else {
        tool = tool ".TP\n" roff(cell[1]) "\n" toupper(substr(roff(cell[2]), 1, 1)) substr(roff(cell[2]), 2) ".\n"
    }
    next
}

$0 == "@QUELMAR_UCI_OPTIONS@" { printf "%s", options > out; next }
$0 == "@QUELMAR_TOOL_COMMANDS@" { printf "%s", tool > out; next }
{ gsub(/@QUELMAR_VERSION@/, version); print > out }
