// SPDX-License-Identifier: GPL-3.0-or-later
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
#include "search/root_distance.h"
#include "search/search.h"
#include "search/strength.h"

namespace {
constexpr int WINDOW_TOP    = 30001;  // above every score: a window that cannot fail high
constexpr int WINDOW_BOTTOM = -30001;
constexpr int NO_MATE_GOAL  = WINDOW_TOP;  // no score reaches it

// The score from which the best root move proves the mate that "go mate" asks for: a mate in n
// moves scores MATE - 2n + 2. Set by thinkPosition for its own search only, so that searchRoot
// called on its own never ends early; read by the search thread alone.
int mateGoal = NO_MATE_GOAL;
// Set by thinkPosition when the distances leave only moves that the fifty-move rule draws:
// each of them then scores as the draw it is, whatever the search finds behind it.
bool drawnByRule = false;

int mateGoalFor(unsigned mateMoves) {
    if (mateMoves == 0)
        return NO_MATE_GOAL;
    // No search finds a mate beyond its deepest ply; larger counts ask for any mate it finds.
    const int moves = mateMoves < unsigned(MAX_SEARCH_PLY) ? int(mateMoves) : MAX_SEARCH_PLY;
    return MATE - 2 * moves + 1;
}

// Seconds as the whole milliseconds of a root entry's "time".
int clampedMilliseconds(double seconds) {
    const double ms = seconds * 1000.0;
    return ms > 0.0 ? (ms < 2147483647.0 ? int(ms) : 2147483647) : 0;
}

// The search of root entry k at this depth with its aspiration window, until its result is
// accepted. Returns false when the search was stopped (the entry keeps its old values).
bool searchRootMove(Position& pos, RootMoveList& list, int k, int depth, bool reports) {
    // A list cut down by "searchmoves" may hold fewer moves than the setting asks lines for.
    const int lines = multiPv < list.count ? multiPv : list.count;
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
        const int searched = -search(pos, -hi, -lo, depth - 1, 0, 1);
        const int v        = drawnByRule ? 0 : searched;
        if (searchStopped())
            return false;
        if (k >= lines) {
            // Not among the best: a fail low is all it needs; a fail high makes it one of them.
            if (v <= lo) {
                list.entries[k].score = v;
                list.entries[k].depth = depth;
                return true;
            }
            k = updateRootMove(list, k, v, depth);
            if (reports)
                printInfoPv(pos, depth, lines, list);
            lo         = v;
            hi         = v + 4 > MATE ? WINDOW_TOP : v + 4;
            delta      = 4;
            failedHigh = true;
            continue;
        }
        k = updateRootMove(list, k, v, depth);
        if (reports) {
            transTablePv(pos, list.entries[k].pv);
            printInfoPv(pos, depth, lines, list);
        }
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

// The move expected in answer to the best move: the principal variation's next move, else the
// table's move in the position after it; 0 when neither is a legal move there. The root list
// serves as scratch: the search is over.
Move expectedReply(Position& pos, Move best, Move pvReply, RootMoveList& scratch) {
    if (best == 0 || !makeMove(pos, best))
        return 0;
    const TransProbe probe = transTableProbe(pos.key);
    const Move hashReply   = probe.hit ? entryMove(probe.dataLow) : 0;
    buildLegalMoves(pos, scratch);
    unmakeMove(pos);
    for (const Move candidate : {pvReply, hashReply})
        for (int i = 0; candidate != 0 && i < scratch.count; ++i)
            if (scratch.entries[i].move == candidate)
                return candidate;
    return 0;
}

// The end of every search that has a move to give: the reply is worked out before a held
// answer waits, so that "stop" is answered at once.
void answerBestMove(Position& pos, RootMoveList& list, Move best, Move pvReply, bool mateProven) {
    const Move reply = expectedReply(pos, best, pvReply, list);
    holdBestMoveUntilStop(mateProven);
    printBestMove(best, reply);
}

// Keeps the root entries whose move is among the given ones, in their order; keeps them all
// when none is.
void keepSearchMoves(RootMoveList& list, const RootRestrictions& restrictions) {
    int kept = 0;
    for (int i = 0; i < list.count; ++i) {
        const Move move = list.entries[i].move;
        for (int j = 0; j < restrictions.moveCount; ++j)
            if (restrictions.moves[j] == move) {
                list.entries[kept++] = list.entries[i];
                break;
            }
    }
    if (kept > 0)
        list.count = kept;
}
// The helpers run ahead of the search thread by design: when one of them ended a deeper
// iteration than the search thread's best move comes from, its best move is played, its line
// printed (the last line then starts with the move played) and put first in the list. Not with
// several lines ("MultiPV" above 1), whose lines are the search thread's, nor beyond a depth
// limit.
void takeDeeperHelperResult(Position& pos, RootMoveList& list, unsigned depthLimit) {
    RootMove deeper;
    if (multiPv != 1 || !deepestHelperResult(deeper) || deeper.depth <= list.entries[0].depth
        || unsigned(deeper.depth) > depthLimit)
        return;
    int k = 0;
    while (k < list.count && list.entries[k].move != deeper.move)
        ++k;
    if (k == list.count)
        return;
    // Its counts as they stand now, so that no figure runs back from the lines printed before.
    const double elapsed = searchClockSeconds();
    deeper.nodes         = nodeCount.load(std::memory_order_relaxed);
    deeper.time          = clampedMilliseconds(elapsed);
    deeper.nps           = nodesPerSecond(double(deeper.nodes), elapsed);
    if (!makeMove(pos, deeper.move))
        fatalError("Wrong root move!\n");
    transTablePv(pos, deeper.pv);
    printInfoPlayed(pos, deeper);
    unmakeMove(pos);
    const RootMove moved = deeper;
    std::memmove(&list.entries[1], &list.entries[0], sizeof(RootMove) * k);
    list.entries[0] = moved;
}
}  // namespace

int updateRootMove(RootMoveList& list, int k, int score, int depth) {
    RootMove& entry      = list.entries[k];
    const double elapsed = searchClockSeconds();
    const std::uint64_t nodes = nodeCount.load(std::memory_order_relaxed);
    entry.score    = score;
    entry.depth    = depth;
    entry.selDepth = selDepth.load(std::memory_order_relaxed);
    entry.time     = clampedMilliseconds(elapsed);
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

void searchRoot(Position& pos, RootMoveList& list, int depth, bool reports) {
    while (!searchStopped()) {
        int k = 0;
        while (k < list.count && list.entries[k].depth >= depth)
            ++k;
        if (k == list.count)
            break;
        if (!makeMove(pos, list.entries[k].move))
            fatalError("Wrong root move!\n");
        if (reports)
            printInfoCurrMove(depth, k, list);
        const bool done = searchRootMove(pos, list, k, depth, reports);
        unmakeMove(pos);
        if (!done || list.entries[0].score >= mateGoal)
            break;
    }
    transTableStoreRoot(pos.key, depth, list.entries[0].score, list.entries[0].move);
}

void thinkPosition(const Position& given, std::uint64_t nodeLimit, unsigned depthLimit,
                   const RootRestrictions* restrictions) {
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
    // The table still holds the previous search: its move after ours is the expected reply.
    if (list.count == 1) {
        answerBestMove(pos, list, list.entries[0].move, 0, false);
        return;
    }

    // The root list was ordered with the history left by the previous search.
    transTableClear();
    clearHistory();
    if (list.count < multiPv)
        multiPv = list.count;
    // "searchmoves" cuts the list down after the setting has been lowered for the whole list,
    // so that the lowered setting is the same with and without it.
    const bool restricted = restrictions && restrictions->moveCount > 0;
    if (restricted)
        keepSearchMoves(list, *restrictions);
    const unsigned mateMoves = restrictions ? restrictions->mateMoves : 0;
    // The book gives no move that the line leaves out, and proves no mate.
    if (bookUsable() && !restricted && mateMoves == 0) {
        const Move move = bookMove(pos);
        if (move != 0) {
            answerBestMove(pos, list, move, 0, false);
            return;
        }
    }

    mateGoal = mateGoalFor(mateMoves);
    // A mate search is asked for a mate, not for the quickest zeroing move.
    drawnByRule = mateMoves == 0 && rootDistanceFilter(pos, list) == RuleOutcome::DRAW;
    // At a limited strength: more lines, fewer nodes, and a chosen line moved to the front.
    const bool limited = limitStrength != 0;
    StrengthPlan plan  = {};
    if (limited)
        plan = strengthStart(nodeLimit, list.count);
    // The helpers search beside this thread, but not at a limited strength: its levels are
    // measured with one thread, and the helpers' nodes would use up the allowance.
    if (!limited)
        helpersStart(pos, list);
    if (nodeLimit > nodeCount.load(std::memory_order_relaxed)) {
        for (unsigned depth = 1;; ++depth) {
            if (stopFlag.load(std::memory_order_relaxed))
                break;
            printInfoDepth(int(depth));
            searchRoot(pos, list, int(depth));
            printInfoTime(int(depth), nodeCount.load(std::memory_order_relaxed));
            if (depth + 1 > depthLimit || nodeCount.load(std::memory_order_relaxed) >= nodeLimit
                || list.entries[0].score >= mateGoal)
                break;
        }
    }
    helpersStop();
    // Where the rule draws every move the helpers' scores, which do not know it, are not shown.
    if (!limited && mateMoves == 0 && !drawnByRule)
        takeDeeperHelperResult(pos, list, depthLimit);
    const bool mateProven = list.entries[0].score >= mateGoal;
    mateGoal              = NO_MATE_GOAL;
    drawnByRule           = false;
    if (limited)
        strengthFinish(list, plan);
    // An infinite search that reached the last depth keeps its answer until it is stopped.
    const RootMove& best = list.entries[0];
    // A strength level's lines end with the move it plays; a mate search that ended below the
    // depth of the info lines shows the one it found. Only a searched line is shown.
    if ((limited || (mateMoves != 0 && best.depth <= 4)) && best.depth >= 1) {
        if (!makeMove(pos, best.move))
            fatalError("Wrong root move!\n");
        printInfoPlayed(pos, best);
        unmakeMove(pos);
    }
    answerBestMove(pos, list, best.move, best.pv[0], mateProven);
}
