// The transposition table, shared by all searching threads without a lock: the main search
// probes and stores at every node, the root search stores its best move and reads the
// principal variation back.
#pragma once

#include <atomic>
#include <cstdint>

#include "board/move.h"
#include "board/types.h"

struct Position;

// Two 64-bit words, each kept as two 32-bit halves: check = key XOR data, computed half by half.
// Data, low half: depth (bits 0-7, 0 = empty slot), bound (8-15), move (16-31); high half: the
// score. Threads write and read the halves one by one with relaxed atomic accesses, so a reader
// may see halves of two different stores; check XOR data then differs from every key that maps
// to the slot in practice, and the entry reads as a miss.
struct TransEntry {
    std::uint32_t checkLow;
    std::uint32_t checkHigh;
    std::uint32_t dataLow;
    std::uint32_t dataHigh;
};
static_assert(sizeof(TransEntry) == 16);

constexpr int BOUND_EXACT = 0;
constexpr int BOUND_LOWER = 1;  // the search failed high: the score is at least this
constexpr int BOUND_UPPER = 2;  // the search failed low: the score is at most this

struct TransTable {
    TransEntry* entries;
    std::uint32_t count;                    // "Hash" * 65536
    std::atomic<std::uint32_t> emptyCount;  // an estimate: threads lower it without a lock
};
extern TransTable transTable;

// What a probe found: the slot (stores go back into it), its data word whether or not it holds
// the key, and whether it does.
struct TransProbe {
    TransEntry* slot;
    std::uint32_t dataLow;
    std::uint32_t dataHigh;
    bool hit;
};

constexpr int entryDepth(std::uint32_t dataLow) { return int(dataLow & 0xFF); }
constexpr int entryBound(std::uint32_t dataLow) { return int((dataLow >> 8) & 0xFF); }
constexpr Move entryMove(std::uint32_t dataLow) { return Move(dataLow >> 16); }
constexpr int entryScore(std::uint32_t dataHigh) { return int(dataHigh); }
constexpr std::uint32_t packDataLow(int depth, int bound, Move move) {
    return std::uint32_t(depth & 0xFF) | std::uint32_t(bound & 0xFF) << 8 | (move & 0xFFFF) << 16;
}

namespace transdetail {
inline std::uint32_t load(std::uint32_t& half) {
    return std::atomic_ref<std::uint32_t>(half).load(std::memory_order_relaxed);
}
inline void save(std::uint32_t& half, std::uint32_t value) {
    std::atomic_ref<std::uint32_t>(half).store(value, std::memory_order_relaxed);
}
// An empty slot is being filled. Several threads may fill the same slot at once, and a depth-0
// store leaves a slot empty, so the count stops at 0 instead of wrapping around.
inline void countFilled() {
    std::uint32_t empty = transTable.emptyCount.load(std::memory_order_relaxed);
    while (empty > 0
           && !transTable.emptyCount.compare_exchange_weak(empty, empty - 1,
                                                           std::memory_order_relaxed)) {
    }
}
inline void write(TransEntry& slot, HashKey key, std::uint32_t dataLow, std::uint32_t dataHigh) {
    save(slot.dataLow, dataLow);
    save(slot.dataHigh, dataHigh);
    save(slot.checkLow, std::uint32_t(key) ^ dataLow);
    save(slot.checkHigh, std::uint32_t(key >> 32) ^ dataHigh);
}
}  // namespace transdetail

inline TransEntry& transTableSlot(HashKey key) {
    return transTable.entries[key % std::uint64_t(transTable.count)];
}

inline TransProbe transTableProbe(HashKey key) {
    TransEntry& slot              = transTableSlot(key);
    const std::uint32_t dataLow   = transdetail::load(slot.dataLow);
    const std::uint32_t dataHigh  = transdetail::load(slot.dataHigh);
    const std::uint32_t checkLow  = transdetail::load(slot.checkLow);
    const std::uint32_t checkHigh = transdetail::load(slot.checkHigh);
    const bool hit = (checkLow ^ dataLow) == std::uint32_t(key)
                  && (checkHigh ^ dataHigh) == std::uint32_t(key >> 32);
    return {&slot, dataLow, dataHigh, hit};
}

// Stores unless the slot holds a deeper result (of any position): one key, one slot, no ageing.
// depth is 0..255.
inline void transTableStore(TransEntry* slot, HashKey key, int depth, int score, int bound,
                            Move move) {
    const int held = entryDepth(transdetail::load(slot->dataLow));
    if (held > depth)
        return;
    if (held == 0)
        transdetail::countFilled();
    transdetail::write(*slot, key, packDataLow(depth, bound, move), std::uint32_t(score));
}

// The root's best move after an iteration: exact, and stored whatever the slot holds.
void transTableStoreRoot(HashKey key, int depth, int score, Move move);

// Allocates "Hash" megabytes, empty; a failed allocation is fatal. Every page is written once
// here, so that the first search does not pay for it.
void transTableAllocate();
void transTableFree();
// Zeroes every data word (check words stay) and marks every slot empty.
void transTableClear();
// Fill rate in permill.
int transTableHashfull();
// Reads the principal variation of the position back from the table: at most PV_SIZE - 1
// moves, ended by a zero move. The position is unchanged afterwards.
void transTablePv(Position& pos, Move* pv);
