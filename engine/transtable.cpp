// The table's lifecycle, the root store, the fill rate and the principal variation read-back.
#include "engine/transtable.h"

#include <cstdint>
#include <cstdlib>

#include "board/fatal.h"
#include "board/makemove.h"
#include "board/position.h"
#include "engine/options.h"
#include "movegen/movelist.h"

TransTable transTable = {nullptr, 0, {0}};

void transTableStoreRoot(HashKey key, int depth, int score, Move move) {
    TransEntry& slot = transTableSlot(key);
    if (entryDepth(transdetail::load(slot.dataLow)) == 0)
        transdetail::countFilled();
    transdetail::write(slot, key, packDataLow(depth, BOUND_EXACT, move), std::uint32_t(score));
}

void transTableAllocate() {
    // 4096 MB does not fit a 32-bit address space: the size test refuses it before malloc does.
    const std::uint64_t bytes = std::uint64_t(hashMegabytes) << 20;
    const std::uint64_t count = bytes / sizeof(TransEntry);
    void* memory = nullptr;
    if (bytes <= SIZE_MAX)
        memory = std::calloc(std::size_t(count), sizeof(TransEntry));
    if (!memory)
        fatalError("Out of memory for the hash table (%d MB)!\n", hashMegabytes);
    transTable.entries = static_cast<TransEntry*>(memory);
    transTable.count   = std::uint32_t(count);
    // The system hands out zeroed pages only when they are first written. Writing them here, at
    // start-up or "setoption", keeps that cost (seconds for a large table on some machines) out
    // of the first search, whose clock is already running when it clears the table.
    transTableClear();
}

void transTableFree() {
    std::free(transTable.entries);
    transTable.entries = nullptr;
    transTable.count   = 0;
    transTable.emptyCount.store(0, std::memory_order_relaxed);
}

void transTableClear() {
    for (std::uint32_t i = 0; i < transTable.count; ++i) {
        transdetail::save(transTable.entries[i].dataLow, 0);
        transdetail::save(transTable.entries[i].dataHigh, 0);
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
