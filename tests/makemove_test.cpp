// SPDX-License-Identifier: GPL-3.0-or-later
// Make and unmake: every field back bit for bit over random playouts, and the documented effects
// of each move type on rights, en passant, counters, flags and sums.
#include "board/check_position.h"
#include "movegen/check.h"
#include "tests/movegen_support.h"

#include <gtest/gtest.h>
#include <random>

using namespace movegen_test;

namespace {
// Material, piece-square sums and phase rebuilt from the square array alone.
void expectSumsFromScratch(const Position& pos) {
    auto fresh = std::make_unique<Position>();
    clearPosition(*fresh);
    for (Square s = 0; s < 64; ++s)
        if (pos.board[s])
            addPiece(*fresh, pos.board[s], s);
    EXPECT_EQ(pos.material[WHITE], fresh->material[WHITE]);
    EXPECT_EQ(pos.material[BLACK], fresh->material[BLACK]);
    EXPECT_EQ(pos.pvtOpening, fresh->pvtOpening);
    EXPECT_EQ(pos.pvtEndgame, fresh->pvtEndgame);
    EXPECT_EQ(pos.phase, fresh->phase);
}

constexpr const char* PLAYOUT_FENS[] = {
    START_FEN,
    KIWIPETE,
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
    "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
    "n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1",
    "r3k2r/1pp3pp/8/pP1pPp2/2pP2P1/8/P1P2P1P/R3K2R w KQkq a6 0 1",
};
}  // namespace

class MakeMoveRoundTrip : public testing::TestWithParam<const char*> {};

// Every pseudo-legal move (and the null move) of every position along random games is made and
// taken back; an accepted move must leave a consistent position with an exact key.
TEST_P(MakeMoveRoundTrip, RestoresEveryFieldAlongRandomGames) {
    int madeByType[16] = {};
    for (unsigned seed = 1; seed <= 4; ++seed) {
        auto pos = fenPosition(GetParam());
        std::mt19937 random(seed);
        for (int ply = 0; ply < 100; ++ply) {
            const Position before   = *pos;
            std::vector<Move> moves = pseudoLegalMoves(*pos);
            if (!pos->check)
                moves.push_back(NULL_MOVE);
            for (Move m : moves) {
                if (makeMove(*pos, m)) {
                    ++madeByType[moveType(m)];
                    checkPosition(*pos);
                    ASSERT_EQ(pos->key, computeKey(*pos)) << moveText(m);
                    ASSERT_EQ(pos->ply, before.ply + 1);
                    ASSERT_EQ(pos->player, before.player ^ 1);
                    if (m != NULL_MOVE) {
                        ASSERT_EQ(pos->check, inCheck(*pos)) << moveText(m);
                    }
                    expectSumsFromScratch(*pos);
                    unmakeMove(*pos);
                }
                ASSERT_TRUE(samePosition(*pos, before)) << moveText(m);
            }
            const std::vector<Move> legal = legalMoves(*pos);
            if (legal.empty())
                break;
            ASSERT_EQ(makeMove(*pos, legal[random() % legal.size()]), 1);
        }
    }
    SCOPED_TRACE(GetParam());
    // The playouts must reach every move type somewhere.
    if (GetParam() == PLAYOUT_FENS[5]) {
        for (int type : {QUIET, CAPTURE, PROMOTE_KNIGHT, PROMOTE_BISHOP, PROMOTE_ROOK,
                         PROMOTE_QUEEN, int(NULL_MOVE)})
            EXPECT_GT(madeByType[type], 0) << "type " << type;
    }
    if (GetParam() == PLAYOUT_FENS[6]) {
        for (int type : {EN_PASSANT, CASTLE})
            EXPECT_GT(madeByType[type], 0) << "type " << type;
    }
}
INSTANTIATE_TEST_SUITE_P(MakeMove, MakeMoveRoundTrip, testing::ValuesIn(PLAYOUT_FENS));

struct EnPassantCase {
    const char* fen;
    const char* move;
    int enPassant;
};
constexpr EnPassantCase EN_PASSANT_CASES[] = {
    {START_FEN, "e2e4", 0},                             // no black pawn beside e4
    {"4k3/8/8/8/3p4/8/4P3/4K3 w - - 0 1", "e2e4", 20},  // d4 can take on e3
    {"4k3/8/8/8/8/7p/P7/4K3 w - - 0 1", "a2a4", 0},     // h3 is the square before a4
    {"4k3/4p3/8/5P2/8/8/8/4K3 b - - 0 1", "e7e5", 44},  // f5 can take on e6
    {"4k3/p7/8/8/7P/8/8/4K3 b - - 0 1", "a7a5", 0},     // h4 is the square after a5
};

