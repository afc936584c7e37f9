// The staged move picker: hands out one legal move at a time, best-scored first, already made on
// the position. Tactical moves first, quiet moves only when those are used up; sorting is lazy,
// one selection pass at a time, so a node cut off early spends almost nothing on ordering.
#pragma once

#include "board/makemove.h"
#include "movegen/generate.h"
#include "movegen/movelist.h"

#include <utility>

namespace picker_detail {
// Bubbles the best remaining entry to `current`. Only a strictly smaller score is swapped, so equal
// scores keep their generation order; entries before the last swap are in their final order.
inline void selectionPass(MoveList& list) {
    list.sortedUpTo = list.count;
    for (int i = list.count - 1; i > list.current; --i) {
        if (list.scores[i - 1] < list.scores[i]) {
            std::swap(list.moves[i - 1], list.moves[i]);
            std::swap(list.scores[i - 1], list.scores[i]);
            list.sortedUpTo = i;
        }
    }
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
