// SPDX-License-Identifier: GPL-3.0-or-later
// Reading PGN files as GUIs and databases write them, and EPD records as test suites write them.
// A game that cannot be read (an illegal or ambiguous move, a comment or variation left open, a
// bad FEN) is returned with its reason and the file line, and reading goes on with the next game.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "board/move.h"

namespace games {

struct PgnGame {
    int line = 0;                                             // of its first tag or move
    std::vector<std::pair<std::string, std::string>> tags;  // as read, values unescaped
    std::string startFen;                                     // empty: the initial position
    std::vector<Move> moves;                                  // the main line, checked legal
    std::vector<std::string> sans;                            // the same as SAN, without suffixes
    std::string result = "*";
    std::string error;  // empty when the game was read whole
    int errorLine = 0;
    std::string warning;  // read, but something was odd (no result: a truncated game)
};

// Every game of the text. Variations and comments of the input are read and dropped.
std::vector<PgnGame> readPgn(std::string_view text);
// The value of a tag, or empty.
std::string tagValue(const PgnGame& game, std::string_view name);
// A tag value with '\' and '"' escaped, for writing.
std::string escapeTag(std::string_view value);

struct EpdRecord {
    int line = 0;
    std::string fen;  // the four fields plus " 0 1"
    std::string id;
    std::vector<Move> best, avoid;
    std::vector<std::string> bestText, avoidText;
    std::string error;  // empty when sound
};

// One EPD line; records without "bm" or "am" come back with neither (the caller skips them).
EpdRecord readEpdLine(std::string_view line, int lineNumber);

}  // namespace games
