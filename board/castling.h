// SPDX-License-Identifier: GPL-3.0-or-later
// The castling rows: where king and rook stand and go for each right, read by make-move, the
// generator, the attack tests and the tests. A row's index is also the index of its right in
// castlingKeys. Every position carries its own rows (CastlingSetup), filled at set-up: standard
// chess gets the fixed rows below, a Chess960 set-up the rows of its own king and rook files.
#pragma once

#include <cstdint>

#include "board/move.h"
#include "board/types.h"

struct CastlingRow {
    int right;
    Square kingFrom, kingTo, rookFrom, rookTo;
    Square moveTo;     // the to-square of the CASTLE move word: kingTo, or rookFrom in Chess960
    Square safe[3];    // standard chess: the king's start, the square it crosses, its target
    Bitboard between;  // must be empty: every square either piece crosses or lands on, but theirs
    Bitboard kingPath; // must not be attacked: every square from the king's start to its target
};

// The squares from a to b on one rank, both included.
constexpr Bitboard rankSpan(Square a, Square b) {
    Bitboard span = 0;
    for (Square s = a < b ? a : b; s <= (a < b ? b : a); ++s)
        span |= squareBit(s);
    return span;
}

constexpr CastlingRow makeCastlingRow(int right, Square kingFrom, Square rookFrom, bool chess960) {
    const int rank        = rankOf(kingFrom);
    const bool kingSide   = fileOf(rookFrom) > fileOf(kingFrom);
    const Square kingTo   = makeSquare(kingSide ? 6 : 2, rank);
    const Square rookTo   = makeSquare(kingSide ? 5 : 3, rank);
    const Square crossed  = makeSquare(kingSide ? 5 : 3, rank);
    const Bitboard pieces = squareBit(kingFrom) | squareBit(rookFrom);
    return {right,
            kingFrom,
            kingTo,
            rookFrom,
            rookTo,
            chess960 ? rookFrom : kingTo,
            {kingFrom, crossed, kingTo},
            (rankSpan(kingFrom, kingTo) | rankSpan(rookFrom, rookTo)) & ~pieces,
            rankSpan(kingFrom, kingTo)};
}

constexpr CastlingRow castlingRows[4] = {
    makeCastlingRow(CASTLE_WK, E1, H1, false),
    makeCastlingRow(CASTLE_WQ, E1, A1, false),
    makeCastlingRow(CASTLE_BK, E8, H8, false),
    makeCastlingRow(CASTLE_BQ, E8, A8, false),
};
static_assert(castlingRows[0].between == (squareBit(F1) | squareBit(G1)));
static_assert(castlingRows[1].between == (squareBit(B1) | squareBit(C1) | squareBit(D1)));
static_assert(castlingRows[3].safe[1] == D8 && castlingRows[3].rookTo == D8);
static_assert(castlingRows[2].moveTo == G8);

// The row of a CASTLE move: black when to >= 24, queen side when the to-square lies towards
// the a-file from the king. This holds for both words, e1g1 and the Chess960 king-takes-rook.
constexpr int castlingRowOf(Square from, Square to) {
    return (to >= 24 ? 2 : 0) + (fileOf(to) < fileOf(from));
}
static_assert(castlingRowOf(E1, G1) == 0 && castlingRowOf(E1, C1) == 1);
static_assert(castlingRowOf(E8, G8) == 2 && castlingRowOf(E8, C8) == 3);
static_assert(castlingRowOf(B1, A1) == 1 && castlingRowOf(G8, H8) == 2);

// A position's castling: its four rows, and the rights that a move loses by its squares.
// fromRights[c][s]: the rights of colour c that any piece of c leaving s loses (its king's or a
// castling rook's start). toRights[c][s]: the rights of the other colour that a capture by c on
// s takes away (that colour's castling rook squares). rightKeys[r]: XORed into the key together
// with castlingKeys[r] while right r is held; 0 except for a Chess960 rook that does not stand
// on the corner, so that positions differing only in the rook a right names keep apart.
struct CastlingSetup {
    CastlingRow rows[4];
    HashKey rightKeys[4];
    std::uint8_t fromRights[2][64];
    std::uint8_t toRights[2][64];
    int chess960;  // 1: castling moves are written king takes rook, the Chess960 rules apply
};

constexpr void addCastlingRow(CastlingSetup& setup, int row, const CastlingRow& castling) {
    const Colour owner = row < 2 ? WHITE : BLACK;
    setup.rows[row]    = castling;
    setup.fromRights[owner][castling.kingFrom] |= std::uint8_t(castling.right);
    setup.fromRights[owner][castling.rookFrom] |= std::uint8_t(castling.right);
    setup.toRights[owner ^ 1][castling.rookFrom] |= std::uint8_t(castling.right);
}

constexpr CastlingSetup makeStandardCastling() {
    CastlingSetup setup{};
    for (int row = 0; row < 4; ++row)
        addCastlingRow(setup, row, castlingRows[row]);
    return setup;
}
inline constexpr CastlingSetup standardCastling = makeStandardCastling();
static_assert(standardCastling.fromRights[WHITE][E1] == (CASTLE_WK | CASTLE_WQ));
static_assert(standardCastling.fromRights[WHITE][H1] == CASTLE_WK);
static_assert(standardCastling.fromRights[WHITE][E8] == 0);  // only the mover's own rights
static_assert(standardCastling.toRights[BLACK][A1] == CASTLE_WQ);
static_assert(standardCastling.toRights[WHITE][E8] == 0);
