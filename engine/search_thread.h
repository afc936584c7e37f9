// "go", "stop" and the search thread: the limits of one "go" line, the time budget derived from
// them, and the thread that runs the root search with its one-shot stop timer.
#pragma once

#include <cstdint>

#include "search/report.h"

struct Position;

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
    bool timed;  // a clock value ("wtime", "btime", "winc", "binc", "movetime") was given
};

// Reads the nine keywords, each at its first occurrence anywhere in the text. A negative number
// reads as 0 and one beyond the field's range as the field's largest value.
SearchLimits readGoLimits(const char* text);
// Milliseconds for the side to move; 0 means no stop timer. A timed search gets at least 1 ms,
// so that clock values whose share rounds to nothing still give a search and a legal move, and
// never more than 95% of its clock in one move nor the clock's last 30 ms.
unsigned computeTimeBudget(const Position& pos, const SearchLimits& limits);
// Derives node limit, time budget and depth limit, copies the position and starts the thread.
void startSearch(const Position& pos, SearchLimits& limits);
// The handler of "go"; text is everything after the command word. The search uses the part of
// the hash table present at that moment (waiting for the part every search counts on).
void goCommand(const char* text);
// True from startSearch until the search thread has printed its "bestmove" and ends.
bool searchRunning();
// Sets stopFlag, releases a held answer and joins the search thread if one exists (it prints
// its own "bestmove").
void stopSearch();
