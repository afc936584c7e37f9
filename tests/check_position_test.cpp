// SPDX-License-Identifier: GPL-3.0-or-later
// The consistency check: sound positions pass; each kind of broken invariant stops the engine
// with its numbered message, after the position printout.
#include "board/check_position.h"
#include "tests/movegen_support.h"

#include <cctype>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace movegen_test;

// Each legal move is made, checked, taken back and checked again, so makeMove and unmakeMove must
// both leave every board and the material sum in step. The assertion on 1 matters because makeMove
// returns 0 for a move that leaves the mover's king attacked.
TEST(CheckPosition, SoundPositionsPass) {
    for (const char* fen : {START_FEN, KIWIPETE, "8/8/8/8/8/8/8/K6k w - - 0 1"}) {
        auto pos = fenPosition(fen);
        checkPosition(*pos);
        for (Move m : legalMoves(*pos)) {
            ASSERT_EQ(makeMove(*pos, m), 1);
            checkPosition(*pos);
            unmakeMove(*pos);
            checkPosition(*pos);
        }
    }
}

namespace {
// The three rotated boards number the squares differently, so s goes through each board's own
// table before it becomes a bit. XOR flips the bit: called on an occupied square this removes the
// piece, on an empty one it would add one.
void toggleRotated(Position& pos, Square s) {
    pos.rotatedL90 ^= squareBit(rotL90[s]);
    pos.rotatedL45 ^= squareBit(rotL45[s]);
    pos.rotatedR45 ^= squareBit(rotR45[s]);
}

// One way to corrupt the start position, with the regex that stderr must match. The anchors at
// both ends let nothing but that single message through, which also proves that checking stops at
// the first failure.
struct Fault {
    const char* name;
    std::function<void(Position&)> breakIt;
    const char* message;
};
// Rows follow the message numbers, and each fault has to slip past the tests numbered before its
// own. Squares in the messages count from a1 = 0 along the ranks: e4 is file 4, rank 3, so 3 * 8 +
// 4 = 28.
const Fault FAULTS[] = {
    {"capture without material",
     [](Position& pos) {  // the pawn on d7 vanishes from every board, not from the sum
         const Square d7 = squareFromText("d7");
         // XOR clears these bits only because the start position does have a pawn on d7.
         pos.bitboards[BLACK] ^= squareBit(d7);
         pos.bitboards[BLACK_PAWN] ^= squareBit(d7);
         pos.board[d7] = NO_PIECE;
         toggleRotated(pos, d7);
     },
     "^1\\. Material value is wrong \\(90\\) !!!\n$"},
    // Kings are worth nothing, so their boards can be broken without upsetting test 1.
    {"empty square in a piece board",
     [](Position& pos) { pos.bitboards[WHITE_KING] |= squareBit(squareFromText("e4")); },
     "^2\\. Bitboard is wrong \\(piece=K,square=28\\) !\n$"},
    {"empty square in L90",
     [](Position& pos) { pos.rotatedL90 |= squareBit(rotL90[squareFromText("e4")]); },
     "^3\\. Rotated bitboard L90 is wrong \\(piece=X,square=28\\) !\n$"},
    {"empty square in L45",
     [](Position& pos) { pos.rotatedL45 |= squareBit(rotL45[squareFromText("e4")]); },
     "^4\\. Rotated bitboard L45 is wrong \\(piece=X,square=28\\) !\n$"},
    {"empty square in R45",
     [](Position& pos) { pos.rotatedR45 |= squareBit(rotR45[squareFromText("e4")]); },
     "^5\\. Rotated bitboard R45 is wrong \\(piece=X,square=28\\) !\n$"},
    {"piece missing from its colour",
     [](Position& pos) { pos.bitboards[BLACK] ^= squareBit(squareFromText("a8")); },
     "^6\\. Bitboard is wrong \\(piece=x,square=56\\) !\n$"},
    {"white piece also black",
     [](Position& pos) { pos.bitboards[BLACK] |= squareBit(squareFromText("e2")); },
     "^7\\. Bitboard is wrong \\(piece=X,square=12\\) !\n$"},
    {"piece missing from its own board", [](Position& pos) { pos.bitboards[WHITE_KING] = 0; },
     "^8\\. Bitboard is wrong \\(piece=K,square=4\\) !\n$"},
    {"piece missing from L90",
     [](Position& pos) { pos.rotatedL90 ^= squareBit(rotL90[squareFromText("b1")]); },
     "^9\\. Rotated bitboard L90 is wrong \\(piece=N,square=1\\) !\n$"},
    {"piece missing from L45",
     [](Position& pos) { pos.rotatedL45 ^= squareBit(rotL45[squareFromText("b1")]); },
     "^10\\. Rotated bitboard L45 is wrong \\(piece=N,square=1\\) !\n$"},
    {"piece missing from R45",
     [](Position& pos) { pos.rotatedR45 ^= squareBit(rotR45[squareFromText("h8")]); },
     "^11\\. Rotated bitboard R45 is wrong \\(piece=r,square=63\\) !\n$"},
    {"piece in a second piece board",
     [](Position& pos) { pos.bitboards[BLACK_KING] |= squareBit(squareFromText("d8")); },
     "^12\\. Bitboard is wrong \\(piece=k,square=59\\) !\n$"},
};
}  // namespace

class CheckPositionDeath : public testing::TestWithParam<Fault> {};
TEST_P(CheckPositionDeath, ReportsTheFirstBrokenInvariant) {
    // A fresh position for each row, since breakIt damages it for good.
    auto pos = fenPosition(START_FEN);
    GetParam().breakIt(*pos);
    // The check runs in a child process, so its exit ends the child and not the test run.
    EXPECT_EXIT(checkPosition(*pos), testing::ExitedWithCode(EXIT_FAILURE), GetParam().message);
}
INSTANTIATE_TEST_SUITE_P(CheckPosition, CheckPositionDeath, testing::ValuesIn(FAULTS),
                         [](const testing::TestParamInfo<Fault>& param) {
                             // GoogleTest accepts only letters, digits and underscores here, so
                             // "empty square in L90" becomes "empty_square_in_L90". The names must
                             // also stay distinct after the replacement.
                             std::string name = param.param.name;
                             for (char& c : name)
                                 c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

TEST(CheckPositionKings, BothColoursNeedAKing) {
    // A lone king adds nothing to the material sum and its boards agree with each other, so the
    // earlier tests pass and the missing king is what gets reported.
    auto noBlack = fenPosition("8/8/8/8/8/8/8/4K3 w - - 0 1");
    EXPECT_EXIT(checkPosition(*noBlack), testing::ExitedWithCode(EXIT_FAILURE),
                "^14\\. Bitboard is wrong \\(without black king\\) !\n$");
    auto noWhite = fenPosition("4k3/8/8/8/8/8/8/8 w - - 0 1");
    EXPECT_EXIT(checkPosition(*noWhite), testing::ExitedWithCode(EXIT_FAILURE),
                "^13\\. Bitboard is wrong \\(without white king\\) !\n$");
}

TEST(CheckPositionKings, PrintsThePositionFirst) {
    auto pos = fenPosition("8/8/8/8/8/8/8/4K3 w - - 0 1");
    // EXPECT_EXIT matches stderr only, so the child sends stdout there too. The regex wants the
    // printout ahead of the message, so text still held in stdout's buffer when the message is
    // written would fail the test.
    EXPECT_EXIT(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);
            checkPosition(*pos);
        },
        testing::ExitedWithCode(EXIT_FAILURE), "Player: White.*Key:.*\n14\\. Bitboard");
}
