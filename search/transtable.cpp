// The table's lifecycle, the root store, the fill rate and the principal variation read-back.
#include "search/transtable.h"

#include <cstdint>

#include "board/fatal.h"
#include "board/makemove.h"
#include "board/position.h"
#include "search/settings.h"
#include "search/table_memory.h"
#include "movegen/movelist.h"

TransTable transTable = {nullptr, 0, {0}, 0, 0, 0, LAST_GENERATION};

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
    // written here. A background thread of the lowest priority then takes the pages while the
    // engine waits, so that the first searches do not pay a page fault at every new slot.
    transTable.entries = static_cast<TransEntry*>(memory);
    transTable.count   = std::uint32_t(bytes / sizeof(TransEntry));
    transTable.emptyCount.store(transTable.count, std::memory_order_relaxed);
    startGeneration(1);
    tableMemoryPrefaultStart(memory, std::size_t(bytes));
}

void transTableFree() {
    tableMemoryPrefaultStop();
    tableMemoryFree(transTable.entries, std::size_t(transTable.count) * sizeof(TransEntry));
    transTable.entries = nullptr;
    transTable.count   = 0;
    transTable.emptyCount.store(0, std::memory_order_relaxed);
}

void transTableClear() {
    if (transTable.generation < transTable.lastGeneration) {
        startGeneration(transTable.generation + 1);
    } else {
        // Every generation number is taken: written zeros make every slot generation 0, and
        // the numbers start again.
        for (std::uint32_t i = 0; i < transTable.count; ++i) {
            transdetail::save(transTable.entries[i].dataLow, 0);
            transdetail::save(transTable.entries[i].dataHigh, 0);
        }
        startGeneration(1);
    }
    transTable.emptyCount.store(transTable.count, std::memory_order_relaxed);
}

int transTableHashfull() {
    if (transTable.count == 0)
        return 0;
    const std::uint32_t empty = transTable.emptyCount.load(std::memory_order_relaxed);
    const double filled       = double(transTable.count) - double(empty);
    return int(filled / double(transTable.count) * 1000.0);
}

void transTablePv(Position& pos, Move* pv) {
    TransProbe probe = transTableProbe(pos.key);
    int length       = 0;
    if (probe.hit) {
        // The stack bound matters only for a position whose game already fills the history.
        while (length < PV_SIZE - 1 && pos.ply < HISTORY_SIZE) {
            const Move move = entryMove(probe.dataLow);
            if (move == 0 || !makeMove(pos, move))
                break;
            pv[length++] = move;
            probe        = transTableProbe(pos.key);
            if (!probe.hit)
                break;
        }
    }
    pv[length] = 0;
    for (int i = 0; i < length; ++i)
        unmakeMove(pos);
}
