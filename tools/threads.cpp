// SPDX-License-Identifier: GPL-3.0-or-later
// quelmar-tool threads [DEPTH [THREADS...]] [--movetime MS] [--hash MB] [--fens FILE]: what the
// helper threads buy. Searches every position (the bench positions, or one FEN a line of FILE)
// with one thread and then with each THREADS count, position by position in turn, the way "go"
// searches (the helpers beside the search thread, the search thread's iterations timed), and
// prints the time to each depth with its speed-up, the nodes a second against one thread's and
// the share of its time that every thread spent searching. With --movetime every search runs
// for that long instead, deepening as far as it gets, and only the speeds and shares are printed.
#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "board/fen.h"
#include "board/position.h"
#include "board/startup.h"
#include "board/tables.h"
#include "engine/options.h"
#include "eval/pawn_table.h"
#include "movegen/movelist.h"
#include "movegen/picker.h"
#include "search/bench_positions.h"
#include "search/clock.h"
#include "search/parallel.h"
#include "search/search.h"
#include "search/settings.h"
#include "search/transtable.h"
#include "search/workers.h"
#include "system/table_memory.h"
#include "tools/commands.h"

namespace {
constexpr int DEFAULT_DEPTH = 10;
constexpr int MAX_DEPTH     = 40;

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

// Summed over the positions for one thread count: seconds from the start of each search to the
// end of each of its iterations, the nodes by then, the whole searches' time and nodes, the
// time the search thread and the helpers spent searching, and the logarithms of the speed-ups
// per position at the last depth (for their geometric mean).
struct Run {
    int threads;
    double seconds[MAX_DEPTH + 1]      = {};
    std::uint64_t nodes[MAX_DEPTH + 1] = {};
    double wall                        = 0;
    std::uint64_t totalNodes           = 0;
    double ownSearching                = 0;
    double helperSearching             = 0;
    double logSpeedUps                 = 0;
};

// Sets stopFlag after a time, unless told first that the search has ended.
class StopTimer {
public:
    explicit StopTimer(int milliseconds) {
        if (milliseconds <= 0)
            return;
        thread = std::thread([this, milliseconds] {
            std::unique_lock<std::mutex> lock(mutex);
            if (!ended.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                [this] { return done; }))
                stopFlag.store(1, std::memory_order_relaxed);
        });
    }
    ~StopTimer() {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            done = true;
        }
        ended.notify_all();
        if (thread.joinable())
            thread.join();
    }
    StopTimer(const StopTimer&)            = delete;
    StopTimer& operator=(const StopTimer&) = delete;

private:
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    std::thread thread;
};

// One search of a position as "go depth" or "go movetime" runs it (without book), with
// "Threads" at run.threads and its pool already running; added to run. Returns the seconds to
// the last depth (to the end for a timed search).
double searchPosition(const std::string& fen, int depth, int movetime, Run& run) {
    auto pos  = std::make_unique<Position>();
    auto list = std::make_unique<RootMoveList>();
    setPositionFromFen(*pos, fen.c_str());
    stopFlag  = 0;
    nodeCount = 0, selDepth = 0;
    clearHistory();
    buildLegalMoves(*pos, *list);
    transTableClear();
    takeHelperStats();
    searchClockReset();
    const auto start = Clock::now();
    double searching = 0;
    double last      = 0;
    {
        const StopTimer timer(movetime);
        helpersStart(*pos, *list);
        for (int d = 1; d <= depth && !stopFlag.load(); ++d) {
            const auto iteration = Clock::now();
            searchRoot(*pos, *list, d);
            searching += secondsSince(iteration);
            if (stopFlag.load())
                break;
            last = secondsSince(start);
            run.seconds[d] += last;
            run.nodes[d] += nodeCount.load();
        }
        helpersStop();
    }
    const double wall = secondsSince(start);
    run.wall += wall;
    run.totalNodes += nodeCount.load();
    run.ownSearching += searching;
    run.helperSearching += double(takeHelperStats().searchingNs) / 1e9;
    return movetime > 0 ? wall : last;
}

std::vector<std::string> readFens(const char* path) {
    std::vector<std::string> fens;
    std::ifstream file(path);
    for (std::string line; std::getline(file, line);)
        if (line.find('/') != std::string::npos)
            fens.push_back(line);
    return fens;
}

void printTable(const std::vector<Run>& runs, int positions, int from, int to) {
    std::printf("depth  Threads 1: time");
    for (std::size_t r = 1; r < runs.size(); ++r)
        std::printf(" | Threads %2d: time speed-up", runs[r].threads);
    std::printf("\n");
    for (int d = from; d <= to; ++d) {
        std::printf("%5d  %15.3f", d, runs[0].seconds[d]);
        for (std::size_t r = 1; r < runs.size(); ++r)
            std::printf(" | %15.3f %8.2f", runs[r].seconds[d],
                        runs[r].seconds[d] > 0 ? runs[0].seconds[d] / runs[r].seconds[d] : 0.0);
        std::printf("\n");
    }
    std::printf("speed-up to depth %d, geometric mean over the %d positions:", to, positions);
    for (std::size_t r = 1; r < runs.size(); ++r)
        std::printf(" Threads %d %.2f;", runs[r].threads,
                    std::exp(runs[r].logSpeedUps / positions));
    std::printf("\n");
}

