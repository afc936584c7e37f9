// SPDX-License-Identifier: GPL-3.0-or-later
// The history scores of quiet moves by from- and to-square: raised by the search when a quiet
// move causes a cut-off, read by generateQuiets as the ordering score.
#pragma once

#include "board/types.h"

#include <atomic>

// Each searching thread keeps a table of its own (the helpers of the parallel search one each),
// so that no thread writes a line that another reads at every node. The counters are relaxed
// atomics all the same: a test or a tool may read the search thread's table from another thread.
using HistoryTable = std::atomic<int>[64][64];
// The search thread's table, and that of every thread that does not choose one; zero at start.
extern HistoryTable historyTable;
// The table of the calling thread.
extern constinit thread_local HistoryTable* threadHistory;

inline int historyScore(Square from, Square to) {
    return (*threadHistory)[from][to].load(std::memory_order_relaxed);
}
