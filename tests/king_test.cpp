// SPDX-License-Identifier: GPL-3.0-or-later
// King safety: shelter and storm by file, the castling alternatives, and the zone attack.
#include "eval/king.h"
#include "eval/pieces.h"
#include "tests/eval_fixture.h"

#include <gtest/gtest.h>
#include <string>

namespace {
// A white and a black pawn on the e-file on the given ranks (2..7, 0 for none), kings on a8, a1.
std::unique_ptr<Position> eFilePawns(int whiteRank, int blackRank) {
    std::string rows[8] = {"8", "8", "8", "8", "8", "8", "8", "8"};
    if (whiteRank)
        rows[8 - whiteRank] = "4P3";
    if (blackRank)
        rows[8 - blackRank] = "4p3";
    rows[0]         = "k7";
    rows[7]         = "K7";
    std::string fen = rows[0];
    for (int i = 1; i < 8; ++i)
        fen += "/" + rows[i];
    return positionFrom(fen + " w - -");
}

TEST(King, ShelterGrowsWithTheDistanceOfTheNearestPawn) {
    constexpr int BY_RANK[8] = {0, 0, 11, 20, 27, 32, 35, 0};  // by relative rank 1..6
    for (int q = 1; q <= 6; ++q) {
        EXPECT_EQ(shelterFile(*eFilePawns(q + 1, 0), WHITE, 4, 0), BY_RANK[q]) << q;
        EXPECT_EQ(shelterFile(*eFilePawns(0, 8 - q), BLACK, 4, 0), BY_RANK[q]) << q;
    }
    EXPECT_EQ(shelterFile(*eFilePawns(0, 0), WHITE, 4, 0), 36);
    // A pawn below the king's rank shelters nothing.
    EXPECT_EQ(shelterFile(*eFilePawns(2, 0), WHITE, 4, 2), 36);
    EXPECT_EQ(shelterFile(*eFilePawns(3, 0), WHITE, 4, 2), 0 + 36 - 25);
}

TEST(King, StormCountsTheEnemyPawnNearestTheKing) {
    // A black pawn on rank 5, 4, 3 is on its own fourth, fifth, sixth rank.
    EXPECT_EQ(stormFile(*eFilePawns(0, 5), WHITE, 4), 10);
    EXPECT_EQ(stormFile(*eFilePawns(0, 4), WHITE, 4), 20);
    EXPECT_EQ(stormFile(*eFilePawns(0, 3), WHITE, 4), 30);
    EXPECT_EQ(stormFile(*eFilePawns(0, 2), WHITE, 4), 0);  // on white's second rank: too far
    EXPECT_EQ(stormFile(*eFilePawns(0, 7), WHITE, 4), 0);
    EXPECT_EQ(stormFile(*eFilePawns(4, 0), BLACK, 4), 10);
    EXPECT_EQ(stormFile(*eFilePawns(6, 0), BLACK, 4), 30);
    EXPECT_EQ(stormFile(*eFilePawns(0, 0), WHITE, 4), 0);
    const auto two = positionFrom("4k3/6p1/8/8/6p1/8/8/4K3 w - -");
    EXPECT_EQ(stormFile(*two, WHITE, 6), 20);  // g4, not g7
}

TEST(King, SquarePenaltyOfBareAndGuardedHomes) {
    const auto start = positionFrom("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    EXPECT_EQ(squarePenalty(*start, WHITE, E1), 11);  // shelter 0 becomes 11
    EXPECT_EQ(squarePenalty(*start, BLACK, E8), 11);
    EXPECT_EQ(squarePenalty(*positionFrom("4k3/8/8/8/8/8/PPP5/6K1 w - -"), WHITE, G1), 144);
    EXPECT_EQ(squarePenalty(*positionFrom("4k3/8/8/8/8/8/8/K7 w - -"), WHITE, A1), 72 + 36);
}

struct KingCase {
    const char* name;
    const char* fen;
    int opening;  // what evalKing adds, white's side
};
constexpr KingCase KING_CASES[] = {
    {"StartPosition", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 0},
    // p1 = 11 + storm 20 from g4 = p2; penalty 31 + 20. The lone black queen near the king
    // counts as one attacker: scale 0.
    {"StormOnG4", "nq5k/8/8/8/6p1/8/5PPP/6K1 w - -", -51},
    // King e1 with shelter 72 + 36 + 0 = 108; the king-side right offers g1 at 11.
    {"KingSideRightCounts", "nq5k/8/8/8/8/8/5PPP/4K3 w K -", -(108 + 11) / 2},
    {"NoRightNoAlternative", "nq5k/8/8/8/8/8/5PPP/4K3 w - -", -108},
    // With the pawns on a2-c2 the king has nothing on d-f (144); the queen-side right offers b1.
    {"QueenSideRightCounts", "nq5k/8/8/8/8/8/PPP5/4K3 w Q -", -(144 + 11) / 2},
    // Without a second black piece the white king is not scored at all.
    {"QueenAloneIsNoThreat", "1q5k/8/8/8/6p1/8/5PPP/6K1 w - -", 0},
    // Black's king mirrored: its penalty counts for white.
    {"BlackStormOnG5", "6k1/5ppp/8/6P1/8/8/8/NQ5K b - -", +51},
};

class KingSafety : public testing::TestWithParam<KingCase> {};
TEST_P(KingSafety, SubtractsPenalties) {
    const KingCase& c = GetParam();
    const auto pos    = positionFrom(c.fen);
    EvalInfo info     = infoBeforeTerms(*pos);
    evalPieces(*pos, info);
    info.opening = info.endgame = 0;
    evalKing(*pos, info);
    EXPECT_EQ(info.opening, c.opening);
    EXPECT_EQ(info.endgame, 0);
}
INSTANTIATE_TEST_SUITE_P(King, KingSafety, testing::ValuesIn(KING_CASES),
                         [](const auto& param) { return std::string(param.param.name); });

// Knight f5 (1 unit) and rook h1 (2 units) bear on the black king: 3 * 20 * 128 / 256.
TEST(King, ZoneAttackCostsOnlyAFlaggedKing) {
    const auto pos = positionFrom("6k1/8/8/5N2/8/8/8/K6R w - -");
    for (int flag = 0; flag <= 1; ++flag) {
        EvalInfo info = infoBeforeTerms(*pos);
        evalPieces(*pos, info);
        info.opening = info.endgame = 0;
        info.kingSafety[BLACK]      = flag;
        evalKing(*pos, info);
        EXPECT_EQ(info.opening, flag ? 30 : 0);
    }
}

// A FEN can hold more attackers than the scale has rows: the last row serves them.
TEST(King, AttackerCountBeyondTheScaleUsesItsLastRow) {
    const auto pos = positionFrom("4k3/8/8/8/8/8/8/4K3 w - -");
    EvalInfo info{};
    info.kingSafety[BLACK]   = 1;
    info.attackers[BLACK]    = 40;
    info.attackWeight[BLACK] = 50;
    evalKing(*pos, info);
    EXPECT_EQ(info.opening, 50 * 20);
}
}  // namespace
