// Whole games of the engine against itself through UCI, on a fast clock: every move is checked
// against an independent move generator (Stockfish's "go perft 1"), and no game may end in a
// crash, an error message or a loss on time.
#include <gtest/gtest.h>

#include <glib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <set>
#include <string>

#include "board/play.h"
#include "board/position.h"
#include "board/tables.h"
#include "tests/engine_session.h"

namespace {
using session::EngineSession;

constexpr const char* STOCKFISH = "/usr/games/stockfish";
constexpr int GAMES             = 50;
constexpr int MAX_PLIES         = 160;  // then adjudicated as a draw
// Sudden death: each move takes a share of what is left, so the clocks shrink but never run
// out within the game; an increment would bring every move down to the clock reserve.
constexpr long START_CLOCK_MS = 2000;
// What the harness itself may add to a move's time on a busy machine (pipes, scheduling): a
// reply later than the clock by more than this is a loss on time.
const long LATENCY_MS = session::scaledTimeout(50);

// Legal moves of startpos + moves, from Stockfish.
std::set<std::string> oracleMoves(EngineSession& oracle, const std::string& moves) {
    oracle.send("position startpos moves " + moves);
    oracle.send("go perft 1");
    std::set<std::string> legal;
    while (std::optional<std::string> line = oracle.readLine()) {
        if (line->rfind("Nodes searched", 0) == 0)
            break;
        const std::size_t colon = line->find(':');
        if (colon != std::string::npos && colon >= 4 && colon <= 5)
            legal.insert(line->substr(0, colon));
    }
    return legal;
}

struct GameResult {
    int plies = 0;
    std::string end;
};

// One game; failures are reported as test failures and end the game.
GameResult playGame(EngineSession& oracle, int game, int threads) {
    auto pos = std::make_unique<Position>();
    setInitialPosition(*pos);
    EngineSession engine;
    char threadsOption[48];
    std::snprintf(threadsOption, sizeof threadsOption, "setoption name Threads value %d", threads);
    engine.send(threadsOption);
    engine.send(game % 2 ? "setoption name Hash value 16" : "setoption name Hash value 1");
    engine.send("ucinewgame");
    long clock[2]      = {START_CLOCK_MS, START_CLOCK_MS};
    std::string moves;
    GameResult result;
    for (;; ++result.plies) {
        const std::set<std::string> legal = oracleMoves(oracle, moves);
        if (legal.empty()) {
            result.end = "no legal move";
            break;
        }
        if (repetitionCount(*pos) >= 2 || pos->staticMoves > 99 || result.plies >= MAX_PLIES) {
            result.end = "draw";
            break;
        }
        const int side = result.plies % 2;
        engine.send("position startpos moves " + moves);
        const auto start = std::chrono::steady_clock::now();
        engine.send("go wtime " + std::to_string(clock[0]) + " btime "
                    + std::to_string(clock[1]));
        const std::optional<std::string> reply = engine.waitFor("bestmove ");
        const long used = long(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now() - start)
                                   .count());
        if (!reply) {
            ADD_FAILURE() << "game " << game << ": no bestmove after " << moves << "\n"
                          << engine.err();
            result.end = "failure";
            break;
        }
        const std::string move = reply->substr(9, reply->size() - 10);
        if (!legal.count(move)) {
            ADD_FAILURE() << "game " << game << ": illegal " << *reply << " after " << moves;
            result.end = "failure";
            break;
        }
        if (used > clock[side] + LATENCY_MS) {
            ADD_FAILURE() << "game " << game << ": lost on time at ply " << result.plies << " ("
                          << used << " ms used, " << clock[side] << " ms left)";
            result.end = "failure";
            break;
        }
        clock[side] -= used;
        moves += move + " ";
        playMoves(*pos, (move + "\n").c_str());
    }
    const session::SessionResult finished = engine.finish();
    EXPECT_EQ(finished.exitCode, 0) << "game " << game;
    EXPECT_EQ(finished.err, "") << "game " << game;
    return result;
}

// The games with "Threads" at 1 (the search alone) or above (the parallel search).
void playGames(int threads) {
    if (access(STOCKFISH, X_OK) != 0)
        GTEST_SKIP() << "no " << STOCKFISH << " to check the moves with";
    GRand* generator = g_rand_new_with_seed(0);
    initTables(generator);
    g_rand_free(generator);
    session::SessionOptions options;
    options.binary    = STOCKFISH;
    options.directory = "/";
    EngineSession oracle(options);
    ASSERT_TRUE(oracle.started());
    int ended = 0, plies = 0;
    for (int game = 0; game < GAMES; ++game) {
        const GameResult result = playGame(oracle, game, threads);
        ASSERT_NE(result.end, "failure");
        ended += result.end == "no legal move";
        plies += result.plies;
    }
    std::printf("Threads %d: %d games, %d plies, %d ended by mate or stalemate, the rest drawn or "
                "adjudicated\n",
                threads, GAMES, plies, ended);
}

TEST(DeepSelfPlay, FastGamesEndWithoutCrashIllegalMoveOrTimeLoss) { playGames(1); }

TEST(DeepSelfPlay, FastGamesWithTwoThreads) { playGames(2); }
}  // namespace
