// SPDX-License-Identifier: GPL-3.0-or-later
// "go", "stop" and the search thread: the limits of one "go" line, the time budget derived from
// them, and the thread that runs the root search with its one-shot stop timer.
#pragma once

#include <cstdint>

#include "board/move.h"
#include "search/report.h"

struct Position;
struct RootRestrictions;

// The values of one "go" line; 0 means not given.
struct SearchLimits {
    unsigned depth;
    std::uint64_t nodes;
    unsigned movesToGo;
    unsigned whiteTime;
    unsigned whiteInc;
    unsigned blackTime;
    unsigned blackInc;
    unsigned moveTime;
    bool infinite;
    bool timed;     // a clock value ("wtime", "btime", "winc", "binc", "movetime") was given
    unsigned mate;  // "mate": moves to mate in
    bool ponder;    // "ponder": search on the opponent's time until "ponderhit" or "stop"
};

// Reads the nine keywords, each at its first occurrence anywhere in the text. A negative number
// reads as 0 and one beyond the field's range as the field's largest value. "ponder" and "mate"
// count only as whole words.
SearchLimits readGoLimits(const char* text);
// The legal moves of pos named after the word "searchmoves", up to the next keyword of "go";
// words that name no legal move are left out, and a move named twice is kept once. Returns how
// many were written to moves (room for MAX_MOVES).
int readSearchMoves(const char* text, Position& pos, Move* moves);
// Milliseconds for the side to move; 0 means no stop timer. A timed search gets at least 1 ms,
// so that clock values whose share rounds to nothing still give a search and a legal move, and
// never more than 95% of its clock in one move nor the clock's last 30 ms. The clock counts
// "Move Overhead" less, so that the reserve grows by it; "movetime" is not a clock and stays.
unsigned computeTimeBudget(const Position& pos, const SearchLimits& limits);

// "Move Overhead", 0..MAX_MOVE_OVERHEAD_MS: milliseconds that a move costs beyond the engine
// (a network, a slow interface), taken off the own clock before the budget is derived.
constexpr int MAX_MOVE_OVERHEAD_MS = 5000;
extern int moveOverhead;
// Derives node limit, time budget and depth limit, copies the position and starts the thread.
// "infinite" wins over clock values: such a search arms no timer. A pondering search arms none
// either until "ponderhit". restrictions (searchmoves; nullptr for none) are copied, and the
// "mate" count of the limits goes with them.
void startSearch(const Position& pos, SearchLimits& limits,
                 const RootRestrictions* restrictions = nullptr);
// The handler of "go" in pos, the current position; text is everything after the command word.
// The search uses the part of the hash table present at that moment (waiting for the part every
// search counts on).
void goCommand(const char* text, Position& pos);
// True from startSearch until the search thread has printed its "bestmove" and ends.
bool searchRunning();
// Sets stopFlag, releases a held answer and joins the search thread if one exists (it prints
// its own "bestmove").
void stopSearch();
// The handler of "ponderhit": the pondering search becomes the timed search of its "go" line.
// Its budget counts from that "go", but the clock runs only from now: it gets what is left of
// the budget after the time pondered, at least 1 ms. Ignored when no search is pondering.
void ponderHit();
