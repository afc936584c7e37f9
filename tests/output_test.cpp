// SPDX-License-Identifier: GPL-3.0-or-later
// The search's UCI lines: exact texts with their trailing blanks, the depth thresholds, the
// MultiPV numbering, "bbhits", and the conversion of mate scores for both sides.
#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>

#include "bitbase/bitbase.h"
#include "board/position.h"
#include "engine/options.h"
#include "engine/output.h"
#include "movegen/movelist.h"

namespace {
// Runs one of the print functions with stdout captured and returns the exact text for comparison.
// The tests pass it small lambdas that print from the fixture's three root moves, whose scores
// fall from 30 to 10, and from a position that stands after the root move. Depth, line count and
// the globals bitbaseHits and ponderEnabled are then varied to show which parts of a line appear.
template <typename Print>
std::string captured(Print print) {
    testing::internal::CaptureStdout();
    print();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

// Squares count from a1 = 0 along the ranks, so e2 is 8 * 1 + 4 = 12 and e4 is 8 * 3 + 4 = 28.
const Move E2E4  = encodeMove(QUIET, 12, 28);
const Move E7E5  = encodeMove(QUIET, 52, 36);
const Move G1F3  = encodeMove(QUIET, 6, 21);
const Move A7A8Q = encodeMove(PROMOTE_QUEEN, 48, 56);

struct OutputFixture : testing::Test {
    std::unique_ptr<RootMoveList> list = std::make_unique<RootMoveList>();
    std::unique_ptr<Position> pos      = std::make_unique<Position>();
    void SetUp() override {
        clearPosition(*pos);
        pos->player = BLACK;  // after a white root move
        // A global that outlives the test; at 0 the "bbhits" part is left out of the lines.
        bitbaseHits = 0;
        list->count = 3;
        const Move moves[3] = {E2E4, G1F3, A7A8Q};
        for (int i = 0; i < 3; ++i) {
            RootMove& entry = list->entries[i];
            // Clearing the entry also empties its pv, so the second and third lines end after
            // their own root move.
            entry           = {};
            entry.move      = moves[i];
            entry.score     = 30 - 10 * i;
            entry.depth     = 6;
            entry.selDepth  = 11;
            entry.time      = 1234;
            // Larger than 32 bits can hold, so a narrowed node count would show in the text.
            entry.nodes     = 5000000000ULL;
            entry.nps       = 4051863;
        }
        // The pv holds the moves after the root move and ends at the first 0; the root move itself
        // is printed from entry.move.
        list->entries[0].pv[0] = E7E5;
        list->entries[0].pv[1] = G1F3;
        list->entries[0].pv[2] = 0;
    }
};
using Output = OutputFixture;

TEST_F(Output, BestMoveEndsWithBlank) {
    EXPECT_EQ(captured([] { printBestMove(encodeMove(QUIET, 12, 28)); }), "bestmove e2e4 \n");
    EXPECT_EQ(captured([] { printBestMove(encodeMove(PROMOTE_KNIGHT, 9, 0)); }),
              "bestmove b2a1n \n");
}

// The reply is named only with "Ponder" on, in the form the adaptors read: each move text
// followed by one blank, as everywhere else.
TEST_F(Output, BestMoveNamesTheReplyOnlyWithPonderOn) {
    EXPECT_EQ(captured([] { printBestMove(E2E4, E7E5); }), "bestmove e2e4 \n");
    ponderEnabled = 1;
    EXPECT_EQ(captured([] { printBestMove(E2E4, E7E5); }), "bestmove e2e4 ponder e7e5 \n");
    // A reply of 0 means there is none, and the word "ponder" is then left out too.
    EXPECT_EQ(captured([] { printBestMove(E2E4, 0); }), "bestmove e2e4 \n");
    EXPECT_EQ(captured([] { printBestMove(E7E5, A7A8Q); }), "bestmove e7e5 ponder a7a8q \n");
    // SetUp() does not reset this flag, so it is put back for the tests that follow.
    ponderEnabled = 0;
}

// These are the last silent depths: 4 for the depth, time and pv lines, 9 for the current move.
// The entries themselves hold depth 6, so it is the depth passed in that decides.
TEST_F(Output, ShallowIterationsPrintNothing) {
    const std::string text = captured([&] {
        printInfoDepth(4);
        printInfoTime(4, 100);
        printInfoCurrMove(9, 0, *list);
        printInfoPv(*pos, 4, 3, *list);
    });
    EXPECT_EQ(text, "");
}

TEST_F(Output, DepthTimeAndCurrentMoveLines) {
    EXPECT_EQ(captured([] { printInfoDepth(5); }), "info depth 5\n");
    // The index counts from 0 and the printed number from 1, so index 2 gives number 3 and the
    // third move.
    EXPECT_EQ(captured([&] { printInfoCurrMove(10, 2, *list); }),
              "info currmovenumber 3 currmove a7a8q\n");
    const std::string time = captured([] { printInfoTime(5, 123456789012ULL); });
    // Time, speed and table load vary between runs and are matched only as digits; regex_match
    // must still cover the whole line, with its trailing blank.
    EXPECT_TRUE(std::regex_match(
        time, std::regex("info time [0-9]+ nodes 123456789012 nps [0-9]+ hashfull [0-9]+ \n")))
        << time;
}

TEST_F(Output, PrincipalVariationLines) {
    // The third argument is the number of lines wanted. With 1 there is no "multipv" part, with 3
    // the lines are numbered from 1, and with 0 nothing is printed.
    const std::string single = captured([&] { printInfoPv(*pos, 6, 1, *list); });
    const std::string tail   = "depth 6 seldepth 11 time 1234 nodes 5000000000 nps 4051863 ";
    const std::string regexTail = "hashfull [0-9]+ pv ";
    EXPECT_TRUE(std::regex_match(
        single, std::regex("info score cp 30 " + tail + regexTail + "e2e4 e7e5 g1f3 \n")))
        << single;

    bitbaseHits = 3;
    const std::string multi = captured([&] { printInfoPv(*pos, 6, 3, *list); });
    EXPECT_TRUE(std::regex_match(
        multi, std::regex("info multipv 1 score cp 30 bbhits 3 " + tail + regexTail
                          + "e2e4 e7e5 g1f3 \n"
                            "info multipv 2 score cp 20 bbhits 3 "
                          + tail + regexTail
                          + "g1f3 \n"
                            "info multipv 3 score cp 10 bbhits 3 "
                          + tail + regexTail + "a7a8q \n")))
        << multi;
    EXPECT_EQ(captured([&] { printInfoPv(*pos, 6, 0, *list); }), "");
}

struct MateCase {
    int score;
    Colour rootSide;  // side to move at the root
    const char* text;
};
// The rows fit (30000 - |score|) / 2 + 1 moves, rounded down in the division: 29961 is 39 plies
// away and gives 39 / 2 + 1 = 20. At 29960 either way the score is still printed in centipawns.
constexpr MateCase MATE_CASES[] = {
    {29961, WHITE, "score mate 20 "},  {29999, WHITE, "score mate 1 "},
    {30000, WHITE, "score mate 1 "},   {29998, WHITE, "score mate 2 "},
    {-29999, WHITE, "score mate -1 "}, {-29997, WHITE, "score mate -2 "},
    {29960, WHITE, "score cp 29960 "}, {-29960, WHITE, "score cp -29960 "},
    {30000, BLACK, "score mate 1 "},   {29998, BLACK, "score mate 2 "},
    {29996, BLACK, "score mate 3 "},   {-29999, BLACK, "score mate -1 "},
    {-29997, BLACK, "score mate -2 "},
};

TEST_F(Output, MateScoresCountMovesForEitherSide) {
    for (const MateCase& c : MATE_CASES) {
        // The position stands after the root move, so the side to move is the opponent of the root
        // side.
        pos->player             = c.rootSide ^ 1;
        list->entries[0].score  = c.score;
        const std::string line  = captured([&] { printInfoPv(*pos, 5, 1, *list); });
        // Skips the five characters of "info " and compares only the score part. The blank that
        // ends each expected text keeps "mate 2 " from matching "mate 20".
        EXPECT_EQ(line.substr(5, std::string(c.text).size()), c.text)
            << c.score << " " << c.rootSide << ": " << line;
    }
}

TEST(NodesPerSecond, ZeroClockAndHugeRates) {
    EXPECT_EQ(nodesPerSecond(1e6, 0.0), 0u);
    EXPECT_EQ(nodesPerSecond(1e6, -1.0), 0u);
    EXPECT_EQ(nodesPerSecond(1e6, 0.5), 2000000u);
    // The true rate of 1e24 does not fit, so the result is held at the largest 32-bit value,
    // 4294967295.
    EXPECT_EQ(nodesPerSecond(1e18, 1e-6), 4294967295u);
}
}  // namespace
