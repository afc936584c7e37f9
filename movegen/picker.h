// SPDX-License-Identifier: GPL-3.0-or-later
// The staged move picker: hands out one legal move at a time, best-scored first, already made on
// the position. Tactical moves first, quiet moves only when those are used up; sorting is lazy,
// one selection pass at a time, so a node cut off early spends almost nothing on ordering.
#pragma once

#include "board/makemove.h"
#include "movegen/generate.h"
#include "movegen/movelist.h"

namespace picker_detail {
// Brings the best remaining entry to `current`: the first of the entries with the highest score,
// the entries it passes shifting up by one, so that equal scores keep their generation order and
// the moves come out in a stable sort by score. A scan that finds the rest already in order
// (the common case of quiet moves with equal history) marks all of it final.
inline void selectionPass(MoveList& list) {
    const int first = list.current;
    int best        = first;
    int bestScore   = list.scores[first];
    bool ordered    = true;
    for (int i = first + 1; i < list.count; ++i) {
        const int score = list.scores[i];
        ordered         = ordered && score <= list.scores[i - 1];
        if (score > bestScore) {
            bestScore = score;
            best      = i;
        }
    }
    if (ordered) {
        list.sortedUpTo = list.count;
        return;
    }
    // A node that has already taken two moves of this kind will likely take them all: the rest is
    // sorted once, by a stable insertion sort.
    if (first >= 2) {
        for (int i = first + 1; i < list.count; ++i) {
            const Move move = list.moves[i];
            const int score = list.scores[i];
            int j           = i;
            for (; j > first && list.scores[j - 1] < score; --j) {
                list.moves[j]  = list.moves[j - 1];
                list.scores[j] = list.scores[j - 1];
            }
            list.moves[j]  = move;
            list.scores[j] = score;
        }
        list.sortedUpTo = list.count;
        return;
    }
    if (best != first) {
        const Move move = list.moves[best];
        for (int i = best; i > first; --i) {
            list.moves[i]  = list.moves[i - 1];
            list.scores[i] = list.scores[i - 1];
        }
        list.moves[first]  = move;
        list.scores[first] = bestScore;
    }
    list.sortedUpTo = first + 1;
}

// The next entry that makeMove accepts, made; 0 when the list is used up.
inline Move pickFromList(Position& pos, MoveList& list) {
    while (list.current < list.count) {
        if (list.current >= list.sortedUpTo)
            selectionPass(list);
        const Move m = list.moves[list.current++];
        if (makeMove(pos, m))
            return m;
    }
    return 0;
}
}  // namespace picker_detail

// Set `stage` to 0 before the first call for a position. Each returned move stands made on the
// position and must be taken back with unmakeMove before the next call; 0 means no legal move is
// left, with the position as it was.

// Tactical moves only, for the quiescence search.
inline Move nextCapture(Position& pos, MoveList& list) {
    if (list.stage == 0) {
        generateCaptures(pos, list);
        list.stage = 2;
    }
    return picker_detail::pickFromList(pos, list);
}

// Tactical moves, then quiet moves (`stage` 1 from then on: the search reads it to learn that a
// cut-off came from a quiet move).
inline Move nextMove(Position& pos, MoveList& list) {
    if (list.stage == 0) {
        generateCaptures(pos, list);
        list.stage = 2;
    }
    if (const Move m = picker_detail::pickFromList(pos, list))
        return m;
    if (list.stage != 2)
        return 0;
    generateQuiets(pos, list);
    list.stage = 1;
    return picker_detail::pickFromList(pos, list);
}

// Every legal move of the position in the picker's order, statistics cleared; the position is
// unchanged afterwards.
void buildLegalMoves(Position& pos, RootMoveList& rootList);
