// SPDX-License-Identifier: GPL-3.0-or-later
// The outside endgame bitbase library "egbbso.so", loaded at run time from "Bitbases Path".
#pragma once

#include <atomic>

#include "board/position.h"

// probe_egbb_5men: side to move, white king, black king, then three (piece, square) pairs in
// increasing square order, empty pairs (0, 0). Piece codes: white queen 2, rook 3, bishop 4,
// knight 5, pawn 6; black 8..12 in the same order. 99999 means no answer.
using BitbaseProbe = int (*)(int player, int whiteKing, int blackKing, int piece1, int square1,
                             int piece2, int square2, int piece3, int square3);
constexpr int BITBASE_NO_ANSWER = 99999;
// The library's piece numbers by our piece code; kings travel by square, not in the list.
constexpr int BITBASE_PIECE[14] = {0, 0, 6, 12, 5, 11, 4, 10, 3, 9, 2, 8, 0, 0};

// One of the library's probes asked about the position: the kings by square, the other men (at
// most three are passed) as (piece, square) pairs in increasing square order.
inline int askLibrary(BitbaseProbe probe, const Position& pos) {
    int pieces[3] = {0, 0, 0}, squares[3] = {0, 0, 0};
    const Bitboard kings = pos.bitboards[WHITE_KING] | pos.bitboards[BLACK_KING];
    int count            = 0;
    for (Bitboard men = occupied(pos) & ~kings; men && count < 3; ++count) {
        squares[count] = popLowest(men);
        pieces[count]  = BITBASE_PIECE[pos.board[squares[count]]];
    }
    return probe(pos.player, lowestSquare(pos.bitboards[WHITE_KING]),
                 lowestSquare(pos.bitboards[BLACK_KING]), pieces[0], squares[0], pieces[1],
                 squares[1], pieces[2], squares[2]);
}

// The probe entry point while a library is loaded, else null. Written only by the main thread
// while no search runs.
extern BitbaseProbe bitbaseProbe;
// probe_egbb_5men_distance, where the library has it: the same arguments; 0 a draw,
// BITBASE_DISTANCE_WIN + d a win and its negative a loss of the side to move, d the plies to the
// next capture, pawn move or mate under the fifty-move rule (0 mated, BITBASE_BEYOND_RULE:
// none within the rule, a draw under it whatever the count); 99999 where the ending has no
// distances. Null while no library with that entry point is loaded; written like bitbaseProbe.
extern BitbaseProbe bitbaseDistanceProbe;
constexpr int BITBASE_DISTANCE_WIN = 1000;
constexpr int BITBASE_BEYOND_RULE  = 101;

// Probes that gave an answer since the search began ("bbhits"). Every searching thread counts
// in a cache line of its own, so that no probe writes a line that another thread writes too;
// reading sums the lines, writing sets the total (only 0 between searches is meaningful).
constexpr int BITBASE_HIT_LINES = 17;  // the search thread and up to 16 helpers
class BitbaseHits {
public:
    void add() noexcept {
        std::atomic<int>& own = lines[ownLine].hits;
        own.store(own.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }
    int load(std::memory_order order = std::memory_order_relaxed) const noexcept {
        int total = 0;
        for (const Line& line : lines)
            total += line.hits.load(order);
        return total;
    }
    void store(int total, std::memory_order order = std::memory_order_relaxed) noexcept {
        for (Line& line : lines)
            line.hits.store(0, order);
        lines[0].hits.store(total, order);
    }
    BitbaseHits& operator=(int total) noexcept {
        store(total);
        return *this;
    }
    // The line the calling thread counts in: 0 unless it chooses one below BITBASE_HIT_LINES.
    static void countInLine(int line) noexcept { ownLine = line; }

private:
    struct alignas(64) Line {
        std::atomic<int> hits{0};
    };
    Line lines[BITBASE_HIT_LINES];
    static constinit thread_local int ownLine;
};
extern BitbaseHits bitbaseHits;

inline bool bitbasesAvailable() { return bitbaseProbe != nullptr; }

// (Re)loads the library named by "Bitbases Path" + "egbbso.so" (a relative directory without
// it is looked for beside the engine and in its installed library directory); prints "info %s"
// (not flushed) with the loader's error text when it cannot be opened.
void bitbaseLoad();
void bitbaseUnload();
