// SPDX-License-Identifier: GPL-3.0-or-later
// The move word and the castling-rights bits. The hash table keeps a move in 16 bits, so no
// field may pass bit 15: bits 0..3 type, 4..9 from-square, 10..15 to-square.
#pragma once

#include <cstdint>

#include "board/types.h"

using Move = std::uint32_t;

constexpr int QUIET          = 1;
constexpr int CAPTURE        = 2;
constexpr int EN_PASSANT     = 3;
constexpr int CASTLE         = 4;
constexpr int PROMOTE_KNIGHT = 5;
constexpr int PROMOTE_BISHOP = 7;
constexpr int PROMOTE_ROOK   = 9;
constexpr int PROMOTE_QUEEN  = 11;
constexpr Move NULL_MOVE     = 12;

constexpr int CASTLE_WK = 1;
constexpr int CASTLE_WQ = 2;
constexpr int CASTLE_BK = 4;
constexpr int CASTLE_BQ = 8;

constexpr Move encodeMove(int type, Square from, Square to) {
    return Move(type) | Move(from) << 4 | Move(to) << 10;
}
constexpr int moveType(Move m) { return int(m & 15); }
constexpr Square moveFrom(Move m) { return Square((m >> 4) & 63); }
constexpr Square moveTo(Move m) { return Square((m >> 10) & 63); }
constexpr bool isPromotion(Move m) {
    const int t = moveType(m);
    return t == PROMOTE_KNIGHT || t == PROMOTE_BISHOP || t == PROMOTE_ROOK || t == PROMOTE_QUEEN;
}

static_assert(encodeMove(CASTLE, E1, G1) == 0x1844);  // e1g1, the word the tests expect
static_assert(encodeMove(CASTLE, E1, C1) == 0x0844);
static_assert(encodeMove(CASTLE, E8, G8) == 0xFBC4);
static_assert(encodeMove(CASTLE, E8, C8) == 0xEBC4);
