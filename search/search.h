// SPDX-License-Identifier: GPL-3.0-or-later
// The search: quiescence search, the main alpha-beta search, the history bonus, and the root
// search with iterative deepening, aspiration windows and MultiPV.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "board/move.h"
#include "movegen/movelist.h"
#include "search/thread_lines.h"
#include "search/transtable.h"

struct Position;
struct RootMoveList;

// A side mated at ply p scores p - MATE.
constexpr int MATE = 30000;
// Plies below the root after which the main search goes straight to the quiescence search. No
// real iteration gets near it; it bounds the stack of a pathological line of extensions (every
// frame holds a move list of about 9 KB).
constexpr int MAX_SEARCH_PLY = 128;
// The deepest iteration. A node's depth (at most the iteration depth plus one extension) must
// fit the table's 8-bit depth field; larger depth limits are read as this one.
constexpr unsigned MAX_ITERATION_DEPTH = MAX_SEARCH_PLY;
// The history bonus is 1 << depth up to this depth and 1 << HISTORY_BONUS_SHIFT beyond it.
constexpr int HISTORY_BONUS_SHIFT = 24;
// When a history counter passes this value, every counter is halved: order is kept and no
// counter, with up to 16 threads adding at once, can pass the int32 range.
constexpr int HISTORY_LIMIT = 1 << 30;

// Set by the main thread to end the search; polled at every node by every searching thread.
extern std::atomic<int> stopFlag;
// Set by the search thread when its own search is over, to end the helpers' searches.
extern std::atomic<int> abortFlag;

// Nodes visited since the search began; for display and the node limit. Each searching thread
// counts in a line of its own (thread_lines.h); reading sums the lines, and writing sets the
// total (only 0 between searches is meaningful).
class NodeCounter {
public:
    void add() noexcept { addToOwnLine(threadLines[ownThreadLine].nodes); }
    std::uint64_t load(std::memory_order order = std::memory_order_relaxed) const noexcept {
        std::uint64_t total = 0;
        for (const ThreadLine& line : threadLines)
            total += line.nodes.load(order);
        return total;
    }
    operator std::uint64_t() const noexcept { return load(); }
    // The nodes counted in one line: 0 for the search thread, 1 and up for the helpers.
    std::uint64_t line(int index) const noexcept {
        return threadLines[index].nodes.load(std::memory_order_relaxed);
    }
    NodeCounter& operator=(std::uint64_t total) noexcept {
        store(total);
        return *this;
    }
    void store(std::uint64_t total, std::memory_order order = std::memory_order_relaxed) noexcept {
        for (ThreadLine& line : threadLines)
            line.nodes.store(0, order);
        threadLines[0].nodes.store(total, order);
    }
    // The line the calling thread counts in (below MAX_COUNTING_THREADS).
    static void countInLine(int line) noexcept { ownThreadLine = line; }
};
extern NodeCounter nodeCount;

// Largest ply at which the quiescence search was entered, by any thread since the search began.
// Each thread keeps its own maximum in its line; reading takes the largest, writing sets them.
class SelDepth {
public:
    void raise(int ply) noexcept {
        std::atomic<int>& own = threadLines[ownThreadLine].selDepth;
        if (ply > own.load(std::memory_order_relaxed))
            own.store(ply, std::memory_order_relaxed);
    }
    int load(std::memory_order order = std::memory_order_relaxed) const noexcept {
        int deepest = 0;
        for (const ThreadLine& line : threadLines)
            deepest = std::max(deepest, line.selDepth.load(order));
        return deepest;
    }
    operator int() const noexcept { return load(); }
    SelDepth& operator=(int ply) noexcept {
        store(ply);
        return *this;
    }
    void store(int ply, std::memory_order order = std::memory_order_relaxed) noexcept {
        for (ThreadLine& line : threadLines)
            line.selDepth.store(0, order);
        threadLines[0].selDepth.store(ply, order);
    }
};
extern SelDepth selDepth;

inline bool searchStopped() {
    return (stopFlag.load(std::memory_order_relaxed) | abortFlag.load(std::memory_order_relaxed))
        != 0;
}

// Captures and promotions until the position is quiet; the static evaluation stands pat.
// Returns -MATE at once when a flag is set.
int quiesce(Position& pos, int alpha, int beta, int ply);
// The principal-variation search below the root. depth >= 0 plies remain; ply counts from 0 at
// the positions after the root moves; nullAllowed is 0 right after a null move. Returns 0 at
// once when a flag is set.
int search(Position& pos, int alpha, int beta, int depth, int ply, int nullAllowed);

// The node rules that the parallel search shares with search: a few-pieces node (no null move,
// no futility), and the futility margin at depth 1..3 (0 = off), which may lower depth 3 to 2.
bool fewPieces(const Position& pos);
int futilityMargin(const Position& pos, int alpha, int& depth);

// What the first steps of a node leave for the rest of it: the table probe (its slot takes the
// node's stores), the hash move, a best move set by a lower-bound hit, the repetitions found.
struct NodeEntry {
    TransProbe probe;
    Move hashMove;
    Move bestMove;
    int repetitions;
};
// The draw rules and the table probe at the head of a node, shared with the parallel search.
// True when they decide the node, with its value; otherwise the window may have narrowed.
bool enterNode(Position& pos, int& alpha, int& beta, int depth, NodeEntry& entry, int& value);
// Internal iterative deepening: without a hash move, a half-depth search by the calling thread
// finds one to try first.
void deepenForHashMove(Position& pos, int alpha, int beta, int depth, int ply, NodeEntry& entry);

// Rewards the quiet move that caused a cut-off at this depth.
void addHistoryBonus(Move move, int depth);
void clearHistory();

// What a "go" line asks of the root search besides its limits.
struct RootRestrictions {
    int moveCount;          // 0: every legal move is searched
    Move moves[MAX_MOVES];  // the root moves to search ("searchmoves"), each legal and once
    unsigned mateMoves;     // 0: none; else the search ends once it proves a mate in at most
                            // this many moves for the side to move ("mate")
};

// One "go": iterates from depth 1 to depthLimit (0: answers "bestmove xxxx" without searching)
// or until stopFlag or nodeLimit ends it, then prints "bestmove". Searches its own copy of pos.
// Restricted to some root moves, the search keeps only those that are in the root list (all of
// them when none is) and consults no book; a mate goal skips the book too.
void thinkPosition(const Position& pos, std::uint64_t nodeLimit, unsigned depthLimit,
                   const RootRestrictions* restrictions = nullptr);
// One iteration over the root moves at this depth. Only the search thread reports: a helper's
// iteration prints nothing and reads no principal variation back.
void searchRoot(Position& pos, RootMoveList& list, int depth, bool reports = true);
// Records a root move's result in entry k and moves the entry ahead of every entry with a
// lower score; returns its new index.
int updateRootMove(RootMoveList& list, int k, int score, int depth);
