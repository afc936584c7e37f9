// The parallel search: the search thread splits the moves of each node over the worker threads.
#pragma once

struct Position;

// Same arguments and result as search; called by the root search when "Threads" is above 1.
int parallelSearch(Position& pos, int alpha, int beta, int depth, int ply, int nullAllowed);
