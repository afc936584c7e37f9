// SPDX-License-Identifier: GPL-3.0-or-later
// Making and taking back moves: every field of the position kept in step incrementally, the
// scalars saved on the history stack. The picker, the searches, the book and playMoves use it.
#pragma once

#include "board/castling.h"
#include "board/move.h"
#include "board/position.h"
#include "board/tables.h"
#include "eval/pst.h"
#include "movegen/check.h"

#include <cassert>
#include <cstddef>
#include <cstring>

// Plays the move and returns 1 when it is legal; it must then be taken back with unmakeMove.
// Returns 0, with the position exactly as it was, when the move leaves the mover's king attacked,
// castles out of, through or into an attack, or finds the history stack full. The move must come
// from the generator for this position, or be NULL_MOVE.
[[nodiscard]] inline int makeMove(Position& pos, Move m);
// Takes back the last move that makeMove accepted.
inline void unmakeMove(Position& pos);

// The impossible move types: fatal, out of the hot path.
[[noreturn]] void makeMoveWrongType();
[[noreturn]] void unmakeMoveWrongType();

namespace makemove_detail {
// The squares beside a square on its own rank: where an enemy pawn must stand for a double step
// to leave an en-passant square.
struct BesideTable {
    Bitboard beside[64];
    constexpr BesideTable() : beside() {
        for (Square s = 0; s < 64; ++s) {
            if (fileOf(s) > 0)
                beside[s] |= squareBit(s - 1);
            if (fileOf(s) < 7)
                beside[s] |= squareBit(s + 1);
        }
    }
};
inline constexpr BesideTable besideTable{};
static_assert(besideTable.beside[24] == squareBit(25));  // a4: only b4, never h3

// The bit of each square in the three rotated boards, as ready masks.
struct RotatedMasks {
    Bitboard l90[64], l45[64], r45[64];
    constexpr RotatedMasks() : l90(), l45(), r45() {
        for (Square s = 0; s < 64; ++s) {
            l90[s] = squareBit(rotL90[s]);
            l45[s] = squareBit(rotL45[s]);
            r45[s] = squareBit(rotR45[s]);
        }
    }
};
inline constexpr RotatedMasks rotatedMasks{};

inline void toggleRotated(Position& pos, Square s) {
    pos.rotatedL90 ^= rotatedMasks.l90[s];
    pos.rotatedL45 ^= rotatedMasks.l45[s];
    pos.rotatedR45 ^= rotatedMasks.r45[s];
}

inline void toggleRotated(Position& pos, Square a, Square b) {
    pos.rotatedL90 ^= rotatedMasks.l90[a] | rotatedMasks.l90[b];
    pos.rotatedL45 ^= rotatedMasks.l45[a] | rotatedMasks.l45[b];
    pos.rotatedR45 ^= rotatedMasks.r45[a] | rotatedMasks.r45[b];
}

// Piece bitboards, square array, key and piece-square sums; the rotated boards and the material
// are the caller's, because they change differently from one move type to the next.
inline void putPiece(Position& pos, Piece p, Square s) {
    pos.bitboards[p & 1] ^= squareBit(s);
    pos.bitboards[p] ^= squareBit(s);
    pos.board[s] = p;
    pos.key ^= pieceKeys[p][s];
    pos.pvtOpening += pieceSquareTable[p][s][0];
    pos.pvtEndgame += pieceSquareTable[p][s][1];
}

inline void takePiece(Position& pos, Piece p, Square s) {
    pos.bitboards[p & 1] ^= squareBit(s);
    pos.bitboards[p] ^= squareBit(s);
    pos.board[s] = NO_PIECE;
    pos.key ^= pieceKeys[p][s];
    pos.pvtOpening -= pieceSquareTable[p][s][0];
    pos.pvtEndgame -= pieceSquareTable[p][s][1];
}

// Take p off from and put it on to, in one update of each field.
inline void movePiece(Position& pos, Piece p, Square from, Square to) {
    const Bitboard both = squareBit(from) | squareBit(to);
    pos.bitboards[p & 1] ^= both;
    pos.bitboards[p] ^= both;
    pos.board[from] = NO_PIECE;
    pos.board[to]   = p;
    pos.key ^= pieceKeys[p][from] ^ pieceKeys[p][to];
    pos.pvtOpening += pieceSquareTable[p][to][0] - pieceSquareTable[p][from][0];
    pos.pvtEndgame += pieceSquareTable[p][to][1] - pieceSquareTable[p][from][1];
}

// Unmake needs no key or sums: they come back from the history entry.
inline void moveBits(Position& pos, Piece p, Square from, Square to) {
    const Bitboard both = squareBit(from) | squareBit(to);
    pos.bitboards[p & 1] ^= both;
    pos.bitboards[p] ^= both;
    pos.board[from] = p;
    pos.board[to]   = NO_PIECE;
}

inline void restoreBits(Position& pos, Piece p, Square s) {
    pos.bitboards[p & 1] ^= squareBit(s);
    pos.bitboards[p] ^= squareBit(s);
    pos.board[s] = p;
}

inline void clearRights(Position& pos, int rights) {
    int lost = pos.castling & rights;
    if (!lost)
        return;
    pos.castling ^= lost;
    while (lost) {
        const int bit = std::countr_zero(unsigned(lost));
        pos.key ^= castlingKeys[bit] ^ pos.castlingSetup.rightKeys[bit];
        lost &= lost - 1;
    }
}

inline bool onSeventhRank(Piece p, Square to) {
    return p == WHITE_PAWN ? to >= 48 : p == BLACK_PAWN && to <= 15;
}

inline void makeQuiet(Position& pos, Square from, Square to) {
    const Piece p = pos.board[from];
    movePiece(pos, p, from, to);
    toggleRotated(pos, from, to);
    if ((p >> 1) == PAWN) {
        pos.staticMoves = 0;
        // A double step leaves an en-passant square only when an enemy pawn could use it.
        const bool doubleStep = p == WHITE_PAWN ? to - from == 16 : from - to == 16;
        if (doubleStep && (besideTable.beside[to] & pos.bitboards[BLACK_PAWN - (p & 1)])) {
            pos.enPassant = (from + to) / 2;
            pos.key ^= enPassantKeys[fileOf(to)];
        }
        if (onSeventhRank(p, to))
            pos.extend = 1;
    }
    clearRights(pos, pos.castlingSetup.fromRights[p & 1][from]);
}

inline void makeCapture(Position& pos, Square from, Square to) {
    const Piece p = pos.board[from];
    const Piece x = pos.board[to];
    takePiece(pos, x, to);
    movePiece(pos, p, from, to);
    toggleRotated(pos, from);  // to stays occupied
    pos.material[x & 1] -= pieceValue[x];
    pos.phase -= phaseWeight[x];
    pos.capture     = x;
    pos.staticMoves = 0;
    if (onSeventhRank(p, to))
        pos.extend = 1;
    clearRights(pos,
                pos.castlingSetup.fromRights[p & 1][from] | pos.castlingSetup.toRights[p & 1][to]);
}

inline void makeEnPassant(Position& pos, Square from, Square to) {
    const Colour c      = to >= 24 ? WHITE : BLACK;
    const Square victim = c == WHITE ? to - 8 : to + 8;
    const Piece pawn    = WHITE_PAWN + c;
    movePiece(pos, pawn, from, to);
    takePiece(pos, pawn ^ 1, victim);
    toggleRotated(pos, from, to);
    toggleRotated(pos, victim);
    pos.material[c ^ 1] -= pieceValue[WHITE_PAWN];
    pos.staticMoves = 0;
}

inline void makePromotion(Position& pos, int type, Square from, Square to) {
    const Colour c      = to > 24 ? WHITE : BLACK;
    const Piece promote = type - 1 + c;
    const Piece x       = pos.board[to];
    if (x) {
        // A capturing promotion: to stays occupied, so it is toggled in the rotated boards only
        // for the pawn that leaves from.
        clearRights(pos, pos.castlingSetup.toRights[c][to]);
        takePiece(pos, x, to);
        pos.material[x & 1] -= pieceValue[x];
        pos.phase -= phaseWeight[x];
        pos.capture = x;
        pos.extend  = 1;
    } else {
        toggleRotated(pos, to);
    }
    takePiece(pos, WHITE_PAWN + c, from);
    putPiece(pos, promote, to);
    toggleRotated(pos, from);
    pos.material[c] += pieceValue[promote] - pieceValue[WHITE_PAWN];
    pos.phase += phaseWeight[promote];
    pos.staticMoves = 0;
}

// King and rook of a castling move: both are taken off before either is put on, since in
// Chess960 each may land on the other's square or stay where it is; the rotated boards are
// toggled square by square for the same reason.
inline void castlePieces(Position& pos, const CastlingRow& castling, Colour c) {
    const Piece king = WHITE_KING + c, rook = WHITE_ROOK + c;
    takePiece(pos, king, castling.kingFrom);
    takePiece(pos, rook, castling.rookFrom);
    putPiece(pos, king, castling.kingTo);
    putPiece(pos, rook, castling.rookTo);
    toggleRotated(pos, castling.kingFrom);
    toggleRotated(pos, castling.rookFrom);
    toggleRotated(pos, castling.kingTo);
    toggleRotated(pos, castling.rookTo);
}

// The castling path is tested before anything moves; a refused castling leaves no trace. In
// Chess960 the rook may have shielded the king's target along the rank (an enemy rook on a1,
// the castling rook on b1, the king going to c1), so the king is tested once more after the
// move.
inline int makeCastle(Position& pos, Square from, Square to) {
    const int row               = castlingRowOf(from, to);
    const CastlingRow& castling = pos.castlingSetup.rows[row];
    const Colour c              = row < 2 ? WHITE : BLACK;
    const bool chess960         = pos.castlingSetup.chess960;
    clearRights(pos, c == WHITE ? CASTLE_WK | CASTLE_WQ : CASTLE_BK | CASTLE_BQ);
    if (!(chess960 ? castlePathSafe960(pos, castling.kingPath, c ^ 1) : castlePathSafe(pos, row))) {
        const HistoryEntry& saved = pos.history[pos.ply];
        pos.key                   = saved.key;
        pos.castling              = saved.castling;
        pos.enPassant             = saved.enPassant;
        pos.capture               = saved.capture;
        pos.extend                = saved.extend;
        pos.staticMoves -= 1;
        return 0;
    }
    castlePieces(pos, castling, c);
    pos.key ^= sideKey;
    pos.player ^= 1;
    pos.ply += 1;
    pos.staticMoves = 0;
    if (chess960 && !moverKingSafe(pos)) {
        unmakeMove(pos);
        return 0;
    }
    pos.check  = inCheck(pos);
    pos.extend = pos.check;
    return 1;
}

// Filters in front of the two attack tests of the epilogue, called with the move made and
// `player` switched. They answer false only where the test could not find an attacker, so the
// results stay those of the full tests; they rely on the position before the move being legal
// (the side not to move was not in check), which every position reached by makeMove is.

// The mover's king can only be left attacked by a king move, by a move made in check, or by a
// piece that leaves a line through the king (en passant empties a second square).
inline bool mayExposeKing(const Position& pos, Move m, int wasInCheck) {
    const Bitboard king = pos.bitboards[WHITE_KING + (pos.player ^ 1)];
    if (wasInCheck || moveType(m) == EN_PASSANT || (king & squareBit(moveTo(m))))
        return true;
    return king && (queenRays[lowestSquare(king)] & squareBit(moveFrom(m)));
}

// The king now to move can only be attacked by the piece that arrived on to, or along a line
// opened through from (or through the square of a pawn taken en passant).
inline bool mayGiveCheck(const Position& pos, Move m) {
    const Bitboard king = pos.bitboards[WHITE_KING + pos.player];
    if (!king)
        return false;
    if (moveType(m) == EN_PASSANT)
        return true;
    const Square k = lowestSquare(king);
    return (queenRays[k] | knightAttacks[k]) & (squareBit(moveFrom(m)) | squareBit(moveTo(m)));
}

// The scalars that a history entry saves lie in the same order in both records, from `key` to
// `phase`, so saving and restoring them is one block copy each way.
constexpr std::size_t SAVED_BYTES =
    offsetof(Position, phase) + sizeof(int) - offsetof(Position, key);
static_assert(offsetof(HistoryEntry, phase) + sizeof(int) - offsetof(HistoryEntry, key)
              == SAVED_BYTES);
static_assert(offsetof(Position, material) - offsetof(Position, key)
              == offsetof(HistoryEntry, material) - offsetof(HistoryEntry, key));
static_assert(offsetof(Position, extend) - offsetof(Position, key)
              == offsetof(HistoryEntry, extend) - offsetof(HistoryEntry, key));

inline void saveState(Position& pos, Move m) {
    HistoryEntry& e = pos.history[pos.ply];
    std::memcpy(&e.key, &pos.key, SAVED_BYTES);
    e.move = m;
}

inline void restoreState(Position& pos, const HistoryEntry& e) {
    std::memcpy(&pos.key, &e.key, SAVED_BYTES);
}
}  // namespace makemove_detail

