// The engine with worker threads, through UCI: "Threads" set and reset between searches, a
// search that is stopped while jobs are out, and a game against itself with "Threads" 2, every
// move checked against the engine's own legal moves in this process.
#include <gtest/gtest.h>

#include <glib.h>

#include <memory>
#include <set>
#include <string>

#include "board/play.h"
#include "board/position.h"
#include "board/tables.h"
#include "board/text.h"
#include "movegen/movelist.h"
#include "movegen/picker.h"
#include "tests/engine_session.h"

namespace {
using session::EngineSession;

void initBoardTables() {
    static const bool done = [] {
        GRand* generator = g_rand_new_with_seed(0);
        initTables(generator);
        g_rand_free(generator);
        return true;
    }();
    (void)done;
}

std::set<std::string> legalMoves(Position& pos) {
    auto list = std::make_unique<RootMoveList>();
    buildLegalMoves(pos, *list);
    std::set<std::string> texts;
    for (int i = 0; i < list->count; ++i) {
        char text[8];
        moveToText(list->entries[i].move, text);
        texts.insert(text);
    }
    return texts;
}

std::string bestmoveOf(const std::string& line) { return line.substr(9, line.size() - 10); }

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
    initBoardTables();
    auto pos = std::make_unique<Position>();
    setInitialPosition(*pos);
    EngineSession engine;
    ASSERT_TRUE(engine.started());
    engine.send("setoption name Threads value 2");
    engine.send("setoption name Hash value 4");
    std::string moves;
    for (int ply = 0; ply < 60; ++ply) {
        const std::set<std::string> legal = legalMoves(*pos);
        if (legal.empty() || repetitionCount(*pos) >= 2 || pos->staticMoves > 99)
            break;
        engine.send("position startpos moves " + moves);
        engine.send("go depth 4");
        const std::optional<std::string> reply = engine.waitFor("bestmove ");
        ASSERT_TRUE(reply) << "no bestmove after " << moves << "\n" << engine.err();
        const std::string move = bestmoveOf(*reply);
        ASSERT_TRUE(legal.count(move)) << *reply << " after " << moves;
        moves += move + " ";
        playMoves(*pos, (move + "\n").c_str());
    }
    engine.send("quit");
    const session::SessionResult result = engine.finish();
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, "");
}
}  // namespace
