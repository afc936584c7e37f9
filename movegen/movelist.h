// SPDX-License-Identifier: GPL-3.0-or-later
// The move lists: a node's pseudo-legal moves with their ordering scores and picker cursors,
// and the root's legal moves with the statistics of their last search.
#pragma once

#include <cstdint>

#include "board/move.h"

// Capacity of one generator call and of the root list. No position a FEN can describe fills it:
// every move has its own from-square, and a piece has at most 27 targets (a queen in the
// centre), all of them squares not held by its own side. With n pieces of the side to move and
// e squares it can reach, the non-pawn moves number at most n * min(27, e) <= 37 * 27 = 999
// (n + e <= 64). Pawns on the seventh rank (eight at most) add at most 4 promotions straight on
// and 8 capturing ones each, beyond the one target counted for them: 8 * 11 = 88; en passant
// adds at most 2 and castling 2. 999 + 88 + 4 = 1091 < 1104.
constexpr int MAX_MOVES = 1104;

struct MoveList {
    int count;
    int sortedUpTo;
    int current;
    Move moves[MAX_MOVES];
    int scores[MAX_MOVES];
    int stage;  // 0 nothing generated, 2 tactical moves in the list, 1 quiet moves
};

// Moves of a principal variation after its root move, ended by a zero move.
constexpr int PV_SIZE = 14;

struct RootMove {
    Move move;
    int score;
    int depth;
    int selDepth;
    unsigned nps;
    int time;  // milliseconds
    std::uint64_t nodes;
    Move pv[PV_SIZE];
};

struct RootMoveList {
    int count;
    RootMove entries[MAX_MOVES];
};
