// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a "go" line and the time budget derived from it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "board/position.h"
#include "engine/search_thread.h"
#include "movegen/movelist.h"
#include "tests/address_space.h"
#include "tests/board_support.h"

namespace {
struct BudgetCase {
    const char* go;
    Colour side;
    unsigned budget;
    int overhead = 0;  // "Move Overhead"
};

// The worked examples first, then the clock values whose share rounds to nothing: a timed
// search always gets at least 1 ms, so it runs and ends with a legal move at once.
constexpr BudgetCase BUDGET_CASES[] = {
    {"wtime 300000 btime 300000", WHITE, 9750},
    {"wtime 60000 btime 30000", WHITE, 3900},
    {"wtime 60000 btime 30000", BLACK, 487},
    {"wtime 10000 winc 1000 btime 10000 binc 1000", WHITE, 1592},
    {"movestogo 1 wtime 10000", WHITE, 9500},
    {"wtime 5000", WHITE, 118},
    {"movetime 1000", WHITE, 1000},
    {"movetime 1000 wtime 5 btime 5", BLACK, 1000},
    {"wtime 10000 btime 300000 movestogo 30", WHITE, 14},  // A = 432, B = 13000
    {"wtime 30000 btime 1000", WHITE, 712},  // T = 29707 is 99% of the clock: 30000 * 0.95 / 40
    {"movestogo 1 wtime 400", WHITE, 370},   // 95% would leave 20 ms: 30 ms stay on the clock
    {"movestogo 1 wtime 50", BLACK, 1},      // no black clock given: nothing to spend
    {"movestogo 1 btime 50", BLACK, 20},
    {"movestogo 1 btime 30 binc 1000", BLACK, 1},  // inside the reserve: the 1 ms floor
    {"wtime 1000 btime 100000", WHITE, 1},  // A = 32, B = 3250: T truncates to 0
    {"wtime 0 btime 0", WHITE, 1},          // both shares 0: A / B is no number
    {"wtime 0 btime 5000", WHITE, 1},
    {"wtime 30 btime 30", BLACK, 1},
    {"winc 100", WHITE, 1},
    {"movetime 0", WHITE, 1},
    {"wtime -5000 btime 300000", WHITE, 1},  // a negative clock is an empty clock
    {"depth 5", WHITE, 0},                   // no clock given: no timer
    {"nodes 1000", WHITE, 0},
    {"", WHITE, 0},
    // A long clock with large increments would wrap around in 32-bit sums.
    {"wtime 4000000000 winc 4000000000 btime 4000000000 binc 4000000000", WHITE, 95000000},
    // "Move Overhead" comes off the own clock first: A = (9000 + 39 * 1000) / 40 * 1.3 = 1560
    // against B = 1592, T = 1560 * 1560 / 1592; and the reserve grows by it.
    {"wtime 10000 winc 1000 btime 10000 binc 1000", WHITE, 1528, 1000},
    {"movestogo 1 wtime 400", WHITE, 270, 100},  // 300 ms count: 95% of it would leave 15 ms
    {"wtime 50 btime 50", WHITE, 1, 100},        // less than the overhead: the 1 ms floor
    {"movetime 1000", WHITE, 1000, 300},         // a fixed time is not a clock
};

TEST(TimeBudget, WorkedExamplesAndTinyClocks) {
    auto pos = std::make_unique<Position>();
    for (const BudgetCase& c : BUDGET_CASES) {
        clearPosition(*pos);
        pos->player         = c.side;
        SearchLimits limits = readGoLimits(c.go);
        if (limits.movesToGo == 0)
            limits.movesToGo = 40;
        moveOverhead = c.overhead;
        EXPECT_EQ(computeTimeBudget(*pos, limits), c.budget)
            << c.go << " side " << c.side << " overhead " << c.overhead;
    }
    moveOverhead = 0;
}

TEST(GoLimits, ReadsEveryKeywordAnywhereOnTheLine) {
    const SearchLimits limits = readGoLimits(
        " movestogo 12 binc 4 winc 3 btime 2000 wtime 1000 infinite nodes 123456789012 "
        "movetime 77 depth 9\n");
    EXPECT_EQ(limits.depth, 9u);
    EXPECT_EQ(limits.moveTime, 77u);
    EXPECT_EQ(limits.nodes, 123456789012ULL);
    EXPECT_TRUE(limits.infinite);
    EXPECT_EQ(limits.whiteTime, 1000u);
    EXPECT_EQ(limits.blackTime, 2000u);
    EXPECT_EQ(limits.whiteInc, 3u);
    EXPECT_EQ(limits.blackInc, 4u);
    EXPECT_EQ(limits.movesToGo, 12u);
    EXPECT_TRUE(limits.timed);
}

struct LimitCase {
    const char* go;
    unsigned depth;
    unsigned whiteTime;
    std::uint64_t nodes;
    bool infinite;
    bool timed;
};
constexpr LimitCase LIMIT_CASES[] = {
    {"", 0, 0, 0, false, false},
    {"DEPTH 5 Infinite WTIME 100", 0, 0, 0, false, false},  // keywords are case-sensitive
    {"depth", 0, 0, 0, false, false},                        // no number: not given
    {"depth x5 wtime", 0, 0, 0, false, false},
    {"depth5 wtime\t 7", 5, 7, 0, false, true},  // "%u" skips blanks, tabs or none
    {"depth 3 depth 8", 3, 0, 0, false, false},  // the first occurrence counts
    {"ponder searchmoves e2e4 mate 3 depth 4", 4, 0, 0, false, false},
    {"depth -1 wtime -300 nodes -5", 0, 0, 0, false, true},  // negative: 0
    {"depth +6", 6, 0, 0, false, false},
    {"depth 99999999999 wtime 4294967296", 4294967295u, 4294967295u, 0, false, true},
    {"nodes 99999999999999999999999", 0, 0, UINT64_MAX, false, false},
    {"infinite", 0, 0, 0, true, false},
};

struct WordCase {
    const char* go;
    unsigned mate;
    bool ponder;
};
// "mate" and "ponder" count as whole words only: inside another word they are not given.
constexpr WordCase WORD_CASES[] = {
    {"mate 3", 3, false},
    {"ponder wtime 100 mate\t7 depth 2", 7, true},
    {"checkmate 3 ultimate 4 ponderhit pondering", 0, false},
    {"mate -2 ponder", 0, true},
    {"mate", 0, false},
    {"mate 99999999999", 4294967295u, false},
    {"searchmoves e2e4 mate 2\n", 2, false},
};

TEST(GoLimits, MateAndPonderAreWholeWords) {
    for (const WordCase& c : WORD_CASES) {
        const SearchLimits limits = readGoLimits(c.go);
        EXPECT_EQ(limits.mate, c.mate) << c.go;
        EXPECT_EQ(limits.ponder, c.ponder) << c.go;
    }
}

struct SearchMovesCase {
    const char* go;
    std::vector<std::string> moves;
};

// The named legal moves in the order named, each once; a keyword ends the list.
TEST(GoLimits, SearchMovesKeepsTheLegalMovesNamed) {
    const std::vector<SearchMovesCase> cases = {
        {"searchmoves e2e4 d2d4", {"e2e4", "d2d4"}},
        {"depth 3 searchmoves G1F3 g1f3 e2e5 e7e5 zzzzzzzzzzzzzzzz a2a3", {"g1f3", "a2a3"}},
        {"searchmoves h2h4 depth 5 b2b3", {"h2h4"}},
        {"searchmoves h2h4 mate 2 b2b3", {"h2h4"}},
        {"searchmoves", {}},
        {"searchmoves xyz e1e2", {}},
        {"searchmovese2e4 e2e4", {}},  // not the keyword
        {"wtime 5 searchmoves\ta2a4\r\n", {"a2a4"}},
    };
    support::initTablesOnce();
    auto pos = std::make_unique<Position>();
    auto moves = std::make_unique<Move[]>(MAX_MOVES);
    for (const SearchMovesCase& c : cases) {
        setInitialPosition(*pos);
        const int count = readSearchMoves(c.go, *pos, moves.get());
        std::vector<std::string> texts;
        for (int i = 0; i < count; ++i)
            texts.push_back(support::moveText(moves[i]));
        EXPECT_EQ(texts, c.moves) << c.go;
    }
}

TEST(GoLimits, NumbersAndMissingValues) {
    for (const LimitCase& c : LIMIT_CASES) {
        const SearchLimits limits = readGoLimits(c.go);
        EXPECT_EQ(limits.depth, c.depth) << c.go;
        EXPECT_EQ(limits.whiteTime, c.whiteTime) << c.go;
        EXPECT_EQ(limits.nodes, c.nodes) << c.go;
        EXPECT_EQ(limits.infinite, c.infinite) << c.go;
        EXPECT_EQ(limits.timed, c.timed) << c.go;
    }
}

#ifdef QUELMAR_ADDRESS_SPACE_TESTS
// Leaves the process 1 MB of address space: too little for a thread stack.
void startWithoutAddressSpace() {
    auto pos = std::make_unique<Position>();
    setInitialPosition(*pos);
    SearchLimits limits = readGoLimits("");
    support::limitAddressSpaceToMappedPlus(std::size_t(1) << 20);
    startSearch(*pos, limits);
}

// The engine must say so and stop, not go on without a search.
TEST(SearchThreadDeath, ThreadThatCannotStartIsFatal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: no cached thread stacks
    EXPECT_EXIT(startWithoutAddressSpace(), testing::ExitedWithCode(EXIT_FAILURE),
                "Cannot start the search thread: ");
}
#endif
}  // namespace
