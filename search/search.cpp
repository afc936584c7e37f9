// SPDX-License-Identifier: GPL-3.0-or-later
// The quiescence search, the main alpha-beta search and the history bonus, with the counters and
// flags that every searching thread shares.
#include "search/search.h"

#include "board/makemove.h"
#include "board/position.h"
#include "board/tables.h"
#include "search/transtable.h"
#include "eval/evaluate.h"
#include "movegen/history.h"
#include "movegen/movelist.h"
#include "movegen/picker.h"
#include "search/node.h"

// The flags are read at every node by every thread: each has a cache line that nothing written
// more often shares.
alignas(64) std::atomic<int> stopFlag{0};
alignas(64) std::atomic<int> abortFlag{0};
NodeCounter nodeCount;
SelDepth selDepth;

namespace {
// Halves every counter of the calling thread's table.
void ageHistory() {
    for (auto& row : *threadHistory)
        for (std::atomic<int>& counter : row)
            counter.store(counter.load(std::memory_order_relaxed) / 2, std::memory_order_relaxed);
}

}  // namespace

// Few pieces left: zugzwang makes the null move unsound and futility too coarse.
bool fewPieces(const Position& pos) { return popCount(pos.rotatedL90) <= 10 && pos.phase <= 8; }

// Futility margin of a node at depth 1..3 (0 = no pruning); may lower depth 3 to 2.
int futilityMargin(const Position& pos, int alpha, int& depth) {
    const int balance = pos.material[pos.player] - pos.material[pos.player ^ 1];
    if (depth == 1)
        return alpha >= balance + 200 ? 200 : 0;
    if (depth == 3 && alpha >= balance + 900) {
        depth = 2;
        return 500;
    }
    return alpha >= balance + 500 ? 500 : alpha >= balance + 200 ? 200 : 0;
}

bool enterNode(Position& pos, int& alpha, int& beta, int depth, NodeEntry& entry, int& value) {
    // Step 3: the third occurrence and the fifty-move rule are draws, mate or not.
    entry.repetitions = repetitionCount(pos);
    if (entry.repetitions >= 2 || pos.staticMoves > 99) {
        transTableStore(transTableProbe(pos.key).slot, pos.key, depth, 0, BOUND_EXACT, 0);
        value = 0;
        return true;
    }

    // Step 4: the table. After one earlier occurrence a stored score may stem from a line that
    // did not see the repetition, so it only orders moves.
    entry.probe    = transTableProbe(pos.key);
    entry.hashMove = entry.probe.hit ? entryMove(entry.probe.dataLow) : 0;
    entry.bestMove = 0;
    if (!entry.probe.hit || depth > entryDepth(entry.probe.dataLow) || entry.repetitions != 0)
        return false;
    const int stored = entryScore(entry.probe.dataHigh);
    switch (entryBound(entry.probe.dataLow)) {
    case BOUND_EXACT: value = stored; return true;
    case BOUND_LOWER:
        if (stored > alpha) {
            alpha          = stored;
            entry.bestMove = entry.hashMove;
            if (stored >= beta) {
                value = stored;
                return true;
            }
        }
        break;
    case BOUND_UPPER:
        if (stored < beta) {
            beta = stored;
            if (alpha >= stored) {
                value = stored;
                return true;
            }
        }
        break;
    default: break;
    }
    return false;
}

void deepenForHashMove(Position& pos, int alpha, int beta, int depth, int ply, NodeEntry& entry) {
    if (entry.hashMove != 0 || depth <= 3 || depth / 2 < entryDepth(entry.probe.dataLow))
        return;
    search(pos, alpha, beta, depth / 2, ply, 0);
    entry.probe = transTableProbe(pos.key);
    if (entry.probe.hit)
        entry.hashMove = entryMove(entry.probe.dataLow);
}

void addHistoryBonus(Move move, int depth) {
    const int bonus = 1 << (depth < HISTORY_BONUS_SHIFT ? depth : HISTORY_BONUS_SHIFT);
    // Only the calling thread writes its table: a load and a store are the whole update.
    std::atomic<int>& counter = (*threadHistory)[moveFrom(move)][moveTo(move)];
    const int old             = counter.load(std::memory_order_relaxed);
    counter.store(old + bonus, std::memory_order_relaxed);
    if (old > HISTORY_LIMIT - bonus)
        ageHistory();
}

void clearHistory() {
    for (auto& row : *threadHistory)
        for (std::atomic<int>& counter : row)
            counter.store(0, std::memory_order_relaxed);
}

int quiesce(Position& pos, int alpha, int beta, int ply) {
    if (searchStopped())
        return -MATE;
    nodeCount.add();
    selDepth.raise(ply);

    const int standPat = evaluate(pos);
    if (standPat > alpha) {
        if (standPat >= beta)
            return standPat;
        alpha = standPat;
    }
    // A game that fills the history stack leaves no room for another move.
    if (pos.ply >= HISTORY_SIZE)
        return alpha;

    MoveList list;
    list.stage = 0;
    while (nextCapture(pos, list)) {
        const int score = -quiesce(pos, -beta, -alpha, ply + 1);
        unmakeMove(pos);
        if (score > alpha) {
            if (score >= beta)
                return score;
            alpha = score;
        }
    }
    return alpha;
}

int search(Position& pos, int alpha, int beta, int depth, int ply, int nullAllowed) {
    SearchNode node(pos, alpha, beta, depth, ply);
    int value = 0;
    if (openNode<search>(node, nullAllowed, value))
        return value;

    Move move = firstMove(node);
    if (move == 0)
        return noMoveAtAll(node);

    // Step 12: the move loop.
    for (int tried = 0; move != 0; ++tried, move = nextMove(pos, node.list)) {
        if (futile(node)) {
            unmakeMove(pos);
            continue;
        }
        if (tried == 0)
            value = -search(pos, -node.beta, -node.alpha, node.depth - 1, ply + 1, 1);
        else if (!searchLaterMove<search>(node, tried, value)) {
            unmakeMove(pos);
            continue;
        }
        unmakeMove(pos);
        if (value > node.alpha) {
            if (value >= node.beta) {
                // Step 13: only a quiet move from the picker earns history; captures are
                // ordered by their own scores and the hash move is already tried first.
                if (node.list.stage == 1)
                    addHistoryBonus(move, node.depth);
                return storeCutOff(node, move, value);
            }
            node.alpha          = value;
            node.entry.bestMove = move;
        }
    }
    return closeNode(node);
}
