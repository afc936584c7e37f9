// SPDX-License-Identifier: GPL-3.0-or-later
// Patterns: trapped bishops, bishops shut in by their own centre pawns, rooks shut in by the king.
#include "eval/patterns.h"
#include "tests/eval_fixture.h"

#include <gtest/gtest.h>

namespace {
struct PatternCase {
    const char* name;
    const char* fen;
    int opening, endgame;
};
constexpr PatternCase PATTERN_CASES[] = {
    {"StartPosition", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 0, 0},
    // Both alternatives of one row hold: the row still counts once.
    {"TrappedBishopBothAlternatives", "1B2k3/B1p5/1p6/8/8/8/8/4K3 w - -", -100, -100},
    {"TrappedBlackBishopA2", "4k3/8/8/8/8/1P6/b7/4K3 w - -", 100, 100},
    {"TrappedBlackBishopG1", "4k3/8/8/8/8/8/5P2/4K1b1 w - -", 100, 100},
    {"BishopA6", "4k3/8/B7/1p6/8/8/8/4K3 w - -", -50, -50},
    {"BlackBishopH3", "4k3/8/8/8/6P1/7b/8/4K3 w - -", 50, 50},
    // A bishop behind its d2 pawn is shut in only while d3 holds a man of either colour.
    {"BishopBehindPawnFreeSquare", "4k3/8/8/8/8/8/3P4/2B1K3 w - -", 0, 0},
    {"BishopBehindPawnEnemyOnD3", "4k3/8/8/8/8/3n4/3P4/2B1K3 w - -", -50, 0},
    {"BishopBehindPawnOwnOnD3", "4k3/8/8/8/8/3N4/3P4/2B1K3 w - -", -50, 0},
    {"BlackBishopBehindE7", "4kb2/4p3/4N3/8/8/8/8/4K3 w - -", 50, 0},
    // After castling the rook is out; with the king on g1 and the rook still on h1 it is not.
    {"CastledKingSide", "4k3/8/8/8/8/8/8/5RK1 w - -", 0, 0},
    {"RookShutInByKing", "4k3/8/8/8/8/8/8/6KR w - -", -50, 0},
    {"BlackRookShutInByKing", "6kr/8/8/8/8/8/8/4K3 w - -", 50, 0},
    {"RowsAddUp", "4k3/B7/1p6/8/8/8/8/R1K5 w - -", -150, -100},
};

class Patterns : public testing::TestWithParam<PatternCase> {};
TEST_P(Patterns, AddTheirAmounts) {
    const PatternCase& c = GetParam();
    EvalInfo info{};
    evalPatterns(*positionFrom(c.fen), info);
    EXPECT_EQ(info.opening, c.opening);
    EXPECT_EQ(info.endgame, c.endgame);
}
INSTANTIATE_TEST_SUITE_P(Patterns, Patterns, testing::ValuesIn(PATTERN_CASES),
                         [](const auto& param) { return std::string(param.param.name); });
}  // namespace
