// SPDX-License-Identifier: GPL-3.0-or-later
// File and rank masks of the evaluation terms, counted from either side of the board. Pure
// shifts: cheaper than a table read and defined for every rank an evaluation term can ask for.
#pragma once

#include "board/types.h"

constexpr Bitboard fileMask(int file) { return FILE_A << file; }

// The files beside `file`, where they exist.
constexpr Bitboard adjacentFiles(int file) {
    return ((fileMask(file) << 1) & ~FILE_A) | ((fileMask(file) >> 1) & ~FILE_H);
}

// Rank of a square counted from colour c's side: 0 = c's first rank.
constexpr int relativeRank(Colour c, Square s) { return c == WHITE ? rankOf(s) : 7 - rankOf(s); }

// The rank that colour c calls r; empty when r is off the board, so that callers may ask for
// r - 1 or r + 3 without a bounds test.
constexpr Bitboard relativeRankMask(Colour c, int r) {
    if (r < 0 || r > 7)
        return 0;
    return RANK_1 << 8 * (c == WHITE ? r : 7 - r);
}

// Every square on c's relative ranks 0..r (0 <= r <= 7): level with or behind rank r.
constexpr Bitboard ranksUpTo(Colour c, int r) {
    if (r >= 7)
        return ~Bitboard{0};
    return c == WHITE ? (Bitboard{1} << 8 * (r + 1)) - 1 : ~Bitboard{0} << 8 * (7 - r);
}

// Every square on c's relative ranks above r: ahead of rank r.
constexpr Bitboard ranksAhead(Colour c, int r) { return ~ranksUpTo(c, r); }

// Every square on c's relative ranks r..7: level with or ahead of rank r.
constexpr Bitboard ranksFrom(Colour c, int r) {
    return r <= 0 ? ~Bitboard{0} : ranksAhead(c, r - 1);
}

static_assert(adjacentFiles(0) == fileMask(1) && adjacentFiles(7) == fileMask(6));
static_assert(ranksUpTo(WHITE, 1) == 0xFFFF && ranksUpTo(BLACK, 0) == RANK_8);
static_assert(ranksAhead(BLACK, 6) == RANK_1 && ranksFrom(WHITE, 7) == RANK_8);
