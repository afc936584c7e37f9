// The parallel search: run by the search thread alone when "Threads" is above 1. Each node
// searches its first move itself, then hands the other moves to the worker pool, one sub-search
// per job, and combines the results in the order in which they come back.
#include "search/parallel.h"

#include <cassert>

#include "board/makemove.h"
#include "board/position.h"
#include "engine/transtable.h"
#include "engine/workers.h"
#include "movegen/movelist.h"
#include "movegen/picker.h"
#include "search/search.h"

namespace {
// What a job searches; the tag comes back with its result.
constexpr unsigned REDUCED     = 0;  // late move, two plies less, null window
constexpr unsigned NULL_WINDOW = 1;  // full depth, null window
constexpr unsigned FULL_WINDOW = 2;  // full depth, window (alpha, beta) of the time of sending

// Only the search thread runs here, and it sets abortFlag only while it drains jobs, clearing it
// before it goes on: so stopFlag alone can have ended the search.
bool stopped() { return stopFlag.load(std::memory_order_relaxed) != 0; }

// The move just made is pruned by futility: the node is far below alpha and the move neither
// forces nor wins enough material to come near it.
bool futile(const Position& pos, int margin, int alpha) {
    const int mover = pos.player ^ 1;
    return margin != 0 && !pos.extend
        && margin + pos.material[mover] - pos.material[mover ^ 1] <= alpha;
}

// Sends the move, made on pos by the caller, for a search from the child's side.
void sendMove(const Position& pos, Move move, unsigned tag, int a, int beta, int depth, int ply) {
    if (tag == FULL_WINDOW)
        sendJob(pos, move, -beta, -a, depth - 1, ply + 1, 1, tag);
    else
        sendJob(pos, move, -a - 1, -a, tag == REDUCED ? depth - 2 : depth - 1, ply + 1, 1, tag);
}

// Makes a move that was legal here before and sends it again with a new tag.
void resend(Position& pos, Move move, unsigned tag, int a, int beta, int depth, int ply) {
    [[maybe_unused]] const int legal = makeMove(pos, move);
    assert(legal);
    sendMove(pos, move, tag, a, beta, depth, ply);
    unmakeMove(pos);
}

// A cut-off: a quiet move earns history; a stopped search stores nothing.
int cutOff(Position& pos, TransEntry* slot, Move move, int value, int depth) {
    if (moveType(move) == QUIET)
        addHistoryBonus(move, depth);
    if (!stopped())
        transTableStore(slot, pos.key, depth, value, BOUND_LOWER, move);
    return value;
}

// Abandons the outstanding jobs and puts their moves into the list in the order in which they
// come back, for the search thread to search them itself. The list is at its quiet stage, so
// the picker hands these moves out in that order without generating or sorting again.
void takeBackOutstanding(MoveList& list, int outstanding) {
    assert(list.stage == 1);
    abortFlag.store(1, std::memory_order_relaxed);
    list.count   = 0;
    list.current = 0;
    for (; outstanding > 0; --outstanding) {
        list.moves[list.count]  = receiveResult().move;
        list.scores[list.count] = 0;
        ++list.count;
    }
    abortFlag.store(0, std::memory_order_relaxed);
    list.sortedUpTo = list.count;
}
}  // namespace

