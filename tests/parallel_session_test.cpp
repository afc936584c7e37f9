// The engine with worker threads, through UCI: "Threads" set and reset between searches, a
// search that is stopped while jobs are out, and a game against itself with "Threads" 2, every
// move checked against the engine's own legal moves in this process
// (through the shared self-play driver).
#include "tests/engine_session.h"
#include "tests/selfplay.h"

#include <gtest/gtest.h>
#include <string>

namespace {
using session::EngineSession;

TEST(ParallelSession, ThreadsChangeBetweenSearchesAndStopWhileJobsAreOut) {
    EngineSession engine;
    ASSERT_TRUE(engine.started());
    engine.send("setoption name OwnBook value false");
    for (const char* threads : {"2", "4", "1", "3"}) {
        engine.send(std::string("setoption name Threads value ") + threads);
        engine.send("position startpos moves e2e4 e7e5 g1f3");
        engine.send("go depth 5");
        EXPECT_TRUE(engine.waitFor("bestmove ")) << "Threads " << threads;
    }
    // An infinite search with three workers, stopped from outside.
    engine.send("go infinite");
    engine.send("isready");
    EXPECT_TRUE(engine.waitFor("readyok"));
    engine.send("stop");
    EXPECT_TRUE(engine.waitFor("bestmove "));
    engine.send("quit");
    const session::SessionResult result = engine.finish();
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, "");
}

TEST(ParallelSession, GameAgainstItselfWithTwoThreads) {
    EngineSession engine;
    ASSERT_TRUE(engine.started());
    engine.send("setoption name Threads value 2");
    engine.send("setoption name Hash value 4");
    selfplay::MoveOracle ownMoves("");
    selfplay::Game game(selfplay::TimeControl::fixedDepth(4));
    selfplay::Options options;
    options.maxPlies            = 60;
    const selfplay::Mover mover = selfplay::engineMover(engine);
    const selfplay::Outcome outcome =
        selfplay::play(game, ownMoves, {mover, mover}, nullptr, options);
    EXPECT_EQ(outcome.failure, "");
    EXPECT_NE(outcome.result, "");
    engine.send("quit");
    const session::SessionResult result = engine.finish();
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, "");
}
}  // namespace