inline int makeMove(Position& pos, Move m) {
    using namespace makemove_detail;
    // A full stack refuses rather than overruns; the search keeps its plies below the reserve,
    // so this never happens in play.
    if (pos.ply >= HISTORY_SIZE) [[unlikely]]
        return 0;

    // Prologue: save the scalars, drop the old en-passant square.
    const int wasInCheck = pos.check;
    saveState(pos, m);
    if (pos.enPassant) {
        pos.key ^= enPassantKeys[pos.enPassant & 7];
        pos.enPassant = 0;
    }
    pos.staticMoves += 1;
    pos.capture = 0;
    pos.extend  = 0;

    const Square from = moveFrom(m), to = moveTo(m);
    switch (moveType(m)) {
    case QUIET:
        makeQuiet(pos, from, to);
        break;
    case CAPTURE:
        makeCapture(pos, from, to);
        break;
    case EN_PASSANT:
        makeEnPassant(pos, from, to);
        break;
    case CASTLE:
        return makeCastle(pos, from, to);
    case PROMOTE_KNIGHT:
    case PROMOTE_BISHOP:
    case PROMOTE_ROOK:
    case PROMOTE_QUEEN:
        makePromotion(pos, moveType(m), from, to);
        break;
    case int(NULL_MOVE):
        // No legality test and `check` is kept: the search passes only when not in check.
        pos.key ^= sideKey;
        pos.player ^= 1;
        pos.ply += 1;
        pos.staticMoves = 0;
        return 1;
    default:
        makeMoveWrongType();
    }

    // Epilogue: hand the move over, then the legality test on the mover's king.
    pos.player ^= 1;
    pos.key ^= sideKey;
    pos.ply += 1;
    if (mayExposeKing(pos, m, wasInCheck) && !moverKingSafe(pos)) {
        unmakeMove(pos);
        return 0;
    }
    pos.check = mayGiveCheck(pos, m) && inCheck(pos);
    if (pos.check)
        pos.extend = 1;
    return 1;
}

