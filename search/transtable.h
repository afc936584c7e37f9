// SPDX-License-Identifier: GPL-3.0-or-later
// The transposition table, shared by all searching threads without a lock: the main search
// probes and stores at every node, the root search stores its best move and reads the
// principal variation back.
#pragma once

#include <atomic>
#include <cassert>
#include <cstdint>

#include "board/move.h"
#include "board/types.h"
#include "search/thread_lines.h"

struct Position;

// Two 64-bit words, each kept as two 32-bit halves: check = key XOR data, computed half by half.
// Data, low half: depth (bits 0-7, 0 = empty slot), bound (8-9), move (16-31); high half: the
// score, a signed 16-bit number (every score lies within +-30001) in bits 0-15. The bits left
// over hold the entry's generation: its low 6 bits in bits 10-15 of the low half, its high 16
// bits in bits 16-31 of the high half. The check word covers the fields only, never the
// generation; a probe hits only an entry of the current generation. (A cleared slot that still
// answered to its stale check word would hand a later search the last one's all-zero data, that
// is a depth-0 exact score 0: the draw stored for a repetition, read as a draw where there is
// none, and a search whose result depends on the searches before it.)
//
// Threads write and read the halves one by one with relaxed atomic accesses, so a reader may see
// halves of two different stores; check XOR data then differs from every key that maps to the
// slot in practice, and the entry reads as a miss.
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

// Generations run from 1 to LAST_GENERATION; 0 is the generation of never-written memory.
constexpr std::uint32_t LAST_GENERATION      = (1u << 22) - 1;
constexpr std::uint32_t GENERATION_LOW_MASK  = 0xFC00u;
constexpr std::uint32_t GENERATION_HIGH_MASK = 0xFFFF0000u;
constexpr std::uint32_t generationLowBits(std::uint32_t generation) {
    return (generation & 63) << 10;
}
constexpr std::uint32_t generationHighBits(std::uint32_t generation) {
    return (generation >> 6) << 16;
}
static_assert(generationLowBits(LAST_GENERATION) == GENERATION_LOW_MASK);
static_assert(generationHighBits(LAST_GENERATION) == GENERATION_HIGH_MASK);

// Clearing starts a new generation instead of writing the table: an entry of any other
// generation reads as the all-zero slot that a written clear leaves (depth, bound, move and
// score 0, the check word as it was), and as a miss. Only when the generations run out is the
// table written.
struct TransTable {
    TransEntry* entries;
    // The slots in use, from the start of the table: all of them ("Hash" * 65536) but where
    // the engine confines its searches to the part already present (transTableUsePresent).
    std::uint32_t count;
    std::uint32_t allocatedCount;  // "Hash" * 65536
    // The slots empty when they were last counted (allocation, clearing, a change of the part in
    // use); each store into an empty slot since then counts in the storing thread's own line
    // (thread_lines.h), so that no store writes a line that every probe reads. Several threads
    // may fill one slot at once: the empty count is an estimate, and never below 0.
    std::uint32_t emptyBase;
    // Set only by allocation and clearing, while no search runs (the searching threads start or
    // take their jobs afterwards), and read by every probe and store.
    std::uint32_t generation;
    std::uint32_t generationLow;   // generationLowBits(generation)
    std::uint32_t generationHigh;  // generationHighBits(generation)
    // The generation after which a clear writes the table: LAST_GENERATION, smaller in tests
    // (1 makes every clear a written one).
    std::uint32_t lastGeneration;
};
extern TransTable transTable;

// What a probe found: the slot (stores go back into it), its fields whether or not it holds
// the key (all zero for an entry of another generation), and whether it does.
struct TransProbe {
    TransEntry* slot;
    std::uint32_t dataLow;
    std::uint32_t dataHigh;
    bool hit;
};

constexpr int entryDepth(std::uint32_t dataLow) { return int(dataLow & 0xFF); }
constexpr int entryBound(std::uint32_t dataLow) { return int((dataLow >> 8) & 3); }
constexpr Move entryMove(std::uint32_t dataLow) { return Move(dataLow >> 16); }
constexpr int entryScore(std::uint32_t dataHigh) { return int(dataHigh); }
constexpr std::uint32_t packDataLow(int depth, int bound, Move move) {
    return std::uint32_t(depth & 0xFF) | std::uint32_t(bound & 3) << 8 | (move & 0xFFFF) << 16;
}
// The score as the fields hold it, sign-extended to 32 bits.
constexpr std::uint32_t packDataHigh(int score) { return std::uint32_t(score); }

