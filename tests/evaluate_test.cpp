// SPDX-License-Identifier: GPL-3.0-or-later
// The evaluation driver: material and phase, the blend, the early answers of small endgames, the
// trace, and colour-mirror symmetry.
#include "board/makemove.h"
#include "eval/evaluate.h"
#include "movegen/picker.h"
#include "tests/eval_fixture.h"
#include "tests/fake_bitbases.h"

#include <gtest/gtest.h>
#include <random>

namespace {
constexpr const char* START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

TEST(Evaluate, StartPositionScoresTwentyForEitherSide) {
    EXPECT_EQ(evaluate(*positionFrom(START)), 20);
    EXPECT_EQ(evaluate(*positionFrom("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1")),
              20);
}

struct MaterialCase {
    const char* fen;
    int opening, endgame, phase;
    int kingSafety[2];
};
constexpr MaterialCase MATERIAL_CASES[] = {
    {START, 0, 0, 0, {1, 1}},
    // Two bishops on squares of one colour still make a pair: 650 + 50; phase (22*256+12)/24.
    {"4k3/8/8/8/8/8/8/B1B1K3 w - -", 700, 700, 235, {0, 0}},
    {"4k3/8/8/8/8/8/8/2B1K3 w - -", 325, 325, 245, {0, 0}},     // one bishop: no pair
    {"4k3/8/8/8/8/8/8/BBB1K3 w - -", 1025, 1025, 224, {0, 0}},  // three: still one pair
    {"2b1kb2/8/8/8/8/8/8/4K3 w - -", -700, -700, 235, {0, 0}},
    // Pawns weigh 70 in the opening and 90 in the endgame and leave the phase at 256.
    {"4k3/pp6/8/8/8/8/PPP5/4K3 w - -", 70, 90, 256, {0, 0}},
    // Eight queens weigh 32: the phase stops at 0. Black has nothing to attack with.
    {"QQQQ1k2/QQQQ4/8/8/8/8/8/4K3 w - -", 7800, 7800, 0, {0, 1}},
    // A lone queen is not enough for king safety; a queen and a knight are.
    {"3qk3/8/8/8/8/8/8/4K3 w - -", -975, -975, 213, {0, 0}},
    {"3qkn2/8/8/8/8/8/8/4K3 w - -", -1300, -1300, 203, {1, 0}},
};

class Material : public testing::TestWithParam<MaterialCase> {};
TEST_P(Material, CountsPiecesPawnsPairAndPhase) {
    const MaterialCase& c = GetParam();
    EvalInfo info{};
    evalMaterial(*positionFrom(c.fen), info);
    EXPECT_EQ(info.opening, c.opening);
    EXPECT_EQ(info.endgame, c.endgame);
    EXPECT_EQ(info.phase, c.phase);
    EXPECT_EQ(info.kingSafety[WHITE], c.kingSafety[WHITE]);
    EXPECT_EQ(info.kingSafety[BLACK], c.kingSafety[BLACK]);
}
INSTANTIATE_TEST_SUITE_P(Evaluate, Material, testing::ValuesIn(MATERIAL_CASES));

TEST(Evaluate, BlendTruncatesTowardZero) {
    EXPECT_EQ(taper(128, -1, 0), 0);
    EXPECT_EQ(taper(128, 1, 0), 0);
    EXPECT_EQ(taper(0, -37, 500), -37);
    EXPECT_EQ(taper(256, -37, 500), 500);
    EXPECT_EQ(taper(64, -100, -101), -100);  // -25664 / 256 = -100.25
}

TEST(Evaluate, KingsAndPawnsScoreTheEndgameAlone) {
    EvalTrace trace;
    const auto pos  = positionFrom("8/5pk1/6p1/8/8/6P1/5PK1/8 b - - 0 1");
    const int score = evaluateTraced(*pos, trace);
    int endgame     = 0;
    for (int term = 0; term < TERM_COUNT; ++term)
        endgame += trace.endgame[term];
    EXPECT_EQ(trace.phase, 256);
    EXPECT_EQ(score, -endgame);  // black to move
}

TEST(Evaluate, TraceAddsUpToTheScore) {
    for (const std::string& fen : fixedPositions()) {
        const auto pos = positionFrom(fen);
        EvalTrace trace;
        ASSERT_EQ(evaluateTraced(*pos, trace), evaluate(*pos)) << fen;
        if (trace.source != EvalSource::FULL)
            continue;
        int opening = 0, endgame = 0;
        for (int term = 0; term < TERM_COUNT; ++term) {
            opening += trace.opening[term];
            endgame += trace.endgame[term];
        }
        EXPECT_EQ(taper(trace.phase, opening, endgame), trace.blended) << fen;
        EXPECT_EQ(trace.score, pos->player == WHITE ? trace.blended : -trace.blended) << fen;
    }
}

// Random games from the start: every position on the way, flipped with its colours exchanged,
// scores the same for its side to move. Captures are preferred half of the time, so that the
// games reach the endings and the recognisers too.
TEST(ColourMirror, RandomPlayoutsScoreTheSameMirrored) {
    std::mt19937 random(2024);
    auto pos     = positionFrom("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    auto moves   = std::make_unique<RootMoveList>();
    int compared = 0, endings = 0;
    for (int game = 0; game < 12; ++game) {
        setInitialPosition(*pos);
        for (int ply = 0; ply < 300; ++ply) {
            ASSERT_EQ(evaluate(*pos), evaluate(*mirrored(*pos)))
                << "game " << game << " ply " << ply;
            ++compared;
            endings += popCount(occupied(*pos)) <= 5;
            buildLegalMoves(*pos, *moves);
            if (moves->count == 0)
                break;
            int pick = int(random() % unsigned(moves->count));
            if (random() % 2)  // a capture when there is one: the picker lists them first
                for (int i = 0; i < moves->count; ++i)
                    if (moveType(moves->entries[i].move) == CAPTURE) {
                        pick = i;
                        break;
                    }
            ASSERT_TRUE(makeMove(*pos, moves->entries[pick].move));
        }
    }
    EXPECT_GE(compared, 1000);
    EXPECT_GT(endings, 0);
}

TEST(ColourMirror, FixedPositionsScoreTheSameMirrored) {
    int compared = 0;
    for (const std::string& fen : fixedPositions()) {
        const auto pos = positionFrom(fen);
        EXPECT_EQ(evaluate(*pos), evaluate(*mirrored(*pos))) << fen;
        ++compared;
    }
    EXPECT_GE(compared, 300);  // the data file is there and was read
}

// Small endgames: the library first (up to five men), then the recognisers (up to four).
TEST(EvaluateEarlyAnswer, BareKingsAreDrawnWithoutTheLibrary) {
    EvalTrace trace;
    EXPECT_EQ(evaluateTraced(*positionFrom("8/8/8/4k3/8/8/8/K7 w - -"), trace), 0);
    EXPECT_EQ(trace.source, EvalSource::RECOGNISER);
}

TEST(EvaluateEarlyAnswer, LibraryAnswerComesFirstUnchangedAndCounted) {
    const FakeBitbases library(-777);
    const int hits = bitbaseHits.load();
    EvalTrace trace;
    EXPECT_EQ(evaluateTraced(*positionFrom("8/8/8/4k3/8/8/8/K7 w - -"), trace), -777);
    EXPECT_EQ(trace.source, EvalSource::BITBASE);
    EXPECT_EQ(bitbaseHits.load(), hits + 1);
}

TEST(EvaluateEarlyAnswer, NoLibraryAnswerFallsThroughToTheRecognisers) {
    const FakeBitbases library(BITBASE_NO_ANSWER);
    const int hits = bitbaseHits.load();
    EvalTrace trace;
    EXPECT_EQ(evaluateTraced(*positionFrom("8/8/8/4k3/8/8/8/KN6 b - -"), trace), 0);
    EXPECT_EQ(trace.source, EvalSource::RECOGNISER);
    EXPECT_EQ(FakeBitbases::calls, 1);
    EXPECT_EQ(bitbaseHits.load(), hits);
}

TEST(EvaluateEarlyAnswer, FiveMenAskOnlyTheLibrary) {
    const auto pos = positionFrom("8/8/8/4k3/8/8/2r5/KR1Q4 w - -");  // queen and rook against rook
    EvalTrace trace;
    evaluateTraced(*pos, trace);
    EXPECT_EQ(trace.source, EvalSource::FULL);
    const FakeBitbases library(4321);
    EXPECT_EQ(evaluate(*pos), 4321);
}

TEST(EvaluateEarlyAnswer, SixMenGoStraightToTheTerms) {
    const FakeBitbases library(4321);
    EvalTrace trace;
    evaluateTraced(*positionFrom("8/8/8/4k3/8/8/2rp4/KR1Q4 w - -"), trace);
    EXPECT_EQ(trace.source, EvalSource::FULL);
    EXPECT_EQ(FakeBitbases::calls, 0);
}
}  // namespace
