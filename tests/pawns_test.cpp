// SPDX-License-Identifier: GPL-3.0-or-later
// Pawn structure: doubled, isolated, backward, candidate and passed pawns.
#include "eval/pawns.h"
#include "tests/eval_fixture.h"

#include <gtest/gtest.h>

namespace {
constexpr Bitboard on(const char* squares) {
    Bitboard set = 0;
    for (const char* s = squares; s[0] && s[1]; s += s[2] ? 3 : 2)  // "e2 e3"
        set |= squareBit(makeSquare(s[0] - 'a', s[1] - '1'));
    return set;
}
static_assert(on("a1 h8") == (squareBit(A1) | squareBit(H8)));

struct StructureCase {
    const char* name;
    const char* white;
    const char* black;
    int opening, endgame;  // white minus black
    const char* passedWhite;
    const char* passedBlack;
};
constexpr StructureCase STRUCTURE_CASES[] = {
    {"StartPosition", "a2 b2 c2 d2 e2 f2 g2 h2", "a7 b7 c7 d7 e7 f7 g7 h7", 0, 0, "", ""},
    // e3 doubled, isolated and open (-30 / -40) and passed; e2 isolated, not open (-10 / -20).
    {"WhiteDoubledOnE", "e2 e3", "", -40, -60, "e3", ""},
    // For black the rear pawn, e7, has the lower square: it is the doubled one.
    {"BlackDoubledOnE", "", "e7 e6", 40, 60, "", "e6"},
    // e3 is not backward: d4 stands one rank ahead and nothing controls e4. Both are passed.
    {"NeighbourOneRankAhead", "d4 e3", "", 0, 0, "d4 e3", ""},
    // f5 controls e4: e3 becomes backward and open (-16 / -10); d4 stays passed. The black f5
    // pawn is isolated and open (+20 / +20 for white) and not passed: e3 stands ahead of it.
    {"NeighbourAheadStepControlled", "d4 e3", "f5", -16 + 20, -10 + 20, "d4", ""},
    // e4 is a candidate with support 1 - 1 = 0 and safety 1 - 0 = 1: +10 / +20. d3 is passed.
    // f6 is isolated and open: +20 / +20 for white.
    {"Candidate", "d3 e4", "f6", 10 + 20, 20 + 20, "d3", ""},
    // A lone pawn on its second rank with a neighbour two ranks up: the double step joins it.
    {"DoubleStepJoinsNeighbour", "d2 e4", "", 0, 0, "d2 e4", ""},
    // ... unless an enemy pawn controls one of the squares it passes: d2 backward, open.
    {"DoubleStepControlled", "d2 e4", "c5", -16 + 20, -10 + 20, "e4", ""},
    // Three pawns on one file: c3 and c4 doubled, all isolated, only c4 open.
    {"TripledPawns", "c2 c3 c4", "", -10 - 20 - 30, -20 - 40 - 40, "c4", ""},
};

class PawnStructure : public testing::TestWithParam<StructureCase> {};
TEST_P(PawnStructure, ScoresAndPassedSets) {
    const StructureCase& c = GetParam();
    Bitboard passed[2];
    const PawnScores scores = computePawnStructure(on(c.white), on(c.black), passed);
    EXPECT_EQ(scores.opening, c.opening);
    EXPECT_EQ(scores.endgame, c.endgame);
    EXPECT_EQ(passed[WHITE], on(c.passedWhite));
    EXPECT_EQ(passed[BLACK], on(c.passedBlack));
}
INSTANTIATE_TEST_SUITE_P(Pawns, PawnStructure, testing::ValuesIn(STRUCTURE_CASES),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(Pawns, CandidateBonusGrowsWithRank) {
    constexpr int OPENING[8] = {5, 5, 5, 10, 20, 35, 55, 5};
    constexpr int ENDGAME[8] = {10, 10, 10, 20, 40, 70, 110, 10};
    for (int r = 1; r <= 6; ++r) {
        EXPECT_EQ(scaleByRank(5, 55, r), OPENING[r]) << r;
        EXPECT_EQ(scaleByRank(10, 110, r), ENDGAME[r]) << r;
    }
}

// The term itself: the cached scores reach the running scores and the passed sets the record.
TEST(Pawns, TermAddsScoresAndLeavesPassedSets) {
    const auto pos = positionFrom("4k3/8/8/8/8/4P3/4P3/4K3 w - -");
    for (int probe = 0; probe < 2; ++probe) {  // a miss, then a hit
        EvalInfo info{};
        info.opening = 1000;
        evalPawns(*pos, info);
        EXPECT_EQ(info.opening, 1000 - 40);
        EXPECT_EQ(info.endgame, -60);
        EXPECT_EQ(info.passed[WHITE], on("e3"));
        EXPECT_EQ(info.passed[BLACK], 0u);
    }
}
}  // namespace