int parallelSearch(Position& pos, int alpha, int beta, int depth, int ply, int nullAllowed) {
    // Without workers there is nobody to send a job to, and receiving would wait forever.
    if (workerCount() == 0)
        return search(pos, alpha, beta, depth, ply, nullAllowed);

    // Steps 1 to 10 follow search, with the null-move search split in turn.
    if (stopped())
        return 0;
    nodeCount.fetch_add(1, std::memory_order_relaxed);

    // Steps 3 and 4: draws by rule, then the table.
    NodeEntry entry;
    int decided = 0;
    if (enterNode(pos, alpha, beta, depth, entry, decided))
        return decided;
    TransProbe& probe = entry.probe;
    Move& hashMove    = entry.hashMove;
    Move& bestMove    = entry.bestMove;

    // Step 5: a forcing move is searched a ply deeper.
    const bool extended = pos.extend != 0;
    if (extended)
        ++depth;

    // Step 6: the leaf.
    if (depth <= 0 || pos.ply >= HISTORY_SIZE || ply >= MAX_SEARCH_PLY)
        return quiesce(pos, alpha, beta, ply + 1);

    // Step 7
    const bool endgame = fewPieces(pos);

    // Step 8: null move, itself split over the workers.
    if (nullAllowed && depth > 2 && !extended && !endgame) {
        const int reduced = depth < 7 ? depth - 3 : depth - 4;
        if (makeMove(pos, NULL_MOVE)) {
            const int value = -parallelSearch(pos, -beta, 1 - beta, reduced, ply + 1, 0);
            unmakeMove(pos);
            if (value >= beta) {
                if (!stopped())
                    transTableStore(probe.slot, pos.key, depth, value, BOUND_LOWER, 0);
                return value;
            }
        }
    }

    // Step 9: internal iterative deepening, by the search thread alone.
    deepenForHashMove(pos, alpha, beta, depth, ply, entry);

    // Step 10: futility pruning near the leaves, far below alpha.
    int margin = 0;
    if (depth <= 3 && !extended && !endgame)
        margin = futilityMargin(pos, alpha, depth);

    // Step 11: the first move, searched here, gives the node a real alpha before any job goes
    // out, so most jobs are null-window searches that fail low quickly.
    MoveList list;
    list.stage = 0;
    int tried  = 0;
    Move first = 0;
    if (hashMove != 0 && makeMove(pos, hashMove))
        first = hashMove;
    else
        first = nextMove(pos, list);
    if (first != 0) {
        if (!futile(pos, margin, alpha)) {
            const int value = -parallelSearch(pos, -beta, -alpha, depth - 1, ply + 1, 1);
            if (value > alpha) {
                alpha    = value;
                bestMove = first;
                if (value >= beta) {
                    unmakeMove(pos);
                    if (list.stage == 1)
                        addHistoryBonus(first, depth);
                    if (!stopped())
                        transTableStore(probe.slot, pos.key, depth, value, BOUND_LOWER, first);
                    return value;
                }
            }
        }
        unmakeMove(pos);
        tried = 1;
    }

    // Step 12: distribution. At most one job per worker is out; a result that calls for a
    // deeper or wider search goes out again, any other is final.
    const int workers = workerCount();
    int idle          = workers;
    for (;;) {
        Move move = 0;
        while (idle > 0 && (move = nextMove(pos, list)) != 0) {
            if (futile(pos, margin, alpha)) {
                unmakeMove(pos);
                ++tried;
                continue;
            }
            const bool reduce = tried >= 4 && depth >= 4 && !extended && !pos.extend;
            sendMove(pos, move, reduce ? REDUCED : NULL_WINDOW, alpha, beta, depth, ply);
            --idle;
            unmakeMove(pos);
            ++tried;
        }
        if (idle > 0)
            break;  // the moves have run out

        const JobResult result = receiveResult();
        ++idle;
        const int value = -result.score;
        const int a     = -result.alpha - 1;  // the node's alpha when a null window went out
        if (result.tag == REDUCED && value > a) {
            resend(pos, result.move, NULL_WINDOW, a, beta, depth, ply);
            --idle;
        } else if (result.tag == NULL_WINDOW && value > a && value < beta) {
            resend(pos, result.move, FULL_WINDOW, a, beta, depth, ply);
            --idle;
        } else if (value > alpha) {
            // Step 13: a cut-off by a job: the jobs still out are no longer needed.
            if (value >= beta) {
                drainResults(idle);
                return cutOff(pos, probe.slot, result.move, value, depth);
            }
            alpha    = value;
            bestMove = result.move;
        }
    }

    // Step 14: the moves have run out while jobs are still out. The search thread takes those
    // moves back and searches them itself, one after another, so that their subtrees are split
    // in turn. No futility pruning here: these moves have passed it already.
    takeBackOutstanding(list, workers - idle);
    while (const Move move = nextMove(pos, list)) {
        if (tried >= 4 && depth >= 4 && !extended && !pos.extend
            && -parallelSearch(pos, -alpha - 1, -alpha, depth - 2, ply + 1, 1) <= alpha) {
            unmakeMove(pos);
            ++tried;
            continue;
        }
        int value = -parallelSearch(pos, -alpha - 1, -alpha, depth - 1, ply + 1, 1);
        if (value > alpha && value < beta)
            value = -parallelSearch(pos, -beta, -alpha, depth - 1, ply + 1, 1);
        unmakeMove(pos);
        if (value > alpha) {
            if (value >= beta)
                return cutOff(pos, probe.slot, move, value, depth);
            alpha    = value;
            bestMove = move;
        }
        ++tried;
    }

    // Step 15: no legal move at all is mate or stalemate.
    if (tried == 0) {
        const int score = pos.check ? ply - MATE : 0;
        transTableStore(probe.slot, pos.key, depth, score, BOUND_EXACT, 0);
        return score;
    }
    if (stopped())
        return alpha;
    if (bestMove != 0)
        transTableStore(probe.slot, pos.key, depth, alpha, BOUND_EXACT, bestMove);
    else
        transTableStore(probe.slot, pos.key, depth, alpha, BOUND_UPPER, hashMove);
    return alpha;
}
