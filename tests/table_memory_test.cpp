// Table memory: zeroed, aligned for huge pages, and the background prefault leaves what the
// searches stored alone.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "search/table_memory.h"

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
}  // namespace
