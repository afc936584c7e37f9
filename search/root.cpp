// The root search: one "go" from the legal root moves to "bestmove", iterating in depth with an
// aspiration window per root move and the best MultiPV moves searched with exact windows.
#include <cstdio>
#include <cstring>

#include "bitbase/bitbase.h"
#include "board/fatal.h"
#include "board/makemove.h"
#include "board/position.h"
#include "book/book.h"
#include "search/clock.h"
#include "search/settings.h"
#include "search/transtable.h"
#include "movegen/check.h"
#include "movegen/movelist.h"
#include "movegen/picker.h"
#include "search/parallel.h"
#include "search/report.h"
#include "search/search.h"
#include "search/strength.h"

namespace {
constexpr int WINDOW_TOP    = 30001;  // above every score: a window that cannot fail high
constexpr int WINDOW_BOTTOM = -30001;

int searchChild(Position& pos, int alpha, int beta, int depth) {
    if (threadCount > 1)
        return parallelSearch(pos, alpha, beta, depth, 0, 1);
    return search(pos, alpha, beta, depth, 0, 1);
}

// The search of root entry k at this depth with its aspiration window, until its result is
// accepted. Returns false when the search was stopped (the entry keeps its old values).
bool searchRootMove(Position& pos, RootMoveList& list, int k, int depth) {
    const int lines = multiPv;
    int lo, hi;
    if (k < lines) {
        lo = list.entries[k].score - 1;
        hi = list.entries[k].score + 1;
    } else {
        lo = list.entries[lines - 1].score;
        hi = lo + 1;
    }
    int delta       = 2;
    bool failedLow  = false;
    bool failedHigh = false;
    for (;;) {
        const int v = -searchChild(pos, -hi, -lo, depth - 1);
        if (stopFlag.load(std::memory_order_relaxed))
            return false;
        if (k >= lines) {
            // Not among the best: a fail low is all it needs; a fail high makes it one of them.
            if (v <= lo) {
                list.entries[k].score = v;
                list.entries[k].depth = depth;
                return true;
            }
            k = updateRootMove(list, k, v, depth);
            printInfoPv(pos, depth, lines, list);
            lo         = v;
            hi         = v + 4 > MATE ? WINDOW_TOP : v + 4;
            delta      = 4;
            failedHigh = true;
            continue;
        }
        k = updateRootMove(list, k, v, depth);
        transTablePv(pos, list.entries[k].pv);
        printInfoPv(pos, depth, lines, list);
        // A re-search never turns back: after a fail high a fail low is accepted, and the
        // other way round.
        if (v >= hi) {
            if (failedLow)
                return true;
            delta *= 2;
            lo         = v;
            hi         = v + delta > MATE ? WINDOW_TOP : v + delta;
            failedHigh = true;
        } else if (v <= lo) {
            if (failedHigh)
                return true;
            delta *= 2;
            lo        = v - delta < -MATE ? WINDOW_BOTTOM : v - delta;
            hi        = v;
            failedLow = true;
        } else {
            return true;
        }
    }
}
}  // namespace

int updateRootMove(RootMoveList& list, int k, int score, int depth) {
    RootMove& entry      = list.entries[k];
    const double elapsed = searchClockSeconds();
    const double ms      = elapsed * 1000.0;
    const std::uint64_t nodes = nodeCount.load(std::memory_order_relaxed);
    entry.score    = score;
    entry.depth    = depth;
    entry.selDepth = selDepth.load(std::memory_order_relaxed);
    entry.time     = ms > 0.0 ? (ms < 2147483647.0 ? int(ms) : 2147483647) : 0;
    entry.nps      = nodesPerSecond(double(nodes), elapsed);
    entry.nodes    = nodes;
    int i = 0;
    while (i < k && list.entries[i].score >= score)
        ++i;
    if (i == k)
        return k;
    const RootMove moved = entry;
    std::memmove(&list.entries[i + 1], &list.entries[i], sizeof(RootMove) * (k - i));
    list.entries[i] = moved;
    return i;
}

void searchRoot(Position& pos, RootMoveList& list, int depth) {
    while (!stopFlag.load(std::memory_order_relaxed)) {
        int k = 0;
        while (k < list.count && list.entries[k].depth >= depth)
            ++k;
        if (k == list.count)
            break;
        if (!makeMove(pos, list.entries[k].move))
            fatalError("Wrong root move!\n");
        printInfoCurrMove(depth, k, list);
        const bool done = searchRootMove(pos, list, k, depth);
        unmakeMove(pos);
        if (!done)
            break;
    }
    transTableStoreRoot(pos.key, depth, list.entries[0].score, list.entries[0].move);
}

void thinkPosition(const Position& given, std::uint64_t nodeLimit, unsigned depthLimit) {
    nodeCount.store(0, std::memory_order_relaxed);
    selDepth.store(0, std::memory_order_relaxed);
    bitbaseHits.store(0, std::memory_order_relaxed);
    Position pos = given;
    if (depthLimit == 0) {
        std::printf("bestmove xxxx\n");
        std::fflush(stdout);
        return;
    }
    if (depthLimit > MAX_ITERATION_DEPTH)
        depthLimit = MAX_ITERATION_DEPTH;

    // A set-up text may describe what no game reaches: the evaluation and the search rely on
    // one king a side and on the side not to move standing out of check.
    if (!isLegalPosition(pos))
        fatalError("Illegal position: a king is missing or can be taken!\n");
    RootMoveList list;
    buildLegalMoves(pos, list);
    // A game that is over is still answered: a GUI steps through a finished game in analysis
    // and may ask for a move after a repetition it does not claim. Without a legal move the
    // score tells mate from stalemate and the null move stands for the move. A repetition or a
    // fifty-move count at the root is searched as usual; claiming the draw is the GUI's part.
    if (list.count == 0) {
        printInfoGameOver(inCheck(pos) != 0);
        holdBestMoveUntilStop();
        printNoBestMove();
        return;
    }
    if (list.count == 1) {
        holdBestMoveUntilStop();
        printBestMove(list.entries[0].move);
        return;
    }

    // The root list was ordered with the history left by the previous search.
    transTableClear();
    clearHistory();
    if (list.count < multiPv)
        multiPv = list.count;
    if (bookUsable()) {
        const Move move = bookMove(pos);
        if (move != 0) {
            holdBestMoveUntilStop();
            printBestMove(move);
            return;
        }
    }

    // At a limited strength: more lines, fewer nodes, and a chosen line moved to the front.
    const bool limited = limitStrength != 0;
    StrengthPlan plan  = {};
    if (limited)
        plan = strengthStart(nodeLimit, list.count);
    if (nodeLimit > nodeCount.load(std::memory_order_relaxed)) {
        for (unsigned depth = 1;; ++depth) {
            if (stopFlag.load(std::memory_order_relaxed))
                break;
            printInfoDepth(int(depth));
            searchRoot(pos, list, int(depth));
            printInfoTime(int(depth), nodeCount.load(std::memory_order_relaxed));
            if (depth + 1 > depthLimit || nodeCount.load(std::memory_order_relaxed) >= nodeLimit)
                break;
        }
    }
    if (limited)
        strengthFinish(list, plan);
    // An infinite search that reached the last depth keeps its answer until it is stopped.
    holdBestMoveUntilStop();
    printBestMove(list.entries[0].move);
}
