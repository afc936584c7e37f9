// SPDX-License-Identifier: GPL-3.0-or-later
// The bench: the bench positions searched one after another to a fixed depth with one thread,
// the default table size, no book and no bitbases. Its node count is the search's signature,
// the same on every run and machine. Run by "quelmar bench" and "quelmar-tool bench".
#pragma once

#include <cstdint>

constexpr int BENCH_DEFAULT_DEPTH = 8;

struct BenchResult {
    std::uint64_t nodes;
    std::uint64_t nodesPerSecond;
};

// Sets up the engine's tables, prints "position fen ..." before each position, then
// "Nodes searched: N" and "Nodes/second: N", and releases the tables. Not for a process whose
// engine is running: it sets the search options of its own.
BenchResult runBench(int depth);
