// SPDX-License-Identifier: GPL-3.0-or-later
// Shared set-up of the evaluation tests: the engine's start-up tables, a pawn table, positions
// from FEN text, and the fixed position list.
#pragma once

#include "board/fen.h"
#include "board/position.h"
#include "board/tables.h"
#include "eval/evaluate.h"
#include "eval/pawn_table.h"
#include "eval/pawns.h"
#include "tests/board_support.h"

#include <fstream>
#include <glib.h>
#include <memory>
#include <string>
#include <vector>

// Tables as the engine builds them (keys drawn from the generator seeded with 0) and a pawn
// table; other tests may have released the table, so it is checked on every call.
inline void prepareEvaluation() {
    support::initTablesOnce();
    if (!pawnTable)
        allocatePawnTable();
}

// A position is large (its history is inside); tests keep it on the heap.
inline std::unique_ptr<Position> positionFrom(const std::string& fen) {
    prepareEvaluation();
    auto pos = std::make_unique<Position>();
    setPositionFromFen(*pos, fen.c_str());
    return pos;
}

// The position with the board flipped, the colours of every man exchanged, and the side to move,
// castling rights and en-passant square mirrored: it must score the same for its side to move.
inline std::unique_ptr<Position> mirrored(const Position& pos) {
    auto mirror = std::make_unique<Position>();
    clearPosition(*mirror);
    for (Square s = 0; s < 64; ++s)
        if (pos.board[s])
            addPiece(*mirror, pos.board[s] ^ 1, s ^ 56);
    mirror->player    = pos.player ^ 1;
    mirror->castling  = (pos.castling & 3) << 2 | (pos.castling >> 2 & 3);
    mirror->enPassant = pos.enPassant ? pos.enPassant ^ 56 : 0;
    return mirror;
}

// The fixed positions of tests/data: random playouts, endings and hand-picked placements.
inline std::vector<std::string> fixedPositions() {
    std::ifstream file(QUELMAR_TEST_DATA "/eval_positions.fen");
    std::vector<std::string> fens;
    for (std::string line; std::getline(file, line);)
        if (!line.empty())
            fens.push_back(line);
    return fens;
}

// The running scores after evalMaterial and the pawn term, as the later terms find them; the
// scores are then cleared so that a term's own amounts can be read off.
inline EvalInfo infoBeforeTerms(const Position& pos) {
    EvalInfo info{};
    evalMaterial(pos, info);
    evalPawns(pos, info);
    info.opening = info.endgame = 0;
    return info;
}
