// SPDX-License-Identifier: GPL-3.0-or-later
// Piece activity and the king-zone attack counts.
#include "eval/pieces.h"

#include "board/tables.h"
#include "eval/masks.h"
#include "movegen/attacks.h"

namespace {
// Sums of one colour's pieces.
struct Sums {
    int opening = 0, endgame = 0;
    void add(int both) { add(both, both); }
    void add(int o, int e) {
        opening += o;
        endgame += e;
    }
};

// What c's pieces see of the enemy king and its camp.
struct Target {
    Square king;        // the enemy king
    Bitboard ring;      // its neighbours
    Bitboard zone;      // the 5 x 5 block around it
    Bitboard free;      // squares not held by c: mobility counts these
    Bitboard ownPawns;  // c's pawns
    Bitboard enemyPawns;
    bool seventhRank;  // the enemy has pawns on c's seventh rank or its king on c's eighth
};

void countAttack(EvalInfo& info, Colour attacked, int units) {
    info.attackers[attacked] += 1;
    info.attackWeight[attacked] += units;
}

void scoreRook(const Position& pos, Colour c, Square s, const Target& target, EvalInfo& info,
               Sums& sums) {
    const Bitboard attacks = rookAttacks(pos, s);
    if ((rookRays[s] & target.ring) && (attacks & target.zone))
        countAttack(info, c ^ 1, 2);
    const int mobility = popCount(attacks & target.free) - 7;
    sums.add(2 * mobility, 4 * mobility);

    const Bitboard file = fileMask(fileOf(s));
    if (target.ownPawns & file) {
        sums.add(-10);
    } else {
        if (!(target.enemyPawns & file))
            sums.add(10);
        if (info.kingSafety[c ^ 1]) {
            const int files = fileOf(s) - fileOf(target.king);
            sums.opening += files == 0 ? 20 : files == 1 || files == -1 ? 10 : 0;
        }
    }
    if (relativeRank(c, s) == 6 && target.seventhRank)
        sums.add(20, 40);
}

void scoreQueen(const Position& pos, Colour c, Square s, const Target& target, EvalInfo& info,
                Sums& sums) {
    // The queen has no mobility term: its attack set is needed only when its lines pass the ring.
    if ((queenRays[s] & target.ring) && (queenAttacks(pos, s) & target.zone))
        countAttack(info, c ^ 1, 4);
    const int files = fileOf(s) - fileOf(target.king), ranks = rankOf(s) - rankOf(target.king);
    sums.add(10 - (files < 0 ? -files : files) - (ranks < 0 ? -ranks : ranks));
    if (relativeRank(c, s) == 6 && target.seventhRank)
        sums.add(10, 20);
}

template <Colour C>
Sums scorePieces(const Position& pos, EvalInfo& info) {
    constexpr Colour O = C ^ 1;
    info.attackers[O] = info.attackWeight[O] = 0;
    Target target;
    target.king       = lowestSquare(pos.bitboards[WHITE_KING + O]);
    target.ring       = kingAttacks[target.king];
    target.zone       = kingZone[target.king];
    target.free       = ~pos.bitboards[C];
    target.ownPawns   = pos.bitboards[WHITE_PAWN + C];
    target.enemyPawns = pos.bitboards[WHITE_PAWN + O];
    target.seventhRank =
        (target.enemyPawns & relativeRankMask(C, 6)) || relativeRank(C, target.king) == 7;
    Sums sums;

    for (Bitboard men = pos.bitboards[WHITE_KNIGHT + C]; men;) {
        const Square s         = popLowest(men);
        const Bitboard attacks = knightAttacks[s];
        if (attacks & target.ring)
            countAttack(info, O, 1);
        sums.add(4 * (popCount(attacks & target.free) - 4));
        // pawnAttacks of the other colour, read backwards: the squares C's pawns defend s from
        sums.opening += knightOutpost[C][s] * popCount(pawnAttacks[O][s] & target.ownPawns);
    }
    for (Bitboard men = pos.bitboards[WHITE_BISHOP + C]; men;) {
        const Square s         = popLowest(men);
        const Bitboard attacks = bishopAttacks(pos, s);
        if ((bishopRays[s] & target.ring) && (attacks & target.zone))
            countAttack(info, O, 1);
        sums.add(5 * (popCount(attacks & target.free) - 6));
    }
    for (Bitboard men = pos.bitboards[WHITE_ROOK + C]; men;)
        scoreRook(pos, C, popLowest(men), target, info, sums);
    for (Bitboard men = pos.bitboards[WHITE_QUEEN + C]; men;)
        scoreQueen(pos, C, popLowest(men), target, info, sums);
    return sums;
}
}  // namespace

void evalPieces(const Position& pos, EvalInfo& info) {
    const Sums white = scorePieces<WHITE>(pos, info);
    const Sums black = scorePieces<BLACK>(pos, info);
    info.opening += white.opening - black.opening;
    info.endgame += white.endgame - black.endgame;
}
