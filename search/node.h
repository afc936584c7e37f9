// SPDX-License-Identifier: GPL-3.0-or-later
// The steps of a node that the sequential and the parallel search share: the head of the node
// (stop test, draws, table, extension, leaf, null move, internal deepening, futility set-up), the
// first move, the futility test of a move, the late-move tail (reduced, null-window and
// full-window searches) and the final stores. The two searches differ only in how they walk the
// moves after the first and in what they recurse into.
#pragma once

#include "board/makemove.h"
#include "board/position.h"
#include "search/transtable.h"
#include "movegen/movelist.h"
#include "movegen/picker.h"
#include "search/search.h"

using SearchFunction = int (*)(Position& pos, int alpha, int beta, int depth, int ply,
                               int nullAllowed);

// One node's state from its head to its last store.
struct SearchNode {
    // The rest is set by openNode; the move list is left unwritten until the picker fills it.
    SearchNode(Position& position, int a, int b, int d, int p)
        : pos(position), alpha(a), beta(b), depth(d), ply(p) {}

    Position& pos;
    int alpha;
    int beta;
    int depth;  // after the extension and the futility set-up
    int ply;
    bool extended = false;  // reached by a forcing move: a ply deeper, no null move, no reduction
    bool endgame  = false;  // few pieces: no null move, no futility
    int margin    = 0;      // futility margin, 0 = off
    NodeEntry entry;
    MoveList list;
};

// The head of a node, up to its first move. True when it decides the node, with value; child is
// what the null-move search recurses into.
template <SearchFunction child>
inline bool openNode(SearchNode& node, int nullAllowed, int& value) {
    Position& pos = node.pos;
    // Step 1: a stopped search returns at once; callers discard the value.
    if (searchStopped()) {
        value = 0;
        return true;
    }
    nodeCount.add();

    // Steps 3 and 4: draws by rule, then the table.
    if (enterNode(pos, node.alpha, node.beta, node.depth, node.entry, value))
        return true;

    // Step 5: a forcing move (check, pawn to the seventh, capturing promotion) is searched a
    // ply deeper.
    node.extended = pos.extend != 0;
    if (node.extended)
        ++node.depth;

    // Step 6: the leaf. A full history stack or an absurdly long line ends the same way.
    if (node.depth <= 0 || pos.ply >= HISTORY_SIZE || node.ply >= MAX_SEARCH_PLY) {
        value = quiesce(pos, node.alpha, node.beta, node.ply + 1);
        return true;
    }

    // Step 7
    node.endgame = fewPieces(pos);

    // Step 8: null move. Not after a check (the node is extended) nor with few pieces left.
    if (nullAllowed && node.depth > 2 && !node.extended && !node.endgame) {
        const int reduced = node.depth < 7 ? node.depth - 3 : node.depth - 4;
        if (makeMove(pos, NULL_MOVE)) {
            const int v = -child(pos, -node.beta, 1 - node.beta, reduced, node.ply + 1, 0);
            unmakeMove(pos);
            if (v >= node.beta) {
                if (!searchStopped())
                    transTableStore(node.entry.probe.slot, pos.key, node.depth, v, BOUND_LOWER, 0);
                value = v;
                return true;
            }
        }
    }

    // Step 9: internal iterative deepening finds a move to try first, always by the calling
    // thread alone.
    deepenForHashMove(pos, node.alpha, node.beta, node.depth, node.ply, node.entry);

    // Step 10: futility pruning near the leaves, far below alpha.
    node.margin = 0;
    if (node.depth <= 3 && !node.extended && !node.endgame)
        node.margin = futilityMargin(pos, node.alpha, node.depth);
    return false;
}

// Step 11: the hash move first (the picker hands it out again in its turn), else the picker's
// first move; made on the position. 0 when there is none.
inline Move firstMove(SearchNode& node) {
    node.list.stage = 0;
    if (node.entry.hashMove != 0 && makeMove(node.pos, node.entry.hashMove))
        return node.entry.hashMove;
    return nextMove(node.pos, node.list);
}

// The move just made is pruned by futility: the node is far below alpha and the move neither
// forces nor wins enough material to come near it.
inline bool futile(const SearchNode& node) {
    const Position& pos = node.pos;
    const int mover     = pos.player ^ 1;
    return node.margin != 0 && !pos.extend
        && node.margin + pos.material[mover] - pos.material[mover ^ 1] <= node.alpha;
}

// A late move (the count of moves tried is 4 or more) in a deep enough node that no forcing move
// led to, itself not forcing, is tried two plies shallower first.
inline bool reducible(const SearchNode& node, int tried) {
    return tried >= 4 && node.depth >= 4 && !node.extended && !node.pos.extend;
}

// A move after the first, made on the position: the reduced search of a late move, the
// null-window search and, when that lands inside the window, the full-window search. False when
// the reduced search failed low: the move is done with and value is not set.
template <SearchFunction child>
inline bool searchLaterMove(SearchNode& node, int tried, int& value) {
    Position& pos = node.pos;
    const int alpha = node.alpha, beta = node.beta, depth = node.depth, ply = node.ply;
    if (reducible(node, tried) && -child(pos, -alpha - 1, -alpha, depth - 2, ply + 1, 1) <= alpha)
        return false;
    value = -child(pos, -alpha - 1, -alpha, depth - 1, ply + 1, 1);
    if (value > alpha && value < beta)
        value = -child(pos, -beta, -alpha, depth - 1, ply + 1, 1);
    return true;
}

// The store of a cut-off by move; a stopped search stores nothing.
inline int storeCutOff(SearchNode& node, Move move, int value) {
    if (!searchStopped())
        transTableStore(node.entry.probe.slot, node.pos.key, node.depth, value, BOUND_LOWER, move);
    return value;
}

// Step 14: no legal move at all is mate or stalemate.
inline int noMoveAtAll(SearchNode& node) {
    const int score = node.pos.check ? node.ply - MATE : 0;
    transTableStore(node.entry.probe.slot, node.pos.key, node.depth, score, BOUND_EXACT, 0);
    return score;
}

// Step 15: every move searched without a cut-off.
inline int closeNode(SearchNode& node) {
    if (searchStopped())
        return node.alpha;
    if (node.entry.bestMove != 0)
        transTableStore(node.entry.probe.slot, node.pos.key, node.depth, node.alpha, BOUND_EXACT,
                        node.entry.bestMove);
    else
        transTableStore(node.entry.probe.slot, node.pos.key, node.depth, node.alpha, BOUND_UPPER,
                        node.entry.hashMove);
    return node.alpha;
}
