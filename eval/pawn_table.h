// SPDX-License-Identifier: GPL-3.0-or-later
// The pawn table: pawn-structure scores and passed-pawn sets cached by pawn structure, shared by
// every searching thread without a lock.
#pragma once

#include "board/position.h"

#include <atomic>
#include <cstdint>

struct EvalInfo;

// Racy by design: threads read and write entries at the same time. Every word is loaded and
// stored whole, and the lock is the key folded with the other three words, so an entry made of
// words from two different stores fails the lock test and reads as a miss.
struct alignas(32) PawnEntry {
    std::atomic<std::uint64_t> lock;    // key ^ passed[0] ^ passed[1] ^ scores
    std::atomic<std::uint64_t> scores;  // opening in the low 32 bits, endgame in the high 32
    std::atomic<Bitboard> passed[2];
};
static_assert(sizeof(PawnEntry) == 32);
static_assert(std::atomic<std::uint64_t>::is_always_lock_free);

constexpr std::uint32_t PAWN_TABLE_SIZE = 32768;  // 1 MB; fixed, not an option

// The process's table, which the search thread uses.
extern PawnEntry* pawnTable;
// The calling thread's table: the process's own unless the thread has chosen another
// (eval/thread_tables.h).
extern constinit thread_local PawnEntry** threadPawnTable;

// The pawn-structure scores, white minus black.
struct PawnScores {
    int opening;
    int endgame;
};

// The key of the pawn structure: both pawn sets mixed into one 64-bit value, so that two
// structures on the same squares with some colours exchanged get different keys, and every bit
// of the key (the slot bits included) depends on every pawn. No pawns gives key 0, so an
// all-zero entry is the right entry for a position without pawns.
constexpr HashKey pawnKey(Bitboard whitePawns, Bitboard blackPawns) {
    // Multiplying by an odd number is a bijection: no two black sets give the same word.
    HashKey x = whitePawns ^ (blackPawns * 0x9E3779B97F4A7C15ULL);
    // A finaliser of MurmurHash3: a bijection that carries every input bit into the low bits.
    x ^= x >> 33;
    x *= 0xFF51AFD7ED558CCDULL;
    x ^= x >> 33;
    x *= 0xC4CEB9FE1A85EC53ULL;
    x ^= x >> 33;
    return x;
}
inline HashKey pawnKey(const Position& pos) {
    return pawnKey(pos.bitboards[WHITE_PAWN], pos.bitboards[BLACK_PAWN]);
}
static_assert(pawnKey(0, 0) == 0);

constexpr std::uint32_t pawnSlot(HashKey key) { return std::uint32_t(key % PAWN_TABLE_SIZE); }

// Copies the slot's passed sets into info.passed (on a miss too: the caller recomputes them) and
// returns true with the stored scores when the slot holds this key.
bool probePawnTable(HashKey key, EvalInfo& info, PawnScores& scores);
// Overwrites the slot of key.
void storePawnTable(std::uint32_t slot, HashKey key, PawnScores scores, const Bitboard passed[2]);

// PAWN_TABLE_SIZE zeroed entries from the system, or nullptr when it refuses; and their release.
PawnEntry* pawnTableMemory();
void pawnTableMemoryFree(PawnEntry* table);

// Start-up: 32768 zeroed entries; the process ends when the memory cannot be had. Replaces a
// table that is already there.
void allocatePawnTable();
void freePawnTable();
