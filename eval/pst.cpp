// SPDX-License-Identifier: GPL-3.0-or-later
// Builds the piece-square tables from a few weighted base rows and single-square adjustments.
#include "eval/pst.h"

// Builds the table in three passes: zero everything, add up the white values, then derive black by
// negation. The white pass adds to what is there, so zeroing must come first, and the mirror pass
// needs finished white entries. Because of the zeroing, a repeated call gives the same values.
int pieceSquareTable[14][64][2];

namespace {
constexpr int PAWN_FILE[8]   = {-3, -1, 0, 1, 1, 0, -1, -3};
// The LINE rows are indexed by file and by rank alike, so they reward the centre on both axes.
constexpr int KNIGHT_LINE[8] = {-4, -2, 0, 1, 1, 0, -2, -4};
constexpr int KNIGHT_RANK[8] = {-2, -1, 0, 1, 2, 3, 2, 1};
constexpr int BISHOP_LINE[8] = {-3, -1, 0, 1, 1, 0, -1, -3};
constexpr int ROOK_FILE[8]   = {-2, -1, 0, 1, 1, 0, -1, -2};
constexpr int QUEEN_LINE[8]  = {-3, -1, 0, 1, 1, 0, -1, -3};
constexpr int KING_FILE[8]   = {3, 4, 2, 0, 0, 2, 4, 3};
constexpr int KING_RANK[8]   = {1, 0, -2, -3, -4, -5, -6, -7};
constexpr int KING_LINE[8]   = {-3, -1, 0, 1, 1, 0, -1, -3};

constexpr int OPENING = 0;
constexpr int ENDGAME = 1;

void whitePieceValues(Square s) {
    const int f = fileOf(s), r = rankOf(s);
    int(&pawn)[2]   = pieceSquareTable[WHITE_PAWN][s];
    int(&knight)[2] = pieceSquareTable[WHITE_KNIGHT][s];
    int(&bishop)[2] = pieceSquareTable[WHITE_BISHOP][s];
    int(&rook)[2]   = pieceSquareTable[WHITE_ROOK][s];
    int(&queen)[2]  = pieceSquareTable[WHITE_QUEEN][s];
    int(&king)[2]   = pieceSquareTable[WHITE_KING][s];

    // A pawn on e4 gets 5 * 1 + 20 = 25; its endgame entry stays 0.
    pawn[OPENING] += 5 * PAWN_FILE[f];
    if (f == 3 || f == 4)
        pawn[OPENING] += r == 2 ? 10 : r == 3 ? 20 : r == 4 ? 10 : 0;  // d3/e3, d4/e4, d5/e5

    knight[OPENING] += 5 * KNIGHT_LINE[f] + 5 * KNIGHT_LINE[r] + 5 * KNIGHT_RANK[r];
    knight[ENDGAME] += 5 * KNIGHT_LINE[f] + 5 * KNIGHT_LINE[r];
    // The rows give a knight on a8 -20 - 20 + 5 = -35, so it ends at -135.
    if (s == A8 || s == H8)
        knight[OPENING] -= 100;

    bishop[OPENING] += 2 * (BISHOP_LINE[f] + BISHOP_LINE[r]);
    bishop[ENDGAME] += 3 * (BISHOP_LINE[f] + BISHOP_LINE[r]);
    if (r == 0)
        bishop[OPENING] -= 10;
    if (f == r || f + r == 7)  // the two long diagonals
        bishop[OPENING] += 4;

    rook[OPENING] += 3 * ROOK_FILE[f];

    queen[ENDGAME] += 4 * (QUEEN_LINE[f] + QUEEN_LINE[r]);
    if (r == 0)
        queen[OPENING] -= 5;

    // On g1 the king gets 40 + 10 = 50 in the opening but 12 * (-1 - 3) = -48 in the endgame.
    king[OPENING] += 10 * KING_FILE[f] + 10 * KING_RANK[r];
    king[ENDGAME] += 12 * (KING_LINE[f] + KING_LINE[r]);
}
}  // namespace

void initPieceSquareTables() {
    for (auto& piece : pieceSquareTable)
        for (auto& entry : piece)
            entry[OPENING] = entry[ENDGAME] = 0;
    for (Square s = 0; s < 64; ++s)
        whitePieceValues(s);
    // Black's code is white's plus one, and s ^ 56 flips the rank: a black pawn on e5 (36) reads
    // e4 (28) and gets -25.
    for (Piece p = 0; p <= WHITE_KING; p += 2)
        for (Square s = 0; s < 64; ++s)
            for (int phase = 0; phase < 2; ++phase)
                pieceSquareTable[p + 1][s][phase] = -pieceSquareTable[p][s ^ 56][phase];
}
