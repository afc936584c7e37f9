// SPDX-License-Identifier: GPL-3.0-or-later
// Check, king safety after a move, and castling paths: the documented cases, then all three
// queries against a slow square-attack test on random boards.
#include "movegen/check.h"
#include "tests/movegen_support.h"

#include <gtest/gtest.h>
#include <random>

using namespace movegen_test;

namespace {
// Is s attacked by colour `by`, walking the board square by square?
bool attackedSlow(const Position& pos, Square s, Colour by, bool countKing) {
    const int f = fileOf(s), r = rankOf(s);
    auto pieceAt = [&](int df, int dr) {
        const int tf = f + df, tr = r + dr;
        return tf >= 0 && tf < 8 && tr >= 0 && tr < 8 ? pos.board[makeSquare(tf, tr)] : -1;
    };
    const int knight[8][2] = {{1, 2},   {2, 1},   {2, -1}, {1, -2},
                              {-1, -2}, {-2, -1}, {-2, 1}, {-1, 2}};
    for (auto [df, dr] : knight)
        if (pieceAt(df, dr) == WHITE_KNIGHT + by)
            return true;
    const int pawnRank = by == WHITE ? -1 : 1;  // a white pawn attacks upwards, so stands below
    if (pieceAt(-1, pawnRank) == WHITE_PAWN + by || pieceAt(1, pawnRank) == WHITE_PAWN + by)
        return true;
    for (int df = -1; df <= 1; ++df) {
        for (int dr = -1; dr <= 1; ++dr) {
            if (!df && !dr)
                continue;
            if (countKing && pieceAt(df, dr) == WHITE_KING + by)
                return true;
            const Piece slider = df && dr ? WHITE_BISHOP + by : WHITE_ROOK + by;
            for (int step = 1;; ++step) {
                const int p = pieceAt(df * step, dr * step);
                if (p == slider || p == WHITE_QUEEN + by)
                    return true;
                if (p != 0)
                    break;  // a piece or the edge (-1)
            }
        }
    }
    return false;
}

struct PathCase {
    const char* fen;
    int row;  // 0 WK, 1 WQ, 2 BK, 3 BQ
    int safe;
};
constexpr PathCase PATH_CASES[] = {
    {"4k3/8/8/8/8/8/8/r3K2R w KQ - 0 1", 0, 0},  // rook on a1 checks the king on e1
    {"4k3/8/8/8/8/8/8/r3K2R w KQ - 0 1", 1, 0},
    {"4k3/8/8/8/8/8/b7/R3K2R w KQ - 0 1", 1, 1},   // a bishop hitting b1 only
    {"4k3/8/8/8/8/8/7p/R3K2R w KQ - 0 1", 0, 0},   // pawn on h2 hits g1
    {"4k3/8/8/8/8/8/2p5/R3K2R w KQ - 0 1", 0, 1},  // pawn on c2 hits b1 and d1
    {"4k3/8/8/8/8/8/2p5/R3K2R w KQ - 0 1", 1, 0},
    {"4k3/8/8/8/8/8/3n4/R3K2R w KQ - 0 1", 0, 0},  // knight on d2 hits f1
    {"4k3/8/8/8/8/8/5k2/R3K2R w KQ - 0 1", 0, 0},  // the enemy king counts
    {"r3k2r/8/8/8/8/8/8/4K2B b kq - 0 1", 2, 1},   // bishop on h1: b7 and a8, not e8..g8
    {"r3k2r/8/8/8/8/8/8/1R2K3 b kq - 0 1", 3, 1},  // a rook on the b-file hits b8 only
    {"r3k2r/8/8/8/8/8/8/2R1K3 b kq - 0 1", 3, 0},  // on the c-file it hits c8
    {"r3k2r/6P1/8/8/8/8/8/4K3 b kq - 0 1", 2, 0},  // white pawn on g7 hits f8
};
}  // namespace

class CastlePath : public testing::TestWithParam<PathCase> {};
TEST_P(CastlePath, TestsTheThreeKingSquares) {
    auto pos = fenPosition(GetParam().fen);
    EXPECT_EQ(castlePathSafe(*pos, GetParam().row), GetParam().safe);
}
INSTANTIATE_TEST_SUITE_P(Check, CastlePath, testing::ValuesIn(PATH_CASES));

TEST(Check, PawnChecksOnlyDiagonally) {
    EXPECT_EQ(inCheck(*fenPosition("7k/8/8/3p4/4K3/8/8/8 w - - 0 1")), 1);
    EXPECT_EQ(inCheck(*fenPosition("7k/8/8/4p3/4K3/8/8/8 w - - 0 1")), 0);
    EXPECT_EQ(inCheck(*fenPosition("8/8/8/4k3/3P4/8/8/K7 b - - 0 1")), 1);
}

TEST(Check, KingNeverChecksButMayNotBeApproached) {
    EXPECT_EQ(inCheck(*fenPosition("8/8/8/3k4/3K4/8/8/8 w - - 0 1")), 0);
    auto pos              = fenPosition("8/8/8/3k4/8/3K4/8/8 w - - 0 1");
    const Position before = *pos;
    EXPECT_EQ(makeMove(*pos, findMove(*pos, "d3d4")), 0);
    EXPECT_TRUE(samePosition(*pos, before));
    EXPECT_EQ(makeMove(*pos, findMove(*pos, "d3e3")), 1);
}

TEST(Check, QueriesMatchASlowAttackTestOnRandomBoards) {
    initTablesOnce();
    std::mt19937 random(11);
    auto pos = std::make_unique<Position>();
    for (int round = 0; round < 3000; ++round) {
        clearPosition(*pos);
        // Kings on their castling squares half of the time, so that the path tests are asked
        // about positions where castling could happen.
        const bool castlingKings = round % 2;
        addPiece(*pos, WHITE_KING, castlingKings ? E1 : Square(random() % 64));
        Square blackKing = castlingKings ? E8 : Square(random() % 64);
        if (pos->board[blackKing])
            blackKing ^= 1;
        addPiece(*pos, BLACK_KING, blackKing);
        const int pieces = int(random() % 12);
        for (int i = 0; i < pieces; ++i) {
            const Square s = Square(random() % 64);
            if (!pos->board[s])
                addPiece(*pos, Piece(2 + random() % 10), s);
        }
        for (Colour c : {WHITE, BLACK}) {
            pos->player        = c;
            const Square king  = lowestSquare(pos->bitboards[WHITE_KING + c]);
            const Square enemy = lowestSquare(pos->bitboards[WHITE_KING + (c ^ 1)]);
            ASSERT_EQ(inCheck(*pos), attackedSlow(*pos, king, c ^ 1, false)) << round;
            ASSERT_EQ(moverKingSafe(*pos), !attackedSlow(*pos, enemy, c, true)) << round;
        }
        for (int row = 0; row < 4; ++row) {
            const Colour by = row < 2 ? BLACK : WHITE;
            bool safe       = true;
            for (Square s : castlingRows[row].safe)
                safe = safe && !attackedSlow(*pos, s, by, true);
            ASSERT_EQ(castlePathSafe(*pos, row), int(safe)) << round << " row " << row;
        }
    }
}
