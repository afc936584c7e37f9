// quelmar-tool threads [DEPTHS [THREADS...]] [--split N] ...: what the worker threads buy and cost.
// Deepens over the bench positions with one thread and then with each THREADS count, and prints
// for every depth of DEPTHS (N or FROM-TO) the time to reach it, the nodes and the speed-up over
// one thread; then the jobs sent and their size, and the cost of one job through the queues alone.
#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "board/position.h"
#include "board/tables.h"
#include "search/clock.h"
#include "engine/options.h"
#include "search/table_memory.h"
#include "search/transtable.h"
#include "search/workers.h"
#include "eval/pawn_table.h"
#include "movegen/movelist.h"
#include "movegen/picker.h"
#include "search/parallel.h"
#include "search/search.h"
#include "engine/bench_positions.h"
#include "tools/commands.h"

namespace {
constexpr int DEFAULT_DEPTH   = 8;
constexpr int DEFAULT_THREADS = 2;
constexpr int MAX_DEPTH       = 40;
constexpr int QUEUE_JOBS      = 20000;

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

bool readNumber(const char* text, int low, int high, int& value) {
    char* end         = nullptr;
    const long parsed = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || parsed < low || parsed > high)
        return false;
    value = int(parsed);
    return true;
}

// "N" or "FROM-TO".
bool readDepths(const char* text, int& from, int& to) {
    const char* dash = std::strchr(text, '-');
    if (!dash)
        return readNumber(text, 1, MAX_DEPTH, from) && readNumber(text, 1, MAX_DEPTH, to);
    const std::string low(text, dash);
    return readNumber(low.c_str(), 1, MAX_DEPTH, from) && readNumber(dash + 1, 1, MAX_DEPTH, to)
        && from <= to;
}

// Summed over the bench positions, per depth: seconds from the start of each position's search
// to the end of that iteration, and the nodes searched by then.
struct Run {
    int threads;
    double seconds[MAX_DEPTH + 1] = {};
    std::uint64_t nodes[MAX_DEPTH + 1] = {};
    // Of the nodes to the last depth: those the search thread searched itself.
    std::uint64_t ownNodes = 0;
    JobStats jobs = {};
};

// The iterations of the root search on one position as a "go depth" runs them (without book),
// with "Threads" at run.threads, added to run. The search's own "info" lines go to /dev/null.
void deepen(const char* fen, int depth, Run& run) {
    threadCount = run.threads;
    startWorkers();
    auto pos  = std::make_unique<Position>();
    auto list = std::make_unique<RootMoveList>();
    std::fflush(stdout);
    const int savedOut = dup(1);
    const int null     = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    setPositionFromFen(*pos, fen);
    stopFlag  = 0;
    nodeCount = 0, selDepth = 0;
    // Every position starts from the same cleared tables, whatever ran before it.
    clearHistory();
    buildLegalMoves(*pos, *list);
    transTableClear();
    searchClockReset();
    const auto start = Clock::now();
    for (int d = 1; d <= depth; ++d) {
        searchRoot(*pos, *list, d);
        run.seconds[d] += secondsSince(start);
        run.nodes[d] += nodeCount.load();
    }
    run.ownNodes += nodeCount.line(0);
    const JobStats jobs = takeJobStats();
    run.jobs.jobs += jobs.jobs;
    run.jobs.bytes += jobs.bytes;
    run.jobs.ranJobs += jobs.ranJobs;
    run.jobs.runningNs += jobs.runningNs;
    run.jobs.waitingNs += jobs.waitingNs;
    run.jobs.searchingNs += jobs.searchingNs;
    std::fflush(stdout);
    dup2(savedOut, 1);
    close(null);
    close(savedOut);
    stopWorkers();
}

// Microseconds per job through both queues: one job at a time, and with one job per searching
// thread kept outstanding. A job that no worker has taken when the sender asks for a result is
// run by the sender itself. stopFlag makes every search return at once, so only the copy of the
// position, the queues and the thread hand-overs are timed.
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
    takeJobStats();
    stopFlag = 0;
    std::printf("One job through the queues (%zu bytes copied; the whole position record is %zu): "
                "%.2f us one at a time, %.2f us each with %d outstanding\n",
                jobBytes(*pos), sizeof(Position), oneAtATime, pipelined, threads);
}

int usage() {
    std::fprintf(stderr,
                 "usage: quelmar-tool threads [DEPTHS [THREADS...]] [--split N] [--abandon N] [--queue N]\n"
                 "                            [--serve 0|1]\n"
                 "  DEPTHS   N or FROM-TO, 1..%d (default %d)\n"
                 "  THREADS  thread counts to compare with one thread, 2..16 (default %d)\n"
                 "  --split    the smallest depth at which a node hands out jobs (default %d)\n"
                 "  --abandon  the smallest depth at which a node takes back its last jobs "
                 "(default %d)\n"
                 "  --queue    jobs that may be out per searching thread (default %d)\n"
                 "  --serve    0: the search thread sends no job while it searches one of its own "
                 "(default 1)\n",
                 MAX_DEPTH, DEFAULT_DEPTH, DEFAULT_THREADS, MIN_SPLIT_DEPTH, MIN_ABANDON_DEPTH,
                 JOBS_PER_THREAD);
    return 2;
}
}  // namespace