inline void unmakeMove(Position& pos) {
    using namespace makemove_detail;
    assert(pos.ply > 0 && "unmakeMove without a move to take back");
    pos.ply -= 1;
    const HistoryEntry& e = pos.history[pos.ply];
    const Move m          = e.move;
    const Square from = moveFrom(m), to = moveTo(m);
    switch (moveType(m)) {
    case QUIET:
        moveBits(pos, pos.board[to], from, to);
        toggleRotated(pos, from, to);
        break;
    case CAPTURE:
        // `capture` still names the piece taken: the scalars are copied back only below.
        moveBits(pos, pos.board[to], from, to);
        restoreBits(pos, pos.capture, to);
        toggleRotated(pos, from);
        break;
    case EN_PASSANT: {
        const Colour c = to >= 24 ? WHITE : BLACK;
        moveBits(pos, WHITE_PAWN + c, from, to);
        restoreBits(pos, BLACK_PAWN - c, c == WHITE ? to - 8 : to + 8);
        toggleRotated(pos, from, to);
        toggleRotated(pos, c == WHITE ? to - 8 : to + 8);
        break;
    }
    case CASTLE: {
        // Off first, then on, as in make: the squares may coincide in Chess960.
        const int row               = castlingRowOf(from, to);
        const CastlingRow& castling = pos.castlingSetup.rows[row];
        const Colour c              = row < 2 ? WHITE : BLACK;
        const Piece king = WHITE_KING + c, rook = WHITE_ROOK + c;
        restoreBits(pos, king, castling.kingTo);
        restoreBits(pos, rook, castling.rookTo);
        pos.board[castling.kingTo] = NO_PIECE;
        pos.board[castling.rookTo] = NO_PIECE;
        restoreBits(pos, king, castling.kingFrom);
        restoreBits(pos, rook, castling.rookFrom);
        toggleRotated(pos, castling.kingFrom);
        toggleRotated(pos, castling.rookFrom);
        toggleRotated(pos, castling.kingTo);
        toggleRotated(pos, castling.rookTo);
        break;
    }
    case PROMOTE_KNIGHT:
    case PROMOTE_BISHOP:
    case PROMOTE_ROOK:
    case PROMOTE_QUEEN: {
        const Colour c      = to > 24 ? WHITE : BLACK;
        const Piece promote = pos.board[to];
        pos.bitboards[c] ^= squareBit(from) | squareBit(to);
        pos.bitboards[promote] ^= squareBit(to);
        pos.bitboards[WHITE_PAWN + c] ^= squareBit(from);
        pos.board[from] = WHITE_PAWN + c;
        pos.board[to]   = NO_PIECE;
        toggleRotated(pos, from);
        if (pos.capture)
            restoreBits(pos, pos.capture, to);  // to stays occupied
        else
            toggleRotated(pos, to);
        break;
    }
    case int(NULL_MOVE):
        break;
    default:
        unmakeMoveWrongType();
    }
    restoreState(pos, e);
    pos.player ^= 1;
}
