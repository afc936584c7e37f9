// SPDX-License-Identifier: GPL-3.0-or-later
// The position record: bitboards, rotated occupancy boards, square array, running sums and the
// history stack that makes unmaking cheap. A flat record: threads receive byte copies of it.
#pragma once

#include <type_traits>

#include "board/castling.h"
#include "board/move.h"
#include "board/types.h"

// Moves (game moves plus search plies) that one position can hold on its history stack.
constexpr int HISTORY_SIZE = 500;
// The game never takes more than GAME_HISTORY_LIMIT entries, so that a search always finds at
// least SEARCH_HISTORY_RESERVE free ones above it (the search must not go deeper than that;
// makeMove refuses every move on a full stack rather than write past it). When a game reaches the
// limit, playMoves drops its oldest entries: only the last `staticMoves` of them can ever match
// in a repetition count, so those are kept and the rest of the history is forgotten (`ply` then
// counts the moves still on the stack). A game of any length can therefore be played.
constexpr int GAME_HISTORY_LIMIT     = 300;
constexpr int SEARCH_HISTORY_RESERVE = HISTORY_SIZE - GAME_HISTORY_LIMIT;

struct HistoryEntry {
    HashKey key;
    int capture;
    int staticMoves;
    int enPassant;
    int castling;
    int check;
    int material[2];
    int pvtOpening;
    int pvtEndgame;
    int extend;
    int phase;
    Move move;
};

struct Position {
    Bitboard bitboards[14];  // [0] white, [1] black, [2..13] one per piece code
    Bitboard rotatedL90;
    Bitboard rotatedL45;
    Bitboard rotatedR45;
    int board[64];  // piece code per square, 0 = empty
    int player;
    int ply;  // moves made since set-up = history entries in use
    HashKey key;
    int capture;
    int staticMoves;
    int enPassant;  // square passed over by the last double step, 0 = none
    int castling;
    int check;
    int material[2];
    int pvtOpening;
    int pvtEndgame;
    int extend;
    int phase;
    CastlingSetup castlingSetup;  // fixed from set-up on: the rows of this game's castling
    HistoryEntry history[HISTORY_SIZE];  // inside the record: a copy takes its game along
};
static_assert(std::is_trivially_copyable_v<Position>);

inline Bitboard occupied(const Position& pos) { return pos.bitboards[0] | pos.bitboards[1]; }

// A newly allocated position set to the start position; ends the process when memory is short.
Position* newPosition();
void freePosition(Position* pos);
// Every field zero, all 500 history entries included, with the standard castling rows.
void clearPosition(Position& pos);
// Puts piece code 2..13 on an empty square, keeping every sum, board and the key in step.
void addPiece(Position& pos, Piece piece, Square s);
// With chess960 the start position is set up for Chess960 play: castling moves are written as
// the king taking its own rook (e1h1).
void setInitialPosition(Position& pos, bool chess960 = false);
// Folds the keys of the castling rights in pos.castling into pos.key; for set-up.
void addCastlingKeys(Position& pos);
// The key of a position computed from nothing, for checks of the incremental key.
HashKey computeKey(const Position& pos);
// The "debug" printout.
void printPosition(const Position& pos);
// Earlier positions on the history stack with the same key, same side to move, not across an
// irreversible move.
int repetitionCount(const Position& pos);
