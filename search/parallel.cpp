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
#include "search/node.h"
#include "search/search.h"

namespace {
// What a job searches; the tag comes back with its result.
constexpr unsigned REDUCED     = 0;  // late move, two plies less, null window
constexpr unsigned NULL_WINDOW = 1;  // full depth, null window
constexpr unsigned FULL_WINDOW = 2;  // full depth, window (alpha, beta) of the time of sending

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

// A cut-off by a job result or by a move taken back from the workers: a quiet move earns
// history whatever stage of the picker it came from.
int cutOff(SearchNode& node, Move move, int value) {
    if (moveType(move) == QUIET)
        addHistoryBonus(move, node.depth);
    return storeCutOff(node, move, value);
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

int splitDepth   = MIN_SPLIT_DEPTH;
int abandonDepth = MIN_ABANDON_DEPTH;

int parallelSearch(Position& pos, int alpha, int beta, int depth, int ply, int nullAllowed) {
    // Without workers there is nobody to send a job to, and receiving would wait forever. A
    // shallow node costs less to search than its jobs cost to ship: the search thread searches
    // it alone, by the same rules.
    if (workerCount() == 0 || depth < splitDepth)
        return search(pos, alpha, beta, depth, ply, nullAllowed);

    // Steps 1 to 10 as in search, with the null-move search split in turn.
    SearchNode node(pos, alpha, beta, depth, ply);
    int value = 0;
    if (openNode<parallelSearch>(node, nullAllowed, value))
        return value;

    // Step 11: the first move, searched here, gives the node a real alpha before any job goes
    // out, so most jobs are null-window searches that fail low quickly.
    int tried        = 0;
    const Move first = firstMove(node);
    if (first != 0) {
        if (!futile(node)) {
            value = -parallelSearch(pos, -node.beta, -node.alpha, node.depth - 1, ply + 1, 1);
            if (value > node.alpha) {
                node.alpha          = value;
                node.entry.bestMove = first;
                if (value >= node.beta) {
                    unmakeMove(pos);
                    if (node.list.stage == 1)
                        addHistoryBonus(first, node.depth);
                    return storeCutOff(node, first, value);
                }
            }
        }
        unmakeMove(pos);
        tried = 1;
    }

    // Step 12: distribution. At most jobSlots() jobs are out (a worker that finishes one finds
    // the next waiting); a result that calls for a deeper or wider search goes out again, any
    // other is final.
    const int workers = jobSlots();
    int idle          = workers;
    bool movesLeft    = true;
    for (;;) {
        while (idle > 0 && movesLeft) {
            const Move move = nextMove(pos, node.list);
            if (move == 0) {
                movesLeft = false;
                break;
            }
            if (futile(node)) {
                unmakeMove(pos);
                ++tried;
                continue;
            }
            sendMove(pos, move, reducible(node, tried) ? REDUCED : NULL_WINDOW, node.alpha,
                     node.beta, node.depth, ply);
            --idle;
            unmakeMove(pos);
            ++tried;
        }
        // The moves have run out. Jobs still out are taken back and split in turn in a node
        // deep enough to be worth it; in a shallower one their results are awaited.
        if (!movesLeft && (idle == workers || node.depth >= abandonDepth))
            break;

        const JobResult result = receiveResult();
        ++idle;
        value       = -result.score;
        const int a = -result.alpha - 1;  // the node's alpha when a null window went out
        if (result.tag == REDUCED && value > a) {
            resend(pos, result.move, NULL_WINDOW, a, node.beta, node.depth, ply);
            --idle;
        } else if (result.tag == NULL_WINDOW && value > a && value < node.beta) {
            resend(pos, result.move, FULL_WINDOW, a, node.beta, node.depth, ply);
            --idle;
        } else if (value > node.alpha) {
            // Step 13: a cut-off by a job: the jobs still out are no longer needed.
            if (value >= node.beta) {
                drainResults(idle);
                return cutOff(node, result.move, value);
            }
            node.alpha          = value;
            node.entry.bestMove = result.move;
        }
    }

    // Step 14: the moves have run out while jobs are still out. The search thread takes those
    // moves back and searches them itself, one after another, so that their subtrees are split
    // in turn. No futility pruning here: these moves have passed it already.
    if (idle < workers)
        takeBackOutstanding(node.list, workers - idle);
    while (const Move move = nextMove(pos, node.list)) {
        if (!searchLaterMove<parallelSearch>(node, tried, value)) {
            unmakeMove(pos);
            ++tried;
            continue;
        }
        unmakeMove(pos);
        if (value > node.alpha) {
            if (value >= node.beta)
                return cutOff(node, move, value);
            node.alpha          = value;
            node.entry.bestMove = move;
        }
        ++tried;
    }

    // Step 15
    if (tried == 0)
        return noMoveAtAll(node);
    return closeNode(node);
}
