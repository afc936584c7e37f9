// The worker thread pool that runs the sub-searches of the parallel search: a job queue from the
// search thread to the workers and a result queue back, both first in, first out.
#pragma once

#include <cstddef>
#include <cstdint>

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

// Jobs that may be out per worker. With one, a worker that finishes a job waits until the
// search thread has woken, read the result and sent the next job; with two, the next job is
// already queued and the worker goes straight on. Read by startWorkers; a measurement may set
// another value between pools.
constexpr int JOBS_PER_WORKER = 2;
extern int jobsPerWorker;


// Starts "Threads" workers and their two queues when "Threads" is above 1. A worker thread that
// cannot be created is a fatal error.
void startWorkers();
// Sets stopFlag; ends, joins and releases the workers and queues when a pool is running.
void stopWorkers();
// Number of worker threads running: 0 without a pool.
int workerCount();
// The most jobs that may be out at once: jobsPerWorker for each worker, 0 without a pool.
int jobSlots();

// Queues one call of search on a copy of pos (the sender has made move on it already): the part
// of the record before the history stack and the entries a repetition test can reach. The
// sender may change pos as soon as this returns. At most jobSlots() jobs may be out; one
// more is a fatal error.
void sendJob(const Position& pos, Move move, int alpha, int beta, int depth, int ply,
             int nullAllowed, unsigned tag);
// The next finished job, waiting for one if none has finished; in order of finishing.
JobResult receiveResult();
// Abandons every outstanding job (jobSlots() - idle of them): the workers' searches return at
// once while abortFlag is set, and their results are thrown away. Both queues are empty after.
void drainResults(int idle);
// The bytes that sendJob copies for pos: the job's fields and the live part of the position.
std::size_t jobBytes(const Position& pos);
// Since the last call: the jobs sent, the bytes copied for them, the time the sender waited for
// results and the time the workers spent searching; starts the count again. For the thread that
// sends, between searches.
struct JobStats {
    std::uint64_t jobs;
    std::uint64_t bytes;
    std::uint64_t waitingNs;
    std::uint64_t searchingNs;
};
JobStats takeJobStats();
