// SPDX-License-Identifier: GPL-3.0-or-later
// The helpers' side of the parallel search and the search thread's start and end of it.
#include "search/parallel.h"

#include <atomic>

#include "search/search.h"
#include "search/workers.h"

namespace {
// The helpers' pattern of depths: the helpers fall into groups of 1, 2, 3 and 4 blocks of
// depths (SKIP_SIZE); a helper searches every other block, starting at its own phase, so that
// at any depth about half of the helpers search it and the other half the next ones.
constexpr int SKIP_PATTERNS            = 20;
constexpr int SKIP_SIZE[SKIP_PATTERNS]  = {1, 1, 2, 2, 2, 2, 3, 3, 3, 3,
                                          3, 3, 4, 4, 4, 4, 4, 4, 4, 4};
constexpr int SKIP_PHASE[SKIP_PATTERNS] = {0, 1, 0, 1, 2, 3, 0, 1, 2, 3,
                                           4, 5, 0, 1, 2, 3, 4, 5, 6, 7};

// The search thread's task for its helpers, unchanged while they run.
HelperTask task;
bool helping = false;
}  // namespace

bool helperSkipsDepth(int index, int depth, int gamePly) {
    const int i = (index - 1) % SKIP_PATTERNS;
    return ((depth + gamePly + SKIP_PHASE[i]) / SKIP_SIZE[i]) % 2 != 0;
}

void helperSearch(const HelperTask& given, int index, Position& pos, RootMoveList& list,
                  RootMove& completed) {
    pos        = given.root;
    list.count = given.list.count;
    for (int i = 0; i < list.count; ++i)
        list.entries[i] = given.list.entries[i];
    // Each search starts from a history of its own, as the search thread's does.
    clearHistory();
    for (unsigned depth = 1; depth <= MAX_ITERATION_DEPTH && !searchStopped(); ++depth)
        if (!helperSkipsDepth(index, int(depth), pos.ply)) {
            searchRoot(pos, list, int(depth), false);
            if (!searchStopped())
                completed = list.entries[0];
        }
}

void helpersStart(const Position& pos, const RootMoveList& list) {
    if (workerCount() == 0)
        return;
    task.root       = pos;
    task.list.count = list.count;
    for (int i = 0; i < list.count; ++i)
        task.list.entries[i] = list.entries[i];
    sendHelpers(task);
    helping = true;
}

void helpersStop() {
    if (!helping)
        return;
    // The search thread's own search is over: abortFlag ends every helper's at its next node.
    abortFlag.store(1, std::memory_order_relaxed);
    collectHelpers();
    abortFlag.store(0, std::memory_order_relaxed);
    helping = false;
}

bool deepestHelperResult(RootMove& out) {
    out.depth = 0;
    for (int i = 0; i < workerCount(); ++i) {
        const RootMove& result = helperResult(i);
        if (result.depth > out.depth)
            out = result;
    }
    return out.depth > 0;
}
