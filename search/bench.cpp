// SPDX-License-Identifier: GPL-3.0-or-later
// The bench, shared by the engine's command line and the companion tool.
#include "search/bench.h"

#include <glib.h>

#include <chrono>
#include <cstdio>
#include <memory>

#include "board/fen.h"
#include "board/position.h"
#include "board/startup.h"
#include "board/tables.h"
#include "book/settings.h"
#include "eval/pawn_table.h"
#include "search/bench_positions.h"
#include "search/clock.h"
#include "search/search.h"
#include "search/settings.h"
#include "search/transtable.h"
#include "system/table_memory.h"

BenchResult runBench(int depth) {
    // The engine's own start-up values: keys from seed 0, the default "Hash", no book, one
    // thread, no bitbase library.
    GRand* generator = g_rand_new_with_seed(0);
    initTables(generator);
    g_rand_free(generator);
    threadCount = 1;
    ownBook     = 0;
    multiPv     = 1;
    transTableAllocate();
    // The table's pages present before the clock starts, as the engine has them at "readyok".
    tableMemoryPrefaultWait();
    allocatePawnTable();

    auto pos            = std::make_unique<Position>();
    std::uint64_t nodes = 0;
    const auto start    = std::chrono::steady_clock::now();
    for (const char* fen : BENCH_POSITIONS) {
        std::printf("position fen %s\n", fen);
        setPositionFromFen(*pos, fen);
        stopFlag = 0;
        searchClockReset();
        thinkPosition(*pos, UINT64_MAX, unsigned(depth));
        nodes += nodeCount.load();
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::uint64_t perSecond = seconds > 0 ? std::uint64_t(double(nodes) / seconds) : 0;
    std::printf("Nodes searched: %llu\n", (unsigned long long)nodes);
    std::printf("Nodes/second: %llu\n", (unsigned long long)perSecond);
    std::fflush(stdout);
    transTableFree();
    freePawnTable();
    return {nodes, perSecond};
}
