// SPDX-License-Identifier: GPL-3.0-or-later
// King safety: the pawn shelter in front of each king, enemy pawns storming its files, and the
// pieces bearing on its zone (counted by the piece-activity term). Opening score only.
#pragma once

#include "board/position.h"
#include "eval/eval_info.h"

#include <atomic>
#include <cstdint>

// By the number of pieces attacking a king's zone: how much of their weight counts, in 256ths.
constexpr int kingAttackScale[16] = {0,   0,   128, 192, 224, 240, 248, 252,
                                     254, 255, 256, 256, 256, 256, 256, 256};

// The shelter of c's pawns on file f for a king on c's relative rank r: 0 for a pawn on c's
// second rank, growing as the nearest pawn at or above r stands further up; 36 with none.
int shelterFile(const Position& pos, Colour c, int f, int r);
// The threat of the most advanced enemy pawn on file f: 10, 20, 30 on the enemy's fourth, fifth
// and sixth rank, else 0.
int stormFile(const Position& pos, Colour c, int f);
// Shelter and storm of the king's file and its neighbours for c's king on s.
int squarePenalty(const Position& pos, Colour c, Square s);

// The cache of king penalties by pawn sets, king square and castling rights. Racy by design
// where threads share one, like the pawn table: every word is loaded and stored whole, and the
// lock is the key folded with the value, so that an entry made of two stores reads as a miss.
// The value carries a mark in its high half, so that a slot never written (all zero) is a miss
// as well.
struct ShelterEntry {
    std::atomic<std::uint64_t> lock;
    std::atomic<std::uint64_t> value;
};
constexpr std::uint32_t SHELTER_TABLE_SIZE = 16384;  // 256 KB
constexpr std::uint64_t SHELTER_MARK       = std::uint64_t{1} << 32;
// The process's table, which the search thread uses, and the calling thread's table: the
// process's own unless the thread has chosen another (eval/thread_tables.h).
extern ShelterEntry processShelterTable[SHELTER_TABLE_SIZE];
extern constinit thread_local ShelterEntry* threadShelterTable;

// Subtracts both kings' penalties (white's counts negative). Must run after evalPieces.
void evalKing(const Position& pos, EvalInfo& info);
