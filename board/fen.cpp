// SPDX-License-Identifier: GPL-3.0-or-later
// The FEN reader and the test for a castling field that only Chess960 can read.
#include "board/fen.h"

#include <bit>

#include "board/castling.h"
#include "board/fatal.h"
#include "board/tables.h"
#include "board/text.h"
#include "movegen/check.h"

// The FEN reader. The text is a command line: it ends at its line terminator or its NUL, and a
// field that is missing at the end keeps its default (white to move, no rights, no square).
namespace {
bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool endsField(char c) { return c == '\0' || c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool endsText(char c) { return c == '\0' || c == '\n' || c == '\r'; }

const char* skipBlanks(const char* text) {
    while (isBlank(*text))
        ++text;
    return text;
}

// Placement from a8 on. A piece or digit that would leave its rank, or a rank below the first,
// is refused with the character that would have gone off the board.
const char* readPlacement(Position& pos, const char* text) {
    int rank = 7, file = 0;
    for (; !endsField(*text); ++text) {
        const char c = *text;
        if (c >= '0' && c <= '9') {
            file += c - '0';
            if (file > 8)
                fatalError("Wrong char (%c)!\n", c);
        } else if (c == '/') {
            if (--rank < 0)
                fatalError("Wrong char (%c)!\n", c);
            file = 0;
        } else {
            const Piece piece = pieceFromLetter(c);
            if (file > 7)
                fatalError("Wrong char (%c)!\n", c);
            addPiece(pos, piece, makeSquare(file++, rank));
        }
    }
    return text;
}

// One letter of a Chess960 castling field: K, Q, k, q for the outermost rook on that side, a
// file letter for the rook on that file. A letter that names no right changes nothing.
void readChess960Right(Position& pos, char letter) {
    const bool white     = (letter >= 'A' && letter <= 'H') || letter == 'K' || letter == 'Q';
    const bool black     = (letter >= 'a' && letter <= 'h') || letter == 'k' || letter == 'q';
    const Colour c       = white ? WHITE : BLACK;
    const Bitboard rank  = c == WHITE ? RANK_1 : RANK_8;
    const Bitboard king  = pos.bitboards[WHITE_KING + c] & rank;
    const Bitboard rooks = pos.bitboards[WHITE_ROOK + c] & rank;
    if ((!white && !black) || popCount(king) != 1)
        return;
    const Square kingFrom = lowestSquare(king);
    const Bitboard beyond = ~(squareBit(kingFrom) | (squareBit(kingFrom) - 1));  // higher files
    const Bitboard below  = squareBit(kingFrom) - 1;
    Bitboard rook         = 0;
    if (letter == 'K' || letter == 'k') {
        if (rooks & beyond)
            rook = squareBit(63 - std::countl_zero(rooks & beyond));
    } else if (letter == 'Q' || letter == 'q') {
        if (rooks & below)
            rook = squareBit(lowestSquare(rooks & below));
    } else {
        rook = rooks & squareBit(makeSquare((letter | 0x20) - 'a', rankOf(kingFrom)));
    }
    if (!rook)
        return;
    const Square rookFrom = lowestSquare(rook);
    const bool kingSide   = rookFrom > kingFrom;
    const int row         = 2 * c + !kingSide;
    const int right       = 1 << row;
    if (pos.castling & right)
        return;  // one rook per side: the first letter for it stands
    pos.castling |= right;
    addCastlingRow(pos.castlingSetup, row, makeCastlingRow(right, kingFrom, rookFrom, true));
    if (fileOf(rookFrom) != 0 && fileOf(rookFrom) != 7)
        pos.castlingSetup.rightKeys[row] = pieceKeys[0][rookFrom];
}
}  // namespace

void setPositionFromFen(Position& pos, const char* text, bool chess960) {
    clearPosition(pos);
    text = readPlacement(pos, skipBlanks(text));

    text = skipBlanks(text);
    if (*text == 'b') {
        pos.player = BLACK;
        pos.key ^= sideKey;
    }
    if (!endsText(*text))
        ++text;  // the side field is one character long

    if (chess960) {
        pos.castlingSetup          = CastlingSetup{};
        pos.castlingSetup.chess960 = 1;
    }
    for (text = skipBlanks(text); !endsField(*text); ++text) {
        if (chess960) {
            readChess960Right(pos, *text);
            continue;
        }
        switch (*text) {
        case 'K': pos.castling |= CASTLE_WK; break;
        case 'Q': pos.castling |= CASTLE_WQ; break;
        case 'k': pos.castling |= CASTLE_BK; break;
        case 'q': pos.castling |= CASTLE_BQ; break;
        default: break;
        }
    }
    addCastlingKeys(pos);

    text = skipBlanks(text);
    if (!endsText(*text) && *text != '-') {
        pos.enPassant = squareFromText(text);
        if (pos.enPassant)
            pos.key ^= enPassantKeys[pos.enPassant & 7];
    }
    pos.check = inCheck(pos);
}

bool fenNeedsChess960(const char* text) {
    Position* pos = newPosition();
    setPositionFromFen(*pos, text);
    // The castling field is the third: after the placement and the one-character side field.
    text = skipBlanks(text);
    while (!endsField(*text))
        ++text;
    text = skipBlanks(text);
    if (!endsText(*text))
        ++text;
    bool needed = false;
    for (text = skipBlanks(text); !endsField(*text); ++text) {
        const char c = *text;
        if ((c >= 'A' && c <= 'H') || (c >= 'a' && c <= 'h')) {
            needed = true;
        } else if (c == 'K' || c == 'Q' || c == 'k' || c == 'q') {
            const CastlingRow& castling = castlingRows[c == 'K'   ? 0
                                                       : c == 'Q' ? 1
                                                       : c == 'k' ? 2
                                                                  : 3];
            const Colour colour         = c == 'K' || c == 'Q' ? WHITE : BLACK;
            needed = needed || pos->board[castling.kingFrom] != WHITE_KING + colour
                  || pos->board[castling.rookFrom] != WHITE_ROOK + colour;
        }
    }
    freePosition(pos);
    return needed;
}
