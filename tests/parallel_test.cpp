// SPDX-License-Identifier: GPL-3.0-or-later
// The parallel search: the same values as the one-thread search where the result is forced, a
// pattern of depths that leaves no depth and no helper out, and a one-thread search that no
// earlier search with helpers changes.
#include <gtest/gtest.h>

#include <glib.h>

#include <algorithm>
#include <memory>
#include <string>

#include "board/fen.h"
#include "board/makemove.h"
#include "board/play.h"
#include "board/position.h"
#include "board/tables.h"
#include "board/text.h"
#include "engine/options.h"
#include "eval/pawn_table.h"
#include "movegen/movelist.h"
#include "movegen/picker.h"
#include "search/clock.h"
#include "search/parallel.h"
#include "search/search.h"
#include "search/settings.h"
#include "search/transtable.h"
#include "search/workers.h"
#include "tests/board_support.h"

namespace {
struct ParallelFixture : testing::Test {
    std::unique_ptr<Position> pos      = std::make_unique<Position>();
    std::unique_ptr<RootMoveList> list = std::make_unique<RootMoveList>();

    static void SetUpTestSuite() { support::prepareSearchTables(); }
    void SetUp() override {
        multiPv = 1, ownBook = 0;
        stopFlag = 0, abortFlag = 0;
        searchClockReset();
    }
    void TearDown() override {
        stopWorkers();
        threadCount = 1;
        stopFlag    = 0;
    }
    void usePool(int threads) {
        stopWorkers();
        threadCount = threads;
        startWorkers();
        stopFlag = 0;
    }
    void setFen(const char* fen, const char* moves = nullptr) {
        setPositionFromFen(*pos, fen);
        if (moves)
            playMoves(*pos, moves);
    }
    // The iterations of a search up to depth as "go depth" runs them, with the helpers of the
    // pool as it stands beside them; the best entry.
    // The history is cleared first: the root moves are ordered by it.
    RootMove searchToDepth(int depth) {
        clearHistory();
        buildLegalMoves(*pos, *list);
        transTableClear();
        nodeCount = 0, selDepth = 0;
        testing::internal::CaptureStdout();
        helpersStart(*pos, *list);
        for (int d = 1; d <= depth; ++d)
            searchRoot(*pos, *list, d);
        helpersStop();
        testing::internal::GetCapturedStdout();
        return list->entries[0];
    }
};
using Parallel = ParallelFixture;

struct ForcedCase {
    const char* fen;
    const char* moves;
    int depth;
    int staticMoves = 0;  // a FEN's clock is not read: the count a game would have brought
};
// Positions whose value at these depths does not depend on move order: mates for either side,
// a repetition that saves the lost side, and a fifty-move draw.
constexpr ForcedCase FORCED_CASES[] = {
    {"6k1/5ppp/8/8/8/8/8/R5K1 w - -", nullptr, 3},
    {"6rk/6pp/8/6N1/8/8/8/6RK w - -", nullptr, 3},
    {"r5k1/8/8/8/8/8/5PPP/6K1 b - -", nullptr, 3},
    {"k7/8/2K5/8/8/8/8/7R w - -", nullptr, 4},
    {"3k4/8/8/8/8/8/8/RR4K1 w - -", nullptr, 5},
    {"k7/8/1K6/8/8/p7/8/6R1 b - -", nullptr, 4},
    {"1n4k1/5ppp/8/8/8/8/5PPP/R2Q2K1 w - -", "a1a2 b8c6 a2a1 c6b8 a1a2 b8c6 a2a1", 4},
    {"k7/8/8/8/8/8/8/KR6 w - -", nullptr, 3, 99},  // every move reaches the fifty-move count
};

TEST_F(Parallel, ForcedValuesEqualTheOneThreadSearch) {
    for (const ForcedCase& c : FORCED_CASES) {
        setFen(c.fen, c.moves);
        pos->staticMoves += c.staticMoves;
        usePool(1);
        const RootMove alone = searchToDepth(c.depth);
        if (c.staticMoves > 0) {
            EXPECT_EQ(alone.score, 0) << c.fen;
        }
        for (const int threads : {2, 4, 16}) {
            usePool(threads);
            setFen(c.fen, c.moves);
            pos->staticMoves += c.staticMoves;
            const RootMove shared = searchToDepth(c.depth);
            EXPECT_EQ(shared.score, alone.score) << c.fen << " with " << threads << " threads";
            EXPECT_EQ(shared.depth, c.depth) << c.fen;
        }
    }
}

// Whatever the number of helpers, every depth is searched by one of them, and no helper leaves
// out more than its block of depths at a time, at any point of a game.
TEST_F(Parallel, HelperDepthsCoverEveryDepth) {
    for (int gamePly = 0; gamePly < 8; ++gamePly) {
        for (int depth = 1; depth <= int(MAX_ITERATION_DEPTH); ++depth) {
            const bool covered =
                !helperSkipsDepth(1, depth, gamePly) || !helperSkipsDepth(2, depth, gamePly);
            EXPECT_TRUE(covered) << "depth " << depth << " at ply " << gamePly;
        }
        for (int helper = 1; helper < MAX_THREADS; ++helper) {
            int skipped = 0, longest = 0;
            for (int depth = 1; depth <= int(MAX_ITERATION_DEPTH); ++depth) {
                skipped = helperSkipsDepth(helper, depth, gamePly) ? skipped + 1 : 0;
                longest = std::max(longest, skipped);
            }
            EXPECT_GE(longest, 1) << "helper " << helper << " searches every depth";
            EXPECT_LE(longest, 4) << "helper " << helper << " at ply " << gamePly;
        }
    }
}

// The helpers keep their history and evaluation tables to themselves and leave nothing running:
// a one-thread search counts the same nodes before and after a search with fifteen helpers.
TEST_F(Parallel, OneThreadSearchIsTheSameAfterASearchWithHelpers) {
    const char* fen = "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP2BPPP/R2QKB1R w KQ - 0 8";
    usePool(1);
    setFen(fen);
    const RootMove before             = searchToDepth(7);
    const std::uint64_t nodesBefore   = nodeCount.load();
    usePool(16);
    setFen(fen);
    searchToDepth(7);
    std::uint64_t helped = 0;
    for (int line = 1; line < 16; ++line)
        helped += nodeCount.line(line);
    EXPECT_GT(helped, 0u) << "the helpers searched";
    usePool(1);
    setFen(fen);
    const RootMove after = searchToDepth(7);
    EXPECT_EQ(nodeCount.load(), nodesBefore);
    EXPECT_EQ(after.move, before.move);
    EXPECT_EQ(after.score, before.score);
}

TEST_F(Parallel, StoppedSearchReturnsAtOnce) {
    usePool(4);
    setFen("r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq -");
    buildLegalMoves(*pos, *list);
    stopFlag  = 1;
    nodeCount = 0;
    helpersStart(*pos, *list);
    searchRoot(*pos, *list, 6);
    helpersStop();
    EXPECT_EQ(nodeCount, 0u);
    stopFlag = 0;
}
}  // namespace
