// SPDX-License-Identifier: GPL-3.0-or-later
// Chess960: the castling field in Shredder-FEN and X-FEN, castling written as the king taking
// its own rook, the rules of the king's and rook's paths, rights lost by the rook's own square,
// and perft counts taken from Stockfish (UCI_Chess960 true, "go perft N").
#include "board/fen.h"
#include "tests/movegen_support.h"
#include "tests/engine_session.h"

#include <gtest/gtest.h>
#include <ostream>

using namespace movegen_test;

namespace {
std::unique_ptr<Position> chess960Position(const char* fen) {
    initTablesOnce();
    auto pos = std::make_unique<Position>();
    setPositionFromFen(*pos, fen, true);
    return pos;
}

struct Perft960Case {
    const char* fen;
    int depth;
    std::uint64_t nodes;
};
void PrintTo(const Perft960Case& row, std::ostream* out) {
    *out << row.fen << " depth " << row.depth;
}

// Start positions (the standard one among them), then positions made to castle: king or rook
// already on its target square, king and rook side by side, a rook that shields the king's
// target, attacked paths, an inner rook named by its file; then middle games.
const Perft960Case SHALLOW[] = {
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w HAha - 0 1", 4, 197281},
    {"bbqnnrkr/pppppppp/8/8/8/8/PPPPPPPP/BBQNNRKR w HFhf - 0 1", 4, 201143},
    {"rkrnnqbb/pppppppp/8/8/8/8/PPPPPPPP/RKRNNQBB w KQkq - 0 1", 4, 201143},
    {"bqnbnrkr/pppppppp/8/8/8/8/PPPPPPPP/BQNBNRKR w HFhf - 0 1", 4, 198393},
    {"qbbnrnkr/pppppppp/8/8/8/8/PPPPPPPP/QBBNRNKR w KQkq - 0 1", 4, 201178},
    {"qbnrbknr/pppppppp/8/8/8/8/PPPPPPPP/QBNRBKNR w HDhd - 0 1", 4, 200496},
    {"bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9", 3, 12189},
    {"4k3/8/8/8/8/8/8/qRK4R w BH - 0 1", 4, 106265},
    {"rk4r1/8/8/8/8/8/8/R5KR w HAga - 0 1", 4, 33073},
    {"4k3/8/8/8/8/8/8/3RKR2 w FD - 0 1", 4, 4004},
    {"r1k4r/8/8/8/8/8/8/R1K4R b ha - 0 1", 3, 12680},
    {"4k3/8/8/8/8/8/4r3/RK5R w HA - 0 1", 4, 110618},
    {"4k3/8/8/8/8/8/8/RKR5 w CA - 0 1", 4, 13108},
    {"1r4kr/8/8/8/8/8/8/1R4KR b HBhb - 0 1", 3, 10954},
    {"4k3/8/8/8/8/8/8/R1RK3R w C - 0 1", 4, 23182},
    {"4k3/8/8/8/8/8/8/R1RK3R w Q - 0 1", 4, 22432},
    {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", 3, 13744},
    {"5rkr/1ppppppp/2B5/2nn4/1b6/BbNq4/P1PP1PPP/2QN1RKR b HFhf - 0 12", 3, 68796},
    {"rkr2q2/1pp1ppp1/5N1N/Bn1b3b/8/1nB4Q/P2PPPP1/RKR5 b KQkq - 0 12", 3, 69379},
    {"5rkr/3p3p/b1b2qn1/2n3Q1/3N1B2/8/PP1PPP2/B3NRKR w HFhf - 0 12", 3, 85959},
    {"q3r1kr/2pp1p1p/7B/n1NN1b2/1b3nB1/2Q5/PP1PPPP1/4R1KR w KQkq - 0 12", 3, 140416},
    {"1b1rbknr/1pppp1pp/B2N1B2/q6Q/1n6/8/PPPPPPP1/2NR1K1R b HDhd - 0 12", 3, 77050},
    {"2nrkr2/pp4pp/7b/7b/1Qn3NN/2q5/4PPP1/1B1RKRB1 w KQkq - 0 12", 3, 3896},
    {"2r3kr/1p2pppp/1bnn1B2/2N4N/4q2Q/1b5B/1PPP2PP/2R3KR w HChc - 0 12", 3, 70370},
    {"r2k3r/ppppp2p/Q7/1bN3nN/n5B1/3bq3/P3PP2/R2K2BR b KQkq - 0 12", 3, 76507},
    {"1rk1r3/p1ppp1pp/nbQ1B3/5n2/1N1b3q/6BN/P3PP2/1RK1R3 w EBeb - 0 12", 3, 93955},
};

const Perft960Case DEEP[] = {
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w HAha - 0 1", 5, 4865609},
    {"bbqnnrkr/pppppppp/8/8/8/8/PPPPPPPP/BBQNNRKR w HFhf - 0 1", 5, 4975808},
    {"rkrnnqbb/pppppppp/8/8/8/8/PPPPPPPP/RKRNNQBB w KQkq - 0 1", 5, 4973573},
    {"bqnbnrkr/pppppppp/8/8/8/8/PPPPPPPP/BQNBNRKR w HFhf - 0 1", 5, 4863733},
    {"qbbnrnkr/pppppppp/8/8/8/8/PPPPPPPP/QBBNRNKR w KQkq - 0 1", 5, 4958510},
    {"qbnrbknr/pppppppp/8/8/8/8/PPPPPPPP/QBNRBKNR w HDhd - 0 1", 5, 4925119},
    {"bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9", 5, 8146062},
    {"4k3/8/8/8/8/8/8/qRK4R w BH - 0 1", 5, 2181698},
    {"rk4r1/8/8/8/8/8/8/R5KR w HAga - 0 1", 5, 723031},
    {"4k3/8/8/8/8/8/8/3RKR2 w FD - 0 1", 5, 103495},
    {"r1k4r/8/8/8/8/8/8/R1K4R b ha - 0 1", 5, 6863175},
    {"4k3/8/8/8/8/8/4r3/RK5R w HA - 0 1", 5, 2614215},
    {"4k3/8/8/8/8/8/8/RKR5 w CA - 0 1", 5, 367609},
    {"1r4kr/8/8/8/8/8/8/1R4KR b HBhb - 0 1", 5, 5499831},
    {"4k3/8/8/8/8/8/8/R1RK3R w C - 0 1", 5, 872642},
    {"4k3/8/8/8/8/8/8/R1RK3R w Q - 0 1", 5, 843024},
    {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", 5, 7594526},
};

void expectPerft(const Perft960Case& row) {
    auto pos              = chess960Position(row.fen);
    const Position before = *pos;
    EXPECT_EQ(perft(*pos, row.depth), row.nodes) << row.fen << " depth " << row.depth;
    EXPECT_TRUE(samePosition(*pos, before));
}

// Every castling move made and taken back: key, sums and boards as computed from scratch, and
// the position restored bit for bit.
void expectCastlesRestore(Position& pos, int depth) {
    if (depth == 0)
        return;
    for (Move m : legalMoves(pos)) {
        const Position before = pos;
        ASSERT_EQ(makeMove(pos, m), 1);
        if (moveType(m) == CASTLE) {
            ASSERT_EQ(pos.key, computeKey(pos)) << moveText(m);
        }
        expectCastlesRestore(pos, depth - 1);
        unmakeMove(pos);
        ASSERT_TRUE(samePosition(pos, before)) << moveText(m);
    }
}
}  // namespace

class Perft960 : public testing::TestWithParam<Perft960Case> {};
TEST_P(Perft960, CountsStockfishsNodes) { expectPerft(GetParam()); }
INSTANTIATE_TEST_SUITE_P(Shallow, Perft960, testing::ValuesIn(SHALLOW));

class DeepPerft960 : public testing::TestWithParam<Perft960Case> {};
TEST_P(DeepPerft960, CountsStockfishsNodes) { expectPerft(GetParam()); }
INSTANTIATE_TEST_SUITE_P(Deep, DeepPerft960, testing::ValuesIn(DEEP));

TEST(Chess960, ShredderAndXFenAgreeAndNameTheOutermostRook) {
    auto shredder = chess960Position("rkrnnqbb/pppppppp/8/8/8/8/PPPPPPPP/RKRNNQBB w CAca - 0 1");
    auto xfen     = chess960Position("rkrnnqbb/pppppppp/8/8/8/8/PPPPPPPP/RKRNNQBB w KQkq - 0 1");
    EXPECT_TRUE(samePosition(*shredder, *xfen));
    EXPECT_EQ(shredder->castling, 15);
    EXPECT_EQ(shredder->castlingSetup.rows[0].rookFrom, C1);
    EXPECT_EQ(shredder->castlingSetup.rows[3].rookFrom, A8);

    // Two rooks on the queen side: Q is the outer one, C the inner one; the keys differ.
    auto outer = chess960Position("4k3/8/8/8/8/8/8/R1RK3R w Q - 0 1");
    auto inner = chess960Position("4k3/8/8/8/8/8/8/R1RK3R w C - 0 1");
    EXPECT_EQ(outer->castlingSetup.rows[1].rookFrom, A1);
    EXPECT_EQ(inner->castlingSetup.rows[1].rookFrom, C1);
    EXPECT_EQ(outer->castling, inner->castling);
    EXPECT_NE(outer->key, inner->key);
    EXPECT_EQ(inner->key, computeKey(*inner));
}

TEST(Chess960, StandardChessKeepsItsFieldsAndKeys) {
    // The standard start in Chess960 has the standard key; only the castling word differs.
    auto standard = fenPosition(START_FEN);
    auto chess960 = chess960Position("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w HAha - 0 1");
    EXPECT_EQ(standard->key, chess960->key);
    auto start = std::make_unique<Position>();
    setInitialPosition(*start, true);
    EXPECT_TRUE(samePosition(*start, *chess960));
    // Without Chess960 file letters are characters like any other unknown one: no rights.
    EXPECT_EQ(fenPosition("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w HAha - 0 1")->castling, 0);
    EXPECT_FALSE(fenNeedsChess960(START_FEN));
    EXPECT_FALSE(fenNeedsChess960("4k3/8/8/8/8/8/8/R3K2R w - - 0 1"));
    EXPECT_TRUE(fenNeedsChess960("4k3/8/8/8/8/8/8/R3K2R w HA - 0 1"));
    EXPECT_TRUE(fenNeedsChess960("rkrnnqbb/pppppppp/8/8/8/8/PPPPPPPP/RKRNNQBB w KQkq - 0 1"));
}

TEST(Chess960, LettersThatNameNoRightAreIgnored) {
    struct Case {
        const char* fen;
        int castling;
    };
    const Case cases[] = {
        {"4k3/8/8/8/8/8/8/R3K2R w HB - 0 1", CASTLE_WK},  // no rook on b1
        {"4k3/8/8/8/8/8/8/4K2R w Q - 0 1", 0},            // no rook on the queen side
        {"4k3/8/8/8/8/8/4K3/R6R w HA - 0 1", 0},          // the king is off its back rank
        {"4k3/8/8/8/8/8/8/RR2K3 w AB - 0 1", CASTLE_WQ},  // king not between: the first stands
        {"4k3/8/8/8/8/8/8/R3K2R w Hh - 0 1", CASTLE_WK},  // no black rook on h8
        {"4k3/8/8/8/8/8/8/R3K2R w Ex-z - 0 1", 0},        // the king's file, other letters
    };
    for (const Case& c : cases) {
        auto pos = chess960Position(c.fen);
        EXPECT_EQ(pos->castling, c.castling) << c.fen;
        EXPECT_EQ(pos->key, computeKey(*pos)) << c.fen;
    }
    auto both = chess960Position("4k3/8/8/8/8/8/8/RR2K3 w AB - 0 1");
    EXPECT_EQ(both->castlingSetup.rows[1].rookFrom, A1);
}

TEST(Chess960, CastlingIsWrittenAsKingTakesRook) {
    auto pos = chess960Position("rk5r/8/8/8/8/8/8/R5KR w HAha - 0 1");
    const std::set<std::string> texts = support::legalMoveTexts(*pos);
    EXPECT_TRUE(texts.count("g1h1"));  // the king stays on g1, the rook goes to f1
    EXPECT_TRUE(texts.count("g1a1"));  // the king to c1, the rook to d1
    playMoves(*pos, "g1h1 b8c8");
    EXPECT_EQ(pos->board[G1], WHITE_KING);
    EXPECT_EQ(pos->board[F1], WHITE_ROOK);
    EXPECT_EQ(pos->board[H1], NO_PIECE);
    EXPECT_EQ(pos->castling, 0);  // white castled, the black king moved

    // The standard start: e1h1 castles in Chess960, e1g1 in standard chess.
    auto start = std::make_unique<Position>();
    setInitialPosition(*start, true);
    playMoves(*start, "e2e4 e7e5 g1f3 b8c6 f1c4 g8f6 e1h1");
    EXPECT_EQ(start->board[G1], WHITE_KING);
    EXPECT_EQ(start->board[F1], WHITE_ROOK);
    EXPECT_TRUE(support::legalMoveTexts(START_FEN, "e2e4 e7e5 g1f3 b8c6 f1c4 g8f6").count("e1g1"));
}

TEST(Chess960, PathsAndShieldingRooks) {
    // The rook on b1 shields c1 from the queen on a1: castling would leave the king in check.
    EXPECT_FALSE(support::legalMoveTexts(*chess960Position("4k3/8/8/8/8/8/8/qRK4R w BH - 0 1"))
                     .count("c1b1"));
    // The rook on e2 attacks e1, which the king crosses from b1 to g1; the queen side is free.
    std::set<std::string> texts =
        support::legalMoveTexts(*chess960Position("4k3/8/8/8/8/8/4r3/RK5R w HA - 0 1"));
    EXPECT_FALSE(texts.count("b1h1"));
    EXPECT_TRUE(texts.count("b1a1"));
    // A piece on a square that king or rook must reach blocks; the king's own rook does not.
    texts = support::legalMoveTexts(*chess960Position("4k3/8/8/8/8/8/8/RKR5 w CA - 0 1"));
    EXPECT_TRUE(texts.count("b1c1"));
    EXPECT_FALSE(texts.count("b1a1"));  // the other rook stands on c1, the king's target
    texts = support::legalMoveTexts(*chess960Position("4k3/8/8/8/8/8/8/RKRN4 w CA - 0 1"));
    EXPECT_FALSE(texts.count("b1c1"));  // the knight on d1 stands on the king's path
}

TEST(Chess960, RightsFollowTheRooksSquares) {
    // The b1 rook leaving or taken ends its right; the rook on a1 has none to lose.
    auto pos = chess960Position("1r1nknr1/8/8/8/8/8/8/RR1NKNR1 w GBgb - 0 1");
    EXPECT_EQ(pos->castling, 15);
    playMoves(*pos, "a1a2");
    EXPECT_EQ(pos->castling, 15);
    playMoves(*pos, "b8b1");
    EXPECT_EQ(pos->castling, CASTLE_WK | CASTLE_BK);  // black's rook left b8, white's was taken
    playMoves(*pos, "g1g8");
    EXPECT_EQ(pos->castling, 0);
    EXPECT_EQ(pos->key, computeKey(*pos));
}

TEST(Chess960, CastlesRestoreEveryField) {
    for (const char* fen : {"4k3/8/8/8/8/8/8/qRK4R w BH - 0 1", "rk4r1/8/8/8/8/8/8/R5KR w HAga - 0 1",
                            "4k3/8/8/8/8/8/8/3RKR2 w FD - 0 1", "1r4kr/8/8/8/8/8/8/1R4KR b HBhb - 0 1"}) {
        auto pos = chess960Position(fen);
        expectCastlesRestore(*pos, 3);
    }
}

TEST(Chess960, PerftToolReadsChess960Fields) {
    const session::SessionResult result =
        session::runTool({"perft", "2", "1r4kr/8/8/8/8/8/8/1R4KR b HBhb - 0 1"});
    ASSERT_EQ(result.exitCode, 0);
    EXPECT_NE(result.out.find("g8h8: "), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("g8b8: "), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("\nNodes searched: 479\n"), std::string::npos) << result.out;
}
