// The parallel search: mate and stalemate at nodes without moves, the same values as the
// one-thread search where the result is forced, and the queues left empty after a cut-off.
#include <gtest/gtest.h>

#include <glib.h>

#include <memory>
#include <string>

#include "board/makemove.h"
#include "board/play.h"
#include "board/position.h"
#include "board/tables.h"
#include "board/text.h"
#include "search/clock.h"
#include "engine/options.h"
#include "search/transtable.h"
#include "search/workers.h"
#include "eval/pawn_table.h"
#include "movegen/movelist.h"
#include "movegen/picker.h"
#include "search/parallel.h"
#include "search/search.h"
#include "tests/board_support.h"

namespace {
using support::moveText;

struct ParallelFixture : testing::Test {
    std::unique_ptr<Position> pos      = std::make_unique<Position>();
    std::unique_ptr<RootMoveList> list = std::make_unique<RootMoveList>();

    static void SetUpTestSuite() { support::prepareSearchTables(); }
    void SetUp() override {
        multiPv = 1, ownBook = 0;
        threadCount = 2;
        startWorkers();
        stopFlag = 0, abortFlag = 0;
        // Small searches must show every rule of the distribution: every node splits.
        splitDepth   = 1;
        abandonDepth = 1;
        transTableClear();
        clearHistory();
        searchClockReset();
    }
    void TearDown() override {
        splitDepth   = MIN_SPLIT_DEPTH;
        abandonDepth = MIN_ABANDON_DEPTH;
        stopWorkers();
        threadCount = 1;
        stopFlag    = 0;
    }
    void setFen(const char* fen, const char* moves = nullptr) {
        setPositionFromFen(*pos, fen);
        if (moves)
            playMoves(*pos, moves);
    }
    // The iterations of a search up to depth, with "Threads" as it stands; the best entry.
    RootMove searchToDepth(int depth) {
        buildLegalMoves(*pos, *list);
        transTableClear();
        clearHistory();
        nodeCount = 0, selDepth = 0;
        testing::internal::CaptureStdout();
        for (int d = 1; d <= depth; ++d)
            searchRoot(*pos, *list, d);
        testing::internal::GetCapturedStdout();
        return list->entries[0];
    }
    // The next result is the job just sent: no result and no job was left over.
    void expectQueuesEmpty() {
        Position* mated = new Position;
        setPositionFromFen(*mated, "6k1/5ppp/8/8/8/8/8/R5K1 w - -");
        ASSERT_TRUE(makeMove(*mated, encodeMove(QUIET, A1, A8)));
        transTableClear();  // a mate stored at another ply would answer instead
        sendJob(*mated, 0, -30001, 30001, 1, 1, 1, 77);
        const JobResult result = receiveResult();
        EXPECT_EQ(result.tag, 77u);
        EXPECT_EQ(result.score, 1 - MATE);
        delete mated;
    }
};
using Parallel = ParallelFixture;

TEST_F(Parallel, NodesWithoutMovesAreMateOrStalemate) {
    const struct {
        const char* fen;
        const char* moves;
        int ply;
        int expected;
    } cases[] = {
        {"6k1/5ppp/8/8/8/8/8/R5K1 w - -", "a1a8", 0, -30000},
        {"6k1/5ppp/8/8/8/8/8/R5K1 w - -", "a1a8", 2, -29998},
        {"7k/5Q2/6K1/8/8/8/8/8 b - -", nullptr, 0, 0},
    };
    for (const auto& c : cases) {
        transTableClear();
        setFen(c.fen, c.moves);
        EXPECT_EQ(parallelSearch(*pos, -30001, 30001, 4, c.ply, 1), c.expected) << c.fen;
        const TransProbe probe = transTableProbe(pos->key);
        ASSERT_TRUE(probe.hit);
        EXPECT_EQ(entryBound(probe.dataLow), BOUND_EXACT);
        expectQueuesEmpty();
    }
}

struct ForcedCase {
    const char* fen;
    const char* moves;
    int depth;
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
    {"k7/8/8/8/8/8/8/KR6 w - - 99 80", nullptr, 3},  // even the mate comes too late
};

// Every node splitting, with the jobs left when the moves run out taken back (or awaited), and
// the engine's own split and take-back depths with searches two plies deeper.
TEST_F(Parallel, ForcedValuesEqualTheOneThreadSearch) {
    const struct {
        int split;
        int abandon;
        int extraDepth;
    } configs[] = {{1, 1, 0}, {1, 40, 0}, {MIN_SPLIT_DEPTH, MIN_ABANDON_DEPTH, 2}};
    for (const auto& config : configs) {
        splitDepth   = config.split;
        abandonDepth = config.abandon;
        for (const ForcedCase& c : FORCED_CASES) {
            setFen(c.fen, c.moves);
            threadCount = 1;
            const RootMove alone = searchToDepth(c.depth + config.extraDepth);
            threadCount = 2;
            const RootMove shared = searchToDepth(c.depth + config.extraDepth);
            EXPECT_EQ(shared.score, alone.score) << c.fen << " split " << config.split;
            EXPECT_EQ(shared.depth, c.depth + config.extraDepth) << c.fen;
            expectQueuesEmpty();
        }
    }
}

// Below the split depth the search thread runs the sequential search itself: no job, the same
// value and the same nodes. From the split depth on, the moves go out.
TEST_F(Parallel, ShallowNodesAreTheSequentialSearch) {
    splitDepth = MIN_SPLIT_DEPTH;
    setFen("r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq -");
    const int depth = MIN_SPLIT_DEPTH - 1;
    nodeCount       = 0;
    const int alone = search(*pos, -30001, 30001, depth, 0, 1);
    const std::uint64_t nodesAlone = nodeCount;
    transTableClear();
    clearHistory();
    nodeCount = 0;
    takeJobStats();
    EXPECT_EQ(parallelSearch(*pos, -30001, 30001, depth, 0, 1), alone);
    EXPECT_EQ(nodeCount, nodesAlone);
    EXPECT_EQ(takeJobStats().jobs, 0u);

    transTableClear();
    parallelSearch(*pos, -30001, 30001, MIN_SPLIT_DEPTH, 0, 1);
    EXPECT_GT(takeJobStats().jobs, 0u);
    expectQueuesEmpty();
}

// White's only capture, searched first, wins a knight; a quiet move later mates. The mate comes
// back from a worker (or from the moves taken back at the end) and cuts the node off.
TEST_F(Parallel, CutOffByALaterMoveLeavesTheQueuesEmpty) {
    setFen("6k1/5ppp/8/8/8/8/8/Rn4K1 w - -");
    const int value = parallelSearch(*pos, -30001, 20000, 3, 0, 1);
    EXPECT_GE(value, 20000);
    const TransProbe probe = transTableProbe(pos->key);
    ASSERT_TRUE(probe.hit);
    EXPECT_EQ(entryBound(probe.dataLow), BOUND_LOWER);
    EXPECT_EQ(moveText(entryMove(probe.dataLow)), "a1a8");
    expectQueuesEmpty();

    // With a window that the capture already beats, no job is needed at all.
    transTableClear();
    EXPECT_GE(parallelSearch(*pos, -30001, -20000, 3, 0, 1), -20000);
    expectQueuesEmpty();
}

TEST_F(Parallel, StoppedSearchReturnsAtOnceAndStoresNothing) {
    setFen("r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq -");
    stopFlag  = 1;
    nodeCount = 0;
    EXPECT_EQ(parallelSearch(*pos, -30001, 30001, 6, 0, 1), 0);
    EXPECT_EQ(nodeCount, 0u);
    EXPECT_FALSE(transTableProbe(pos->key).hit);
    stopFlag = 0;
}

// Without a pool the parallel search is the sequential one, and never waits for a worker.
TEST_F(Parallel, WithoutWorkersItIsTheSequentialSearch) {
    stopWorkers();
    stopFlag = 0;
    setFen("k7/8/2K5/8/8/8/8/7R w - -");
    const int alone = search(*pos, -30001, 30001, 3, 0, 1);
    EXPECT_EQ(alone, 30000 - 3);  // Black mated three plies below this node
    transTableClear();
    EXPECT_EQ(parallelSearch(*pos, -30001, 30001, 3, 0, 1), alone);
}
}  // namespace
