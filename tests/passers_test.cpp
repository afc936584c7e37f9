// SPDX-License-Identifier: GPL-3.0-or-later
// Passed pawns: the bonus by rank, the pawn that cannot be caught, the escorting king, and the
// kings' distances to the square in front of the pawn.
#include "eval/passers.h"
#include "tests/eval_fixture.h"

#include <gtest/gtest.h>

namespace {
struct PasserCase {
    const char* name;
    const char* fen;
    int opening, endgame;  // what evalPassers adds, white's side
};
constexpr PasserCase PASSER_CASES[] = {
    // a5 needs 3 moves, the black king is 7 from a8: 920 - 5 * 6 + 20 * 7 = 1030 -> 310.
    {"UnstoppablePawn", "7k/8/8/P7/8/8/8/6K1 w - -", 28, 20 + 310},
    // The black king catches g6, but the white king on h7 escorts it: 920 - 5 + 20 = 935.
    {"EscortedPawn", "5k2/7K/6P1/8/8/8/8/8 w - -", 46, 20 + 562},
    {"EscortedPawnDefenderToMove", "5k2/7K/6P1/8/8/8/8/8 b - -", 46, 20 + 562},
    // The white king far away: 120 - 30 + 20 = 110.
    {"KingFarAway", "5k2/8/6P1/8/8/8/8/4K3 w - -", 46, 20 + 66},
    // With a black rook on the board neither raise applies: 120 - 5 + 20 = 135.
    {"DefenderHasARook", "5k2/7K/6P1/8/8/8/8/r7 w - -", 46, 20 + 81},
    // A king in front of its rook pawn does not escort it: 120 - 0 + 20 * 3 = 180 -> 108.
    {"KingInFrontOfRookPawn", "4k3/7K/7P/8/8/8/8/8 b - -", 46, 20 + 108},
    // From g7 it does: 920 - 5 + 20 * 3 = 975 -> 587.
    {"KingBesideRookPawn", "4k3/6K1/7P/8/8/8/8/8 b - -", 46, 20 + 587},
    // The square rule counts the defender's tempo: e4 needs 4 moves, the king on a3 is 5 away.
    {"SquareRuleAttackerToMove", "8/8/8/8/4P3/k7/8/7K w - -", 16, 20 + 100},
    {"SquareRuleDefenderToMove", "8/8/8/8/4P3/k7/8/7K b - -", 16, 20 + 18},
    // An own man in front stops the square rule: 120 - 5 * 4 + 20 * 6 = 220 -> 22 ...
    {"OwnKnightInFront", "7k/8/1N6/8/1P6/8/8/K7 w - -", 16, 20 + 22},
    {"NothingInFront", "7k/8/8/8/1P6/8/8/K7 w - -", 16, 20 + 104},
    // ... but a king in front can still escort: 920 - 0 + 20 * 6 = 1040 -> 626.
    {"OwnKingInFrontEscorts", "8/4K3/4P3/8/8/8/8/k7 w - -", 46, 20 + 626},
    // A pawn on its third rank or below gets only the fixed 20 in the endgame, caught or not.
    {"SecondRankPawnUnstoppable", "8/8/8/6k1/8/8/P7/7K w - -", 10, 20},
    {"SecondRankPawnCaught", "8/8/8/8/8/2k5/P7/7K w - -", 10, 20},
    {"BlackUnstoppablePawn", "6k1/8/8/8/p7/8/8/7K b - -", -28, -(20 + 310)},
};

class PassedPawns : public testing::TestWithParam<PasserCase> {};
TEST_P(PassedPawns, AddTheirAmounts) {
    const PasserCase& c = GetParam();
    const auto pos      = positionFrom(c.fen);
    EvalInfo info       = infoBeforeTerms(*pos);
    evalPassers(*pos, info);
    EXPECT_EQ(info.opening, c.opening);
    EXPECT_EQ(info.endgame, c.endgame);
}
INSTANTIATE_TEST_SUITE_P(Passers, PassedPawns, testing::ValuesIn(PASSER_CASES),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(Passers, OpeningBonusByRank) {
    constexpr int BONUS[7] = {10, 10, 10, 16, 28, 46, 70};
    for (int r = 1; r <= 6; ++r)
        EXPECT_EQ(scaleByRank(10, 70, r), BONUS[r]) << r;
}
}  // namespace
