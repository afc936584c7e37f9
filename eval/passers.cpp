// SPDX-License-Identifier: GPL-3.0-or-later
// Passed pawns: a bonus by rank, raised in the endgame for a pawn that cannot be caught or that
// its king escorts, and moved by both kings' distances to the square in front of the pawn.
#include "eval/passers.h"

#include "eval/masks.h"

namespace {
// Only against a side with nothing but king and pawns: can c's pawn on s run home?
bool isUnstoppable(const Position& pos, Colour c, Square s, int r) {
    const Colour o = c ^ 1;
    // Any man of c on the file in front blocks the square rule, the king included.
    if (pos.bitboards[c] & fileMask(fileOf(s)) & ranksAhead(c, r))
        return false;
    const int moves        = 7 - (r == 1 ? 2 : r);  // the double step saves a move
    const Square promotion = makeSquare(fileOf(s), c == WHITE ? 7 : 0);
    const Square enemyKing = lowestSquare(pos.bitboards[WHITE_KING + o]);
    const int reach        = distance(enemyKing, promotion) - (pos.player == o ? 1 : 0);
    return reach > moves;
}

// c's king on its seventh or eighth rank next to the pawn shepherds it in; not from the pawn's
// own file on a rook file, where the king only blocks it.
bool isEscorted(Colour c, Square king, Square s) {
    const int f = fileOf(s);
    return relativeRank(c, king) >= 6 && distance(king, s) == 1
           && !(fileOf(king) == f && (f == 0 || f == 7));
}

struct Sums {
    int opening = 0, endgame = 0;
};

Sums scorePassers(const Position& pos, const EvalInfo& info, Colour c) {
    const Colour o  = c ^ 1;
    const Square K  = lowestSquare(pos.bitboards[WHITE_KING + c]);
    const Square E  = lowestSquare(pos.bitboards[WHITE_KING + o]);
    const int ahead = c == WHITE ? 1 : -1;
    Sums sums;
    for (Bitboard pawns = info.passed[c]; pawns;) {
        const Square s = popLowest(pawns);
        const int r    = relativeRank(c, s);
        sums.opening += scaleByRank(10, 70, r);

        int delta = 120;
        if (info.pieceMaterial[o] == 0 && (isUnstoppable(pos, c, s, r) || isEscorted(c, K, s)))
            delta = 920;
        // The square in front, by file and rank: a pawn on its last rank (a FEN can put one
        // there) has no square in front on the board.
        const int frontFile = fileOf(s), frontRank = rankOf(s) + ahead;
        delta -= 5 * distance(fileOf(K), rankOf(K), frontFile, frontRank);
        delta += 20 * distance(fileOf(E), rankOf(E), frontFile, frontRank);

        sums.endgame += 20;
        if (delta > 0)
            sums.endgame += (delta * rankFactor[r] + 128) / 256;
    }
    return sums;
}
}  // namespace

void evalPassers(const Position& pos, EvalInfo& info) {
    const Sums white = scorePassers(pos, info, WHITE);
    const Sums black = scorePassers(pos, info, BLACK);
    info.opening += white.opening - black.opening;
    info.endgame += white.endgame - black.endgame;
}
