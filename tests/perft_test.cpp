// SPDX-License-Identifier: GPL-3.0-or-later
// Perft fingerprints of the move generator, picker and make-move together: shallow rows in the
// regular suite, the deep rows in the Deep suite; and the output of the tool's perft command.
#include "tests/movegen_support.h"
#include "tests/engine_session.h"

#include <gtest/gtest.h>
#include <ostream>

using namespace movegen_test;

namespace {
struct PerftCase {
    const char* fen;
    int depth;
    std::uint64_t nodes;
};

// The row as ctest names it: without this GoogleTest prints the raw bytes, pointer included, and
// the test names change with every build.
void PrintTo(const PerftCase& row, std::ostream* out) { *out << row.fen << " depth " << row.depth; }

const PerftCase SHALLOW[] = {
    {START_FEN, 4, 197281},
    {KIWIPETE, 3, 97862},
    {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", 4, 43238},
    {"r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1", 3, 9467},
    {"rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8", 3, 62379},
    {"r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10", 3, 89890},
    // En passant that uncovers a check, or is the only answer to one.
    {"8/8/8/2k5/2pP4/8/B7/4K3 b - d3 0 3", 4, 5380},
    {"3k4/3p4/8/K1P4r/8/8/8/8 b - - 0 1", 4, 10138},
    {"8/8/1k6/2b5/2pP4/8/5K2/8 b - d3 0 1", 4, 13931},
    {"r3k2r/1pp3pp/8/pP1pPp2/2pP2P1/8/P1P2P1P/R3K2R w KQkq a6 0 1", 3, 12550},
    // Castling through, out of and into attacks; rights lost by captures in the corners.
    {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", 3, 13744},
    {"5k2/8/8/8/8/8/8/4K2R w K - 0 1", 4, 6399},
    {"3k4/8/8/8/8/8/8/R3K3 w Q - 0 1", 4, 7418},
    {"r3k2r/1b4bq/8/8/8/8/7B/R3K2R w KQkq - 0 1", 3, 27826},
    {"r3k2r/8/3Q4/8/8/5q2/8/R3K2R b KQkq - 0 1", 3, 50509},
    // Promotions, under-promotions, stalemates and few pieces.
    {"n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1", 3, 9483},
    {"2K2r2/4P3/8/8/8/8/8/3k4 w - - 0 1", 4, 19174},
    {"8/8/1P2K3/8/2n5/1q6/8/5k2 b - - 0 1", 4, 31961},
    {"4k3/1P6/8/8/8/8/K7/8 w - - 0 1", 4, 2661},
    {"K1k5/8/P7/8/8/8/8/8 w - - 0 1", 5, 382},
    {"8/k1P5/8/1K6/8/8/8/8 w - - 0 1", 5, 10857},
    {"8/8/2k5/5q2/5n2/8/5K2/8 b - - 0 1", 3, 6559},
};

const PerftCase DEEP[] = {
    {START_FEN, 6, 119060324},
    {KIWIPETE, 5, 193690690},
    {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", 6, 11030083},
    {"r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1", 5, 15833292},
    {"rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8", 5, 89941194},
    {"r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10", 5, 164075551},
};

void expectPerft(const PerftCase& row) {
    auto pos              = fenPosition(row.fen);
    const Position before = *pos;
    EXPECT_EQ(perft(*pos, row.depth), row.nodes) << row.fen << " depth " << row.depth;
    EXPECT_TRUE(samePosition(*pos, before));
}

}  // namespace

class Perft : public testing::TestWithParam<PerftCase> {};
TEST_P(Perft, CountsTheKnownNodes) { expectPerft(GetParam()); }
INSTANTIATE_TEST_SUITE_P(Shallow, Perft, testing::ValuesIn(SHALLOW));

class DeepPerft : public testing::TestWithParam<PerftCase> {};
TEST_P(DeepPerft, CountsTheKnownNodes) { expectPerft(GetParam()); }
INSTANTIATE_TEST_SUITE_P(Deep, DeepPerft, testing::ValuesIn(DEEP));

TEST(PerftTool, PrintsEachRootMoveThenTheTotalLast) {
    const session::SessionResult result = session::runTool({"perft", "2"});
    ASSERT_EQ(result.exitCode, 0);
    std::string expected;
    for (const char* move :
         {"a2a3", "b2b3", "c2c3", "d2d3", "e2e3", "f2f3", "g2g3", "h2h3", "a2a4", "b2b4",
          "c2c4", "d2d4", "e2e4", "f2f4", "g2g4", "h2h4", "b1a3", "b1c3", "g1f3", "g1h3"})
        expected += std::string(move) + ": 20\n";
    EXPECT_EQ(result.out, expected + "\nNodes searched: 400\n");
    EXPECT_NE(result.err.find("nodes/second"), std::string::npos);  // timing on standard error
}

TEST(PerftTool, TakesAFenInOneOrManyArguments) {
    const session::SessionResult quoted = session::runTool({"perft", "3", KIWIPETE});
    EXPECT_EQ(quoted.exitCode, 0);
    EXPECT_NE(quoted.out.find("\nNodes searched: 97862\n"), std::string::npos) << quoted.out;
    std::vector<std::string> words = {"perft", "3"};
    for (const std::string& word : session::splitLines(std::string(KIWIPETE)))  // one line
        for (std::size_t start = 0; start < word.size();) {
            const std::size_t end = std::min(word.find(' ', start), word.size());
            words.push_back(word.substr(start, end - start));
            start = end + 1;
        }
    EXPECT_EQ(session::runTool(words).out, quoted.out);
    EXPECT_EQ(session::runTool({"perft", "0"}).out, "\nNodes searched: 1\n");
}

TEST(PerftTool, RefusesABadDepth) {
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {"perft"}, {"perft", "x"}, {"perft", "-1"}, {"perft", "3x"}, {"perft", "21"}})
        EXPECT_EQ(session::runTool(arguments).exitCode, 2) << arguments.size();
}
