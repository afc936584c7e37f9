// The quiescence search, the main alpha-beta search and the history bonus, with the counters and
// flags that every searching thread shares.
#include "search/search.h"

#include "board/makemove.h"
#include "board/position.h"
#include "board/tables.h"
#include "engine/transtable.h"
#include "eval/evaluate.h"
#include "movegen/history.h"
#include "movegen/movelist.h"
#include "movegen/picker.h"

std::atomic<int> stopFlag{0};
std::atomic<int> abortFlag{0};
std::atomic<std::uint64_t> nodeCount{0};
std::atomic<int> selDepth{0};

namespace {
void raiseSelDepth(int ply) {
    int deepest = selDepth.load(std::memory_order_relaxed);
    while (ply > deepest
           && !selDepth.compare_exchange_weak(deepest, ply, std::memory_order_relaxed)) {
    }
}

// Halves every counter. Threads may add meanwhile; a lost update only changes move order.
void ageHistory() {
    for (auto& row : historyTable)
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
    std::atomic<int>& counter = historyTable[moveFrom(move)][moveTo(move)];
    if (counter.fetch_add(bonus, std::memory_order_relaxed) > HISTORY_LIMIT - bonus)
        ageHistory();
}

void clearHistory() {
    for (auto& row : historyTable)
        for (std::atomic<int>& counter : row)
            counter.store(0, std::memory_order_relaxed);
}

int quiesce(Position& pos, int alpha, int beta, int ply) {
    if (searchStopped())
        return -MATE;
    nodeCount.fetch_add(1, std::memory_order_relaxed);
    raiseSelDepth(ply);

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
    // Step 1: a stopped search returns at once; callers discard the value.
    if (searchStopped())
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

    // Step 5: a forcing move (check, pawn to the seventh, capturing promotion) is searched a
    // ply deeper.
    const bool extended = pos.extend != 0;
    if (extended)
        ++depth;

    // Step 6: the leaf. A full history stack or an absurdly long line ends the same way.
    if (depth <= 0 || pos.ply >= HISTORY_SIZE || ply >= MAX_SEARCH_PLY)
        return quiesce(pos, alpha, beta, ply + 1);

    // Step 7
    const bool endgame = fewPieces(pos);

    // Step 8: null move. Not after a check (the node is extended) nor with few pieces left.
    if (nullAllowed && depth > 2 && !extended && !endgame) {
        const int reduced = depth < 7 ? depth - 3 : depth - 4;
        if (makeMove(pos, NULL_MOVE)) {
            const int value = -search(pos, -beta, 1 - beta, reduced, ply + 1, 0);
            unmakeMove(pos);
            if (value >= beta) {
                if (!searchStopped())
                    transTableStore(probe.slot, pos.key, depth, value, BOUND_LOWER, 0);
                return value;
            }
        }
    }

    // Step 9: internal iterative deepening finds a move to try first.
    deepenForHashMove(pos, alpha, beta, depth, ply, entry);

    // Step 10: futility pruning near the leaves, far below alpha.
    int margin = 0;
    if (depth <= 3 && !extended && !endgame)
        margin = futilityMargin(pos, alpha, depth);

    // Step 11: the hash move first; the picker hands it out again in its turn.
    MoveList list;
    list.stage = 0;
    Move move  = 0;
    if (hashMove != 0 && makeMove(pos, hashMove))
        move = hashMove;
    else
        move = nextMove(pos, list);

    // Step 14: no legal move at all.
    if (move == 0) {
        const int score = pos.check ? ply - MATE : 0;
        transTableStore(probe.slot, pos.key, depth, score, BOUND_EXACT, 0);
        return score;
    }

    // Step 12: the move loop.
    for (int tried = 0; move != 0; ++tried, move = nextMove(pos, list)) {
        const int mover = pos.player ^ 1;
        if (margin != 0 && !pos.extend
            && margin + pos.material[mover] - pos.material[mover ^ 1] <= alpha) {
            unmakeMove(pos);
            continue;
        }
        int value;
        if (tried == 0) {
            value = -search(pos, -beta, -alpha, depth - 1, ply + 1, 1);
        } else {
            // Late moves are tried two plies shallower first; only a surprise gets more.
            if (tried >= 4 && depth >= 4 && !extended && !pos.extend
                && -search(pos, -alpha - 1, -alpha, depth - 2, ply + 1, 1) <= alpha) {
                unmakeMove(pos);
                continue;
            }
            value = -search(pos, -alpha - 1, -alpha, depth - 1, ply + 1, 1);
            if (value > alpha && value < beta)
                value = -search(pos, -beta, -alpha, depth - 1, ply + 1, 1);
        }
        unmakeMove(pos);
        if (value > alpha) {
            if (value >= beta) {
                // Step 13: only a quiet move from the picker earns history; captures are
                // ordered by their own scores and the hash move is already tried first.
                if (list.stage == 1)
                    addHistoryBonus(move, depth);
                if (!searchStopped())
                    transTableStore(probe.slot, pos.key, depth, value, BOUND_LOWER, move);
                return value;
            }
            alpha    = value;
            bestMove = move;
        }
    }

    // Step 15
    if (searchStopped())
        return alpha;
    if (bestMove != 0)
        transTableStore(probe.slot, pos.key, depth, alpha, BOUND_EXACT, bestMove);
    else
        transTableStore(probe.slot, pos.key, depth, alpha, BOUND_UPPER, hashMove);
    return alpha;
}
