// The piece-square tables: the documented values, the black mirror, and the start position.
#include <gtest/gtest.h>

#include "eval/pst.h"
#include "tests/eval_fixture.h"

namespace {
// One expected table entry. Scores are signed from White's side, so a square that is good for
// Black has a negative value.
struct TableCase {
    Piece piece;
    Square square;
    int opening, endgame;
};
// Squares count from a1 = 0 along the ranks: e4 is 3 * 8 + 4 = 28.
constexpr Square E4 = 28, A2 = 8, D4 = 27;
// The last two rows are mirrors: a black knight on a1 scores 135 because a white one on a8 scores
// -135.
constexpr TableCase TABLE_CASES[] = {
    {WHITE_PAWN, E4, 25, 0},      {WHITE_PAWN, A2, -15, 0},       {WHITE_KNIGHT, E4, 15, 10},
    {WHITE_KNIGHT, A8, -135, -40}, {WHITE_KNIGHT, B1, -40, -30},  {WHITE_BISHOP, C1, -16, -9},
    {WHITE_BISHOP, D4, 8, 6},     {WHITE_ROOK, D1, 3, 0},         {WHITE_QUEEN, D1, -5, -8},
    {WHITE_QUEEN, E4, 0, 8},      {WHITE_KING, G1, 50, -48},      {WHITE_KING, E1, 10, -24},
    {WHITE_KING, E4, -30, 24},    {BLACK_KNIGHT, A1, 135, 40},    {BLACK_KING, G8, -50, 48},
};

TEST(PieceSquareTable, DocumentedValues) {
    prepareEvaluation();
    for (const TableCase& c : TABLE_CASES) {
        EXPECT_EQ(pieceSquareTable[c.piece][c.square][0], c.opening) << c.piece << " " << c.square;
        EXPECT_EQ(pieceSquareTable[c.piece][c.square][1], c.endgame) << c.piece << " " << c.square;
    }
}

TEST(PieceSquareTable, BlackIsTheNegatedMirrorAndEmptyCodesAreZero) {
    prepareEvaluation();
    // White codes are two apart, each followed by its black twin. XOR with 56 flips the rank and
    // keeps the file, so e4 (28) pairs with e5 (36).
    for (Piece p = WHITE_PAWN; p <= WHITE_KING; p += 2)
        for (Square s = 0; s < 64; ++s)
            for (int phase = 0; phase < 2; ++phase)
                ASSERT_EQ(pieceSquareTable[p + 1][s][phase], -pieceSquareTable[p][s ^ 56][phase]);
    for (Square s = 0; s < 64; ++s) {
        // An OR is zero only when both operands are, so opposite signs cannot cancel out as in a
        // sum.
        EXPECT_EQ(pieceSquareTable[NO_PIECE][s][0] | pieceSquareTable[1][s][1], 0);
        EXPECT_EQ(pieceSquareTable[WHITE_PAWN][s][1] | pieceSquareTable[WHITE_ROOK][s][1], 0);
        // The first rank is left out because the queen has opening values there, such as -5 on d1.
        if (rankOf(s) > 0) {
            EXPECT_EQ(pieceSquareTable[WHITE_QUEEN][s][0], 0);
        }
    }
}

TEST(PieceSquareTable, StartPositionSumsAreZero) {
    const auto pos = positionFrom("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    // Each white piece faces a black one on the mirrored square, so the terms cancel in pairs: the
    // kings give 10 - 10 in the opening.
    EXPECT_EQ(pos->pvtOpening, 0);
    EXPECT_EQ(pos->pvtEndgame, 0);
}
}  // namespace
