// The worker pool: starting and stopping it through "Threads", jobs that come back with what
// they were sent with, abandoning outstanding jobs, and a thread that cannot be created.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <glib.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <cstring>
#include <cstdio>
#include <memory>
#include <tuple>
#include <vector>

#include "board/makemove.h"
#include "board/play.h"
#include "board/position.h"
#include "board/tables.h"
#include "engine/options.h"
#include "search/transtable.h"
#include "search/workers.h"
#include "eval/pawn_table.h"
#include "search/search.h"
#include "tests/board_support.h"

namespace {
struct WorkersFixture : testing::Test {
    std::unique_ptr<Position> pos = std::make_unique<Position>();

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
    // The position after a1a8: Black is mated, so a search of it is decided at once.
    void setMated() { setMated(*pos); }
    static void setMated(Position& mated) {
        setPositionFromFen(mated, "6k1/5ppp/8/8/8/8/8/R5K1 w - -");
        ASSERT_TRUE(makeMove(mated, encodeMove(QUIET, A1, A8)));
    }
    // A pool of two searching threads whose one worker searches a job of this depth from a
    // middlegame (tag 1) when this returns; the job statistics and node count start from 0.
    void keepWorkerBusy(int depth) {
        startPool(2);
        takeJobStats();
        nodeCount = 0;
        setPositionFromFen(*pos, "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq -");
        sendJob(*pos, 1, -30001, 30001, depth, 1, 1, 1);
        while (nodeCount.line(1) == 0)
            g_usleep(1000);  // until the worker, counting in line 1, searches the job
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
        // The new pool takes jobs.
        if (std::string(step.value) != "1") {
            setMated();
            sendJob(*pos, 7, -30001, 30001, 1, 1, 1, 5);
            EXPECT_EQ(receiveResult().tag, 5u);
        }
    }
}

TEST_F(Workers, JobsComeBackWithWhatTheyWereSentWith) {
    startPool(4);
    setMated();
    // Stopped searches return 0 at once: the tag, move and alpha still come back unchanged.
    stopFlag = 1;
    std::vector<std::tuple<unsigned, Move, int>> sent, received;
    for (unsigned tag = 0; tag < 4; ++tag) {
        sent.emplace_back(tag, Move(100 + tag), -int(tag) - 1);
        sendJob(*pos, 100 + tag, -int(tag) - 1, 30001, 3, 1, 1, tag);
    }
    for (int i = 0; i < 4; ++i) {
        const JobResult result = receiveResult();
        EXPECT_EQ(result.score, 0);
        received.emplace_back(result.tag, result.move, result.alpha);
    }
    std::sort(received.begin(), received.end());
    EXPECT_EQ(received, sent);

    // A real search on the worker's own copy: the sender's position may change meanwhile.
    stopFlag = 0;
    sendJob(*pos, 1, -30001, 30001, 2, 2, 1, 9);
    setPositionFromFen(*pos, "8/8/8/8/8/8/8/K6k w - -");
    const JobResult result = receiveResult();
    EXPECT_EQ(result.score, 2 - MATE);
    EXPECT_EQ(result.tag, 9u);
}

TEST_F(Workers, DrainAbandonsLongSearchesAndLeavesNothingBehind) {
    startPool(4);
    // Two searches that would run for hours end at once when abandoned.
    setPositionFromFen(*pos, "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq -");
    sendJob(*pos, 1, -30001, 30001, 40, 1, 1, 1);
    sendJob(*pos, 2, -30001, 30001, 40, 1, 1, 2);
    drainResults(jobSlots() - 2);
    EXPECT_EQ(abortFlag, 0);
    // The next job's result is the next one received: nothing was left in either queue.
    setMated();
    sendJob(*pos, 3, -30001, 30001, 1, 1, 1, 3);
    const JobResult result = receiveResult();
    EXPECT_EQ(result.tag, 3u);
    EXPECT_EQ(result.score, 1 - MATE);
}

// With "Threads" 2 the search thread is the second searching thread: while the one worker is
// deep in a search, a job that nobody has taken is run by the thread that asks for a result, so
// the answer comes back at once instead of after the long search.
TEST_F(Workers, SenderRunsTheJobsThatNoWorkerHasTaken) {
    keepWorkerBusy(40);
    setMated();
    sendJob(*pos, 3, -30001, 30001, 1, 1, 1, 3);
    const JobResult result = receiveResult();
    EXPECT_EQ(result.tag, 3u);
    EXPECT_EQ(result.score, 1 - MATE);
    EXPECT_EQ(takeJobStats().ranJobs, 1u);
    drainResults(jobSlots() - 1);
}

// While the search thread searches a job of its own, that search calls back now and then. Once
// the worker has finished its job and waits, the call takes the result in and sends the worker
// the next job, long before the search thread's own job would end (here: never, until the call
// sees the second result and abandons it).
struct Served {
    Position* next = nullptr;
    int calls      = 0;
    bool sent      = false;
    std::vector<unsigned> tags;
};
void serveForTest(void* arg) {
    Served& served = *static_cast<Served*>(arg);
    ++served.calls;
    if (!workersStarved())
        return;
    JobResult result;
    while (tryReceiveResult(result))
        served.tags.push_back(result.tag);
    if (!served.sent) {
        sendJob(*served.next, 3, -30001, 30001, 1, 1, 1, 3);
        served.sent = true;
    } else {
        abortFlag = 1;
    }
}

TEST_F(Workers, SenderServesTheWaitingWorkerFromInsideItsOwnJob) {
    keepWorkerBusy(9);
    sendJob(*pos, 2, -30001, 30001, 40, 1, 1, 2);
    auto mated = std::make_unique<Position>();
    setMated(*mated);
    Served served;
    served.next = mated.get();
    // Without the calls the search thread's job would never end: a watchdog ends it after a
    // minute, and the test fails instead of hanging.
    std::atomic<bool> received{false};
    std::thread watchdog([&received] {
        for (int i = 0; i < 600 && !received; ++i)
            g_usleep(100000);
        if (!received)
            abortFlag = 1;
    });
    const JobResult result = receiveResult(serveForTest, &served);
    received = true;
    watchdog.join();
    abortFlag = 0;
    EXPECT_EQ(result.tag, 2u);
    EXPECT_EQ(served.tags, (std::vector<unsigned>{1, 3}));
    EXPECT_GT(served.calls, 0);
    EXPECT_EQ(takeJobStats().ranJobs, 1u);
    // Nothing was left in either queue.
    sendJob(*mated, 4, -30001, 30001, 1, 1, 1, 4);
    EXPECT_EQ(receiveResult().tag, 4u);
}

// A job carries only the part of the history that a repetition test can reach. Black, a rook and
// a queen down, draws by playing c6b8 into a position that stands there for the third time: the
// repetition lies inside the worker's search and its earlier occurrences on the job's copy of
// the game. Near the start of a game, and 300 plies into one (the same moves at the top of a
// history stack whose older entries can no longer matter), with job records that earlier jobs
// have left full of other positions.
TEST_F(Workers, RepetitionInsideAJobIsADrawAtAnyPointOfTheGame) {
    startPool(2);
    auto filler = std::make_unique<Position>();
    setPositionFromFen(*filler, "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq -");
    for (const int older : {0, 293, 0}) {
        for (int i = 0; i < jobSlots(); ++i)
            sendJob(*filler, 1, -30001, 30001, 2, 1, 1, 0);
        for (int i = 0; i < jobSlots(); ++i)
            receiveResult();

        setPositionFromFen(*pos, "1n4k1/5ppp/8/8/8/8/5PPP/R2Q2K1 w - -");
        playMoves(*pos, "a1a2 b8c6 a2a1 c6b8 a1a2 b8c6 a2a1");
        ASSERT_EQ(pos->staticMoves, 7);
        std::memmove(&pos->history[older], &pos->history[0], sizeof(HistoryEntry) * 7);
        std::memset(&pos->history[0], 0, sizeof(HistoryEntry) * older);
        pos->ply += older;

        transTableClear();
        sendJob(*pos, 0, -30001, 30001, 3, 1, 1, 4);
        const JobResult result = receiveResult();
        EXPECT_EQ(result.score, 0) << older << " older plies";
        // One occurrence fewer: no draw, Black is lost.
        transTableClear();
        pos->staticMoves = 4;
        sendJob(*pos, 0, -30001, 30001, 3, 1, 1, 4);
        EXPECT_LT(receiveResult().score, -500) << older << " older plies";
    }
}

// A whole position record is about 28 KB; a job copies its fields and the reachable history.
TEST_F(Workers, JobCopiesOnlyTheReachableHistory) {
    setPositionFromFen(*pos, "1n4k1/5ppp/8/8/8/8/5PPP/R2Q2K1 w - -");
    const std::size_t bare = jobBytes(*pos);
    EXPECT_LT(bare, 1024u);
    playMoves(*pos, "a1a2 b8c6 a2a1 c6b8 a1a2 b8c6 a2a1");
    EXPECT_EQ(jobBytes(*pos), bare + 7 * sizeof(HistoryEntry));
    playMoves(*pos, "g7g6");  // a pawn move: nothing before it can repeat
    EXPECT_EQ(jobBytes(*pos), bare);
    pos->staticMoves = 60;  // a set-up position: more static moves than plies on the stack
    EXPECT_EQ(jobBytes(*pos), bare + std::size_t(pos->ply) * sizeof(HistoryEntry));
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// Leaves the process 1 MB of address space: too little for a thread stack.
void startWithoutAddressSpace() {
    rlimit limit;
    getrlimit(RLIMIT_AS, &limit);
    unsigned long pages = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%lu", &pages) != 1)
            pages = 0;
        std::fclose(statm);
    }
    limit.rlim_cur = rlim_t(pages) * 4096 + (rlim_t(1) << 20);
    setrlimit(RLIMIT_AS, &limit);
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
