// SPDX-License-Identifier: GPL-3.0-or-later
// Square, piece and move texts.
#include "board/text.h"

#include <cstdio>

#include "board/fatal.h"
#include "movegen/movelist.h"

void squareToText(Square s, char* out) {
    out[0] = char('a' + fileOf(s));
    out[1] = char('1' + rankOf(s));
    out[2] = '\0';
}

// The second character is read only once the first has passed, so an empty text stops at its NUL.
// "e4" gives file 4 and rank 3, square 28.
Square squareFromText(const char* text) {
    if (text[0] < 'a' || text[0] > 'h')
        fatalError("Wrong char (%c)!\n", text[0]);
    if (text[1] < '1' || text[1] > '8')
        fatalError("Wrong char (%c)!\n", text[1]);
    return makeSquare(text[0] - 'a', text[1] - '1');
}

Piece pieceFromLetter(char letter) {
    // Starting at code 2 keeps the placeholder letters 'X' and 'x' of codes 0 and 1 from matching.
    for (Piece p = WHITE_PAWN; p <= BLACK_KING; ++p)
        if (letter == pieceLetters[p])
            return p;
    fatalError("Wrong char (%c)!\n", letter);
}

void moveToText(Move m, char* out) {
    // Only the type bits are compared, so the square fields of a null move are ignored.
    if (moveType(m) == int(NULL_MOVE)) {
        out[0] = 'n', out[1] = 'u', out[2] = 'l', out[3] = 'l', out[4] = '\0';
        return;
    }
    squareToText(moveFrom(m), out);
    // Overwrites the NUL that the first call left at out[2]. The castling word 0x1844 has from 4
    // and to 6 and reads "e1g1".
    squareToText(moveTo(m), out + 2);
    switch (moveType(m)) {
    case PROMOTE_KNIGHT: out[4] = 'n'; break;
    case PROMOTE_BISHOP: out[4] = 'b'; break;
    case PROMOTE_ROOK: out[4] = 'r'; break;
    case PROMOTE_QUEEN: out[4] = 'q'; break;
    default: out[4] = '\0'; return;
    }
    out[5] = '\0';
}

void printMove(Move m) {
    char text[6];
    moveToText(m, text);
    std::printf("%s ", text);
}

void printMoveList(const MoveList& list) {
    for (int i = 0; i < list.count; ++i)
        printMove(list.moves[i]);
    std::printf("\n");
    std::fflush(stdout);
}

void printMoveList(const RootMoveList& list) {
    for (int i = 0; i < list.count; ++i)
        printMove(list.entries[i].move);
    std::printf("\n");
    std::fflush(stdout);
}

void printBitboard(Bitboard b) {
    // Each of the 8 rows takes 8 digits and one separator; the last separator is the NUL. Bit 56
    // (a8) comes first, bit 7 (h1) last.
    char text[8 * 9];
    int n = 0;
    for (int rank = 7; rank >= 0; --rank) {
        for (int file = 0; file < 8; ++file)
            text[n++] = (b >> makeSquare(file, rank)) & 1 ? '1' : '0';
        text[n++] = rank > 0 ? '\n' : '\0';
    }
    std::printf("%s\n\n", text);
}
