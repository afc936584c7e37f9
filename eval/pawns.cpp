// SPDX-License-Identifier: GPL-3.0-or-later
// Pawn-structure scoring: each pawn is classified by masks of its file, the adjacent files and
// the ranks around it.
#include "eval/pawns.h"

#include "board/tables.h"
#include "eval/masks.h"

namespace {
// Is the pawn backward? Called only for a pawn with own pawns on an adjacent file.
bool isBackward(Colour c, int file, int r, Bitboard ownBeside, Bitboard enemyBeside,
                Bitboard allPawns) {
    if (ownBeside & ranksUpTo(c, r))
        return false;  // a neighbour level or behind can support its advance
    const Bitboard ownFile = allPawns & fileMask(file);
    // A neighbour one rank ahead supports the step unless the square in front is blocked or
    // controlled by an enemy pawn.
    if (ownBeside & relativeRankMask(c, r + 1))
        return (ownFile & relativeRankMask(c, r + 1))
               || (enemyBeside & (relativeRankMask(c, r + 1) | relativeRankMask(c, r + 2)));
    // From the second rank the double step can reach a neighbour two ranks ahead.
    if (r == 1 && (ownBeside & relativeRankMask(c, r + 2)))
        return (ownFile & (relativeRankMask(c, r + 1) | relativeRankMask(c, r + 2)))
               || (enemyBeside
                   & (relativeRankMask(c, r + 1) | relativeRankMask(c, r + 2)
                      | relativeRankMask(c, r + 3)));
    return true;
}

// An open, not passed pawn is a candidate when its own pawns beside it outnumber, or match,
// the enemy pawns beside and ahead of it, and its step forward is no less defended than attacked.
bool isCandidate(Colour c, int r, Bitboard ownBeside, Bitboard enemyBeside) {
    const int support =
        popCount(ownBeside & ranksUpTo(c, r)) - popCount(enemyBeside & ranksAhead(c, r));
    if (support < 0)
        return false;
    const int safety = popCount(ownBeside & relativeRankMask(c, r - 1))
                       - popCount(enemyBeside & relativeRankMask(c, r + 1));
    return safety >= 0;
}

// Adds one pawn's scores to its owner's sums; records it when it is passed.
void scorePawn(Colour c, Square s, Bitboard own, Bitboard enemy, PawnScores& sums,
               Bitboard& passed) {
    const int file = fileOf(s), r = relativeRank(c, s);
    const Bitboard beside = adjacentFiles(file), ownBeside = own & beside;
    const Bitboard enemyBeside = enemy & beside, ahead = ranksAhead(c, r);

    if (own & fileMask(file) & (squareBit(s) - 1)) {  // a pawn of its own on a lower square
        sums.opening -= 10;
        sums.endgame -= 20;
    }
    const bool open = !((own | enemy) & fileMask(file) & ahead);
    if (!ownBeside) {
        sums.opening -= open ? 20 : 10;
        sums.endgame -= 20;
    } else if (isBackward(c, file, r, ownBeside, enemyBeside, own | enemy)) {
        sums.opening -= open ? 16 : 8;
        sums.endgame -= 10;
    }
    if (!open)
        return;
    if (!(enemyBeside & ahead)) {
        passed |= squareBit(s);  // scored by the passed-pawn term, which sees the kings
    } else if (isCandidate(c, r, ownBeside, enemyBeside)) {
        sums.opening += scaleByRank(5, 55, r);
        sums.endgame += scaleByRank(10, 110, r);
    }
}
}  // namespace

PawnScores computePawnStructure(Bitboard whitePawns, Bitboard blackPawns, Bitboard passed[2]) {
    const Bitboard pawns[2] = {whitePawns, blackPawns};
    PawnScores sums[2]      = {{0, 0}, {0, 0}};
    passed[WHITE] = passed[BLACK] = 0;
    for (Colour c = WHITE; c <= BLACK; ++c)
        for (Bitboard men = pawns[c]; men;)
            scorePawn(c, popLowest(men), pawns[c], pawns[c ^ 1], sums[c], passed[c]);
    return {sums[WHITE].opening - sums[BLACK].opening, sums[WHITE].endgame - sums[BLACK].endgame};
}

void evalPawns(const Position& pos, EvalInfo& info) {
    const HashKey key = pawnKey(pos);
    PawnScores scores;
    if (!probePawnTable(key, info, scores)) {
        scores =
            computePawnStructure(pos.bitboards[WHITE_PAWN], pos.bitboards[BLACK_PAWN], info.passed);
        storePawnTable(pawnSlot(key), key, scores, info.passed);
    }
    info.opening += scores.opening;
    info.endgame += scores.endgame;
}
