// SPDX-License-Identifier: GPL-3.0-or-later
// Strength levels through UCI with the built engine as a child process: every form of "go"
// still gives one legal "bestmove" in time, the move played is one of the lines searched, and
// the options at their defaults (or the rating alone) leave the search as it was.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/board_support.h"
#include "tests/engine_session.h"

namespace {
using session::EngineSession;

// The line of the move played: its first move captured.
const std::regex PLAYED_LINE("^info score (?:cp|mate) -?[0-9]+ (?:bbhits [0-9]+ )?depth [1-9][0-9]* "
                             "seldepth [0-9]+ time [0-9]+ nodes [0-9]+ nps [0-9]+ hashfull [0-9]+ "
                             "pv ([a-h][1-8][a-h][1-8][nbrq]?) ");

// A position that no book holds.
const std::string AFTER_BOOK = "position fen 8/5pk1/6p1/3r4/8/5PP1/4R1K1/8 w - -";

// An engine without book, at a limited strength when elo is not 0.
struct LimitedEngine {
    EngineSession engine;
    explicit LimitedEngine(int elo) {
        engine.send("setoption name OwnBook value false");
        if (elo != 0) {
            engine.send("setoption name UCI_LimitStrength value true");
            engine.send("setoption name UCI_Elo value " + std::to_string(elo));
        }
        engine.send("isready");
        engine.waitFor("readyok");
    }
    std::vector<std::string> linesUntilBestmove() { return session::linesUntilBestmove(engine); }
    // A second "bestmove" would show here.
    std::vector<std::string> linesUntilReady() { return session::linesUntilReady(engine); }
};

using session::bestmoveText;

long millisecondsSince(std::chrono::steady_clock::time_point start) {
    return long(std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now() - start)
                    .count());
}

