// The table's lifecycle, the root store, the fill rate and the principal variation read-back.
#include "engine/transtable.h"

#include <sys/mman.h>

#include <cerrno>
#include <cstdint>

#include "board/fatal.h"
#include "board/makemove.h"
#include "board/position.h"
#include "engine/options.h"
#include "movegen/movelist.h"

#ifndef MADV_POPULATE_WRITE
    #define MADV_POPULATE_WRITE 23  // Linux 5.14; older C libraries do not name it
#endif

TransTable transTable = {nullptr, 0, {0}};

void transTableStoreRoot(HashKey key, int depth, int score, Move move) {
    TransEntry& slot = transTableSlot(key);
    if (entryDepth(transdetail::load(slot.dataLow)) == 0)
        transdetail::countFilled();
    transdetail::write(slot, key, packDataLow(depth, BOUND_EXACT, move), std::uint32_t(score));
}

void transTableAllocate() {
    // 4096 MB does not fit a 32-bit address space: the size test refuses it before mmap does.
    const std::uint64_t bytes = std::uint64_t(hashMegabytes) << 20;
    void* memory              = MAP_FAILED;
    if (bytes <= SIZE_MAX)
        memory = mmap(nullptr, std::size_t(bytes), PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // The system hands out its zeroed pages only when they are first written, one fault per
    // page, and the first search would pay for all of them inside its time budget when it
    // clears the table (seconds for a large table on some machines). So the pages are taken
    // here, at start-up or "setoption": the kernel maps them all at once (Linux 5.14 on; far
    // cheaper than a fault per page), and writing them once then settles what a virtual
    // machine's host still maps lazily.
    if (memory != MAP_FAILED && madvise(memory, std::size_t(bytes), MADV_POPULATE_WRITE) != 0
        && errno != EINVAL) {
        munmap(memory, std::size_t(bytes));
        memory = MAP_FAILED;
    }
    if (memory == MAP_FAILED)
        fatalError("Out of memory for the hash table (%d MB)!\n", hashMegabytes);
    transTable.entries = static_cast<TransEntry*>(memory);
    transTable.count   = std::uint32_t(bytes / sizeof(TransEntry));
    transTableClear();
}

void transTableFree() {
    if (transTable.entries)
        munmap(transTable.entries, std::size_t(transTable.count) * sizeof(TransEntry));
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