void printSpeeds(const std::vector<Run>& runs) {
    const double single = runs[0].wall > 0 ? double(runs[0].totalNodes) / runs[0].wall : 0;
    std::printf("Threads  nodes/s (M)  times Threads 1  per thread  search thread searching  "
                "helpers searching\n");
    for (const Run& run : runs) {
        const double rate    = run.wall > 0 ? double(run.totalNodes) / run.wall : 0;
        const int helpers    = run.threads - 1;
        const double helping = helpers > 0 && run.wall > 0
                                 ? 100.0 * run.helperSearching / (run.wall * helpers)
                                 : 0.0;
        std::printf("%7d  %11.2f  %15.2f  %10.2f  %22.1f%%  ", run.threads, rate / 1e6,
                    single > 0 ? rate / single : 0.0,
                    single > 0 ? rate / single / run.threads : 0.0,
                    run.wall > 0 ? 100.0 * run.ownSearching / run.wall : 0.0);
        if (helpers > 0)
            std::printf("%16.1f%%\n", helping);
        else
            std::printf("%17s\n", "-");
    }
}

int usage() {
    std::fprintf(stderr,
                 "usage: quelmar-tool threads [DEPTH [THREADS...]] [--movetime MS] [--hash MB] "
                 "[--fens FILE]\n"
                 "  DEPTH       the depth every search reaches, 1..%d (default %d); the most it "
                 "may reach with --movetime\n"
                 "  THREADS     thread counts to compare with one thread, 2..%d (default 2)\n"
                 "  --movetime  search every position for MS milliseconds instead\n"
                 "  --hash      the hash table's size in MB (default %d)\n"
                 "  --fens      positions, one FEN a line (default: the bench positions)\n",
                 MAX_DEPTH, DEFAULT_DEPTH, MAX_THREADS, hashMegabytes);
    return 2;
}
}  // namespace

int threadsCommand(int argc, char** argv) {
    int depth = DEFAULT_DEPTH, movetime = 0, hash = hashMegabytes;
    std::vector<int> counts;
    std::vector<std::string> fens;
    bool depthRead = false;
    for (int i = 0; i < argc; ++i) {
        int value = 0;
        if (std::strcmp(argv[i], "--movetime") == 0) {
            if (++i == argc || !readNumber(argv[i], 1, 3600000, movetime))
                return usage();
        } else if (std::strcmp(argv[i], "--hash") == 0) {
            if (++i == argc || !readNumber(argv[i], 1, 4096, hash))
                return usage();
        } else if (std::strcmp(argv[i], "--fens") == 0) {
            if (++i == argc || (fens = readFens(argv[i])).empty()) {
                std::fprintf(stderr, "no positions in %s\n", i < argc ? argv[i] : "");
                return 2;
            }
        } else if (!depthRead && readNumber(argv[i], 1, MAX_DEPTH, depth)) {
            depthRead = true;
        } else if (depthRead && readNumber(argv[i], 2, MAX_THREADS, value)) {
            counts.push_back(value);
        } else {
            return usage();
        }
    }
    if (!depthRead && movetime > 0)
        depth = MAX_DEPTH;
    if (counts.empty())
        counts.push_back(2);
    if (fens.empty())
        fens.assign(std::begin(BENCH_POSITIONS), std::end(BENCH_POSITIONS));

    GRand* generator = g_rand_new_with_seed(0);
    initTables(generator);
    g_rand_free(generator);
    ownBook       = 0;
    multiPv       = 1;
    hashMegabytes = hash;
    transTableAllocate();
    // The table's pages present before the clock starts, as the engine has them at "readyok".
    tableMemoryPrefaultWait();
    allocatePawnTable();

    std::vector<Run> runs;
    runs.push_back(Run{1});
    for (const int threads : counts)
        runs.push_back(Run{threads});
    // The search's own "info" lines go to /dev/null.
    std::fflush(stdout);
    const int savedOut = dup(1);
    const int null     = open("/dev/null", O_WRONLY);
    // Position by position, every thread count in turn: a machine whose load changes meanwhile
    // disturbs all of them alike.
    for (const std::string& fen : fens) {
        double single = 0;
        for (Run& run : runs) {
            threadCount = run.threads;
            startWorkers();
            dup2(null, 1);
            const double seconds = searchPosition(fen, depth, movetime, run);
            std::fflush(stdout);
            dup2(savedOut, 1);
            stopWorkers();
            if (run.threads == 1)
                single = seconds;
            else if (seconds > 0 && single > 0)
                run.logSpeedUps += std::log(single / seconds);
        }
    }
    close(null);
    close(savedOut);
    threadCount = 1;

    std::printf("%zu positions, Hash %d MB, %s, %u cores\n", fens.size(), hashMegabytes,
                movetime > 0 ? (std::to_string(movetime) + " ms each").c_str()
                             : ("depth " + std::to_string(depth)).c_str(),
                std::thread::hardware_concurrency());
    if (movetime == 0)
        printTable(runs, int(fens.size()), depth > 4 ? 5 : 1, depth);
    printSpeeds(runs);
    std::fflush(stdout);
    transTableFree();
    freePawnTable();
    return 0;
}
