// SPDX-License-Identifier: GPL-3.0-or-later
// The parallel search: with "Threads" N above 1, N - 1 helper threads search the same root as
// the search thread, each with an iterative deepening of its own over its own copy of the root,
// and all of them through the one shared transposition table. The helpers print nothing; what
// they store makes the search thread's iterations quicker and deeper. The search thread alone
// reports, decides when the search ends and gives the move.
#pragma once

#include "board/position.h"
#include "movegen/movelist.h"

// What the helpers search: the root as the search thread starts on it.
struct HelperTask {
    Position root;
    RootMoveList list;  // the root moves (after "searchmoves"), ordered as at the start
};

// The depths a helper leaves out, so that the helpers spread over the iterations at and ahead
// of the search thread's instead of all searching the same one: helper `index` (1 and up)
// searches depth only when this is false. gamePly varies the pattern from move to move.
bool helperSkipsDepth(int index, int depth, int gamePly);

// In a helper thread: iterates over its copy of the task's root (pos and list are the
// helper's own) until stopFlag or abortFlag is set. A helper is not bound by the search
// thread's depth limit: what it stores beyond it still serves the search thread's last
// iterations, and it never waits idle while they run.
// completed receives the helper's best root entry after each iteration it ends unstopped; the
// sender clears it (depth 0) before the helpers start.
void helperSearch(const HelperTask& task, int index, Position& pos, RootMoveList& list,
                  RootMove& completed);

// In the search thread, when a pool is running: hands the root to every helper ...
void helpersStart(const Position& pos, const RootMoveList& list);
// ... and, once its own search is over, ends their searches (abortFlag) and waits for them.
// Nothing of the helpers' work is left running or queued afterwards.
void helpersStop();
// After helpersStop, until the next helpersStart: the best root entry of the deepest iteration
// that a helper ended unstopped (the first helper's among equals); false when none ended one.
bool deepestHelperResult(RootMove& out);
