// SPDX-License-Identifier: GPL-3.0-or-later
// Position set-up: clearing, adding pieces, the start position, the key computed from nothing,
// and the "debug" printout with its repetition count.
#include "board/position.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "board/fatal.h"
#include "board/tables.h"
#include "board/text.h"
#include "eval/pst.h"

Position* newPosition() {
    Position* pos = new (std::nothrow) Position;
    if (!pos)
        fatalError("Out of memory for the position!\n");
    // setInitialPosition clears the whole record first, so whatever new left in the memory does
    // not matter.
    setInitialPosition(*pos);
    return pos;
}

void freePosition(Position* pos) { delete pos; }

void clearPosition(Position& pos) {
    std::memset(&pos, 0, sizeof pos);
    // Has to follow the memset, which wipes the castling rows too.
    pos.castlingSetup = standardCastling;
}

// The low bit of the code picks the colour board, so BLACK_ROOK (9) goes into bitboards[1] and
// bitboards[9]. Boards and key are toggled while the sums are added, so on an occupied square bits
// could cancel although material and phase counted both pieces.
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

// The keys are XORed in, so a second call would take them out again. Call it once, when
// pos.castling and pos.castlingSetup are final, because the setup's rightKeys enter the same XOR.
void addCastlingKeys(Position& pos) {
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
        // A black code is the white one plus 1: WHITE_ROOK 8 becomes BLACK_ROOK 9.
        addPiece(pos, BACK_RANK[file] + 1, makeSquare(file, 7));
    }
    pos.castling = CASTLE_WK | CASTLE_WQ | CASTLE_BK | CASTLE_BQ;
    if (chess960) {
        // clearPosition has installed the standard rows; they are dropped before the four Chess960
        // rows go in.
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

HashKey computeKey(const Position& pos) {
    HashKey key = 0;
    // Empty squares are skipped because row 0 of pieceKeys holds random keys too.
    for (Square s = 0; s < 64; ++s)
        if (pos.board[s])
            key ^= pieceKeys[pos.board[s]][s];
    if (pos.player == BLACK)
        key ^= sideKey;
    for (int i = 0; i < 4; ++i)
        if (pos.castling & (1 << i))
            key ^= castlingKeys[i] ^ pos.castlingSetup.rightKeys[i];
    // Square 0 is a1, which no double step passes over, so 0 can mean none. Only the file enters
    // the key: e3 is 20, and 20 & 7 gives 4.
    if (pos.enPassant)
        key ^= enPassantKeys[pos.enPassant & 7];
    return key;
}

int repetitionCount(const Position& pos) {
    if (pos.staticMoves < 4)
        return 0;
    int count = 0;
    // Even distances keep the same side to move, and after a match the search jumps a full 4
    // plies. With staticMoves 8 and matches at 4 and 8 the count is 2. The bound on ply keeps the
    // index from going below 0.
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
            // Empty squares alternate by file + rank: a1 (0) prints a blank, b1 (1) a '#'.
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
    // Code 0, no capture, prints as 'X'.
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
    // The lock is recursive, so the printf calls above can take it again; it is released only
    // after the flush.
    funlockfile(stdout);
}
