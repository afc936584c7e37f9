// SPDX-License-Identifier: GPL-3.0-or-later
// quelmar-tool bench [DEPTH]: the engine's bench (search/bench.h) to any depth; prints the
// total node count (the search's signature: the same on every run and machine) and the speed.
#include <cstdio>
#include <cstdlib>

#include "search/bench.h"
#include "tools/commands.h"

namespace {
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
    int depth = BENCH_DEFAULT_DEPTH;
    if (argc > 1 || (argc == 1 && !readDepth(argv[0], depth))) {
        std::fprintf(stderr, "usage: quelmar-tool bench [DEPTH]   (DEPTH 1..40, default %d)\n",
                     BENCH_DEFAULT_DEPTH);
        return 2;
    }
    runBench(depth);
    return 0;
}
