// quelmar-tool bench [DEPTH]: searches the bench positions one after another to a fixed depth
// with one thread, the default table size and no book, and prints the total node count (the
// search's signature: the same on every run and machine) and the speed.
#include <glib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "board/position.h"
#include "board/tables.h"
#include "search/clock.h"
#include "engine/options.h"
#include "search/table_memory.h"
#include "search/transtable.h"
#include "eval/pawn_table.h"
#include "search/search.h"
#include "tools/bench_positions.h"
#include "tools/commands.h"

namespace {
constexpr int DEFAULT_DEPTH = 8;

bool readDepth(const char* text, int& depth) {
    char* end        = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < 1 || value > 40)
        return false;
    depth = int(value);
    return true;
}
}  // namespace

int benchCommand(int argc, char** argv) {
    int depth = DEFAULT_DEPTH;
    if (argc > 1 || (argc == 1 && !readDepth(argv[0], depth))) {
        std::fprintf(stderr, "usage: quelmar-tool bench [DEPTH]   (DEPTH 1..40, default %d)\n",
                     DEFAULT_DEPTH);
        return 2;
    }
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
    std::printf("Nodes searched: %llu\n", (unsigned long long)nodes);
    std::printf("Nodes/second: %llu\n",
                (unsigned long long)(seconds > 0 ? double(nodes) / seconds : 0));
    std::fflush(stdout);
    transTableFree();
    freePawnTable();
    return 0;
}