class DoubleStep : public testing::TestWithParam<EnPassantCase> {};
TEST_P(DoubleStep, LeavesAnEnPassantSquareOnlyBesideAnEnemyPawn) {
    auto pos         = fenPosition(GetParam().fen);
    const HashKey k0 = pos->key;
    ASSERT_EQ(makeMove(*pos, findMove(*pos, GetParam().move)), 1);
    EXPECT_EQ(pos->enPassant, GetParam().enPassant);
    EXPECT_EQ(pos->key, computeKey(*pos));
    if (GetParam().enPassant) {
        // The key carries the square: the same position without it differs by its file key.
        const Square to = moveTo(findMove(*fenPosition(GetParam().fen), GetParam().move));
        EXPECT_NE(pos->key ^ enPassantKeys[fileOf(to)], k0);
        pos->enPassant = 0;
        EXPECT_EQ(pos->key ^ enPassantKeys[fileOf(to)], computeKey(*pos));
    }
}
INSTANTIATE_TEST_SUITE_P(MakeMove, DoubleStep, testing::ValuesIn(EN_PASSANT_CASES));

TEST(MakeMove, AnyNextMoveDropsTheEnPassantSquare) {
    auto pos = fenPosition("4k3/8/8/8/3p4/8/4P3/4K3 w - - 0 1");
    ASSERT_EQ(makeMove(*pos, findMove(*pos, "e2e4")), 1);
    ASSERT_EQ(pos->enPassant, 20);
    ASSERT_EQ(makeMove(*pos, findMove(*pos, "e8d8")), 1);
    EXPECT_EQ(pos->enPassant, 0);
    EXPECT_EQ(pos->key, computeKey(*pos));
}

struct CounterCase {
    const char* fen;
    const char* move;
    int staticMoves;  // after the move, starting from 7
};
constexpr CounterCase COUNTER_CASES[] = {
    {START_FEN, "g1f3", 8},
    {START_FEN, "e2e3", 0},
    {"4k3/8/8/8/8/8/3p4/4K3 w - - 0 1", "e1d2", 0},  // capture
    {"4k3/8/8/8/8/8/8/4K2R w K - 0 1", "e1g1", 0},
    {"4k3/8/8/8/8/8/8/4K2R w K - 0 1", "h1h5", 8},
    {"4k3/8/8/2pP4/8/8/8/4K3 w - c6 0 1", "d5c6", 0},  // en passant
    {"4k3/P7/8/8/8/8/8/4K3 w - - 0 1", "a7a8n", 0},
};

class StaticMoves : public testing::TestWithParam<CounterCase> {};
TEST_P(StaticMoves, CountOnlyReversibleMoves) {
    auto pos         = fenPosition(GetParam().fen);
    pos->staticMoves = 7;
    ASSERT_EQ(makeMove(*pos, findMove(*pos, GetParam().move)), 1);
    EXPECT_EQ(pos->staticMoves, GetParam().staticMoves);
}
INSTANTIATE_TEST_SUITE_P(MakeMove, StaticMoves, testing::ValuesIn(COUNTER_CASES));

