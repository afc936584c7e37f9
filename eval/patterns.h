// SPDX-License-Identifier: GPL-3.0-or-later
// Fixed placements that the other terms miss: bishops trapped behind enemy pawns at the edge,
// bishops shut in by their own centre pawns, rooks shut in by their own king.
#pragma once

#include "board/position.h"
#include "eval/eval_info.h"

// One test of a pattern: `piece` on one of `squares`; NO_PIECE means any man of either colour.
struct PatternTest {
    Piece piece;
    Bitboard squares;
};

// A pattern holds when every test of one of its alternatives holds; it then adds its amounts
// (white's side) once. An unused test has no squares and always holds.
struct Pattern {
    PatternTest alternatives[2][3];
    int opening;
    int endgame;
};

extern const Pattern patterns[16];

// Adds the amounts of every pattern that holds.
void evalPatterns(const Position& pos, EvalInfo& info);
