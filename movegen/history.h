// The history scores of quiet moves by from- and to-square: raised by the search when a quiet
// move causes a cut-off, read by generateQuiets as the ordering score.
#pragma once

#include "board/types.h"

#include <atomic>

// Racy by design: every searching thread adds to it and reads it without a lock. The accesses are
// relaxed atomics; a reader that sees an older value only orders its moves a little differently.
using HistoryTable = std::atomic<int>[64][64];
extern HistoryTable historyTable;

inline int historyScore(Square from, Square to) {
    return historyTable[from][to].load(std::memory_order_relaxed);
}
