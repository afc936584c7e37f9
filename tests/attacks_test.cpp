// SPDX-License-Identifier: GPL-3.0-or-later
// The attack tables and the rotated look-ups, against the documented cases and against a plain
// ray walk over random occupancies.
#include "movegen/attacks.h"
#include "tests/movegen_support.h"

#include <gtest/gtest.h>
#include <random>

using namespace movegen_test;

namespace {
// A repeated square changes nothing, since the texts are OR-ed together.
Bitboard squares(std::initializer_list<const char*> texts) {
    Bitboard b = 0;
    for (const char* text : texts)
        b |= squareBit(squareFromText(text));
    return b;
}

// The slow reference: walk each ray on the square array until a piece or the edge.
Bitboard walkRays(const Position& pos, Square s, const int (*steps)[2], int count) {
    Bitboard attacks = 0;
    for (int i = 0; i < count; ++i) {
        // The walk starts one step out, so the slider's own square is never in the set.
        int f = fileOf(s) + steps[i][0], r = rankOf(s) + steps[i][1];
        // File and rank are checked separately, so a step right from h1 ends the ray instead of
        // wrapping to a2.
        while (f >= 0 && f < 8 && r >= 0 && r < 8) {
            attacks |= squareBit(makeSquare(f, r));
            // The square was added above before this check, so a blocker of either colour counts
            // as attacked.
            if (pos.board[makeSquare(f, r)])
                break;
            f += steps[i][0], r += steps[i][1];
        }
    }
    return attacks;
}
// Each step is {file, rank}.
constexpr int ROOK_STEPS[4][2]   = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
constexpr int BISHOP_STEPS[4][2] = {{1, 1}, {-1, -1}, {1, -1}, {-1, 1}};
}  // namespace

TEST(Attacks, RookStopsAtTheFirstBlockerAndIncludesIt) {
    auto pos = fenPosition("4k3/8/8/8/8/8/8/R3K3 w - - 0 1");
    EXPECT_EQ(rookAttacks(*pos, squareFromText("a1")),
              squares({"b1", "c1", "d1", "e1", "a2", "a3", "a4", "a5", "a6", "a7", "a8"}));
}

TEST(Attacks, CentreSquareOnAnEmptyBoard) {
    auto pos        = fenPosition("k7/8/8/8/8/8/8/7K w - - 0 1");
    const Square d4 = squareFromText("d4");
    // The four diagonals from d4 hold 4 + 3 + 3 + 3 = 13 squares; the rook lines add 14, which
    // makes 27 for the queen.
    EXPECT_EQ(std::popcount(bishopAttacks(*pos, d4)), 13);
    EXPECT_EQ(std::popcount(queenAttacks(*pos, d4)), 27);
    EXPECT_EQ(queenRays[d4], queenAttacks(*pos, d4));
}

TEST(Attacks, PiecesSharingARotatedRowDoNotBlock) {
    // e8 and g6 lie on rank + file = 11, in the same row of the L45 board as d1's line.
    auto pos = fenPosition("4n2k/8/6n1/8/8/8/8/3B3K w - - 0 1");
    // d1 lies on rank + file = 3. That line takes columns 0 to 3 of the shared row and the line of
    // sum 11 takes columns 4 to 7, so e8 sits right beside d1 there without being on its diagonal.
    EXPECT_EQ(bishopAttacks(*pos, squareFromText("d1")),
              squares({"c2", "b3", "a4", "e2", "f3", "g4", "h5"}));
}

TEST(Attacks, OneSquareLinesAndLongDiagonals) {
    initTablesOnce();
    // h8 and h1 are each alone on their line, so no occupancy index may yield an attack.
    for (int k = 0; k < 64; ++k) {
        EXPECT_EQ(l45Attacks[H8][k], 0u) << k;
        EXPECT_EQ(r45Attacks[H1][k], 0u) << k;
    }
    // Index 0 is the empty line, which gives the whole diagonal without its origin.
    EXPECT_EQ(l45Attacks[A8][0], squares({"b7", "c6", "d5", "e4", "f3", "g2", "h1"}));
    EXPECT_EQ(r45Attacks[A1][0], squares({"b2", "c3", "d4", "e5", "f6", "g7", "h8"}));
}

TEST(Attacks, PawnKnightKingTablesAtTheEdges) {
    initTablesOnce();
    EXPECT_EQ(pawnAttacks[WHITE][squareFromText("a2")], squares({"b3"}));
    EXPECT_EQ(pawnAttacks[BLACK][squareFromText("h7")], squares({"g6"}));
    EXPECT_EQ(pawnAttacks[WHITE][squareFromText("e8")], 0u);
    EXPECT_EQ(pawnAttacks[BLACK][squareFromText("e1")], 0u);
    EXPECT_EQ(knightAttacks[squareFromText("h1")], squares({"f2", "g3"}));
    EXPECT_EQ(kingAttacks[squareFromText("a8")], squares({"b8", "a7", "b7"}));
}

TEST(Attacks, KingZoneIsTheClippedFiveByFiveBlock) {
    initTablesOnce();
    EXPECT_EQ(kingZone[A1], squares({"a1", "b1", "c1", "a2", "b2", "c2", "a3", "b3", "c3"}));
    const Bitboard e4 = kingZone[squareFromText("e4")];
    EXPECT_EQ(std::popcount(e4), 25);
    // Counting from 0, e4 is file 4, rank 3, so two steps each way give files 2 to 6 and ranks 1
    // to 5. With the count of 25, this fixes the set exactly.
    for (int file = 2; file <= 6; ++file)
        for (int rank = 1; rank <= 5; ++rank)
            EXPECT_TRUE(e4 & squareBit(makeSquare(file, rank))) << file << rank;
}

TEST(Attacks, SlidersMatchARayWalkOnRandomBoards) {
    initTablesOnce();
    // The fixed seed makes a failing round repeatable.
    std::mt19937 random(7);
    auto pos = std::make_unique<Position>();
    for (int round = 0; round < 300; ++round) {
        clearPosition(*pos);
        const int pieces = int(random() % 40);
        for (int i = 0; i < pieces; ++i) {
            // A square drawn twice keeps its first piece, so a board may hold fewer than the
            // number drawn. Kings may be missing or numerous.
            const Square s = Square(random() % 64);
            if (!pos->board[s])
                addPiece(*pos, Piece(2 + random() % 12), s);
        }
        // Empty squares serve as origins too.
        for (Square s = 0; s < 64; ++s) {
            ASSERT_EQ(rookAttacks(*pos, s), walkRays(*pos, s, ROOK_STEPS, 4)) << round << " " << s;
            ASSERT_EQ(bishopAttacks(*pos, s), walkRays(*pos, s, BISHOP_STEPS, 4))
                << round << " " << s;
        }
    }
}
