// SPDX-License-Identifier: GPL-3.0-or-later
// The pawn table's storage, probe and store.
#include "eval/pawn_table.h"

#include "board/fatal.h"
#include "eval/eval_info.h"
#include "system/table_memory.h"

#include <type_traits>

// Caches pawn scores and passed sets in one fixed-size table, reached through a per-thread
// pointer. A probe accepts a slot only when its four words fold back to the key; a store
// overwrites the slot whatever it held. Neither checks for null, so the thread's table must be
// allocated first.
PawnEntry* pawnTable                              = nullptr;
// Holds the address of the variable, not of the table, so a thread on the default sees the new
// table after allocatePawnTable replaces it.
constinit thread_local PawnEntry** threadPawnTable = &pawnTable;

namespace {
constexpr std::uint64_t packScores(PawnScores scores) {
    // The cast to 32 bits stops a negative opening from sign-extending into the endgame half: -40
    // becomes 0xFFFFFFD8 in the low word alone.
    return std::uint64_t(std::uint32_t(scores.opening))
           | std::uint64_t(std::uint32_t(scores.endgame)) << 32;
}
constexpr PawnScores unpackScores(std::uint64_t word) {
    return {int(std::int32_t(std::uint32_t(word))), int(std::int32_t(std::uint32_t(word >> 32)))};
}
static_assert(unpackScores(packScores({-40, -60})).endgame == -60);
static_assert(unpackScores(packScores({-40, -60})).opening == -40);

// The lock test, not memory order, decides whether the words belong together.
constexpr auto RELAXED = std::memory_order_relaxed;
constexpr std::size_t PAWN_TABLE_BYTES = PAWN_TABLE_SIZE * sizeof(PawnEntry);
static_assert(std::is_trivially_destructible_v<PawnEntry>);
}  // namespace

bool probePawnTable(HashKey key, EvalInfo& info, PawnScores& scores) {
    const PawnEntry& entry    = (*threadPawnTable)[pawnSlot(key)];
    const std::uint64_t lock  = entry.lock.load(RELAXED);
    const std::uint64_t words = entry.scores.load(RELAXED);
    info.passed[WHITE]        = entry.passed[WHITE].load(RELAXED);
    info.passed[BLACK]        = entry.passed[BLACK].load(RELAXED);
    // On a miss scores stays unset.
    if ((lock ^ info.passed[WHITE] ^ info.passed[BLACK] ^ words) != key)
        return false;
    scores = unpackScores(words);
    return true;
}

// The slot must be pawnSlot(key), the only place a probe looks.
void storePawnTable(std::uint32_t slot, HashKey key, PawnScores scores, const Bitboard passed[2]) {
    PawnEntry& entry          = (*threadPawnTable)[slot];
    const std::uint64_t words = packScores(scores);
    entry.scores.store(words, RELAXED);
    entry.passed[WHITE].store(passed[WHITE], RELAXED);
    entry.passed[BLACK].store(passed[BLACK], RELAXED);
    entry.lock.store(key ^ passed[WHITE] ^ passed[BLACK] ^ words, RELAXED);
}

PawnEntry* pawnTableMemory() {
    // The system's zeroed pages: every word starts at 0 (an all-zero std::atomic holds 0) and
    // nothing is written before the first evaluation stores.
    return static_cast<PawnEntry*>(tableMemoryAllocate(PAWN_TABLE_BYTES));
}

void pawnTableMemoryFree(PawnEntry* table) { tableMemoryFree(table, PAWN_TABLE_BYTES); }

void allocatePawnTable() {
    freePawnTable();
    pawnTable = pawnTableMemory();
    if (!pawnTable)
        fatalError("Out of memory for the pawn table!\n");
}

void freePawnTable() {
    pawnTableMemoryFree(pawnTable);
    // Keeps a second call from releasing the same pages again.
    pawnTable = nullptr;
}
