// The parallel search: run by the search thread alone when "Threads" is above 1. Each node
// searches its first move itself, then hands the other moves to the worker pool, one sub-search
// per job, and combines the results in the order in which they come back.
#include "search/parallel.h"

#include <cassert>

#include "board/makemove.h"
#include "board/position.h"
#include "search/transtable.h"
#include "search/workers.h"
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

// The distribution of a node's moves over the jobs (step 12), shared by the node's own loop and
// by the search thread's calls from inside a job that it searches itself.
struct Distribution {
    SearchNode& node;
    int& tried;
    const int slots;
    int idle;  // job slots free
    bool movesLeft = true;
    Move cutMove   = 0;  // a final result at or above beta: the node is cut off with cutValue
    int cutValue   = 0;

    // Hands out moves while a slot is free and moves are left.
    void send() {
        Position& pos = node.pos;
        while (idle > 0 && movesLeft) {
            const Move move = nextMove(pos, node.list);
            if (move == 0) {
                movesLeft = false;
                return;
            }
            if (futile(node)) {
                unmakeMove(pos);
                ++tried;
                continue;
            }
            sendMove(pos, move, reducible(node, tried) ? REDUCED : NULL_WINDOW, node.alpha,
                     node.beta, node.depth, node.ply);
            --idle;
            unmakeMove(pos);
            ++tried;
        }
    }

    // A job's result: sent again deeper or wider, or final. After a cut-off results are only
    // counted back in: they may come from searches that abortFlag cut short.
    void take(const JobResult& result) {
        ++idle;
        if (cutMove != 0)
            return;
        const int value = -result.score;
        const int a     = -result.alpha - 1;  // the node's alpha when a null window went out
        if (result.tag == REDUCED && value > a) {
            resend(node.pos, result.move, NULL_WINDOW, a, node.beta, node.depth, node.ply);
            --idle;
        } else if (result.tag == NULL_WINDOW && value > a && value < node.beta) {
            resend(node.pos, result.move, FULL_WINDOW, a, node.beta, node.depth, node.ply);
            --idle;
        } else if (value > node.alpha) {
            if (value >= node.beta) {
                cutMove  = result.move;
                cutValue = value;
                return;
            }
            node.alpha          = value;
            node.entry.bestMove = result.move;
        }
    }
};

// Called now and then from the search of a job that the search thread searches itself while it
// waits for results. The node's position is as the node left it (the job searches a copy of its
// own): when a worker waits for work and results are back, take them in and send what they make
// room for, so that the worker need not wait for the end of this job. A cut-off found here sets
// abortFlag, which ends every search of the node's jobs, this one included, at its next node.
void serveWorkers(void* arg) {
    Distribution& out = *static_cast<Distribution*>(arg);
    if (out.cutMove != 0 || searchStopped() || !workersStarved())
        return;
    JobResult result;
    while (tryReceiveResult(result)) {
        out.take(result);
        if (out.cutMove != 0) {
            abortFlag.store(1, std::memory_order_relaxed);
            return;
        }
    }
    out.send();
}
}  // namespace

int splitDepth   = MIN_SPLIT_DEPTH;
int abandonDepth = MIN_ABANDON_DEPTH;
int senderServes = 1;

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
    Distribution out{node, tried, jobSlots(), jobSlots()};
    for (;;) {
        out.send();
        // The moves have run out. Jobs still out are taken back and split in turn in a node
        // deep enough to be worth it; in a shallower one their results are awaited.
        if (!out.movesLeft && (out.idle == out.slots || node.depth >= abandonDepth))
            break;
        out.take(receiveResult(senderServes ? serveWorkers : nullptr, &out));
        // Step 13: a cut-off by a job: the jobs still out are no longer needed.
        if (out.cutMove != 0) {
            drainResults(out.idle);
            return cutOff(node, out.cutMove, out.cutValue);
        }
    }

    // Step 14: the moves have run out while jobs are still out. The search thread takes those
    // moves back and searches them itself, one after another, so that their subtrees are split
    // in turn. No futility pruning here: these moves have passed it already.
    if (out.idle < out.slots)
        takeBackOutstanding(node.list, out.slots - out.idle);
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
