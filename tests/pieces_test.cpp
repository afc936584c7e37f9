// SPDX-License-Identifier: GPL-3.0-or-later
// Piece activity: mobility, outposts, rook files, the seventh rank, queen closeness, and the
// counts of pieces bearing on each king's zone.
#include "eval/pieces.h"
#include "tests/eval_fixture.h"

#include <gtest/gtest.h>

namespace {
constexpr int AS_COMPUTED = -1;

struct PiecesCase {
    const char* name;
    const char* fen;
    int blackKingSafety;  // forced flag of the black king, or AS_COMPUTED
    int opening, endgame;
};
// Mobility counts the squares a piece attacks that its own side does not hold.
constexpr PiecesCase PIECES_CASES[] = {
    {"KnightCentreFree", "7k/8/8/8/3N4/8/8/K7 w - -", AS_COMPUTED, 16, 16},
    {"KnightCorner", "7k/8/8/8/8/8/8/N6K w - -", AS_COMPUTED, -8, -8},
    // A knight on e5: mobility 16, and the outpost's 10 once per defending pawn.
    {"KnightOutpostTwoPawns", "7k/8/8/4N3/3P1P2/8/8/K7 w - -", AS_COMPUTED, 36, 16},
    {"KnightOutpostOnePawn", "7k/8/8/4N3/3P4/8/8/K7 w - -", AS_COMPUTED, 26, 16},
    {"KnightOutpostNoPawn", "7k/8/8/4N3/8/8/8/K7 w - -", AS_COMPUTED, 16, 16},
    {"BlackKnightOutpost", "k7/8/8/3p1p2/4n3/8/8/7K w - -", AS_COMPUTED, -36, -16},
    // Rook d1 reaches 13 squares: 2 * 6 and 4 * 6; the file decides the rest.
    {"RookOpenFile", "k7/8/8/8/8/8/8/3R3K w - -", AS_COMPUTED, 12 + 10, 24 + 10},
    {"RookHalfOpenFile", "k7/8/8/3p4/8/8/8/3R3K w - -", AS_COMPUTED, 6, 12},
    {"RookBehindOwnPawn", "k7/8/8/8/8/8/3P4/3R3K w - -", AS_COMPUTED, -2 - 10, -4 - 10},
    // The king-file bonus needs the enemy king's flag and no own pawn on the rook's file.
    {"RookOnKingFile", "3k4/8/8/8/8/8/8/3R3K w - -", 1, 12 + 10 + 20, 24 + 10},
    {"RookOnKingFileNoFlag", "3k4/8/8/8/8/8/8/3R3K w - -", 0, 12 + 10, 24 + 10},
    {"RookBesideKingFile", "3k4/8/8/8/8/8/8/4R2K w - -", 1, 12 + 10 + 10, 24 + 10},
    {"RookHalfOpenKingFile", "3k4/3p4/8/8/8/8/8/3R3K w - -", 1, 10 + 20, 20},
    {"RookKingFileOwnPawn", "3k4/8/8/8/8/8/3P4/3R3K w - -", 1, -2 - 10, -4 - 10},
    // Rook h7 reaches 14 squares (14 / 28), open file (10 / 10), seventh rank (20 / 40) while
    // the enemy king is on the eighth rank or an enemy pawn on the seventh.
    {"RookSeventhKingOnEighth", "k7/7R/8/8/8/8/8/K7 w - -", AS_COMPUTED, 44, 78},
    {"RookSeventhKingOnSixth", "8/7R/k7/8/8/8/8/K7 w - -", AS_COMPUTED, 24, 38},
    {"RookSeventhEnemyPawn", "8/1p5R/k7/8/8/8/8/K7 w - -", AS_COMPUTED, 42, 74},
    // Two files and one rank from the enemy king: 10 - 3; no mobility for queens.
    {"QueenNearKing", "8/8/8/5k2/3Q4/8/8/K7 w - -", AS_COMPUTED, 7, 7},
    // A black queen on c2 with the white king on e1: 10 - 3, and the seventh rank 10 / 20.
    {"BlackQueenSeventh", "7k/8/8/8/8/8/2q5/4K3 w - -", AS_COMPUTED, -17, -27},
};

class PieceActivity : public testing::TestWithParam<PiecesCase> {};
TEST_P(PieceActivity, AddsItsAmounts) {
    const PiecesCase& c = GetParam();
    const auto pos      = positionFrom(c.fen);
    EvalInfo info       = infoBeforeTerms(*pos);
    if (c.blackKingSafety != AS_COMPUTED)
        info.kingSafety[BLACK] = c.blackKingSafety;
    evalPieces(*pos, info);
    EXPECT_EQ(info.opening, c.opening);
    EXPECT_EQ(info.endgame, c.endgame);
}
INSTANTIATE_TEST_SUITE_P(Pieces, PieceActivity, testing::ValuesIn(PIECES_CASES),
                         [](const auto& param) { return std::string(param.param.name); });

struct AttackCase {
    const char* name;
    const char* fen;
    int attackers[2], weight[2];  // on the zone of the white king, of the black king
};
constexpr AttackCase ATTACK_CASES[] = {
    // Knight f5 touches g7 next to the king (1); rook h1 sees h6-h8 along a ray to h7 (2).
    {"KnightAndRook", "6k1/8/8/5N2/8/8/8/K6R w - -", {0, 2}, {0, 3}},
    {"BlackKnightAndRook", "k6r/8/8/8/5n2/8/8/6K1 w - -", {2, 0}, {3, 0}},
    // A knight must touch the king's neighbours; reaching the wider zone is not enough.
    {"KnightOnlyInZone", "6k1/8/8/8/4N3/8/8/K7 w - -", {0, 0}, {0, 0}},
    {"BishopOpenDiagonal", "6k1/8/8/8/8/8/B7/K7 w - -", {0, 1}, {0, 1}},
    // The same diagonal blocked on c4: the ray passes the king, the attacks stop short.
    {"BishopBlockedDiagonal", "6k1/8/8/8/2P5/8/B7/K7 w - -", {0, 0}, {0, 0}},
    {"QueenLongDiagonal", "6k1/8/8/8/8/8/8/Q6K w - -", {0, 1}, {0, 4}},
};

class KingZoneAttacks : public testing::TestWithParam<AttackCase> {};
TEST_P(KingZoneAttacks, CountsPiecesAndUnits) {
    const AttackCase& c = GetParam();
    const auto pos      = positionFrom(c.fen);
    EvalInfo info       = infoBeforeTerms(*pos);
    evalPieces(*pos, info);
    for (Colour colour = WHITE; colour <= BLACK; ++colour) {
        EXPECT_EQ(info.attackers[colour], c.attackers[colour]) << colour;
        EXPECT_EQ(info.attackWeight[colour], c.weight[colour]) << colour;
    }
}
INSTANTIATE_TEST_SUITE_P(Pieces, KingZoneAttacks, testing::ValuesIn(ATTACK_CASES),
                         [](const auto& param) { return std::string(param.param.name); });
}  // namespace
