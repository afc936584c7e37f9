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

// Jobs that may be out per searching thread (the workers and the search thread, "Threads" in
// all). The search thread runs queued jobs itself while it waits for results, and it cannot send
// while it runs one: the jobs queued beyond one per thread keep the workers busy meanwhile.
// Read by startWorkers; a measurement may set another value between pools.
constexpr int JOBS_PER_THREAD = 4;
extern int jobsPerThread;


// Starts the pool when "Threads" is above 1: its two queues and "Threads" - 1 worker threads,
// the search thread being the last of the "Threads" searching threads. A worker thread that
// cannot be created is a fatal error.
void startWorkers();
// Sets stopFlag; ends, joins and releases the workers and queues when a pool is running.
void stopWorkers();
// Number of worker threads running: 0 without a pool.
int workerCount();
// The most jobs that may be out at once: jobsPerThread for each searching thread, 0 without a
// pool.
int jobSlots();

// Queues one call of search on a copy of pos (the sender has made move on it already): the part
// of the record before the history stack and the entries a repetition test can reach. The
// sender may change pos as soon as this returns. At most jobSlots() jobs may be out; one
// more is a fatal error.
void sendJob(const Position& pos, Move move, int alpha, int beta, int depth, int ply,
             int nullAllowed, unsigned tag);
// The next finished job, in order of finishing. While none has finished, the caller searches
// the oldest job that no worker has taken yet itself, and that search calls serve(arg) now and
// then when serve is given (pollSenderService): the sending node's way to keep the workers
// supplied meanwhile. It waits only when no job is left to take.
JobResult receiveResult(void (*serve)(void*) = nullptr, void* arg = nullptr);
// A finished job's result, if one is there: never waits and never searches.
bool tryReceiveResult(JobResult& result);
// True when some worker waits for a job and a finished job's result is there to be taken.
bool workersStarved();
// Abandons every outstanding job (jobSlots() - idle of them): the workers' searches return at
// once while abortFlag is set, and their results are thrown away. Both queues are empty after.
void drainResults(int idle);
// The bytes that sendJob copies for pos: the job's fields and the live part of the position.
std::size_t jobBytes(const Position& pos);
// Since the last call: the jobs sent, the bytes copied for them, the jobs the sender ran itself
// and the time it took, the time the sender waited for results and the time the workers spent
// searching; starts the count again. For the thread that sends, between searches.
struct JobStats {
    std::uint64_t jobs;
    std::uint64_t bytes;
    std::uint64_t ranJobs;
    std::uint64_t runningNs;
    std::uint64_t waitingNs;
    std::uint64_t searchingNs;
};
JobStats takeJobStats();
