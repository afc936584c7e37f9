// SPDX-License-Identifier: GPL-3.0-or-later
// The transposition table: sizes, probe and store, the replacement rule, clearing, the fill rate
// and torn entries.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "engine/options.h"
#include "search/search.h"
#include "search/transtable.h"
#include "system/table_memory.h"
#include "tests/address_space.h"

namespace {
struct TransTableFixture : testing::Test {
    void SetUp() override {
        transTableFree();
        hashMegabytes = 1;
        transTableAllocate();
    }
    void TearDown() override {
        transTable.lastGeneration = LAST_GENERATION;
        transTableFree();
        hashMegabytes = 64;
        transTableAllocate();
    }
    // A key that maps to the same slot as key but is a different key.
    static HashKey sameSlot(HashKey key) { return key + transTable.count; }
    static void store(HashKey key, int depth, int score = 0, int bound = 0, Move move = 0) {
        transTableStore(transTableProbe(key).slot, key, depth, score, bound, move);
    }
    static int depthAt(HashKey key) { return entryDepth(transTableProbe(key).dataLow); }
};
using TransTableTest = TransTableFixture;

TEST_F(TransTableTest, SizeFollowsHashOption) {
    EXPECT_EQ(transTable.count, 65536u);
    transTableFree();
    hashMegabytes = 64;
    transTableAllocate();
    EXPECT_EQ(transTable.count, 4194304u);
    EXPECT_EQ(transTableHashfull(), 0);
}

TEST_F(TransTableTest, StoredFieldsComeBackForTheirKeyOnly) {
    const HashKey key = 0x123456789ABCDEF0ULL;
    const Move move   = encodeMove(PROMOTE_QUEEN, 52, 60);
    store(key, 7, -29993, BOUND_UPPER, move);
    const TransProbe probe = transTableProbe(key);
    ASSERT_TRUE(probe.hit);
    EXPECT_EQ(entryDepth(probe.dataLow), 7);
    EXPECT_EQ(entryBound(probe.dataLow), BOUND_UPPER);
    EXPECT_EQ(entryMove(probe.dataLow), move);
    EXPECT_EQ(entryScore(probe.dataHigh), -29993);
    // Another key of the same slot misses but still sees the slot's content.
    const TransProbe other = transTableProbe(sameSlot(key));
    EXPECT_FALSE(other.hit);
    EXPECT_EQ(other.slot, probe.slot);
    EXPECT_EQ(entryDepth(other.dataLow), 7);
    // A slot never written holds zeros and hits only the key 0.
    EXPECT_FALSE(transTableProbe(key + 1).hit);
    EXPECT_EQ(transTableProbe(key + 1).dataLow, 0u);
}

TEST_F(TransTableTest, ShallowerResultNeverReplacesDeeperOne) {
    const HashKey key = 77;
    store(key, 5, 100);
    store(sameSlot(key), 3, 200);
    EXPECT_TRUE(transTableProbe(key).hit);
    store(key, 3, 300);  // the same position, shallower: declined as well
    EXPECT_EQ(entryScore(transTableProbe(key).dataHigh), 100);
    store(sameSlot(key), 5, 400);  // equal depth replaces, whichever position it is
    EXPECT_FALSE(transTableProbe(key).hit);
    EXPECT_EQ(entryScore(transTableProbe(sameSlot(key)).dataHigh), 400);
    // The root store ignores depth.
    transTableStoreRoot(key, 1, 500, encodeMove(QUIET, 12, 28));
    const TransProbe root = transTableProbe(key);
    ASSERT_TRUE(root.hit);
    EXPECT_EQ(entryDepth(root.dataLow), 1);
    EXPECT_EQ(entryBound(root.dataLow), BOUND_EXACT);
    EXPECT_EQ(entryScore(root.dataHigh), 500);
}

TEST_F(TransTableTest, HashfullCountsStoresIntoEmptySlots) {
    for (HashKey key = 0; key < 65536; ++key)
        store(key, 1);
    EXPECT_EQ(transTableHashfull(), 1000);
    transTableClear();
    EXPECT_EQ(transTableHashfull(), 0);
    for (HashKey key = 0; key < 6554; ++key)
        store(key, 2);
    EXPECT_EQ(transTableHashfull(), 100);  // 6554 / 65536 = 0.10000...
    for (HashKey key = 0; key < 6554; ++key)
        store(sameSlot(key), 3);  // full slots: no change
    EXPECT_EQ(transTableHashfull(), 100);
}

TEST_F(TransTableTest, DepthZeroStoreCountsButLeavesSlotEmpty) {
    const std::uint32_t empty = transTableEmptyCount();
    store(9, 0);
    store(9, 0);
    EXPECT_EQ(transTableEmptyCount(), empty - 2);
    store(9, 4);
    EXPECT_EQ(transTableEmptyCount(), empty - 3);
    store(9, 4);
    EXPECT_EQ(transTableEmptyCount(), empty - 3);
}

// Depth-0 stores can lower the count more often than there are slots; it must stop at 0 rather
// than wrap around and make the fill rate absurd. Stores by other threads count alike.
TEST_F(TransTableTest, EmptyCountStopsAtZero) {
    transTableCountEmpty(2);
    for (int i = 0; i < 5; ++i)
        store(11, 0);
    EXPECT_EQ(transTableEmptyCount(), 0u);
    EXPECT_EQ(transTableHashfull(), 1000);

    // Four threads, each counting in a line of its own, fill a quarter of the table each.
    transTableClear();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            NodeCounter::countInLine(t + 1);
            for (HashKey key = HashKey(t) * 16384; key < HashKey(t + 1) * 16384; ++key)
                store(key, 2);
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(transTableEmptyCount(), 0u);
    EXPECT_EQ(transTableHashfull(), 1000);
    transTableClear();
    EXPECT_EQ(transTableHashfull(), 0);
}

TEST_F(TransTableTest, ClearKeepsCheckWordsOnly) {
    const HashKey key = 0xFEDCBA9876543210ULL;
    // Depth 0 and bound 0 leave the low 16 bits of the data word 0, so the check word maps to
    // the same slot of the 65536 as the key.
    store(key, 0, 55, BOUND_EXACT, encodeMove(QUIET, 1, 18));
    const TransEntry before = *transTableProbe(key).slot;
    transTableClear();
    const TransProbe probe = transTableProbe(key);
    EXPECT_FALSE(probe.hit);
    EXPECT_EQ(probe.dataLow, 0u);
    EXPECT_EQ(probe.dataHigh, 0u);
    EXPECT_EQ(transTableHashfull(), 0);
    // The stale check word is no key of this search either: nothing of the last search, not
    // even its all-zero data, is read as a result.
    const HashKey stale = HashKey(before.checkHigh) << 32 | before.checkLow;
    ASSERT_NE(stale, key);
    EXPECT_FALSE(transTableProbe(stale).hit);
    // A draw stored at depth 0 (exact, score 0, no move: all-zero data, the check word equal
    // to the key) would otherwise come back in every later search as a draw of that position.
    store(key, 0, 0, BOUND_EXACT, 0);
    ASSERT_TRUE(transTableProbe(key).hit);
    transTableClear();
    EXPECT_FALSE(transTableProbe(key).hit);
}

// A reader that meets the halves of two different stores must see a miss.
TEST_F(TransTableTest, TornEntryReadsAsMiss) {
    const HashKey first = 1000, second = sameSlot(1000);
    store(first, 3, 10, BOUND_EXACT, encodeMove(QUIET, 8, 16));
    const TransEntry old = *transTableProbe(first).slot;
    store(second, 4, -20, BOUND_LOWER, encodeMove(QUIET, 9, 17));
    TransEntry& slot = *transTableProbe(first).slot;
    slot.checkHigh   = old.checkHigh;  // the second store's check high half not yet written
    EXPECT_FALSE(transTableProbe(first).hit);
    EXPECT_FALSE(transTableProbe(second).hit);
}

// Clearing starts a new generation; an entry of any older one reads as a written clear leaves
// it: zero fields, a miss for every key. Every tenth round passes 64 generations at once, so that
// generations equal in their low six bits meet, and a small last generation makes the
// numbers wrap (the table is written then) several times.
TEST_F(TransTableTest, OlderGenerationsReadAsClearedSlots) {
    transTable.lastGeneration = 5;
    const int scores[]        = {30001, -30001, 0, -1, 4567};
    for (int round = 0; round < 30; ++round) {
        const HashKey key = 0x9E3779B97F4A7C15ULL * HashKey(round + 1);
        const int score   = scores[round % 5];
        store(key, 9, score, BOUND_LOWER, encodeMove(QUIET, 12, 28));
        const TransProbe held = transTableProbe(key);
        ASSERT_TRUE(held.hit);
        EXPECT_EQ(entryScore(held.dataHigh), score);
        EXPECT_EQ(entryBound(held.dataLow), BOUND_LOWER);
        const HashKey stale = HashKey(held.slot->checkHigh) << 32 | held.slot->checkLow;

        if (round % 10 == 9)
            transTable.lastGeneration = LAST_GENERATION;
        for (int clears = round % 10 == 9 ? 64 : 1; clears > 0; --clears)
            transTableClear();
        const TransProbe cleared = transTableProbe(key);
        EXPECT_FALSE(cleared.hit);
        EXPECT_EQ(cleared.dataLow, 0u);
        EXPECT_EQ(cleared.dataHigh, 0u);
        EXPECT_FALSE(transTableProbe(stale).hit);
        EXPECT_EQ(transTableHashfull(), 0);
        store(sameSlot(key), 1);  // the replacement rule sees depth 0 too
        EXPECT_EQ(depthAt(key), 1);
        EXPECT_EQ(transTableEmptyCount(), transTable.count - 1);
        transTable.lastGeneration = 5;
    }
}

// The engine's searches use the part of the table present when they start: at least the
// default size, all of a table that size or smaller, and all of any table once its pages are
// there. Slots taken in count as empty.
TEST_F(TransTableTest, SearchesUseThePresentPart) {
    transTableFree();
    hashMegabytes = 64;
    transTableAllocate();
    transTableUsePresent();
    EXPECT_EQ(transTable.count, 4194304u);
    EXPECT_EQ(tableMemoryPresent(), std::size_t(64) << 20);

    transTableFree();
    hashMegabytes = 96;
    transTableAllocate();
    EXPECT_EQ(transTable.count, transTable.allocatedCount);  // all, for callers that never ask
    transTableWaitPresent(0);
    EXPECT_GE(tableMemoryPresent(), std::size_t(PRESENT_FLOOR_MB) << 20);
    transTableUsePresent();
    EXPECT_GE(transTable.count, PRESENT_FLOOR_MB << 16);
    EXPECT_LE(transTable.count, transTable.allocatedCount);
    EXPECT_EQ(transTable.count % (2u << 16), 0u);
    store(5, 3);
    EXPECT_EQ(transTableEmptyCount(), transTable.count - 1);
    tableMemoryPrefaultWait();
    transTableUsePresent();
    EXPECT_EQ(transTable.count, 96u << 16);
    EXPECT_EQ(transTableEmptyCount(), transTable.count - 1);
}

#ifdef QUELMAR_ADDRESS_SPACE_TESTS
// 1024 MB in an address space limited to 512 MB.
void allocateBeyondAddressSpace() {
    support::limitAddressSpace(std::size_t(512) << 20);
    transTableFree();
    hashMegabytes = 1024;
    transTableAllocate();
}

TEST(TransTableDeath, AllocationFailureIsFatal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // the prefault threads may hold their lock
    EXPECT_EXIT(allocateBeyondAddressSpace(), testing::ExitedWithCode(EXIT_FAILURE),
                "Out of memory for the hash table \\(1024 MB\\)!");
}
#endif
}  // namespace