int threadsCommand(int argc, char** argv) {
    int from = DEFAULT_DEPTH, to = DEFAULT_DEPTH;
    std::vector<int> counts;
    int split = MIN_SPLIT_DEPTH, abandon = MIN_ABANDON_DEPTH;
    bool depthsRead = false;
    for (int i = 0; i < argc; ++i) {
        int value = 0;
        if (std::strcmp(argv[i], "--split") == 0) {
            if (++i == argc || !readNumber(argv[i], 1, MAX_DEPTH, split))
                return usage();
        } else if (std::strcmp(argv[i], "--queue") == 0) {
            if (++i == argc || !readNumber(argv[i], 1, 64, jobsPerThread))
                return usage();
        } else if (std::strcmp(argv[i], "--serve") == 0) {
            if (++i == argc || !readNumber(argv[i], 0, 1, senderServes))
                return usage();
        } else if (std::strcmp(argv[i], "--abandon") == 0) {
            if (++i == argc || !readNumber(argv[i], 1, MAX_DEPTH, abandon))
                return usage();
        } else if (!depthsRead) {
            if (!readDepths(argv[i], from, to))
                return usage();
            depthsRead = true;
        } else if (readNumber(argv[i], 2, 16, value)) {
            counts.push_back(value);
        } else {
            return usage();
        }
    }
    if (counts.empty())
        counts.push_back(DEFAULT_THREADS);

    GRand* generator = g_rand_new_with_seed(0);
    initTables(generator);
    g_rand_free(generator);
    ownBook    = 0;
    multiPv    = 1;
    splitDepth   = split;
    abandonDepth = abandon;
    transTableAllocate();
    // The table's pages present before the clock starts, as the engine has them at "readyok".
    tableMemoryPrefaultWait();
    allocatePawnTable();

    std::vector<Run> runs;
    runs.push_back(Run{1});
    for (const int threads : counts)
        runs.push_back(Run{threads});
    // Position by position, every thread count in turn: a machine whose load changes meanwhile
    // disturbs all of them alike.
    takeJobStats();
    for (const char* fen : BENCH_POSITIONS)
        for (Run& run : runs)
            deepen(fen, to, run);

    std::printf("%zu bench positions, Hash %d MB, split depth %d, abandon depth %d, %d jobs per "
                "searching thread, %u cores\n",
                sizeof(BENCH_POSITIONS) / sizeof(BENCH_POSITIONS[0]), hashMegabytes, split,
                abandon, jobsPerThread, std::thread::hardware_concurrency());
    std::printf("depth  Threads 1: time     nodes");
    for (std::size_t r = 1; r < runs.size(); ++r)
        std::printf(" | Threads %2d: time     nodes speed-up", runs[r].threads);
    std::printf("\n");
    for (int d = from; d <= to; ++d) {
        std::printf("%5d  %14.3f %9llu", d, runs[0].seconds[d],
                    (unsigned long long)runs[0].nodes[d]);
        for (std::size_t r = 1; r < runs.size(); ++r)
            std::printf(" | %15.3f %9llu %8.2f", runs[r].seconds[d],
                        (unsigned long long)runs[r].nodes[d],
                        runs[r].seconds[d] > 0 ? runs[0].seconds[d] / runs[r].seconds[d] : 0.0);
        std::printf("\n");
    }
    for (std::size_t r = 1; r < runs.size(); ++r) {
        const JobStats& jobs = runs[r].jobs;
        const double wall = runs[r].seconds[to] * 1e9;
        const int workers    = runs[r].threads - 1;  // the search thread is the last one
        std::printf("Threads %d to depth %d: %llu jobs, %.0f bytes copied per job on average, "
                    "%.0f%% of them run by the search thread; the %d workers searching %.0f%% of "
                    "their time; the search thread running jobs %.0f%% of its time, waiting for "
                    "results %.0f%%\n",
                    runs[r].threads, to, (unsigned long long)jobs.jobs,
                    jobs.jobs ? double(jobs.bytes) / double(jobs.jobs) : 0.0,
                    jobs.jobs ? 100.0 * double(jobs.ranJobs) / double(jobs.jobs) : 0.0, workers,
                    wall > 0 ? 100.0 * double(jobs.searchingNs) / (wall * workers) : 0.0,
                    wall > 0 ? 100.0 * double(jobs.runningNs) / wall : 0.0,
                    wall > 0 ? 100.0 * double(jobs.waitingNs) / wall : 0.0);
        // Where the nodes were searched, and how fast each kind of thread went while it searched.
        const double ownSeconds    = (wall - double(jobs.waitingNs)) / 1e9;
        const double workerSeconds = double(jobs.searchingNs) / 1e9;
        const double ownNodes      = double(runs[r].ownNodes);
        const double workerNodes   = double(runs[r].nodes[to]) - ownNodes;
        std::printf("  search thread: %.0f%% of the nodes, %.2f M nodes/s while not waiting; "
                    "workers: %.2f M nodes/s while searching; Threads 1: %.2f M nodes/s\n",
                    100.0 * ownNodes / double(runs[r].nodes[to] ? runs[r].nodes[to] : 1),
                    ownSeconds > 0 ? ownNodes / ownSeconds / 1e6 : 0.0,
                    workerSeconds > 0 ? workerNodes / workerSeconds / 1e6 : 0.0,
                    runs[0].seconds[to] > 0 ? double(runs[0].nodes[to]) / runs[0].seconds[to] / 1e6
                                            : 0.0);
    }
    timeQueues(counts.front());
    std::fflush(stdout);
    transTableFree();
    freePawnTable();
    return 0;
}
