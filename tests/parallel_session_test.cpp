// SPDX-License-Identifier: GPL-3.0-or-later
// The engine with helper threads, through UCI: one "bestmove" and legal lines at any thread
// count, the same mate at 1, 4 and 16 threads, "stop", "ponderhit", "quit" and "setoption"
// while sixteen threads search, and a game against itself with "Threads" 2, every move checked
// against the engine's own legal moves in this process (through the shared self-play driver).
#include "tests/board_support.h"
#include "tests/engine_session.h"
#include "tests/selfplay.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {
using session::EngineSession;

const std::regex INFO_PV("info (multipv [0-9]+ )?score (cp|mate) -?[0-9]+ (bbhits [0-9]+ )?depth "
                         "[0-9]+ seldepth [0-9]+ time [0-9]+ nodes [0-9]+ nps [0-9]+ hashfull "
                         "[0-9]+ pv (([a-h][1-8][a-h][1-8][nbrq]? )+)");
// Black mates in two with g2g1 alone (the next best mate takes five moves).
constexpr const char* MATE_IN_TWO = "6k1/pp4p1/2p5/2bp4/8/P5Pb/1P3rrP/2BRRN1K b - - 0 1";

struct Answer {
    std::vector<std::string> pvs;  // the moves of each principal-variation line, in order
    std::string lastInfo;          // the last principal-variation line
    std::string bestmove;          // the move of the "bestmove" line
    int bestmoves = 0;             // "bestmove" lines up to "readyok"
};

// Reads up to the "bestmove" line, then asks "isready" and reads up to "readyok": whatever came
// in between (a second "bestmove", a late line) counts too.
Answer readAnswer(EngineSession& engine) {
    Answer answer;
    bool asked = false;
    while (std::optional<std::string> line = engine.readLine()) {
        std::smatch match;
        if (std::regex_match(*line, match, INFO_PV)) {
            answer.pvs.push_back(match[4]);
            answer.lastInfo = *line;
        } else if (line->rfind("bestmove ", 0) == 0) {
            ++answer.bestmoves;
            std::istringstream words(line->substr(9));
            words >> answer.bestmove;
            if (!asked) {
                engine.send("isready");
                asked = true;
            }
        } else if (*line == "readyok" && asked) {
            break;
        }
    }
    return answer;
}

// Every move of the line is legal where it is played.
void expectLegalLine(const std::string& fen, const std::string& line) {
    std::istringstream words(line);
    std::string played, move;
    while (words >> move) {
        ASSERT_EQ(support::legalMoveTexts(fen, played).count(move), 1u)
            << move << " after \"" << played << "\" in " << fen;
        played += move + " ";
    }
}

void setThreads(EngineSession& engine, int threads) {
    engine.send("setoption name Threads value " + std::to_string(threads));
}

TEST(ParallelSession, ThreadsChangeBetweenSearchesAndStopWhileHelpersSearch) {
    EngineSession engine;
    ASSERT_TRUE(engine.started());
    engine.send("setoption name OwnBook value false");
    for (const char* threads : {"2", "4", "1", "3"}) {
        engine.send(std::string("setoption name Threads value ") + threads);
        engine.send("position startpos moves e2e4 e7e5 g1f3");
        engine.send("go depth 5");
        EXPECT_TRUE(engine.waitFor("bestmove ")) << "Threads " << threads;
    }
    // An infinite search with two helpers, stopped from outside.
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

TEST(ParallelSession, OneBestmoveAndLegalLinesAtAnyThreadCount) {
    EngineSession engine;
    ASSERT_TRUE(engine.started());
    engine.send("setoption name OwnBook value false");
    const char* fens[] = {"r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP2BPPP/R2QKB1R w KQ - 0 8",
                          "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", MATE_IN_TWO};
    for (const int threads : {2, 16}) {
        setThreads(engine, threads);
        for (const char* fen : fens)
            for (const char* go : {"go depth 9", "go movetime 300", "go nodes 1000000"}) {
                engine.send(std::string("position fen ") + fen);
                engine.send(go);
                const Answer answer = readAnswer(engine);
                EXPECT_EQ(answer.bestmoves, 1) << go << " with " << threads << " threads";
                ASSERT_FALSE(answer.pvs.empty()) << go << " in " << fen << " with " << threads;
                for (const std::string& pv : answer.pvs)
                    expectLegalLine(fen, pv);
                // The move played is the one the last line starts with.
                EXPECT_EQ(answer.pvs.back().substr(0, answer.bestmove.size() + 1),
                          answer.bestmove + " ")
                    << answer.lastInfo;
            }
    }
    engine.send("quit");
    const session::SessionResult result = engine.finish();
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, "");
}

TEST(ParallelSession, SameMateAtOneFourAndSixteenThreads) {
    EngineSession engine;
    ASSERT_TRUE(engine.started());
    engine.send("setoption name OwnBook value false");
    for (const int threads : {1, 4, 16})
        for (const char* go : {"go depth 6", "go mate 2"}) {
            setThreads(engine, threads);
            engine.send(std::string("position fen ") + MATE_IN_TWO);
            engine.send(go);
            const Answer answer = readAnswer(engine);
            EXPECT_EQ(answer.bestmove, "g2g1") << go << " with " << threads << " threads";
            // "go mate" ends below the depth of the info lines, and still shows its mate.
            EXPECT_NE(answer.lastInfo.find(" score mate 2 "), std::string::npos)
                << go << " with " << threads << " threads: " << answer.lastInfo;
            EXPECT_EQ(answer.pvs.empty() ? "" : answer.pvs.back().substr(0, 5), "g2g1 ");
            EXPECT_EQ(answer.bestmoves, 1);
        }
    engine.send("quit");
    EXPECT_EQ(engine.finish().exitCode, 0);
}

// Sixteen threads on a machine of any size, with the smallest table: a stop at once and a stop
// later, a ponderhit, "Threads" set while a search runs (the search ends first, with its one
// answer), and a quit in the middle of a deep search.
TEST(ParallelSession, StopPonderhitSetoptionAndQuitWithSixteenThreads) {
    EngineSession engine;
    ASSERT_TRUE(engine.started());
    engine.send("setoption name OwnBook value false");
    engine.send("setoption name Hash value 1");
    engine.send("setoption name Ponder value true");
    setThreads(engine, 16);
    engine.send("position startpos moves e2e4 e7e5 g1f3");
    for (const int pause : {0, 200}) {
        engine.send("go infinite");
        if (pause > 0)
            g_usleep(gulong(pause) * 1000);
        engine.send("stop");
        EXPECT_EQ(readAnswer(engine).bestmoves, 1) << "stop after " << pause << " ms";
    }
    engine.send("go ponder wtime 2000 btime 2000");
    g_usleep(100000);
    engine.send("ponderhit");
    EXPECT_EQ(readAnswer(engine).bestmoves, 1) << "ponderhit";

    engine.send("go infinite");
    g_usleep(100000);
    setThreads(engine, 3);
    EXPECT_EQ(readAnswer(engine).bestmoves, 1) << "setoption during the search";
    setThreads(engine, 16);
    engine.send("go depth 8");
    EXPECT_EQ(readAnswer(engine).bestmoves, 1) << "the new pool searches";

    engine.send("go infinite");
    g_usleep(200000);
    engine.send("quit");
    const session::SessionResult result = engine.finish();
    EXPECT_FALSE(result.timedOut);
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
