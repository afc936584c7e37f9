// quelmar-tool threads [DEPTH [THREADS]]: what the worker threads buy and cost. Searches the bench
// positions to a fixed depth with one thread and then with THREADS (default 2), and prints the
// times and their ratio; then times the job queues alone, with searches that return at once.
#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "board/position.h"
#include "board/tables.h"
#include "engine/clock.h"
#include "engine/options.h"
#include "engine/transtable.h"
#include "engine/workers.h"
#include "eval/pawn_table.h"
#include "search/search.h"
#include "tools/bench_positions.h"
#include "tools/commands.h"

namespace {
constexpr int DEFAULT_DEPTH   = 8;
constexpr int DEFAULT_THREADS = 2;
constexpr int QUEUE_JOBS      = 20000;

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

bool readNumber(const char* text, int low, int high, int& value) {
    char* end        = nullptr;
    const long parsed = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || parsed < low || parsed > high)
        return false;
    value = int(parsed);
    return true;
}

// The bench positions to depth with "Threads" at threads: seconds and nodes. The search's own
// "info" lines go to /dev/null.
double timeToDepth(int depth, int threads, std::uint64_t& nodes) {
    threadCount = threads;
    startWorkers();
    auto pos = std::make_unique<Position>();
    std::fflush(stdout);
    const int savedOut = dup(1);
    const int null     = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    nodes            = 0;
    const auto start = Clock::now();
    for (const char* fen : BENCH_POSITIONS) {
        setPositionFromFen(*pos, fen);
        stopFlag = 0;
        searchClockReset();
        thinkPosition(*pos, UINT64_MAX, unsigned(depth));
        nodes += nodeCount.load();
    }
    const double seconds = secondsSince(start);
    std::fflush(stdout);
    dup2(savedOut, 1);
    close(null);
    close(savedOut);
    stopWorkers();
    return seconds;
}

// Microseconds per job through both queues: one job at a time (the worker wakes for each), and
// with one job per worker kept outstanding. stopFlag makes every search return at once, so only
// the copy of the position, the queues and the thread hand-overs are timed.
void timeQueues(int threads) {
    threadCount = threads;
    startWorkers();
    auto pos = std::make_unique<Position>();
    setInitialPosition(*pos);
    stopFlag = 1;

    auto start = Clock::now();
    for (int i = 0; i < QUEUE_JOBS; ++i) {
        sendJob(*pos, 0, -1, 0, 5, 1, 1, 0);
        receiveResult();
    }
    const double oneAtATime = secondsSince(start) * 1e6 / QUEUE_JOBS;

    start = Clock::now();
    for (int i = 0; i < threads; ++i)
        sendJob(*pos, 0, -1, 0, 5, 1, 1, 0);
    for (int i = threads; i < QUEUE_JOBS; ++i) {
        receiveResult();
        sendJob(*pos, 0, -1, 0, 5, 1, 1, 0);
    }
    for (int i = 0; i < threads; ++i)
        receiveResult();
    const double pipelined = secondsSince(start) * 1e6 / QUEUE_JOBS;
    stopWorkers();
    stopFlag = 0;
    std::printf("Job of %zu bytes (the position copy), %d jobs: %.2f us per job one at a time, "
                "%.2f us per job with %d outstanding\n",
                sizeof(Position), QUEUE_JOBS, oneAtATime, pipelined, threads);
}
}  // namespace

int threadsCommand(int argc, char** argv) {
    int depth = DEFAULT_DEPTH, threads = DEFAULT_THREADS;
    if (argc > 2 || (argc >= 1 && !readNumber(argv[0], 1, 40, depth))
        || (argc == 2 && !readNumber(argv[1], 2, 16, threads))) {
        std::fprintf(stderr, "usage: quelmar-tool threads [DEPTH [THREADS]]   (DEPTH 1..40, "
                             "default %d; THREADS 2..16, default %d)\n",
                     DEFAULT_DEPTH, DEFAULT_THREADS);
        return 2;
    }
    GRand* generator = g_rand_new_with_seed(0);
    initTables(generator);
    g_rand_free(generator);
    ownBook = 0;
    multiPv = 1;
    transTableAllocate();
    allocatePawnTable();

    std::uint64_t nodesAlone = 0, nodesShared = 0;
    const double alone  = timeToDepth(depth, 1, nodesAlone);
    const double shared = timeToDepth(depth, threads, nodesShared);
    std::printf("Depth %d over %zu positions: Threads 1 %.2f s (%llu nodes), Threads %d %.2f s "
                "(%llu nodes); speed-up %.2f (time alone / time shared)\n",
                depth, sizeof(BENCH_POSITIONS) / sizeof(BENCH_POSITIONS[0]), alone,
                (unsigned long long)nodesAlone, threads, shared, (unsigned long long)nodesShared,
                shared > 0 ? alone / shared : 0.0);
    timeQueues(threads);
    std::fflush(stdout);
    transTableFree();
    freePawnTable();
    return 0;
}
