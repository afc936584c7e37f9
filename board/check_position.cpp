// SPDX-License-Identifier: GPL-3.0-or-later
// The numbered tests of checkPosition, in their fixed order; the first failure is fatal.
#include "board/check_position.h"

#include "board/fatal.h"
#include "board/position.h"
#include "board/tables.h"

namespace {
// Cross-checks the redundant records of a position, taking the square array as the reference for
// the bitboards and rotated boards. Material is compared first, then the squares from 0 to 63,
// each by the empty or the occupied test, and last the presence of both kings. Nothing is repaired
// or collected: a mismatch goes through the printout to fatalError, which does not return, so
// later tests may rely on earlier ones having passed.
bool has(Bitboard b, int bit) { return (b >> bit) & 1; }

// The position printout comes first, so that the message is the last thing the developer sees.
[[noreturn]] void fail(const Position& pos, const char* format, char letter, Square s) {
    printPosition(pos);
    // The format must take a character and then an integer, in that order.
    fatalError(format, letter, s);
}

void checkEmptySquare(const Position& pos, Square s) {
    for (int i = 0; i < 14; ++i) {
        const char letter = pieceLetters[i];
        if (has(pos.bitboards[i], s))
            fail(pos, "2. Bitboard is wrong (piece=%c,square=%d) !\n", letter, s);
        // The rotated boards have one occupancy bit per square whatever the piece, so this test
        // and the next two do not depend on i and are settled in the first pass.
        if (has(pos.rotatedL90, rotL90[s]))
            fail(pos, "3. Rotated bitboard L90 is wrong (piece=%c,square=%d) !\n", letter, s);
        if (has(pos.rotatedL45, rotL45[s]))
            fail(pos, "4. Rotated bitboard L45 is wrong (piece=%c,square=%d) !\n", letter, s);
        if (has(pos.rotatedR45, rotR45[s]))
            fail(pos, "5. Rotated bitboard R45 is wrong (piece=%c,square=%d) !\n", letter, s);
    }
}

void checkOccupiedSquare(const Position& pos, Square s, Piece c) {
    // The low bit of a piece code is its colour, and also the index of that colour's occupancy
    // board; k ^ 1 is the opponent's.
    const int k = c & 1;
    if (!has(pos.bitboards[k], s))
        fail(pos, "6. Bitboard is wrong (piece=%c,square=%d) !\n", pieceLetters[k], s);
    if (has(pos.bitboards[k ^ 1], s))
        fail(pos, "7. Bitboard is wrong (piece=%c,square=%d) !\n", pieceLetters[k], s);
    if (!has(pos.bitboards[c], s))
        fail(pos, "8. Bitboard is wrong (piece=%c,square=%d) !\n", pieceLetters[c], s);
    if (!has(pos.rotatedL90, rotL90[s]))
        fail(pos, "9. Rotated bitboard L90 is wrong (piece=%c,square=%d) !\n", pieceLetters[c], s);
    if (!has(pos.rotatedL45, rotL45[s]))
        fail(pos, "10. Rotated bitboard L45 is wrong (piece=%c,square=%d) !\n", pieceLetters[c], s);
    if (!has(pos.rotatedR45, rotR45[s]))
        fail(pos, "11. Rotated bitboard R45 is wrong (piece=%c,square=%d) !\n", pieceLetters[c], s);
    // Starts above the two colour boards, which are already tested, to catch a square claimed by a
    // second piece type.
    for (Piece i = WHITE_PAWN; i <= BLACK_KING; ++i)
        if (i != c && has(pos.bitboards[i], s))
            fail(pos, "12. Bitboard is wrong (piece=%c,square=%d) !\n", pieceLetters[i], s);
}
}  // namespace

void checkPosition(const Position& pos) {
    int balance = 0;
    // Steps over the white codes, with p + 1 the black twin; kings carry no material here. A lone
    // extra white rook gives pieceValue[WHITE_ROOK].
    for (Piece p = WHITE_PAWN; p < WHITE_KING; p += 2)
        balance += pieceValue[p] * (popCount(pos.bitboards[p]) - popCount(pos.bitboards[p + 1]));
    if (balance != pos.material[WHITE] - pos.material[BLACK]) {
        printPosition(pos);
        fatalError("1. Material value is wrong (%d) !!!\n", balance);
    }
    for (Square s = 0; s < 64; ++s) {
        const Piece c = pos.board[s];
        if (c == NO_PIECE)
            checkEmptySquare(pos, s);
        else
            checkOccupiedSquare(pos, s, c);
    }
    // An array and bitboards that both lack a king agree with each other, so the loop above cannot
    // notice it.
    if (!pos.bitboards[WHITE_KING]) {
        printPosition(pos);
        fatalError("13. Bitboard is wrong (without white king) !\n");
    }
    if (!pos.bitboards[BLACK_KING]) {
        printPosition(pos);
        fatalError("14. Bitboard is wrong (without black king) !\n");
    }
}
