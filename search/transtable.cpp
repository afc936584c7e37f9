// SPDX-License-Identifier: GPL-3.0-or-later
// The table's lifecycle, the root store, the fill rate and the principal variation read-back.
#include "search/transtable.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "board/fatal.h"
#include "board/makemove.h"
#include "board/position.h"
#include "movegen/movelist.h"
#include "search/settings.h"
#include "system/table_memory.h"

TransTable transTable = {nullptr, 0, 0, 0, 0, 0, 0, LAST_GENERATION};

namespace {
void startGeneration(std::uint32_t generation) {
    transTable.generation     = generation;
    transTable.generationLow  = generationLowBits(generation);
    transTable.generationHigh = generationHighBits(generation);
}
}  // namespace

void transTableStoreRoot(HashKey key, int depth, int score, Move move) {
    TransEntry& slot = transTableSlot(key);
    if (transdetail::heldDepth(slot) == 0)
        transdetail::countFilled();
    transdetail::write(slot, key, packDataLow(depth, BOUND_EXACT, move), packDataHigh(score));
}

void transTableAllocate() {
    // 4096 MB does not fit a 32-bit address space: the size test refuses it before mmap does.
    const std::uint64_t bytes = std::uint64_t(hashMegabytes) << 20;
    void* memory = bytes <= SIZE_MAX ? tableMemoryAllocate(std::size_t(bytes)) : nullptr;
    if (!memory)
        fatalError("Out of memory for the hash table (%d MB)!\n", hashMegabytes);
    // The system's pages are zero until written: every slot reads as empty, and nothing is
    // written here. Background threads then make the pages present, so that searches confined
    // to the present part (transTableUsePresent) never pay a page fault for a new slot.
    transTable.entries        = static_cast<TransEntry*>(memory);
    transTable.allocatedCount = std::uint32_t(bytes / sizeof(TransEntry));
    transTable.count          = transTable.allocatedCount;
    transTableCountEmpty(transTable.count);
    startGeneration(1);
    tableMemoryPrefaultStart(memory, std::size_t(bytes));
}

void transTableFree() {
    tableMemoryPrefaultStop();
    tableMemoryFree(transTable.entries,
                    std::size_t(transTable.allocatedCount) * sizeof(TransEntry));
    transTable.entries        = nullptr;
    transTable.count          = 0;
    transTable.allocatedCount = 0;
    transTableCountEmpty(0);
}

namespace {
std::size_t floorBytes() {
    const std::size_t bytes = std::size_t(transTable.allocatedCount) * sizeof(TransEntry);
    return std::min(bytes, std::size_t(PRESENT_FLOOR_MB) << 20);
}
}  // namespace

void transTableWaitPresent(unsigned maxMilliseconds) {
    const std::size_t bytes = std::size_t(transTable.allocatedCount) * sizeof(TransEntry);
    if (tableMemoryWaitPresent(bytes, maxMilliseconds) < floorBytes())
        tableMemoryWaitPresent(floorBytes(), UINT_MAX);
}

void transTableUsePresent() {
    const std::size_t present =
        std::max(tableMemoryWaitPresent(floorBytes(), UINT_MAX), floorBytes());
    const auto count = std::uint32_t(
        std::min<std::size_t>(present / sizeof(TransEntry), transTable.allocatedCount));
    if (count == transTable.count)
        return;
    // The slots taken in are empty, those left out no longer count.
    const std::int64_t empty = std::int64_t(transTableEmptyCount()) + std::int64_t(count)
                             - std::int64_t(transTable.count);
    transTableCountEmpty(std::uint32_t(std::clamp<std::int64_t>(empty, 0, count)));
    transTable.count = count;
}

void transTableClear() {
    if (transTable.generation < transTable.lastGeneration) {
        startGeneration(transTable.generation + 1);
    } else {
        // Every generation number is taken: written zeros make every slot generation 0, and
        // the numbers start again. Slots not in use now may have been used before.
        for (std::uint32_t i = 0; i < transTable.allocatedCount; ++i) {
            transdetail::save(transTable.entries[i].dataLow, 0);
            transdetail::save(transTable.entries[i].dataHigh, 0);
        }
        startGeneration(1);
    }
    transTableCountEmpty(transTable.count);
}

std::uint32_t transTableEmptyCount() {
    std::uint64_t filled = 0;
    for (const ThreadLine& line : threadLines)
        filled += line.filled.load(std::memory_order_relaxed);
    return filled < transTable.emptyBase ? std::uint32_t(transTable.emptyBase - filled) : 0;
}

void transTableCountEmpty(std::uint32_t empty) {
    for (ThreadLine& line : threadLines)
        line.filled.store(0, std::memory_order_relaxed);
    transTable.emptyBase = empty;
}

int transTableHashfull() {
    if (transTable.count == 0)
        return 0;
    const std::uint32_t empty = transTableEmptyCount();
    const double filled       = double(transTable.count) - double(empty);
    return int(filled / double(transTable.count) * 1000.0);
}

void transTablePv(Position& pos, Move* pv) {
    TransProbe probe = transTableProbe(pos.key);
    int length       = 0;
    // Drawn here, as the search scores it: the moves beyond would never be played.
    auto drawn = [&pos] { return repetitionCount(pos) >= 2 || pos.staticMoves > 99; };
    if (probe.hit && !drawn()) {
        // The stack bound matters only for a position whose game already fills the history.
        while (length < PV_SIZE - 1 && pos.ply < HISTORY_SIZE) {
            const Move move = entryMove(probe.dataLow);
            if (move == 0 || !makeMove(pos, move))
                break;
            pv[length++] = move;
            if (drawn())
                break;
            probe = transTableProbe(pos.key);
            if (!probe.hit)
                break;
        }
    }
    pv[length] = 0;
    for (int i = 0; i < length; ++i)
        unmakeMove(pos);
}