struct PositionCase {
    const char* fen;
    const char* moves;
};
const PositionCase POSITIONS[] = {
    {support::START_FEN, ""},
    {"r1bqkb1r/pppp1ppp/2n2n2/4p2Q/2B1P3/8/PPPP1PPP/RNB1K1NR w KQkq -", ""},  // mate in one
    {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -", ""},
    {"8/8/4k3/8/8/3K4/4P3/8 w - -", "e2e4 e6e5"},  // few moves
    {"4k3/8/8/8/8/8/3q4/4K3 w - -", ""},           // in check
};

std::string positionLine(const PositionCase& c) {
    std::string line = std::string("position fen ") + c.fen;
    if (*c.moves)
        line += std::string(" moves ") + c.moves;
    return line;
}

// On a clock, at every rating and in every kind of position: one legal move, well within the
// time on the clock (the pause takes a share of the move's budget, never more).
TEST(StrengthSession, LimitedSearchPlaysLegalMovesOnItsClock) {
    for (const int elo : {1200, 1600, 2000}) {
        LimitedEngine e(elo);
        for (const PositionCase& c : POSITIONS) {
            e.engine.send(positionLine(c));
            const auto start = std::chrono::steady_clock::now();
            e.engine.send("go wtime 8000 btime 8000 winc 80 binc 80");
            const std::vector<std::string> lines = e.linesUntilBestmove();
            const long ms                        = millisecondsSince(start);
            ASSERT_FALSE(lines.empty()) << elo << " " << c.fen;
            const std::string& last = lines.back();
            ASSERT_EQ(last.rfind("bestmove ", 0), 0u) << last;
            EXPECT_TRUE(support::legalMoveTexts(c.fen, c.moves).count(bestmoveText(last)))
                << elo << " " << positionLine(c) << ": " << last;
            EXPECT_LT(ms, 8000) << elo << " " << positionLine(c);
            // However shallow the search, the last line before the answer shows the move
            // played, with its score, depth, nodes and time.
            ASSERT_GE(lines.size(), 2u) << elo << " " << positionLine(c);
            const std::string& played = lines[lines.size() - 2];
            std::smatch match;
            EXPECT_TRUE(std::regex_search(played, match, PLAYED_LINE)
                        && match[1] == bestmoveText(last))
                << elo << " " << positionLine(c) << ": " << played << " / " << last;
        }
        EXPECT_TRUE(e.linesUntilReady().empty());
    }
}

// The limits of every other "go" form still hold, and each ends in exactly one "bestmove".
TEST(StrengthSession, EveryGoFormAnswersOnce) {
    LimitedEngine e(1400);
    const std::set<std::string> legal = support::legalMoveTexts(support::START_FEN);
    for (const char* go : {"go depth 1", "go depth 3", "go nodes 1", "go nodes 100000",
                           "go movetime 200", "go wtime 0 btime 0", "go movetime 1"}) {
        e.engine.send("position startpos");
        e.engine.send(go);
        const std::vector<std::string> lines = e.linesUntilBestmove();
        ASSERT_FALSE(lines.empty()) << go;
        EXPECT_TRUE(legal.count(bestmoveText(lines.back()))) << go << ": " << lines.back();
        EXPECT_TRUE(e.linesUntilReady().empty()) << go;
    }
    // "go infinite" holds its answer until "stop", even after the small search has ended.
    e.engine.send("go infinite");
    EXPECT_EQ(e.engine.waitFor("bestmove", 300), std::nullopt);
    e.engine.send("stop");
    const std::optional<std::string> best = e.engine.waitFor("bestmove");
    ASSERT_TRUE(best);
    EXPECT_TRUE(legal.count(bestmoveText(*best))) << *best;
    e.engine.send("stop");
    EXPECT_TRUE(e.linesUntilReady().empty());
}

const std::regex
    MULTIPV_LINE("info multipv ([0-9]+) .* depth ([0-9]+) .* pv ([a-h][1-8][a-h][1-8][nbrq]?) .*");

// The move played is always the first move of one of the lines printed at the last depth.
TEST(StrengthSession, PlaysOneOfTheLinesItSearched) {
    // Below the top rating, which searches its best line alone.
    LimitedEngine e(1900);
    // Positions whose fifth iteration lies well within the allowance at this rating.
    for (const char* fen : {support::START_FEN, "8/5pk1/6p1/3r4/8/5PP1/4R1K1/8 w - -",
                            "4k3/2p2p2/8/8/3N4/8/2P2P2/4K3 w - -"}) {
        for (int run = 0; run < 3; ++run) {
            e.engine.send(std::string("position fen ") + fen);
            e.engine.send("go depth 5");
            const std::vector<std::string> lines = e.linesUntilBestmove();
            ASSERT_FALSE(lines.empty());
            std::set<std::string> candidates;
            int lastDepth = 0;
            for (const std::string& line : lines) {
                std::smatch match;
                if (!std::regex_match(line, match, MULTIPV_LINE))
                    continue;
                if (std::stoi(match[2]) > lastDepth)
                    candidates.clear(), lastDepth = std::stoi(match[2]);
                candidates.insert(match[3]);
            }
            ASSERT_GE(candidates.size(), 2u) << "several lines are searched: " << fen;
            EXPECT_TRUE(candidates.count(bestmoveText(lines.back())))
                << fen << ": " << lines.back();
        }
    }
}

// At the top rating a piece is never left to be taken: a queen attacked by a pawn moves away.
TEST(StrengthSession, TopRatingNeverLeavesAPieceHanging) {
    LimitedEngine e(2000);
    for (int run = 0; run < 8; ++run) {
        e.engine.send("position fen rnb1kbnr/pppp1ppp/8/4p3/3qP3/2P5/PP1P1PPP/RNBQKBNR b KQkq -");
        e.engine.send("go wtime 10000 btime 10000 winc 100 binc 100");
        const std::optional<std::string> best = e.engine.waitFor("bestmove");
        ASSERT_TRUE(best);
        EXPECT_EQ(best->substr(9, 2), "d4") << *best;
    }
}

// A limited move answered from the book, and one searched, leave "MultiPV" as it was set.
TEST(StrengthSession, MultiPvComesBackAfterEveryLimitedMove) {
    EngineSession engine;
    engine.send("setoption name UCI_LimitStrength value true");
    for (const std::string& position : {std::string("position startpos"), AFTER_BOOK}) {
        engine.send(position);
        engine.send("go depth 6");
        ASSERT_TRUE(engine.waitFor("bestmove")) << position;
    }
    engine.send("setoption name UCI_LimitStrength value false");
    engine.send(AFTER_BOOK);
    engine.forgetReadLines();
    engine.send("go depth 6");
    ASSERT_TRUE(engine.waitFor("bestmove"));
    EXPECT_NE(engine.out().find("info score"), std::string::npos) << engine.out();
    EXPECT_EQ(engine.out().find("multipv"), std::string::npos) << engine.out();
}

// The rating alone, or the limit set and cleared again, changes nothing in a search.
TEST(StrengthSession, OptionsOffLeaveTheSearchAsItWas) {
    std::string outputs[3];
    for (int k = 0; k < 3; ++k) {
        LimitedEngine e(0);
        if (k >= 1)
            e.engine.send("setoption name UCI_Elo value 1200");
        if (k == 2) {
            e.engine.send("setoption name UCI_LimitStrength value true");
            e.engine.send("setoption name UCI_LimitStrength value false");
        }
        e.engine.send("position startpos moves e2e4 e7e5");
        e.engine.send("go depth 8");
        outputs[k] = session::withoutClockReadings(e.linesUntilBestmove());
    }
    EXPECT_NE(outputs[0].find("bestmove"), std::string::npos);
    EXPECT_EQ(outputs[1], outputs[0]);
    EXPECT_EQ(outputs[2], outputs[0]);
}
}  // namespace
