// SPDX-License-Identifier: GPL-3.0-or-later
// Piece activity: mobility, knight outposts, rooks on open files and near the enemy king, rooks
// and queens on the seventh rank, the queen's closeness to the enemy king; and the count of the
// pieces that bear on each king's zone, which the king-safety term reads.
#pragma once

#include "board/position.h"
#include "eval/eval_info.h"
#include "eval/masks.h"

// By colour and square: the opening bonus of a knight for each own pawn that defends it. Zero on
// the edge files, so only squares with both defending squares on the board score.
struct KnightOutpostTable {
    int value[2][64];
    constexpr const int* operator[](Colour c) const { return value[c]; }
};

constexpr KnightOutpostTable buildKnightOutpost() {
    constexpr int fourthAndFifth[8] = {0, 2, 5, 10, 10, 5, 2, 0};
    constexpr int sixth[8]          = {0, 0, 4, 5, 5, 4, 0, 0};
    KnightOutpostTable table{};
    for (Colour c = WHITE; c <= BLACK; ++c)
        for (Square s = 0; s < 64; ++s) {
            const int r       = relativeRank(c, s);
            table.value[c][s] = r == 3 || r == 4 ? fourthAndFifth[fileOf(s)]
                                : r == 5         ? sixth[fileOf(s)]
                                                 : 0;
        }
    return table;
}
inline constexpr KnightOutpostTable knightOutpost = buildKnightOutpost();
static_assert(knightOutpost[WHITE][36] == 10 && knightOutpost[BLACK][28] == 10);  // e5, e4
static_assert(knightOutpost[BLACK][18] == 4 && knightOutpost[WHITE][18] == 0);    // c3

// Adds white's minus black's amounts; sets attackers and attackWeight of both colours.
void evalPieces(const Position& pos, EvalInfo& info);
