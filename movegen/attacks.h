// SPDX-License-Identifier: GPL-3.0-or-later
// Attack tables and the rotated look-ups of sliding attacks. Filled once at start-up by
// initAttackTables; read-only afterwards, by every searching thread without locks.
#pragma once

#include "board/position.h"
#include "board/types.h"

extern Bitboard pawnAttacks[2][64];  // [colour][square]; read backwards: who attacks s
extern Bitboard knightAttacks[64];
extern Bitboard kingAttacks[64];
extern Bitboard rankAttacks[64][64];  // [square][6-bit occupancy index of its line]
extern Bitboard fileAttacks[64][64];
extern Bitboard l45Attacks[64][64];  // rank + file constant (a8-h1 direction)
extern Bitboard r45Attacks[64][64];  // rank - file constant (a1-h8 direction)
extern int l45Shift[64];             // h8 reads 64: a one-square line, never shifted by it
extern int r45Shift[64];
extern Bitboard bishopRays[64];  // attacks on an empty board
extern Bitboard rookRays[64];
extern Bitboard queenRays[64];
extern Bitboard kingZone[64];  // the 5 x 5 block centred on s, cut at the edges, s included
// For two squares on one rank, file or diagonal: the squares strictly between them, and the whole
// line through both from edge to edge. Empty for two squares on no common line (or one square).
extern Bitboard betweenSquares[64][64];
extern Bitboard lineThrough[64][64];
// Per castling row: the squares from which an enemy knight, pawn or king would attack one of
// the row's three safe squares (the castling test of check.h reads them).
struct CastlePathMasks {
    Bitboard knights, pawns, king;
};
extern CastlePathMasks castlePathMasks[4];

void initAttackTables();

// Two table reads each; the move generator, the attack tests and make-move call them at every
// node. The 6-bit index of a line sits in one 8-bit row of the board it is read from.
inline Bitboard rookAttacks(const Position& pos, Square s) {
    const int rankIndex = int(occupied(pos) >> (8 * rankOf(s) + 1)) & 63;
    const int fileIndex = int(pos.rotatedL90 >> (8 * fileOf(s) + 1)) & 63;
    return rankAttacks[s][rankIndex] | fileAttacks[s][fileIndex];
}

inline Bitboard bishopAttacks(const Position& pos, Square s) {
    // The line of h8 has one square and shift 64; masking the shift to 0 reads some index, and
    // every entry of that line is empty anyway. No 64-bit value is ever shifted by 64.
    const int l45Index = int(pos.rotatedL45 >> (l45Shift[s] & 63)) & 63;
    const int r45Index = int(pos.rotatedR45 >> r45Shift[s]) & 63;
    return l45Attacks[s][l45Index] | r45Attacks[s][r45Index];
}

inline Bitboard queenAttacks(const Position& pos, Square s) {
    return bishopAttacks(pos, s) | rookAttacks(pos, s);
}
