// SPDX-License-Identifier: GPL-3.0-or-later
// King safety: shelter and storm by file, the castling alternatives, and the zone attacks.
#include "eval/king.h"

#include "eval/masks.h"
#include "eval/pawn_table.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>

namespace {
Square highestSquare(Bitboard b) { return 63 - std::countl_zero(b); }

// Storm of the king's file and its neighbours.
int stormAround(const Position& pos, Colour c, int f) {
    int storm = stormFile(pos, c, f);
    if (f > 0)
        storm += stormFile(pos, c, f - 1);
    if (f < 7)
        storm += stormFile(pos, c, f + 1);
    return storm;
}

int kingPenalty(const Position& pos, Colour c) {
    static constexpr int KING_SIDE[2]  = {CASTLE_WK, CASTLE_BK};
    static constexpr int QUEEN_SIDE[2] = {CASTLE_WQ, CASTLE_BQ};
    const Square s                     = lowestSquare(pos.bitboards[WHITE_KING + c]);
    const int p1                       = squarePenalty(pos, c, s);
    // A king that may still castle is judged by the better of its homes: only the right counts.
    int p2 = p1;
    if (pos.castling & KING_SIDE[c])
        p2 = std::min(p2, squarePenalty(pos, c, c == WHITE ? G1 : G8));
    if (pos.castling & QUEEN_SIDE[c])
        p2 = std::min(p2, squarePenalty(pos, c, c == WHITE ? B1 : B8));
    // The storm counts inside p1 and p2 and once more in full.
    return (p1 + p2) / 2 + stormAround(pos, c, fileOf(s));
}

// The penalty of a king depends on nothing but both pawn sets, the king's square and its own
// castling rights, which change far less often than the rest of the position: it is kept in a
// small table by those (king.h), one per searching thread.
int cachedKingPenalty(const Position& pos, Colour c) {
    static constexpr int RIGHTS[2] = {CASTLE_WK | CASTLE_WQ, CASTLE_BK | CASTLE_BQ};
    const Square s                 = lowestSquare(pos.bitboards[WHITE_KING + c]);
    // Colour, square and rights in one small number, spread over the key by an odd multiplier.
    const std::uint64_t extra = std::uint64_t(1 + c + 2 * s + 128 * (pos.castling & RIGHTS[c]));
    const HashKey key         = pawnKey(pos) ^ extra * 0x9E3779B97F4A7C15ULL;
    ShelterEntry& entry       = threadShelterTable[key % SHELTER_TABLE_SIZE];
    const std::uint64_t lock  = entry.lock.load(std::memory_order_relaxed);
    const std::uint64_t value = entry.value.load(std::memory_order_relaxed);
    if ((lock ^ value) == key && (value & SHELTER_MARK))
        return int(std::int32_t(std::uint32_t(value)));
    const int penalty           = kingPenalty(pos, c);
    const std::uint64_t written = std::uint64_t(std::uint32_t(penalty)) | SHELTER_MARK;
    entry.value.store(written, std::memory_order_relaxed);
    entry.lock.store(key ^ written, std::memory_order_relaxed);
    return penalty;
}
}  // namespace

ShelterEntry processShelterTable[SHELTER_TABLE_SIZE];
constinit thread_local ShelterEntry* threadShelterTable = processShelterTable;

int shelterFile(const Position& pos, Colour c, int f, int r) {
    const Bitboard pawns = pos.bitboards[WHITE_PAWN + c] & fileMask(f) & ranksFrom(c, r);
    if (!pawns)
        return 36;
    const int q = c == WHITE ? rankOf(lowestSquare(pawns)) : 7 - rankOf(highestSquare(pawns));
    return 36 - (7 - q) * (7 - q);
}

int stormFile(const Position& pos, Colour c, int f) {
    const Bitboard pawns = pos.bitboards[WHITE_PAWN + (c ^ 1)] & fileMask(f);
    if (!pawns)
        return 0;
    // The enemy pawn nearest c's first rank, its rank counted from the enemy's side.
    const int q = c == WHITE ? 7 - rankOf(lowestSquare(pawns)) : rankOf(highestSquare(pawns));
    return q >= 3 && q <= 5 ? 10 * (q - 2) : 0;
}

int squarePenalty(const Position& pos, Colour c, Square s) {
    const int f = fileOf(s), r = relativeRank(c, s);
    int shelter = 2 * shelterFile(pos, c, f, r);
    if (f > 0)
        shelter += shelterFile(pos, c, f - 1, r);
    if (f < 7)
        shelter += shelterFile(pos, c, f + 1, r);
    if (shelter == 0)
        shelter = 11;
    return shelter + stormAround(pos, c, f);
}

void evalKing(const Position& pos, EvalInfo& info) {
    int penalty[2] = {0, 0};
    for (Colour c = WHITE; c <= BLACK; ++c) {
        if (!info.kingSafety[c])
            continue;
        if (pos.bitboards[WHITE_QUEEN + (c ^ 1)])
            penalty[c] += cachedKingPenalty(pos, c);
        // A FEN may hold more pieces than a game can: the scale's last entry serves them all.
        const int attackers = std::min(info.attackers[c], 15);
        penalty[c] += info.attackWeight[c] * 20 * kingAttackScale[attackers] / 256;
    }
    info.opening -= penalty[WHITE] - penalty[BLACK];
}