namespace transdetail {
inline std::uint32_t load(std::uint32_t& half) {
    return std::atomic_ref<std::uint32_t>(half).load(std::memory_order_relaxed);
}
inline void save(std::uint32_t& half, std::uint32_t value) {
    std::atomic_ref<std::uint32_t>(half).store(value, std::memory_order_relaxed);
}
inline bool current(std::uint32_t rawLow, std::uint32_t rawHigh) {
    return (((rawLow ^ transTable.generationLow) & GENERATION_LOW_MASK)
            | ((rawHigh ^ transTable.generationHigh) & GENERATION_HIGH_MASK))
           == 0;
}
// The depth field of a slot as a probe would read it.
inline int heldDepth(TransEntry& slot) {
    const std::uint32_t rawLow  = load(slot.dataLow);
    const std::uint32_t rawHigh = load(slot.dataHigh);
    return current(rawLow, rawHigh) ? entryDepth(rawLow) : 0;
}
// An empty slot is being filled, counted in the calling thread's own line.
inline void countFilled() { addToOwnLine(threadLines[ownThreadLine].filled); }
// dataLow and dataHigh are the fields; the check word is made of them, the stored words carry
// the generation as well.
inline void write(TransEntry& slot, HashKey key, std::uint32_t dataLow, std::uint32_t dataHigh) {
    assert(std::int32_t(dataHigh) >= INT16_MIN && std::int32_t(dataHigh) <= INT16_MAX);
    save(slot.dataLow, dataLow | transTable.generationLow);
    save(slot.dataHigh, (dataHigh & 0xFFFF) | transTable.generationHigh);
    save(slot.checkLow, std::uint32_t(key) ^ dataLow);
    save(slot.checkHigh, std::uint32_t(key >> 32) ^ dataHigh);
}
}  // namespace transdetail

inline TransEntry& transTableSlot(HashKey key) {
    return transTable.entries[key % std::uint64_t(transTable.count)];
}

inline TransProbe transTableProbe(HashKey key) {
    TransEntry& slot              = transTableSlot(key);
    const std::uint32_t rawLow    = transdetail::load(slot.dataLow);
    const std::uint32_t rawHigh   = transdetail::load(slot.dataHigh);
    const std::uint32_t checkLow  = transdetail::load(slot.checkLow);
    const std::uint32_t checkHigh = transdetail::load(slot.checkHigh);
    std::uint32_t dataLow = 0, dataHigh = 0;
    const bool current    = transdetail::current(rawLow, rawHigh);
    if (current) {
        dataLow  = rawLow & ~GENERATION_LOW_MASK;
        dataHigh = std::uint32_t(std::int32_t(std::int16_t(rawHigh & 0xFFFF)));
    }
    const bool hit = current && (checkLow ^ dataLow) == std::uint32_t(key)
                  && (checkHigh ^ dataHigh) == std::uint32_t(key >> 32);
    return {&slot, dataLow, dataHigh, hit};
}

// Stores unless the slot holds a deeper result (of any position): one key, one slot, no ageing.
// depth is 0..255.
inline void transTableStore(TransEntry* slot, HashKey key, int depth, int score, int bound,
                            Move move) {
    const int held = transdetail::heldDepth(*slot);
    if (held > depth)
        return;
    if (held == 0)
        transdetail::countFilled();
    transdetail::write(*slot, key, packDataLow(depth, bound, move), packDataHigh(score));
}

// The root's best move after an iteration: exact, and stored whatever the slot holds.
void transTableStoreRoot(HashKey key, int depth, int score, Move move);

// Allocates "Hash" megabytes, empty: zeroed memory of the system, not written here, in huge
// pages where the system gives them, all of them in use. A failed allocation is fatal. Threads
// in the background then make the pages present.
void transTableAllocate();
void transTableFree();
// The part that every search may count on: the default "Hash", or all of a smaller table.
constexpr std::uint32_t PRESENT_FLOOR_MB = 64;
// Waits until the whole table is present or maxMilliseconds have passed, and in any case until
// PRESENT_FLOOR_MB (or all of a smaller table) is present.
void transTableWaitPresent(unsigned maxMilliseconds);
// While no search runs: the searches use the part of the table present now, at least
// PRESENT_FLOOR_MB (waited for), so that no probe waits for the system to give a page. Once the
// whole table is present, that is all of it, exactly as allocated. Slots taken in are empty.
void transTableUsePresent();
// Every slot reads as zero afterwards (check words stay) and counts as empty: a new generation,
// or, when the generations have run out, every data word written to zero.
void transTableClear();
// The slots counted as empty: those empty at the last count less the stores into empty slots
// since, at least 0. A depth-0 store leaves its slot empty but is counted all the same.
std::uint32_t transTableEmptyCount();
// Counts empty slots afresh from this number; the stores into empty slots count from 0 again.
// While no search runs.
void transTableCountEmpty(std::uint32_t empty);
// Fill rate in permill.
int transTableHashfull();
// Reads the principal variation of the position back from the table: at most PV_SIZE - 1
// moves, ended by a zero move. The line ends with the move that repeats a position for the
// third time (the game's history counted) or reaches the fifty-move count: the game is drawn
// there. The position is unchanged afterwards.
void transTablePv(Position& pos, Move* pv);
