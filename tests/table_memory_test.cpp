// SPDX-License-Identifier: GPL-3.0-or-later
// Table memory: zeroed, aligned for huge pages, the background prefault leaves what the searches
// stored alone, and the part present grows from the start.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "system/table_memory.h"
#include "tests/address_space.h"

namespace {
constexpr std::size_t MB = std::size_t(1) << 20;

TEST(TableMemory, ZeroedAlignedAndPrefaultKeepsContent) {
    for (const std::size_t bytes : {MB, 2 * MB, 3 * MB + 4096, 64 * MB}) {
        auto* memory = static_cast<unsigned char*>(tableMemoryAllocate(bytes));
        ASSERT_NE(memory, nullptr) << bytes;
        if (bytes >= 2 * MB) {
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(memory) % (2 * MB), 0u) << bytes;
        }
        // Stores into every other page, before the prefault and while it runs.
        for (std::size_t i = 0; i < bytes; i += 8192)
            memory[i + 17] = 0x5A;
        tableMemoryPrefaultStart(memory, bytes);
        for (std::size_t i = 4096; i < bytes; i += 8192)
            memory[i + 4095] = 0xA5;
        tableMemoryPrefaultWait();
        EXPECT_EQ(tableMemoryPresent(), bytes);
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < bytes; ++i) {
            const unsigned char expected = i % 8192 == 17                ? 0x5A
                                         : i % 8192 == 4096 + 4095       ? 0xA5
                                                                         : 0;
            wrong += memory[i] != expected;
        }
        EXPECT_EQ(wrong, 0u) << bytes;
        tableMemoryFree(memory, bytes);
    }
}

// The "Hash" option set again and again: each stop must end the thread before the memory goes.
TEST(TableMemory, PrefaultStopsBeforeTheMemoryIsReleased) {
    for (int round = 0; round < 20; ++round) {
        const std::size_t bytes = (round % 2 ? 64 : 8) * MB;
        void* memory            = tableMemoryAllocate(bytes);
        ASSERT_NE(memory, nullptr);
        tableMemoryPrefaultStart(memory, bytes);
        tableMemoryPrefaultStop();
        tableMemoryFree(memory, bytes);
    }
    tableMemoryPrefaultStop();  // nothing running: does nothing
}

// The present part grows from the start in whole steps, and a wait for all of it returns once
// it is there, also when a search paused the prefault for a while.
TEST(TableMemory, PresentPartGrowsFromTheStart) {
    const std::size_t bytes = 24 * MB + 4096;
    void* memory            = tableMemoryAllocate(bytes);
    ASSERT_NE(memory, nullptr);
    tableMemorySearchRuns(true);
    tableMemoryPrefaultStart(memory, bytes);
    for (int i = 0; i < 100; ++i) {
        const std::size_t present = tableMemoryPresent();
        EXPECT_TRUE(present % (2 * MB) == 0 || present == bytes) << present;
    }
    tableMemorySearchRuns(false);
    EXPECT_EQ(tableMemoryWaitPresent(bytes, 1000000), bytes);
    EXPECT_LE(tableMemoryWaitPresent(SIZE_MAX, 0), bytes);
    tableMemoryPrefaultStop();
    tableMemoryFree(memory, bytes);
}

#ifdef QUELMAR_ADDRESS_SPACE_TESTS
// Without room for a thread stack the prefault cannot start: the whole table counts as present,
// so that the searches use it all and take its pages as they go, as they did before.
[[noreturn]] void prefaultWithoutAddressSpace() {
    const std::size_t bytes = 8 * MB;
    void* memory            = tableMemoryAllocate(bytes);
    support::limitAddressSpaceToMappedPlus(std::size_t(1) << 20);
    tableMemoryPrefaultStart(memory, bytes);
    std::_Exit(memory && tableMemoryWaitPresent(bytes, 0) == bytes ? 0 : 1);
}

TEST(TableMemoryDeath, ThreadThatCannotStartLeavesTheWholeTablePresent) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: no cached thread stacks
    EXPECT_EXIT(prefaultWithoutAddressSpace(), testing::ExitedWithCode(0), "");
}
#endif
}  // namespace
