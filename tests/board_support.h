// SPDX-License-Identifier: GPL-3.0-or-later
// The one place where tests and drivers build the engine's start-up tables, and read moves as
// text: the keys come from the generator seeded with 0, as the engine's own start-up draws them,
// so keys, book look-ups and perft counts agree with the engine's. Header-only and free of
// GoogleTest: the companion tool's drivers use it too.
#pragma once

#include "board/fen.h"
#include "board/play.h"
#include "board/position.h"
#include "board/startup.h"
#include "board/tables.h"
#include "board/text.h"
#include "eval/pawn_table.h"
#include "movegen/movelist.h"
#include "movegen/picker.h"
#include "search/transtable.h"

#include <memory>
#include <set>
#include <string>

namespace support {

inline constexpr const char* START_FEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

// The start-up tables, built once per process whichever thread asks first (board/startup.h).
using ::initTablesOnce;

// What a search needs beyond the start-up tables: a pawn table and a transposition table. A
// test may have released either, so both are checked on every call.
inline void prepareSearchTables() {
    initTablesOnce();
    if (!pawnTable)
        allocatePawnTable();
    if (!transTable.entries)
        transTableAllocate();
}

inline std::string moveText(Move m) {
    char text[8];
    moveToText(m, text);
    return text;
}

// The legal moves of a position as UCI texts, from the engine's own generator (which perft
// proves against Stockfish).
inline std::set<std::string> legalMoveTexts(Position& pos) {
    auto list = std::make_unique<RootMoveList>();
    buildLegalMoves(pos, *list);
    std::set<std::string> texts;
    for (int i = 0; i < list->count; ++i)
        texts.insert(moveText(list->entries[i].move));
    return texts;
}

// The same after a FEN text and a move list ("e2e4 e7e5", blank-separated).
inline std::set<std::string> legalMoveTexts(const std::string& fen, const std::string& moves = "") {
    initTablesOnce();
    auto pos = std::make_unique<Position>();
    setPositionFromFen(*pos, fen.c_str());
    playMoves(*pos, moves.c_str());
    return legalMoveTexts(*pos);
}

}  // namespace support