struct RightsCase {
    const char* fen;
    const char* move;
    int castling;
};
constexpr RightsCase RIGHTS_CASES[] = {
    {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "h1h2", 14},  // the king-side rook
    {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "a1b1", 13},
    {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1e2", 12},  // the king: both
    {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1g1", 12},
    {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "h1h8", 10},  // takes black's rook too
    {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", "a8a1", 5},   // black takes on a1
    {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", "e8c8", 3},
    {"r3k2r/8/8/8/8/8/8/R3K2R w Kkq - 0 1", "a1a2", 13},  // a right already gone
    {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1f1", 12},
    {"r3k2r/8/8/8/8/8/8/R2RK2R w KQkq - 0 1", "d1d5", 15},  // another rook
    {"r3k2r/1P6/8/8/8/8/8/4K3 w kq - 0 1", "b7a8q", 4},     // capturing promotion on a8
    {"1r2k2r/P7/8/8/8/8/8/4K3 w k - 0 1", "a7a8q", 4},      // a promotion without capture
};

class CastlingRights : public testing::TestWithParam<RightsCase> {};
TEST_P(CastlingRights, AreLostWithExactlyTheirKeys) {
    auto pos = fenPosition(GetParam().fen);
    ASSERT_EQ(makeMove(*pos, findMove(*pos, GetParam().move)), 1);
    EXPECT_EQ(pos->castling, GetParam().castling);
    EXPECT_EQ(pos->key, computeKey(*pos));  // the key holds exactly the rights that are left
}
INSTANTIATE_TEST_SUITE_P(MakeMove, CastlingRights, testing::ValuesIn(RIGHTS_CASES));

struct RefusedCase {
    const char* fen;
    const char* move;
};
constexpr RefusedCase REFUSED_CASES[] = {
    {"4k3/8/8/8/8/8/5r2/4K2R w K - 0 1", "e1g1"},   // f1 attacked
    {"4k3/8/8/8/8/8/6r1/4K2R w K - 0 1", "e1g1"},   // g1 attacked
    {"4k3/8/8/8/8/8/4r3/R3K3 w Q - 0 1", "e1c1"},   // out of check
    {"4k3/8/8/8/8/8/8/R3K1r1 w Q - 0 1", "e1c1"},   // the rook on g1 checks along rank 1
    {"4k3/4r3/8/8/8/8/4N3/4K3 w - - 0 1", "e2c3"},  // a pinned knight
    {"8/8/8/KPp4r/8/8/8/7k w - c6 0 1", "b5c6"},    // en passant exposes the king
    {"4k3/8/8/8/8/8/3q4/4K3 w - - 0 1", "e1e2"},    // into an attack
    {"4k3/8/8/8/8/8/8/r3K3 w - - 0 1", "e1f1"},     // along the checking line
};

class RefusedMove : public testing::TestWithParam<RefusedCase> {};
TEST_P(RefusedMove, LeavesThePositionUntouched) {
    auto pos              = fenPosition(GetParam().fen);
    pos->staticMoves      = 3;
    const Position before = *pos;
    EXPECT_EQ(makeMove(*pos, findMove(*pos, GetParam().move)), 0);
    EXPECT_TRUE(samePosition(*pos, before));
}
INSTANTIATE_TEST_SUITE_P(MakeMove, RefusedMove, testing::ValuesIn(REFUSED_CASES));

struct FlagCase {
    const char* fen;
    const char* move;
    int check;
    int extend;
};
constexpr FlagCase FLAG_CASES[] = {
    {"4k3/8/8/8/8/8/8/R3K3 w - - 0 1", "a1a8", 1, 1},     // a quiet check
    {"4k3/8/P7/8/8/8/8/4K3 w - - 0 1", "a6a7", 0, 1},     // pawn onto the seventh rank
    {"4k3/8/8/8/8/p7/8/4K3 b - - 0 1", "a3a2", 0, 1},     // black's seventh is the second
    {"4k3/P7/8/8/8/8/8/4K3 w - - 0 1", "a7a8n", 0, 0},    // promotion without capture or check
    {"4k3/P7/8/8/8/8/8/4K3 w - - 0 1", "a7a8q", 1, 1},    // ... with check
    {"1n2k3/P7/8/8/8/8/8/4K3 w - - 0 1", "a7b8n", 0, 1},  // a capturing promotion always
    {"4k3/8/8/8/8/8/4N3/4R1K1 w - - 0 1", "e2c3", 1, 1},  // discovered check
    {"4k3/8/8/8/8/8/8/3NK2R w K - 0 1", "d1c3", 0, 0},
    {"5k2/8/8/8/8/8/8/4K2R w K - 0 1", "e1g1", 1, 1},    // the castled rook checks
    {"r6k/8/8/2pP4/8/8/8/7K w - c6 0 1", "d5c6", 0, 0},  // en passant never extends by itself
    {"8/8/8/r1pP3k/8/8/8/1K6 w - c6 0 1", "d5c6", 0, 0},
    {"8/8/8/R1pP3k/8/8/8/K7 w - c6 0 1", "d5c6", 1, 1},  // ... but its discovered check does
    {"4k3/8/8/8/8/8/4q3/3K4 w - - 0 1", "d1e2", 0, 0},   // a king capture out of check
};

class CheckFlags : public testing::TestWithParam<FlagCase> {};
TEST_P(CheckFlags, FollowTheMoveJustMade) {
    auto pos = fenPosition(GetParam().fen);
    ASSERT_EQ(makeMove(*pos, findMove(*pos, GetParam().move)), 1);
    EXPECT_EQ(pos->check, GetParam().check);
    EXPECT_EQ(pos->extend, GetParam().extend);
}
INSTANTIATE_TEST_SUITE_P(MakeMove, CheckFlags, testing::ValuesIn(FLAG_CASES));

TEST(MakeMove, PromotionMaterialPhaseAndCapture) {
    auto pos          = fenPosition("1r2k3/P7/8/8/8/8/8/4K3 w - - 0 1");
    const Position p0 = *pos;
    ASSERT_EQ(makeMove(*pos, findMove(*pos, "a7b8q")), 1);
    EXPECT_EQ(pos->material[WHITE] - p0.material[WHITE], 885);
    EXPECT_EQ(pos->material[BLACK] - p0.material[BLACK], -500);
    EXPECT_EQ(pos->phase - p0.phase, 2);
    EXPECT_EQ(pos->capture, BLACK_ROOK);
    unmakeMove(*pos);
    ASSERT_EQ(makeMove(*pos, findMove(*pos, "a7a8q")), 1);
    EXPECT_EQ(pos->material[WHITE] - p0.material[WHITE], 885);
    EXPECT_EQ(pos->material[BLACK], p0.material[BLACK]);
    EXPECT_EQ(pos->phase - p0.phase, 4);
    EXPECT_EQ(pos->capture, 0);
}

TEST(MakeMove, EnPassantTakesAPawnButLeavesCaptureAndPhase) {
    auto pos          = fenPosition("4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1");
    const Position p0 = *pos;
    ASSERT_EQ(makeMove(*pos, findMove(*pos, "e5d6")), 1);
    EXPECT_EQ(pos->capture, 0);
    EXPECT_EQ(pos->phase, p0.phase);
    EXPECT_EQ(pos->material[BLACK], p0.material[BLACK] - 90);
    EXPECT_EQ(pos->board[squareFromText("d5")], NO_PIECE);
    EXPECT_EQ(pos->board[squareFromText("d6")], WHITE_PAWN);
    EXPECT_EQ(pos->key, computeKey(*pos));
}

TEST(MakeMove, CaptureNamesTheVictim) {
    auto pos = fenPosition(KIWIPETE);
    ASSERT_EQ(makeMove(*pos, findMove(*pos, "e5f7")), 1);
    EXPECT_EQ(pos->capture, BLACK_PAWN);
    ASSERT_EQ(makeMove(*pos, findMove(*pos, "e7f7")), 1);  // the queen takes back
    EXPECT_EQ(pos->capture, WHITE_KNIGHT);
    ASSERT_EQ(makeMove(*pos, findMove(*pos, "e1d1")), 1);
    EXPECT_EQ(pos->capture, 0);
}

TEST(MakeMove, NullMovePassesAndKeepsCheck) {
    auto pos          = fenPosition("4k3/8/8/8/3pP3/8/8/4K2r w - - 0 1");
    pos->enPassant    = 20;  // as if e2e4 had just been played, with its key
    pos->key          = computeKey(*pos);
    pos->player       = BLACK;
    pos->key          = computeKey(*pos);
    pos->check        = 1;  // not true for black here; the null move must keep the flag as it is
    pos->staticMoves  = 5;
    const Position p0 = *pos;
    ASSERT_EQ(makeMove(*pos, NULL_MOVE), 1);
    EXPECT_EQ(pos->player, WHITE);
    EXPECT_EQ(pos->key, p0.key ^ sideKey ^ enPassantKeys[4]);
    EXPECT_EQ(pos->enPassant, 0);
    EXPECT_EQ(pos->check, 1);
    EXPECT_EQ(pos->staticMoves, 0);
    EXPECT_EQ(pos->ply, 1);
    unmakeMove(*pos);
    EXPECT_TRUE(samePosition(*pos, p0));
}

TEST(MakeMove, FullHistoryRefusesInsteadOfOverrunning) {
    auto pos              = fenPosition(START_FEN);
    pos->ply              = HISTORY_SIZE;
    const Position before = *pos;
    EXPECT_EQ(makeMove(*pos, findMove(*pos, "e2e4")), 0);
    EXPECT_EQ(makeMove(*pos, NULL_MOVE), 0);
    EXPECT_TRUE(samePosition(*pos, before));
    pos->ply = HISTORY_SIZE - 1;
    EXPECT_EQ(makeMove(*pos, findMove(*pos, "e2e4")), 1);  // the last entry is usable
}

class MakeMoveDeath : public testing::TestWithParam<int> {};
TEST_P(MakeMoveDeath, RejectsAnImpossibleType) {
    auto pos = fenPosition(START_FEN);
    EXPECT_EXIT((void)makeMove(*pos, encodeMove(GetParam(), 12, 28)),
                testing::ExitedWithCode(EXIT_FAILURE), "^Wrong move type!\n$");
}
TEST_P(MakeMoveDeath, UnmakeRejectsAnImpossibleType) {
    auto pos = fenPosition(START_FEN);
    ASSERT_EQ(makeMove(*pos, findMove(*pos, "e2e4")), 1);
    pos->history[0].move = encodeMove(GetParam(), 12, 28);
    EXPECT_EXIT(unmakeMove(*pos), testing::ExitedWithCode(EXIT_FAILURE), "^\nWrong move type!\n$");
}
INSTANTIATE_TEST_SUITE_P(MakeMove, MakeMoveDeath, testing::Values(0, 6, 8, 10, 13, 14, 15));
