// SPDX-License-Identifier: GPL-3.0-or-later
// The legal-move list of a position, for the root search, playMoves and the book.
#include "movegen/picker.h"

void buildLegalMoves(Position& pos, RootMoveList& rootList) {
    MoveList list;
    list.stage = 0;
    int count  = 0;
    while (const Move m = nextMove(pos, list)) {
        RootMove& entry = rootList.entries[count++];
        entry.move      = m;
        entry.score     = 0;
        entry.depth     = 0;
        entry.selDepth  = 0;
        entry.nps       = 0;
        entry.time      = 0;
        entry.nodes     = 0;
        entry.pv[0]     = 0;
        unmakeMove(pos);
    }
    rootList.count = count;
}
