// SPDX-License-Identifier: GPL-3.0-or-later
// Whole games of the engine against itself through UCI, on a fast clock: every move is checked
// against an independent move generator (Stockfish's "go perft 1"), and no game may end in a
// crash, an error message or a loss on time.
#include "tests/engine_session.h"
#include "tests/require_programs.h"
#include "tests/selfplay.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <string>

namespace {
using session::EngineSession;

constexpr int GAMES     = 20;
constexpr int MAX_PLIES = 160;  // then adjudicated as a draw
// Sudden death: each move takes a share of what is left, so the clocks shrink but never run
// out within the game; an increment would bring every move down to the clock reserve.
constexpr long START_CLOCK_MS = 2000;

// The games with "Threads" at 1 (the search alone) or above (the parallel search); one engine
// process a game plays both sides, with a small and a larger table by turns.
void playGames(int threads) {
    REQUIRE_PROGRAMS(selfplay::STOCKFISH);  // the move check
    selfplay::MoveOracle oracle;
    ASSERT_TRUE(oracle.hasStockfish());
    selfplay::StallWatch stalls;
    selfplay::Options options;
    options.maxPlies = MAX_PLIES;
    long worstLate = 0, worstStall = 0;
    options.onTimedMove = [&](const selfplay::Game&, const selfplay::Reply&,
                              const selfplay::MoveRecord& record) {
        worstLate  = std::max(worstLate, record.lateMs);
        worstStall = std::max(worstStall, record.stallMs);
    };
    int mates = 0, plies = 0;
    for (int number = 0; number < GAMES; ++number) {
        EngineSession engine;
        ASSERT_TRUE(engine.started());
        engine.send("setoption name Threads value " + std::to_string(threads));
        engine.send(number % 2 ? "setoption name Hash value 16" : "setoption name Hash value 1");
        engine.send("ucinewgame");
        selfplay::Game game(selfplay::TimeControl::clock(START_CLOCK_MS));
        const selfplay::Mover mover = selfplay::engineMover(engine);
        const selfplay::Outcome outcome =
            selfplay::play(game, oracle, {mover, mover}, &stalls, options);
        engine.send("quit");
        const session::SessionResult finished = engine.finish();
        ASSERT_EQ(outcome.failure, "") << "game " << number << "\n" << finished.err;
        ASSERT_EQ(outcome.timeLoss, "") << "game " << number << " lost on time";
        EXPECT_EQ(finished.exitCode, 0) << "game " << number;
        EXPECT_EQ(finished.err, "") << "game " << number;
        mates += outcome.result.find("mate") != std::string::npos;
        plies += game.ply;
    }
    std::printf("Threads %d: %d games, %d plies, %d ended by mate, the rest drawn or adjudicated; "
                "latest reply %ld ms beyond the clock, longest stall of the machine %ld ms\n",
                threads, GAMES, plies, mates, worstLate, worstStall);
}

// Time odds: each side is told and charged its own clock; a period renews each side's own base.
TEST(SelfPlay, TimeOddsGiveEachSideItsOwnClock) {
    selfplay::Game game(selfplay::TimeControl::clock(10000, 100));
    game.setClock(BLACK, 1250, 13);
    EXPECT_EQ(game.goLine(), "go wtime 10000 btime 1250 winc 100 binc 13");
    game.charge(400);
    game.play("e2e4");
    EXPECT_EQ(game.timeLeft(), 1250);
    game.charge(300);
    game.play("e7e5");
    EXPECT_EQ(game.goLine(), "go wtime 9700 btime 963 winc 100 binc 13");

    selfplay::Game periods(selfplay::TimeControl::clock(6000, 0, 1));
    periods.setClock(WHITE, 2000, 0);
    EXPECT_EQ(periods.goLine(), "go wtime 2000 btime 6000 movestogo 1");
    periods.charge(500);
    periods.play("e2e4");
    periods.charge(1000);
    EXPECT_EQ(periods.clock[WHITE], 3500);
    EXPECT_EQ(periods.clock[BLACK], 11000);
}

TEST(DeepSelfPlay, FastGamesEndWithoutCrashIllegalMoveOrTimeLoss) { playGames(1); }

TEST(DeepSelfPlay, FastGamesWithTwoThreads) { playGames(2); }
}  // namespace
