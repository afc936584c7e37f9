// SPDX-License-Identifier: GPL-3.0-or-later
// Position set-up: clearing, adding pieces, the start position, FEN text, and the "debug"
// printout with its repetition count.
#include "board/position.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "board/fatal.h"
#include "board/tables.h"
#include "board/text.h"
#include "eval/pst.h"
#include "movegen/check.h"

Position* newPosition() {
    Position* pos = new (std::nothrow) Position;
    if (!pos)
        fatalError("Out of memory for the position!\n");
    setInitialPosition(*pos);
    return pos;
}

void freePosition(Position* pos) { delete pos; }

void clearPosition(Position& pos) {
    std::memset(&pos, 0, sizeof pos);
    pos.castlingSetup = standardCastling;
}

void addPiece(Position& pos, Piece piece, Square s) {
    pos.bitboards[piece & 1] ^= squareBit(s);
    pos.bitboards[piece] ^= squareBit(s);
    pos.rotatedL90 ^= squareBit(rotL90[s]);
    pos.rotatedL45 ^= squareBit(rotL45[s]);
    pos.rotatedR45 ^= squareBit(rotR45[s]);
    pos.board[s] = piece;
    pos.key ^= pieceKeys[piece][s];
    pos.material[piece & 1] += pieceValue[piece];
    pos.pvtOpening += pieceSquareTable[piece][s][0];
    pos.pvtEndgame += pieceSquareTable[piece][s][1];
    pos.phase += phaseWeight[piece];
}

static void addCastlingKeys(Position& pos) {
    for (int i = 0; i < 4; ++i)
        if (pos.castling & (1 << i))
            pos.key ^= castlingKeys[i] ^ pos.castlingSetup.rightKeys[i];
}

void setInitialPosition(Position& pos, bool chess960) {
    static constexpr Piece BACK_RANK[8] = {WHITE_ROOK, WHITE_KNIGHT, WHITE_BISHOP, WHITE_QUEEN,
                                           WHITE_KING, WHITE_BISHOP, WHITE_KNIGHT, WHITE_ROOK};
    clearPosition(pos);
    for (int file = 0; file < 8; ++file) {
        addPiece(pos, BACK_RANK[file], makeSquare(file, 0));
        addPiece(pos, WHITE_PAWN, makeSquare(file, 1));
        addPiece(pos, BLACK_PAWN, makeSquare(file, 6));
        addPiece(pos, BACK_RANK[file] + 1, makeSquare(file, 7));
    }
    pos.castling = CASTLE_WK | CASTLE_WQ | CASTLE_BK | CASTLE_BQ;
    if (chess960) {
        pos.castlingSetup          = CastlingSetup{};
        pos.castlingSetup.chess960 = 1;
        for (int row = 0; row < 4; ++row) {
            const CastlingRow& castling = castlingRows[row];
            addCastlingRow(
                pos.castlingSetup, row,
                makeCastlingRow(castling.right, castling.kingFrom, castling.rookFrom, true));
        }
    }
    addCastlingKeys(pos);
}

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

int repetitionCount(const Position& pos) {
    if (pos.staticMoves < 4)
        return 0;
    int count = 0;
    for (int distance = 4; distance <= pos.staticMoves && distance <= pos.ply;) {
        if (pos.history[pos.ply - distance].key == pos.key) {
            ++count;
            distance += 4;
        } else {
            distance += 2;
        }
    }
    return count;
}

void printPosition(const Position& pos) {
    char board[8 * 9];
    int n = 0;
    for (int rank = 7; rank >= 0; --rank) {
        for (int file = 0; file < 8; ++file) {
            const Piece piece = pos.board[makeSquare(file, rank)];
            board[n++]        = piece ? pieceLetters[piece] : (file + rank) % 2 ? '#' : ' ';
        }
        board[n++] = rank > 0 ? '\n' : '\0';
    }
    // Under the stream's lock: a search may print meanwhile, and its lines must not land inside
    // the move list.
    flockfile(stdout);
    std::printf("%s\n\n", board);
    std::printf("Player: %s\n", pos.player == WHITE ? "White" : "Black");
    std::printf("Ply:%d\n", pos.ply);
    std::printf("En passant:%d\n", pos.enPassant);
    std::printf("Capture:%c\n", pieceLetters[pos.capture]);
    std::printf("Castling:%d\n", pos.castling);
    std::printf("Check:%d\n", pos.check);
    std::printf("Static moves:%d\n", pos.staticMoves);
    std::printf("Repeat:%d\n", repetitionCount(pos));
    std::printf("Material:%d\n", pos.material[WHITE] - pos.material[BLACK]);
    std::printf("Phase:%d\n", pos.phase);
    std::printf("PVT(opening/endgame):%d/%d\n", pos.pvtOpening, pos.pvtEndgame);
    std::printf("Key:%llu\n", (unsigned long long)pos.key);
    std::printf("History: ");
    for (int i = 0; i < pos.ply; ++i) {
        char text[6];
        moveToText(pos.history[i].move, text);
        std::printf("%s ", text);
    }
    std::printf("\n");
    std::fflush(stdout);
    funlockfile(stdout);
}
