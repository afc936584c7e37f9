// SPDX-License-Identifier: GPL-3.0-or-later
// The generators: the documented lists with their exact order and scores, the order and score
// rules checked on every position of random games, and positions a set-up text can describe
// that no game reaches.
#include "movegen/history.h"
#include "tests/movegen_support.h"

#include <gtest/gtest.h>
#include <random>
#include <tuple>

using namespace movegen_test;

namespace {
struct Listed {
    std::string text;
    int score;
    bool operator==(const Listed&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Listed& m) {
    return out << m.text << " " << m.score;
}

std::vector<Listed> listOf(const MoveList& list) {
    std::vector<Listed> out;
    for (int i = 0; i < list.count; ++i)
        out.push_back({moveText(list.moves[i]), list.scores[i]});
    return out;
}

std::vector<Listed> captures(const char* fen) {
    auto pos  = fenPosition(fen);
    auto list = std::make_unique<MoveList>();
    generateCaptures(*pos, *list);
    return listOf(*list);
}

std::vector<Listed> quiets(const char* fen) {
    auto pos  = fenPosition(fen);
    auto list = std::make_unique<MoveList>();
    generateQuiets(*pos, *list);
    return listOf(*list);
}

std::vector<std::string> textsOf(const std::vector<Listed>& moves) {
    std::vector<std::string> texts;
    for (const Listed& m : moves)
        texts.push_back(m.text);
    return texts;
}

struct HistoryGuard {  // leaves the shared table as it found it: all zero
    ~HistoryGuard() {
        for (auto& row : historyTable)
            for (auto& entry : row)
                entry.store(0, std::memory_order_relaxed);
    }
};

// The place of a move in the documented generation order: its kind first, then its squares.
// Promotions of one pawn move share a place and must come queen, rook, bishop, knight.
std::tuple<int, int, int> capturePlace(const Position& pos, Move m) {
    const Square from = moveFrom(m), to = moveTo(m);
    const Piece mover = pos.board[from];
    if (moveType(m) == EN_PASSANT)
        return {3, from, 0};
    if (pieceType(mover) == PAWN) {
        if (fileOf(to) == fileOf(from))
            return {0, to, 0};
        return {fileOf(to) > fileOf(from) ? 1 : 2, to, 0};
    }
    return {4 + pieceType(mover) - KNIGHT, from, to};
}

std::tuple<int, int, int> quietPlace(const Position& pos, Move m) {
    const Square from = moveFrom(m), to = moveTo(m);
    if (moveType(m) == CASTLE)
        return {2, -to, 0};  // king side (the higher to-square) first
    if (pieceType(pos.board[from]) == PAWN)
        return {std::abs(to - from) == 8 ? 0 : 1, to, 0};
    return {3 + pieceType(pos.board[from]) - KNIGHT, from, to};
}

void expectDocumentedOrderAndScores(const Position& pos) {
    auto list = std::make_unique<MoveList>();
    generateCaptures(pos, *list);
    for (int i = 0; i < list->count; ++i) {
        const Move m       = list->moves[i];
        const int victim   = pieceValue[pos.board[moveTo(m)]];
        const int expected = isPromotion(m) ? victim + pieceValue[moveType(m) - 1]
                             : moveType(m) == EN_PASSANT
                                 ? 0
                                 : victim - pieceValue[pos.board[moveFrom(m)]];
        ASSERT_EQ(list->scores[i], expected) << moveText(m);
        ASSERT_TRUE(moveType(m) != CAPTURE || pos.board[moveTo(m)]) << moveText(m);
        if (i > 0) {
            const Move previous = list->moves[i - 1];
            const auto a = capturePlace(pos, previous), b = capturePlace(pos, m);
            ASSERT_TRUE(a < b || (a == b && moveType(previous) > moveType(m)))
                << moveText(previous) << " before " << moveText(m);
        }
    }
    generateQuiets(pos, *list);
    for (int i = 0; i < list->count; ++i) {
        const Move m = list->moves[i];
        ASSERT_EQ(list->scores[i], historyScore(moveFrom(m), moveTo(m))) << moveText(m);
        ASSERT_EQ(pos.board[moveTo(m)], NO_PIECE) << moveText(m);
        if (i > 0) {
            ASSERT_LT(quietPlace(pos, list->moves[i - 1]), quietPlace(pos, m))
                << moveText(list->moves[i - 1]) << " before " << moveText(m);
        }
    }
}
}  // namespace

TEST(Generate, StartPosition) {
    HistoryGuard guard;
    historyTable[squareFromText("g1")][squareFromText("f3")] = 77;
    EXPECT_TRUE(captures(START_FEN).empty());
    const std::vector<Listed> moves = quiets(START_FEN);
    EXPECT_EQ(textsOf(moves),
              (std::vector<std::string>{"a2a3", "b2b3", "c2c3", "d2d3", "e2e3", "f2f3", "g2g3",
                                        "h2h3", "a2a4", "b2b4", "c2c4", "d2d4", "e2e4", "f2f4",
                                        "g2g4", "h2h4", "b1a3", "b1c3", "g1f3", "g1h3"}));
    ASSERT_EQ(moves.size(), 20u);
    EXPECT_EQ(moves[18].score, 77);
    EXPECT_EQ(moves[17].score, 0);
}

TEST(Generate, PromotionsStraightThenTowardsHThenTowardsA) {
    EXPECT_EQ(captures("r1n1k3/1P6/8/8/8/8/8/4K3 w - - 0 1"),
              (std::vector<Listed>{{"b7b8q", 975},
                                   {"b7b8r", 500},
                                   {"b7b8b", 325},
                                   {"b7b8n", 300},
                                   {"b7c8q", 1275},
                                   {"b7c8r", 800},
                                   {"b7c8b", 625},
                                   {"b7c8n", 600},
                                   {"b7a8q", 1475},
                                   {"b7a8r", 1000},
                                   {"b7a8b", 825},
                                   {"b7a8n", 800}}));
    // Black promotes downwards; towards the h-file is from - 7.
    EXPECT_EQ(captures("4k3/8/8/8/8/8/6p1/4K2R b - - 0 1"), (std::vector<Listed>{{"g2g1q", 975},
                                                                                 {"g2g1r", 500},
                                                                                 {"g2g1b", 325},
                                                                                 {"g2g1n", 300},
                                                                                 {"g2h1q", 1475},
                                                                                 {"g2h1r", 1000},
                                                                                 {"g2h1b", 825},
                                                                                 {"g2h1n", 800}}));
}

TEST(Generate, CaptureScoresAreVictimMinusMover) {
    // Every piece kind takes: pawn, knight, bishop, rook, queen, king, in that order.
    EXPECT_EQ(captures("4k3/8/8/b2p4/2P2q1R/1N2n3/3r4/Q3K1B1 w - - 0 1"),
              (std::vector<Listed>{{"c4d5", 0},
                                   {"b3d2", 200},
                                   {"b3a5", 25},
                                   {"g1e3", -25},
                                   {"h4f4", 475},
                                   {"a1a5", -650},
                                   {"e1d2", 500}}));
}

TEST(Generate, EnPassantFromBothSidesLowerSquareFirst) {
    EXPECT_EQ(captures("4k3/8/8/3PpP2/8/8/8/4K3 w - e6 0 1"),
              (std::vector<Listed>{{"d5e6", 0}, {"f5e6", 0}}));
    EXPECT_TRUE(captures("4k3/8/8/3PpP2/8/8/8/4K3 w - - 0 1").empty());
    EXPECT_EQ(captures("4k3/8/8/8/3pPp2/8/8/4K3 b - e3 0 1"),
              (std::vector<Listed>{{"d4e3", 0}, {"f4e3", 0}}));
}

TEST(Generate, BlockedPawnOnTheSeventhHasNoMove) {
    EXPECT_TRUE(captures("n3k3/P7/8/8/8/8/8/7K w - - 0 1").empty());
    EXPECT_EQ(textsOf(quiets("n3k3/P7/8/8/8/8/8/7K w - - 0 1")),
              (std::vector<std::string>{"h1g1", "h1g2", "h1h2"}));
}

TEST(Generate, CastlingNeedsRightsAndEmptySquaresOnly) {
    // A knight on b1 stops the queen side although the king never crosses b1; attacks are not
    // looked at here (the rook on f8 hits f1).
    EXPECT_EQ(
        textsOf(quiets("4kr2/8/8/8/8/8/PPPPPPPP/RN2K2R w KQ - 0 1")),
        (std::vector<std::string>{"a2a3", "b2b3", "c2c3", "d2d3", "e2e3", "f2f3", "g2g3", "h2h3",
                                  "a2a4", "b2b4", "c2c4", "d2d4", "e2e4", "f2f4", "g2g4", "h2h4",
                                  "e1g1", "b1a3", "b1c3", "h1f1", "h1g1", "e1d1", "e1f1"}));
    const std::vector<std::string> black = textsOf(quiets("r3k2r/8/8/8/8/8/8/4K3 b kq - 0 1"));
    ASSERT_GE(black.size(), 2u);
    EXPECT_EQ(black[0], "e8g8");
    EXPECT_EQ(black[1], "e8c8");
}

// Set-up texts may grant what no game could: rights without the king or rook in place, or an
// en-passant square with no pawn to take. Such moves would corrupt the board when made.
TEST(Generate, IgnoresRightsAndSquaresThatNothingBacks) {
    const std::pair<const char*, std::vector<std::string>> rights[] = {
        {"4k3/8/8/8/8/8/8/4K3 w KQ - 0 1", {}},          // no rooks
        {"4k3/8/8/8/8/8/8/R5K1 w KQ - 0 1", {}},         // no king on e1
        {"r3k3/8/8/8/8/8/8/4K3 b kq - 0 1", {"e8c8"}},   // no rook on h8
        {"4k3/8/8/8/8/8/8/R3K2B w KQ - 0 1", {"e1c1"}},  // a bishop in the corner
    };
    for (const auto& [fen, expected] : rights) {
        std::vector<std::string> castling;
        for (const std::string& text : textsOf(quiets(fen)))
            if (text == "e1g1" || text == "e1c1" || text == "e8g8" || text == "e8c8")
                castling.push_back(text);
        EXPECT_EQ(castling, expected) << fen;
    }
    EXPECT_TRUE(captures("4k3/8/8/3P4/8/8/8/4K3 w - e6 0 1").empty());   // no pawn on e5
    EXPECT_TRUE(captures("4k3/8/8/3PP3/8/8/8/4K3 w - e6 0 1").empty());  // a white pawn on e5
    EXPECT_EQ(captures("4k3/8/4n3/3Pp3/8/8/8/4K3 w - e6 0 1"),
              (std::vector<Listed>{{"d5e6", 210}}));  // e6 occupied: a capture, no en passant
    EXPECT_TRUE(captures("4k3/8/8/8/3Pp3/8/8/4K3 w - e5 0 1").empty());  // wrong rank
}

TEST(Generate, QuietsReplaceTheTacticalMovesAndResetTheCursors) {
    auto pos  = fenPosition(KIWIPETE);
    auto list = std::make_unique<MoveList>();
    generateCaptures(*pos, *list);
    ASSERT_EQ(list->count, 8);
    list->current    = 5;
    list->sortedUpTo = 7;
    list->stage      = 2;
    generateQuiets(*pos, *list);
    EXPECT_EQ(list->count, 48 - 8);
    EXPECT_EQ(list->current, 0);
    EXPECT_EQ(list->sortedUpTo, 0);
    EXPECT_EQ(list->stage, 2);  // the picker's field
    for (int i = 0; i < list->count; ++i)
        EXPECT_EQ(pos->board[moveTo(list->moves[i])], NO_PIECE) << moveText(list->moves[i]);
}

TEST(Generate, MoreMovesThanTheOldCapacityOf150) {
    auto pos = fenPosition("R6R/3Q4/1Q4Q1/4Q3/2Q4Q/Q4Q2/pp1Q4/kBNN1KB1 w - - 0 1");
    EXPECT_EQ(legalMoves(*pos).size(), 218u);
}

TEST(Generate, OrderAndScoresHoldAlongRandomGames) {
    HistoryGuard guard;
    std::mt19937 random(5);
    for (auto& row : historyTable)
        for (auto& entry : row)
            entry.store(int(random() % 4), std::memory_order_relaxed);  // many ties
    for (const char* fen : {START_FEN, KIWIPETE, "n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1",
                            "r3k2r/1pp3pp/8/pP1pPp2/2pP2P1/8/P1P2P1P/R3K2R w KQkq a6 0 1"}) {
        for (int game = 0; game < 5; ++game) {
            auto pos = fenPosition(fen);
            for (int ply = 0; ply < 80; ++ply) {
                expectDocumentedOrderAndScores(*pos);
                if (testing::Test::HasFatalFailure())
                    return;
                const std::vector<Move> legal = legalMoves(*pos);
                if (legal.empty())
                    break;
                ASSERT_EQ(makeMove(*pos, legal[random() % legal.size()]), 1);
            }
        }
    }
}

// The bulk count of perft's last ply against making every generated move, on every position of
// random games through pins, checks, en passant, castling and promotions, and on set-ups that
// no game reaches (no king, kings side by side, the side not to move in check, a full history).
TEST(Generate, LegalCountAgreesWithMakingEveryMove) {
    std::mt19937 random(11);
    const char* games[] = {
        START_FEN,
        KIWIPETE,
        "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
        "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
        "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
        "r3k2r/1pp3pp/8/pP1pPp2/2pP2P1/8/P1P2P1P/R3K2R w KQkq a6 0 1",
        "8/8/8/2k5/2pP4/8/B7/4K3 b - d3 0 3",
        "r3k2r/1b4bq/8/8/8/8/7B/R3K2R w KQkq - 0 1",
        "n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1",
        "4k3/4r3/8/b7/8/2N5/3P4/4K3 w - - 0 1",  // pinned on a file and a diagonal
    };
    for (const char* fen : games) {
        for (int game = 0; game < 8; ++game) {
            auto pos = fenPosition(fen);
            for (int ply = 0; ply < 120; ++ply) {
                const Position before         = *pos;
                const std::vector<Move> legal = legalMoves(*pos);
                ASSERT_EQ(countLegalMoves(*pos), int(legal.size())) << fen << " ply " << ply;
                ASSERT_TRUE(samePosition(*pos, before));
                if (legal.empty())
                    break;
                ASSERT_EQ(makeMove(*pos, legal[random() % legal.size()]), 1);
            }
        }
    }
    for (const char* fen : {"8/8/8/8/8/8/8/R3K3 w Q - 0 1", "8/8/8/8/3kK3/8/8/8 w - - 0 1",
                            "4k2R/8/8/8/8/8/8/4K3 w - - 0 1" /* the side not to move in check */,
                            "4k3/4R3/8/8/8/8/8/4K3 w - - 0 1", "KK6/8/8/8/8/8/8/7k w - - 0 1",
                            "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "4k3/8/8/8/8/8/8/4K3 w KQkq - 0 1"}) {
        auto pos = fenPosition(fen);
        EXPECT_EQ(countLegalMoves(*pos), int(legalMoves(*pos).size())) << fen;
    }
    auto full = fenPosition(START_FEN);
    full->ply = HISTORY_SIZE;
    EXPECT_EQ(countLegalMoves(*full), 0);
}
