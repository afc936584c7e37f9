// SPDX-License-Identifier: GPL-3.0-or-later
// Attack queries that decide check and legality: fixed-purpose, loop-free tests that stop at
// the first attacker kind found.
#pragma once

#include "board/castling.h"
#include "board/position.h"
#include "board/tables.h"
#include "movegen/attacks.h"

// Is square s attacked by sliders, knights or pawns of colour `by`? The king is not counted.
inline bool attackedWithoutKing(const Position& pos, Square s, Colour by) {
    const Bitboard queens = pos.bitboards[WHITE_QUEEN + by];
    if (rookAttacks(pos, s) & (pos.bitboards[WHITE_ROOK + by] | queens))
        return true;
    if (bishopAttacks(pos, s) & (pos.bitboards[WHITE_BISHOP + by] | queens))
        return true;
    if (knightAttacks[s] & pos.bitboards[WHITE_KNIGHT + by])
        return true;
    return pawnAttacks[by ^ 1][s] & pos.bitboards[WHITE_PAWN + by];
}

// 1 when the king of the side to move is attacked. A king never gives check; a position
// without a king of the side to move is not in check.
inline int inCheck(const Position& pos) {
    const Bitboard king = pos.bitboards[WHITE_KING + pos.player];
    return king && attackedWithoutKing(pos, lowestSquare(king), pos.player ^ 1);
}

// Called after a move, with `player` already switched: 1 when the mover's king is attacked by
// nothing of the side now to move, the enemy king included.
inline int moverKingSafe(const Position& pos) {
    const Bitboard king = pos.bitboards[WHITE_KING + (pos.player ^ 1)];
    if (!king)
        return 1;
    const Square s = lowestSquare(king);
    return !attackedWithoutKing(pos, s, pos.player)
        && !(kingAttacks[s] & pos.bitboards[WHITE_KING + pos.player]);
}

// 1 when none of the three safe squares of castling row `row` (0 WK, 1 WQ, 2 BK, 3 BQ) is
// attacked by the other side, asked before the move with king and rook still in place.
inline int castlePathSafe(const Position& pos, int row) {
    const CastlingRow& castling = castlingRows[row];
    const Colour by             = row < 2 ? BLACK : WHITE;
    const Bitboard queens       = pos.bitboards[WHITE_QUEEN + by];
    Bitboard lines = 0, diagonals = 0;
    for (Square s : castling.safe) {  // three fixed squares, unrolled by the compiler
        lines |= rookAttacks(pos, s);
        diagonals |= bishopAttacks(pos, s);
    }
    const CastlePathMasks& masks = castlePathMasks[row];
    return !(lines & (pos.bitboards[WHITE_ROOK + by] | queens))
        && !(diagonals & (pos.bitboards[WHITE_BISHOP + by] | queens))
        && !(masks.knights & pos.bitboards[WHITE_KNIGHT + by])
        && !(masks.pawns & pos.bitboards[WHITE_PAWN + by])
        && !(masks.king & pos.bitboards[WHITE_KING + by]);
}

// Chess960: 1 when no square of the king's path (its start, every square it crosses, its
// target) is attacked by colour `by`, asked before the move with king and rook still in place.
inline int castlePathSafe960(const Position& pos, Bitboard kingPath, Colour by) {
    const Bitboard enemyKing = pos.bitboards[WHITE_KING + by];
    while (kingPath) {
        const Square s = popLowest(kingPath);
        if (attackedWithoutKing(pos, s, by) || (kingAttacks[s] & enemyKing))
            return 0;
    }
    return 1;
}

// A position the search can start from: one king of each colour, and the side that is not to
// move not in check (else its king could be taken). A FEN may describe anything; the search
// refuses the rest before it begins.
inline bool isLegalPosition(const Position& pos) {
    return popCount(pos.bitboards[WHITE_KING]) == 1 && popCount(pos.bitboards[BLACK_KING]) == 1
        && moverKingSafe(pos);
}
