// SPDX-License-Identifier: GPL-3.0-or-later
// The helper pool: starting and stopping it through "Threads", helpers that search until the
// search thread ends their search and leave nothing behind, and a thread that cannot be created.
#include <gtest/gtest.h>
#include <glib.h>

#include <cstdio>
#include <memory>
#include <string>

#include "board/fen.h"
#include "board/makemove.h"
#include "board/position.h"
#include "board/tables.h"
#include "engine/options.h"
#include "eval/pawn_table.h"
#include "movegen/movelist.h"
#include "movegen/picker.h"
#include "search/parallel.h"
#include "search/search.h"
#include "search/transtable.h"
#include "search/workers.h"
#include "tests/address_space.h"
#include "tests/board_support.h"

namespace {
struct WorkersFixture : testing::Test {
    std::unique_ptr<Position> pos      = std::make_unique<Position>();
    std::unique_ptr<RootMoveList> list = std::make_unique<RootMoveList>();

    static void SetUpTestSuite() { support::prepareSearchTables(); }
    void SetUp() override {
        threadCount = 1;
        registerOptions();
        stopFlag = 0, abortFlag = 0;
        transTableClear();
    }
    void TearDown() override {
        stopWorkers();
        threadCount = 1;
        stopFlag    = 0;
    }
    void startPool(int threads) {
        threadCount = threads;
        startWorkers();
        ASSERT_EQ(workerCount(), threads - 1) << "the search thread is the last searching thread";
        stopFlag = 0;
    }
    void setRoot(const char* fen) {
        setPositionFromFen(*pos, fen);
        buildLegalMoves(*pos, *list);
        nodeCount = 0;
    }
    // True when every helper has counted nodes in its own line.
    bool everyHelperSearched() const {
        for (int line = 1; line <= workerCount(); ++line)
            if (nodeCount.line(line) == 0)
                return false;
        return true;
    }
};
using Workers      = WorkersFixture;
using WorkersDeath = WorkersFixture;

TEST_F(Workers, ThreadsOptionRestartsThePool) {
    const struct {
        const char* value;
        int workers;
    } steps[] = {{"1", 0}, {"4", 3}, {"2", 1}, {"2", 1}, {"1", 0}, {"16", 15}, {"1", 0}};
    for (const auto& step : steps) {
        stopFlag = 0;
        setOptionCommand((std::string(" name Threads value ") + step.value).c_str());
        EXPECT_EQ(workerCount(), step.workers) << step.value;
        EXPECT_EQ(stopFlag, 1) << "stopWorkers sets the flag even without a pool";
        // The new pool takes a search and gives it back.
        stopFlag = 0;
        takeHelperStats();
        setRoot("6k1/5ppp/8/8/8/8/8/R5K1 w - -");
        helpersStart(*pos, *list);
        helpersStop();
        EXPECT_EQ(takeHelperStats().searches, unsigned(step.workers)) << step.value;
    }
}

// Helpers search until the search thread's search is over; then every one of them is back,
// nothing is queued, and the next search starts afresh.
TEST_F(Workers, HelpersSearchUntilStoppedAndLeaveNothingBehind) {
    startPool(4);
    for (int round = 0; round < 3; ++round) {
        setRoot("r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq -");
        takeHelperStats();
        helpersStart(*pos, *list);
        while (!everyHelperSearched())
            g_usleep(1000);
        helpersStop();
        EXPECT_EQ(abortFlag, 0);
        const std::uint64_t counted = nodeCount.load();
        g_usleep(20000);
        EXPECT_EQ(nodeCount.load(), counted) << "a helper searched on after helpersStop";
        const HelperStats stats = takeHelperStats();
        EXPECT_EQ(stats.searches, 3u);
        EXPECT_GT(stats.searchingNs, 0u);
    }
}

// A stop from the main thread (stopFlag) ends the helpers as it ends the search thread.
TEST_F(Workers, StopFlagEndsTheHelpers) {
    startPool(3);
    setRoot("r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq -");
    helpersStart(*pos, *list);
    while (!everyHelperSearched())
        g_usleep(1000);
    stopFlag = 1;
    collectHelpers();  // returns only once every helper is back
    helpersStop();     // and the search thread's end of it still works
    stopFlag = 0;
    setRoot("6k1/5ppp/8/8/8/8/8/R5K1 w - -");
    helpersStart(*pos, *list);
    helpersStop();
}

// What a helper reports of a search is that search's: a legal root move of it after it has
// searched, nothing at all when the search was over before the helpers began (not the result
// they left from the search before).
TEST_F(Workers, HelperResultsBelongToTheirOwnSearch) {
    startPool(4);
    const char* first = "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq -";
    setRoot(first);
    RootMove result = {};
    for (int wait = 1; wait <= 50 && result.depth == 0; ++wait) {
        helpersStart(*pos, *list);
        while (!everyHelperSearched())
            g_usleep(1000);
        g_usleep(wait * 20000);
        helpersStop();
        deepestHelperResult(result);
    }
    ASSERT_GT(result.depth, 0) << "no helper ended an iteration";
    EXPECT_EQ(support::legalMoveTexts(first, "").count(support::moveText(result.move)), 1u);

    // The second root shares no move with the first (its pieces stand on a1 and g1).
    setRoot("6k1/5ppp/8/8/8/8/8/R5K1 w - -");
    stopFlag = 1;
    helpersStart(*pos, *list);
    helpersStop();
    stopFlag = 0;
    EXPECT_FALSE(deepestHelperResult(result)) << support::moveText(result.move);
}

#ifdef QUELMAR_ADDRESS_SPACE_TESTS
// Leaves the process 1 MB of address space: too little for a thread stack.
void startWithoutAddressSpace() {
    support::limitAddressSpaceToMappedPlus(std::size_t(1) << 20);
    threadCount = 2;
    startWorkers();
}

// The engine must say so and stop, not search on with fewer workers than it counts on.
TEST_F(WorkersDeath, ThreadThatCannotStartIsFatal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: no cached thread stacks
    EXPECT_EXIT(startWithoutAddressSpace(), testing::ExitedWithCode(EXIT_FAILURE),
                "^Cannot create worker thread 1 of 1: ");
}
#endif
}  // namespace
