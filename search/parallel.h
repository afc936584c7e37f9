// The parallel search: the search thread splits the moves of each node over the worker threads.
#pragma once

struct Position;

// Nodes with less depth than this are searched by the search thread alone with the sequential
// search: below it a job costs more to ship than its search is worth. Chosen by measurement with
// `quelmar-tool threads` (README).
constexpr int MIN_SPLIT_DEPTH = 4;
// The depth from which a node hands out moves; MIN_SPLIT_DEPTH unless a test or a measurement
// sets another (1 splits every node). Read by the search thread only, set between searches.
extern int splitDepth;

// When the moves of a node have run out while jobs are still out, a node with at least this
// depth takes those jobs back and searches their moves itself, split in turn; a shallower node
// waits for their results.
constexpr int MIN_ABANDON_DEPTH = 8;
extern int abandonDepth;

// Whether the search thread, while it searches a job of its own, takes in results and sends more
// jobs when a worker waits for work (1, the default) or only after that job (0, for measuring).
extern int senderServes;

// Same arguments and result as search; called by the root search when "Threads" is above 1.
int parallelSearch(Position& pos, int alpha, int beta, int depth, int ply, int nullAllowed);
