// SPDX-License-Identifier: GPL-3.0-or-later
// Endgame knowledge: the recognisers' draws and mate scores, and the bitbase probe's call.
#include "eval/endgame.h"
#include "tests/eval_fixture.h"
#include "tests/fake_bitbases.h"

#include <gtest/gtest.h>

namespace {
constexpr int NO_ANSWER = -1;  // in the table: the recognisers must not answer

struct RecogniserCase {
    const char* name;
    const char* fen;
    int score;
};
constexpr RecogniserCase RECOGNISER_CASES[] = {
    {"BareKings", "8/8/8/4k3/8/8/8/K7 w - -", 0},
    {"LoneKnight", "8/8/8/4k3/8/8/8/KN6 b - -", 0},
    {"LoneBishop", "8/8/8/4k3/8/8/8/KB6 w - -", 0},
    // Weak king in the corner, kings two apart: 1080 - 0 - 22.5.
    {"RookMateStrongToMove", "7k/5K2/8/8/8/8/8/R7 w - -", 1057},
    {"RookMateWeakToMove", "7k/5K2/8/8/8/8/8/R7 b - -", -1057},
    {"BlackRookMateStrongToMove", "r7/8/8/8/8/8/5k2/7K b - -", 1057},
    // Weak king on d4 (three from the edge), kings four apart: 1170 - 67.5 - 45.
    {"QueenMate", "7K/8/8/8/3k4/8/Q7/8 w - -", 1057},
    // Dark bishop: a8 is 7 from a1 and from h8; kings two apart: 900 - 157.5 - 22.5.
    {"BishopKnightDarkBishop", "k7/2K5/8/8/8/8/8/1NB5 w - -", 720},
    {"BishopKnightDarkBishopWeakToMove", "k7/2K5/8/8/8/8/8/1NB5 b - -", -720},
    // Light bishop: a8 is its corner: 900 - 0 - 22.5.
    {"BishopKnightLightBishop", "k7/2K5/8/8/8/8/8/1N1B4 w - -", 877},
    // e5 is three from the nearest corner, kings two apart: 990 - 67.5 - 22.5.
    {"TwoBishops", "8/8/8/4k3/8/4K3/8/2B2B2 w - -", 900},
    {"TwoBishopsWeakToMove", "8/8/8/4k3/8/4K3/8/2B2B2 b - -", -900},
    {"TwoBishopsOneColour", "8/8/8/4k3/8/B3K3/8/2B5 w - -", 0},
    {"QueenAgainstBishop", "8/8/8/4k3/8/4K3/8/2Q2b2 w - -", NO_ANSWER},
    {"PawnAgainstNothing", "8/8/8/4k3/8/4K3/4P3/8 w - -", NO_ANSWER},
    {"PawnAgainstPawn", "8/4p3/8/4k3/8/4K3/4P3/8 w - -", 0},
    {"RookAgainstRook", "8/4r3/8/4k3/8/4K3/4R3/8 w - -", 0},
    {"BishopAgainstKnight", "8/4n3/8/4k3/8/4K3/4B3/8 w - -", 0},
    {"RookAgainstBishop", "8/4b3/8/4k3/8/4K3/4R3/8 w - -", 0},
    {"RookAgainstKnight", "8/4n3/8/4k3/8/4K3/4R3/8 b - -", 0},
    {"KnightAgainstPawn", "8/4p3/8/4k3/8/4K3/4N3/8 w - -", 0},
    {"BishopAgainstPawn", "8/8/8/4k3/4b3/4K3/4P3/8 w - -", 0},
    {"TwoKnights", "8/8/8/4k3/8/4K3/8/2N2N2 w - -", 0},
    {"RookAndPawnAgainstPawn", "8/4p3/8/4k3/8/4K3/4P3/R7 w - -", NO_ANSWER},
    {"QueenAgainstRook", "8/4r3/8/4k3/8/4K3/4Q3/8 w - -", NO_ANSWER},
};

class Recogniser : public testing::TestWithParam<RecogniserCase> {};
TEST_P(Recogniser, Answers) {
    const RecogniserCase& c = GetParam();
    int score               = 12345;
    const bool answered     = recogniseEndgame(*positionFrom(c.fen), score);
    EXPECT_EQ(answered, c.score != NO_ANSWER);
    if (answered) {
        EXPECT_EQ(score, c.score);
    }
}
INSTANTIATE_TEST_SUITE_P(Endgame, Recogniser, testing::ValuesIn(RECOGNISER_CASES),
                         [](const auto& param) { return std::string(param.param.name); });

// The library gets the side to move, the kings, then the other men from a1 upwards.
TEST(Bitbases, ProbeCallsTheLibraryWithMenInSquareOrder) {
    const FakeBitbases library(55);
    int score = 0;
    ASSERT_TRUE(probeBitbases(*positionFrom("8/7p/8/8/3N4/8/8/R3K2k b - -"), score));
    EXPECT_EQ(score, 55);
    const int expected[9] = {BLACK, E1, H1, 3, A1, 5, 27, 12, 55};  // rook, knight d4, pawn h7
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(FakeBitbases::arguments[i], expected[i]) << i;

    ASSERT_TRUE(probeBitbases(*positionFrom("q7/8/8/8/8/8/8/K6k w - -"), score));
    const int padded[9] = {WHITE, A1, H1, 8, A8, 0, 0, 0, 0};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(FakeBitbases::arguments[i], padded[i]) << i;
}

TEST(Bitbases, NoAnswerIsNotCounted) {
    const FakeBitbases library(BITBASE_NO_ANSWER);
    const int hits = bitbaseHits.load();
    int score      = 0;
    EXPECT_FALSE(probeBitbases(*positionFrom("8/8/8/4k3/8/8/8/K7 w - -"), score));
    EXPECT_EQ(bitbaseHits.load(), hits);
    const FakeBitbases answering(0);
    EXPECT_TRUE(probeBitbases(*positionFrom("8/8/8/4k3/8/8/8/K7 w - -"), score));
    EXPECT_EQ(bitbaseHits.load(), hits + 1);
}

TEST(Endgame, DistanceIsKingSteps) {
    EXPECT_EQ(distance(A1, H8), 7);
    EXPECT_EQ(distance(E1, E1), 0);
    EXPECT_EQ(distance(B1, A8), 7);
    EXPECT_EQ(distance(27, 36), 1);  // d4, e5
    EXPECT_EQ(distance(G1, 40), 6);  // g1, a6
}
}  // namespace
