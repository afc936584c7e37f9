// SPDX-License-Identifier: GPL-3.0-or-later
// The bitbase probe and the endgame recognisers.
#include "eval/endgame.h"

#include "bitbase/bitbase.h"
#include "board/tables.h"
#include "eval/eval_info.h"

#include <algorithm>
#include <bit>
#include <cstdlib>

namespace {
// How the mate rules drive the weak king: to any edge, to a corner of the bishop's colour, or to
// any corner.
enum class Mate { NONE, EDGE, BISHOP_CORNER, CORNER };

// One row per material signature: men on the board (kings and pawns counted), the material
// difference at pieceValue values either way, and the answer: a draw, or a mate rule with its
// base and the piece type whose owner is the strong side.
struct EndgameRule {
    int men;
    int difference;
    Mate mate;
    int base;
    int strongType;
};

constexpr EndgameRule ENDGAME_RULES[] = {
    {2, 0, Mate::NONE, 0, 0},                    // bare kings
    {3, 300, Mate::NONE, 0, 0},                  // a lone knight
    {3, 325, Mate::NONE, 0, 0},                  // a lone bishop
    {3, 500, Mate::EDGE, 1080, ROOK},            // king and rook
    {3, 975, Mate::EDGE, 1170, QUEEN},           // king and queen
    {4, 0, Mate::NONE, 0, 0},                    // one piece each, of equal value
    {4, 25, Mate::NONE, 0, 0},                   // bishop against knight
    {4, 175, Mate::NONE, 0, 0},                  // rook against bishop
    {4, 200, Mate::NONE, 0, 0},                  // rook against knight
    {4, 210, Mate::NONE, 0, 0},                  // knight against pawn
    {4, 235, Mate::NONE, 0, 0},                  // bishop against pawn
    {4, 600, Mate::NONE, 0, 0},                  // two knights
    {4, 625, Mate::BISHOP_CORNER, 900, BISHOP},  // bishop and knight
    {4, 650, Mate::CORNER, 990, BISHOP},         // two bishops; queen against bishop is not covered
};

constexpr bool isDark(Square s) { return (fileOf(s) + rankOf(s)) % 2 == 0; }

int edgeDistance(Square s) {
    const int f = fileOf(s), r = rankOf(s);
    return std::min({f, 7 - f, r, 7 - r});
}

int cornerDistance(Square s) {
    const int f = fileOf(s), r = rankOf(s);
    return std::max(std::min(f, 7 - f), std::min(r, 7 - r));
}

// The mate rule: the strong side gets more the nearer the weak king is driven to where the mate
// happens and the closer the kings stand.
int mateScore(const Position& pos, const EndgameRule& rule) {
    const Colour mover    = pos.player;
    const Colour weak     = pos.bitboards[makePiece(rule.strongType, mover)] ? mover ^ 1 : mover;
    const Square weakKing = lowestSquare(pos.bitboards[WHITE_KING + weak]);
    const int kings =
        distance(lowestSquare(pos.bitboards[WHITE_KING]), lowestSquare(pos.bitboards[BLACK_KING]));
    int a = 0;
    if (rule.mate == Mate::EDGE) {
        a = edgeDistance(weakKing);
    } else if (rule.mate == Mate::CORNER) {
        a = cornerDistance(weakKing);
    } else {
        const Square bishop =
            lowestSquare(pos.bitboards[WHITE_BISHOP] | pos.bitboards[BLACK_BISHOP]);
        a = isDark(bishop) ? std::min(distance(weakKing, A1), distance(weakKing, H8))
                           : std::min(distance(weakKing, H1), distance(weakKing, A8));
    }
    // base - 22.5 a - 11.25 D in quarters; always positive, so the division truncates as wanted.
    const int x = (4 * rule.base - 90 * a - 45 * kings) / 4;
    return mover == weak ? -x : x;
}

// The two-bishop rule needs one side with two bishops, and mates only on both square colours.
bool twoBishops(const Position& pos, int& score, const EndgameRule& rule) {
    for (Colour c = WHITE; c <= BLACK; ++c) {
        const Bitboard bishops = pos.bitboards[WHITE_BISHOP + c];
        if (popCount(bishops) >= 2) {
            const bool bothColours =
                isDark(lowestSquare(bishops)) != isDark(63 - std::countl_zero(bishops));
            score = bothColours ? mateScore(pos, rule) : 0;
            return true;
        }
    }
    return false;
}
}  // namespace

bool probeBitbases(const Position& pos, int& score) {
    const int answer = askLibrary(bitbaseProbe, pos);
    if (answer == BITBASE_NO_ANSWER)
        return false;
    bitbaseHits.add();
    score = answer;
    return true;
}

bool recogniseEndgame(const Position& pos, int& score) {
    const int men        = popCount(occupied(pos));
    const int difference = std::abs(pos.material[WHITE] - pos.material[BLACK]);
    for (const EndgameRule& rule : ENDGAME_RULES) {
        if (rule.men != men || rule.difference != difference)
            continue;
        if (rule.mate == Mate::CORNER)
            return twoBishops(pos, score, rule);
        score = rule.mate == Mate::NONE ? 0 : mateScore(pos, rule);
        return true;
    }
    return false;
}
