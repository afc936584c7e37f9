// The worker thread pool that runs the sub-searches of the parallel search: a job queue from the
// search thread to the workers and a result queue back, both first in, first out.
#pragma once

#include "board/move.h"

struct Position;

// What comes back from a job: the score of its search and the job's move, alpha and tag exactly
// as they were sent.
struct JobResult {
    int score;
    Move move;
    int alpha;
    unsigned tag;
};

// Starts "Threads" workers and their two queues when "Threads" is above 1. A worker thread that
// cannot be created is a fatal error.
void startWorkers();
// Sets stopFlag; ends, joins and releases the workers and queues when a pool is running.
void stopWorkers();
// Number of worker threads running: 0 without a pool.
int workerCount();

// Queues one call of search on a copy of pos (the sender has made move on it already). The
// sender may change pos as soon as this returns.
void sendJob(const Position& pos, Move move, int alpha, int beta, int depth, int ply,
             int nullAllowed, unsigned tag);
// The next finished job, waiting for one if none has finished; in order of finishing.
JobResult receiveResult();
// Abandons every outstanding job (workerCount() - idle of them): the workers' searches return at
// once while abortFlag is set, and their results are thrown away. Both queues are empty after.
void drainResults(int idle);
