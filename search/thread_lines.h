// SPDX-License-Identifier: GPL-3.0-or-later
// What every searching thread counts at a high rate (nodes, stores into empty table slots, the
// deepest ply), in a cache line of its own per thread: no thread ever writes a line that another writes or that
// every probe reads. Readers sum the lines; their values serve for display and limits.
#pragma once

#include <atomic>
#include <cstdint>

// Threads that may count at once: the search thread and every helper.
constexpr int MAX_COUNTING_THREADS = 17;

struct alignas(64) ThreadLine {
    std::atomic<std::uint64_t> nodes{0};
    // Stores into slots of the hash table that were empty, since the table was last counted.
    std::atomic<std::uint64_t> filled{0};
    // The largest ply at which this thread entered the quiescence search.
    std::atomic<int> selDepth{0};
};
extern ThreadLine threadLines[MAX_COUNTING_THREADS];

// The line the calling thread counts in: 0 for the search thread and every thread that does
// not choose one, 1 and up (below MAX_COUNTING_THREADS) for the helpers, set when they start.
extern constinit thread_local int ownThreadLine;

// One relaxed add to the calling thread's own line: a load and a store, as no other thread
// writes it.
inline void addToOwnLine(std::atomic<std::uint64_t>& counter) {
    counter.store(counter.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}
