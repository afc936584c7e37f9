// The castling rows: one table read by make-move, the generator, the attack tests and the tests.
// A row's index is also the index of its right in castlingKeys.
#pragma once

#include "board/move.h"
#include "board/types.h"

struct CastlingRow {
    int right;
    Square kingFrom, kingTo, rookFrom, rookTo;
    Square safe[3];    // must not be attacked: the king's start, the square it crosses, its target
    Bitboard between;  // must be empty: every square between king and rook
};

constexpr CastlingRow castlingRows[4] = {
    {CASTLE_WK, E1, G1, H1, F1, {E1, F1, G1}, squareBit(F1) | squareBit(G1)},
    {CASTLE_WQ, E1, C1, A1, D1, {E1, D1, C1}, squareBit(B1) | squareBit(C1) | squareBit(D1)},
    {CASTLE_BK, E8, G8, H8, F8, {E8, F8, G8}, squareBit(F8) | squareBit(G8)},
    {CASTLE_BQ, E8, C8, A8, D8, {E8, D8, C8}, squareBit(B8) | squareBit(C8) | squareBit(D8)},
};

// The row of a CASTLE move, from its to-square alone: black when to >= 24, then king side when
// to >= 61; white king side when to >= 5.
constexpr int castlingRowOf(Square to) {
    if (to >= 24)
        return to >= 61 ? 2 : 3;
    return to >= 5 ? 0 : 1;
}
static_assert(castlingRowOf(G1) == 0 && castlingRowOf(C1) == 1);
static_assert(castlingRowOf(G8) == 2 && castlingRowOf(C8) == 3);
