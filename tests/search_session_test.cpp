// SPDX-License-Identifier: GPL-3.0-or-later
// Searches through UCI with the built engine as a child process: the limits of "go", "stop" and
// the stop timer, the "info" lines and their formats, mate scores for both sides, the positions
// in which no search is possible, and the engine playing whole games against itself.
#include <gtest/gtest.h>

#include <glib.h>

#include <chrono>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include "board/fen.h"
#include "board/makemove.h"
#include "board/play.h"
#include "board/position.h"
#include "board/tables.h"
#include "board/text.h"
#include "movegen/movelist.h"
#include "movegen/picker.h"
#include "tests/board_support.h"
#include "tests/engine_session.h"

namespace {
using session::EngineSession;

const std::regex BESTMOVE("bestmove [a-h][1-8][a-h][1-8][nbrq]? ");
const std::regex INFO_DEPTH("info depth [0-9]+");
const std::regex INFO_TIME("info time [0-9]+ nodes [0-9]+ nps [0-9]+ hashfull [0-9]+ ");
const std::regex INFO_CURRMOVE("info currmovenumber [0-9]+ currmove [a-h][1-8][a-h][1-8][nbrq]?");
const std::regex INFO_PV("info (multipv [0-9]+ )?score (cp|mate) -?[0-9]+ (bbhits [0-9]+ )?depth "
                         "([0-9]+) seldepth [0-9]+ time [0-9]+ nodes [0-9]+ nps [0-9]+ hashfull "
                         "[0-9]+ pv ([a-h][1-8][a-h][1-8][nbrq]? )+");

constexpr const char* START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -";

using support::moveText;
// The legal moves of a position as texts, from the engine's own generator in this process.
std::set<std::string> legalMoves(const std::string& fen, const std::string& moves = "") {
    return support::legalMoveTexts(fen, moves);
}

using session::bestmoveText;

// An engine with the book off, so that every "go" searches.
struct SearchingEngine {
    EngineSession engine;
    SearchingEngine() {
        engine.send("setoption name OwnBook value false");
        engine.send("isready");
        engine.waitFor("readyok");
    }
    std::vector<std::string> linesUntilBestmove(int timeoutMs = session::lineTimeout()) {
        return session::linesUntilBestmove(engine, timeoutMs);
    }
    // Nothing may be left pending before "readyok".
    std::vector<std::string> linesUntilReady() { return session::linesUntilReady(engine); }
};

int countPrefix(const std::vector<std::string>& lines, const std::string& prefix) {
    int n = 0;
    for (const std::string& line : lines)
        n += line.rfind(prefix, 0) == 0;
    return n;
}

TEST(SearchSession, DeepSearchPrintsEveryLineInItsFormat) {
    SearchingEngine e;
    e.engine.send("position startpos moves e2e4");
    e.engine.send("go depth 10");
    const std::vector<std::string> lines = e.linesUntilBestmove();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "info depth 5");  // nothing at all below depth 5
    int depth = 4;
    for (const std::string& line : lines) {
        std::smatch match;
        if (std::regex_match(line, INFO_DEPTH)) {
            EXPECT_EQ(line, "info depth " + std::to_string(++depth));
        } else if (std::regex_match(line, match, INFO_PV)) {
            EXPECT_EQ(std::stoi(match[4]), depth) << line;
            EXPECT_EQ(match[1], "") << "one line only without MultiPV";
        } else if (std::regex_match(line, INFO_CURRMOVE)) {
            EXPECT_EQ(depth, 10) << "current moves only from depth 10 on";
        } else if (!std::regex_match(line, INFO_TIME) && !std::regex_match(line, BESTMOVE)) {
            ADD_FAILURE() << "unexpected line: [" << line << "]";
        }
    }
    EXPECT_EQ(depth, 10);
    EXPECT_EQ(countPrefix(lines, "info currmovenumber 1 "), 1);
    EXPECT_TRUE(legalMoves(START, "e2e4").count(bestmoveText(lines.back())));
    EXPECT_TRUE(e.linesUntilReady().empty());
}

TEST(SearchSession, ShallowAndEmptySearches) {
    SearchingEngine e;
    e.engine.send("go depth 4");
    const std::vector<std::string> lines = e.linesUntilBestmove();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(std::regex_match(lines[0], BESTMOVE)) << lines[0];
    e.engine.send("go");
    EXPECT_EQ(e.engine.readLine(), "bestmove xxxx");
    e.engine.send("go depth 0 searchmoves e2e4");
    EXPECT_EQ(e.engine.readLine(), "bestmove xxxx");
    // "stop" without a search, or after one has ended, prints nothing.
    e.engine.send("stop");
    e.engine.send("stop");
    EXPECT_TRUE(e.linesUntilReady().empty());
}

TEST(SearchSession, SingleLegalMoveAnswersAtOnce) {
    SearchingEngine e;
    e.engine.send("position fen k7/8/1K6/8/8/8/8/7R b - -");  // only Kb8
    e.engine.send("go depth 40");
    EXPECT_EQ(e.engine.readLine(), "bestmove a8b8 ");
    e.engine.send("go movetime 100000");
    EXPECT_EQ(e.engine.readLine(), "bestmove a8b8 ");
    EXPECT_TRUE(e.linesUntilReady().empty());
}

// The node limit is tested between iterations: the search ends after the first iteration that
// reaches it. One thread and no book: the same limit gives the same counts every time.
TEST(SearchSession, NodeLimitEndsAfterTheIterationThatReachesIt) {
    std::vector<std::string> runs[2];
    for (std::vector<std::string>& counts : runs) {
        SearchingEngine e;
        e.engine.send("go nodes 50000");
        for (const std::string& line : e.linesUntilBestmove())
            if (std::regex_match(line, INFO_TIME))
                counts.push_back(line.substr(line.find(" nodes ") + 7,
                                             line.find(" nps ") - line.find(" nodes ") - 7));
    }
    ASSERT_GE(runs[0].size(), 2u);
    EXPECT_LT(std::stoull(runs[0][runs[0].size() - 2]), 50000u);
    EXPECT_GE(std::stoull(runs[0].back()), 50000u);
    EXPECT_EQ(runs[0], runs[1]);
}

TEST(SearchSession, MoveTimeAndClockTimes) {
    SearchingEngine e;
    const auto start = std::chrono::steady_clock::now();
    e.engine.send("go movetime 300");
    const std::vector<std::string> lines = e.linesUntilBestmove();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count();
    ASSERT_TRUE(std::regex_match(lines.back(), BESTMOVE)) << lines.back();
    EXPECT_GE(ms, 280);  // the timer, not a depth limit, ended it
    EXPECT_LT(ms, session::scaledTimeout(10000));

    // Clocks whose share rounds to nothing, empty clocks and negative clocks still give a short
    // search with a legal move.
    for (const char* go : {"go wtime 1000 btime 100000", "go wtime 0 btime 0", "go btime 0 winc 0",
                           "go wtime -5000 btime 300000", "go movetime 1"}) {
        e.engine.send(go);
        const std::vector<std::string> reply = e.linesUntilBestmove(session::scaledTimeout(5000));
        ASSERT_FALSE(reply.empty()) << go;
        EXPECT_TRUE(legalMoves(START).count(bestmoveText(reply.back()))) << go << ": "
                                                                          << reply.back();
    }
}

TEST(SearchSession, InfiniteRunsUntilStopAndAnswersIsready) {
    SearchingEngine e;
    e.engine.send("go infinite");
    EXPECT_EQ(e.engine.waitFor("bestmove", 500), std::nullopt);
    e.engine.send("isready");
    EXPECT_EQ(e.engine.waitFor("readyok"), "readyok");  // answered during the search
    e.engine.send("stop");
    const std::optional<std::string> best = e.engine.waitFor("bestmove");
    ASSERT_TRUE(best);
    EXPECT_TRUE(legalMoves(START).count(bestmoveText(*best)));
    EXPECT_EQ(countPrefix(e.linesUntilReady(), "bestmove"), 0);
}

// A second "go" ends the running search, which prints its own "bestmove" first; a "position"
// that arrives meanwhile does not touch the position being searched.
TEST(SearchSession, GoOrPositionDuringASearch) {
    SearchingEngine e;
    e.engine.send("go infinite");
    e.engine.send("go depth 2");
    const std::vector<std::string> first = e.linesUntilBestmove();
    const std::vector<std::string> second = e.linesUntilBestmove();
    ASSERT_FALSE(second.empty());
    EXPECT_TRUE(std::regex_match(first.back(), BESTMOVE));
    EXPECT_TRUE(std::regex_match(second.back(), BESTMOVE));
    EXPECT_EQ(countPrefix(e.linesUntilReady(), "bestmove"), 0);

    const char* blackToMove = "4k3/8/8/8/8/8/8/4K2R b K -";
    e.engine.send("go infinite");
    e.engine.send(std::string("position fen ") + blackToMove);
    e.engine.send("stop");
    const std::optional<std::string> best = e.engine.waitFor("bestmove");
    ASSERT_TRUE(best);
    EXPECT_TRUE(legalMoves(START).count(bestmoveText(*best))) << *best;
    e.engine.send("go depth 3");
    const std::optional<std::string> next = e.engine.waitFor("bestmove");
    ASSERT_TRUE(next);
    EXPECT_TRUE(legalMoves(blackToMove).count(bestmoveText(*next))) << *next;
}

TEST(SearchSession, QuitDuringASearch) {
    SearchingEngine e;
    EngineSession& engine = e.engine;
    engine.send("go infinite");
    engine.send("isready");
    engine.waitFor("readyok");
    engine.send("quit");
    const session::ExitStatus status = engine.wait();
    EXPECT_EQ(status.exitCode, 0);
    EXPECT_EQ(engine.err(), "");
    EXPECT_NE(engine.out().find("bestmove "), std::string::npos);
}

// Searches that end by the timer, by their own depth limit or by the next "go" within a
// millisecond of each other: every search prints one "bestmove", and the timer is never removed
// twice or left behind.
TEST(SearchSession, StopTimerRacesTheSearchEnd) {
    SearchingEngine e;
    constexpr int ROUNDS = 150;
    for (int i = 0; i < ROUNDS; ++i) {
        const char* go[] = {"go movetime 1", "go movetime 2", "go depth 3 movetime 2",
                            "go depth 2 movetime 1", "go wtime 40 btime 40"};
        e.engine.send(go[i % 5]);
        if (i % 3 == 0)
            e.engine.send("stop");
    }
    std::vector<std::string> lines = e.linesUntilReady();
    int bestmoves = countPrefix(lines, "bestmove");
    // Searches still running when "isready" was answered report later.
    while (bestmoves < ROUNDS) {
        const std::optional<std::string> line = e.engine.waitFor("bestmove");
        if (!line)
            break;
        ++bestmoves;
    }
    EXPECT_EQ(bestmoves, ROUNDS);
    EXPECT_EQ(countPrefix(e.linesUntilReady(), "bestmove"), 0);
    const session::SessionResult result = e.engine.finish();
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, "");
}

struct MateCase {
    const char* fen;
    const char* score;
};
// The count is the number of moves of the side that gives mate, negative when the side to move
// at the root is the one that is mated.
constexpr MateCase MATE_CASES[] = {
    {"k7/8/2K5/8/8/8/8/7R w - -", "score mate 2 "},
    {"r5k1/8/8/8/8/8/5PPP/6K1 b - -", "score mate 1 "},
    {"k7/8/1K6/8/8/p7/8/6R1 b - -", "score mate -1 "},
    {"6r1/8/P7/8/8/1k6/8/K7 w - -", "score mate -1 "},
    {"3k4/8/8/8/8/8/8/RR4K1 w - -", "score mate 3 "},
};

TEST(SearchSession, MateScoresForBothSides) {
    SearchingEngine e;
    for (const MateCase& c : MATE_CASES) {
        e.engine.send(std::string("position fen ") + c.fen);
        e.engine.send("go depth 6");
        std::string last;
        for (const std::string& line : e.linesUntilBestmove())
            if (std::regex_match(line, INFO_PV))
                last = line;
        EXPECT_EQ(last.substr(5, std::string(c.score).size()), c.score) << c.fen << ": " << last;
    }
}

TEST(SearchSession, MultiPvLinesAndLoweredSetting) {
    SearchingEngine e;
    e.engine.send("setoption name MultiPV value 3");
    e.engine.send("go depth 5");
    std::vector<std::string> lines = e.linesUntilBestmove();
    ASSERT_GE(lines.size(), 5u);
    // The last report before "info time": the three lines in their order.
    const std::size_t end = lines.size() - 2;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(lines[end - 3 + i].rfind("info multipv " + std::to_string(i + 1) + " ", 0), 0u)
            << lines[end - 3 + i];

    // Three legal moves and MultiPV 5: three lines, and 3 stays in force afterwards.
    e.engine.send("setoption name MultiPV value 5");
    e.engine.send("position fen 7k/8/8/8/8/8/8/K7 w - -");
    e.engine.send("go depth 5");
    lines = e.linesUntilBestmove();
    EXPECT_GT(countPrefix(lines, "info multipv 3 "), 0);
    EXPECT_EQ(countPrefix(lines, "info multipv 4 "), 0);
    e.engine.send("position startpos");
    e.engine.send("go depth 5");
    lines = e.linesUntilBestmove();
    EXPECT_GT(countPrefix(lines, "info multipv 3 "), 0);
    EXPECT_EQ(countPrefix(lines, "info multipv 4 "), 0);
}

// Reversible moves that never repeat a position, from a position with rooks and knights: enough
// of them trigger the fifty-move rule without a repetition.
std::string reversibleMoves(const char* fen, int count) {
    support::initTablesOnce();
    auto pos  = std::make_unique<Position>();
    auto list = std::make_unique<RootMoveList>();
    setPositionFromFen(*pos, fen);
    std::set<HashKey> seen = {pos->key};
    std::string text;
    for (int n = 0; n < count; ++n) {
        buildLegalMoves(*pos, *list);
        Move chosen = 0;
        for (int i = 0; i < list->count && !chosen; ++i) {
            const Move m = list->entries[i].move;
            if (moveType(m) != QUIET || pieceType(pos->board[moveFrom(m)]) == PAWN)
                continue;
            if (!makeMove(*pos, m))
                continue;
            if (!seen.count(pos->key) && !pos->check)
                chosen = m;
            unmakeMove(*pos);
        }
        if (!chosen)
            return "";
        (void)makeMove(*pos, chosen);
        seen.insert(pos->key);
        text += moveText(chosen) + " ";
    }
    return text;
}

struct FinishedGame {
    const char* what;
    std::string position;
    std::vector<std::string> reply;  // the exact lines, or empty for a search with a legal move
    std::set<std::string> legal;
};

// A game that is over by the rules is answered, and the engine goes on: without a legal move
// the score tells mate from stalemate and "bestmove 0000" stands for the move; a repetition or
// a full fifty-move count at the root is searched like any position.
TEST(SearchSession, FinishedGamesAreAnsweredAndTheEngineGoesOn) {
    const char* rooks         = "r3k2r/1n6/8/8/8/8/6N1/R3K2R w - -";
    const std::string hundred = reversibleMoves(rooks, 100);
    ASSERT_FALSE(hundred.empty());
    const char* repeated = "g1f3 g8f6 f3g1 f6g8 g1f3 g8f6 f3g1 f6g8";
    const FinishedGame games[] = {
        {"black mated", "fen R5k1/5ppp/8/8/8/8/8/6K1 b - -",
         {"info depth 0 score mate 0", "bestmove 0000"}, {}},
        {"white mated", "fen 7k/8/8/8/8/8/5PPP/r5K1 w - -",
         {"info depth 0 score mate 0", "bestmove 0000"}, {}},
        {"stalemated", "fen 7k/5Q2/6K1/8/8/8/8/8 b - -",
         {"info depth 0 score cp 0", "bestmove 0000"}, {}},
        {"third occurrence", std::string("startpos moves ") + repeated, {}, legalMoves(START)},
        {"fifty moves", std::string("fen ") + rooks + " moves " + hundred, {},
         legalMoves(rooks, hundred)},
    };
    SearchingEngine e;
    for (const FinishedGame& game : games) {
        e.engine.send("position " + game.position);
        e.engine.send("go depth 5");
        const std::vector<std::string> lines = e.linesUntilBestmove();
        ASSERT_FALSE(lines.empty()) << game.what;
        if (!game.reply.empty()) {
            EXPECT_EQ(lines, game.reply) << game.what;
        } else {
            EXPECT_TRUE(game.legal.count(bestmoveText(lines.back()))) << game.what << ": "
                                                                       << lines.back();
            EXPECT_GT(countPrefix(lines, "info depth 5"), 0) << game.what;
        }
    }
    // "go" without limits still answers without looking at the position.
    e.engine.send("position fen 7k/5Q2/6K1/8/8/8/8/8 b - -");
    e.engine.send("go");
    EXPECT_EQ(e.engine.readLine(), "bestmove xxxx");
    const session::SessionResult result = e.engine.finish();
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, "");
}

struct HeldAnswer {
    const char* what;
    const char* setUp;
    std::vector<const char*> lastLines;  // what the search prints before it waits
    const char* bestmove;   // the answer after "stop", or "" for any legal move
};

// "go infinite" never ends by itself: also when the answer is known at once (a single legal
// move, no legal move at all, a book move) or when the last iteration depth is done, the
// engine keeps "bestmove" until "stop" arrives, and answers "isready" meanwhile.
TEST(SearchSession, InfiniteHoldsItsAnswerUntilStop) {
    std::vector<HeldAnswer> cases = {
        {"single legal move", "position fen k7/8/1K6/8/8/8/8/7R b - -", {}, "bestmove a8b8 "},
        {"no legal move", "position fen R5k1/5ppp/8/8/8/8/8/6K1 b - -",
         {"info depth 0 score mate 0"}, "bestmove 0000"},
        {"stalemate", "position fen 7k/5Q2/6K1/8/8/8/8/8 b - -", {"info depth 0 score cp 0"},
         "bestmove 0000"},
        {"last depth", "position fen 8/8/8/8/8/8/k7/2K5 w - -", {"info depth 40", "info time"},
         ""},
    };
    if (session::haveDefaultBook())
        cases.push_back({"book move", "setoption name OwnBook value true\nposition startpos", {},
                         ""});
    SearchingEngine e;
    for (const HeldAnswer& held : cases) {
        e.engine.send(held.setUp);
        e.engine.send("go infinite");
        for (const char* line : held.lastLines)
            ASSERT_TRUE(e.engine.waitFor(line)) << held.what << ": " << line;
        EXPECT_EQ(countPrefix(e.linesUntilReady(), "bestmove"), 0) << held.what;
        EXPECT_EQ(e.engine.waitFor("bestmove", 200), std::nullopt) << held.what;
        e.engine.send("stop");
        const std::vector<std::string> lines = e.linesUntilBestmove();
        ASSERT_FALSE(lines.empty()) << held.what;
        if (*held.bestmove)
            EXPECT_EQ(lines.back(), held.bestmove) << held.what;
        else
            EXPECT_TRUE(std::regex_match(lines.back(), BESTMOVE)) << held.what << lines.back();
        EXPECT_EQ(countPrefix(lines, "info depth"), 0) << held.what << ": no new search";
    }
    // The next "go" and "quit" release a held answer too, before anything else happens.
    e.engine.send("position fen k7/8/1K6/8/8/8/8/7R b - -");
    e.engine.send("go infinite");
    e.engine.send("go depth 3");
    EXPECT_EQ(e.linesUntilBestmove(), std::vector<std::string>{"bestmove a8b8 "});
    EXPECT_EQ(e.linesUntilBestmove(), std::vector<std::string>{"bestmove a8b8 "});
    e.engine.send("position fen R5k1/5ppp/8/8/8/8/8/6K1 b - -");
    e.engine.send("go infinite");
    e.engine.send("quit");
    const session::ExitStatus status = e.engine.wait();
    EXPECT_EQ(status.exitCode, 0);
    EXPECT_EQ(e.engine.err(), "");
    EXPECT_NE(e.engine.out().find("info depth 0 score mate 0\nbestmove 0000\n"),
              std::string::npos);
}
}  // namespace

namespace {
// Set-up texts that no game reaches: the search refuses them before it begins, since the
// evaluation needs one king a side and a king that can be taken would leave none.
TEST(SearchSession, RefusesPositionsWithoutOneKingEachOrWithTheWrongSideInCheck) {
    const char* positions[] = {
        "8/8/8/8/8/8/8/K7 w - -",           // no black king
        "k7/8/8/8/8/8/8/KK6 w - -",         // two white kings
        "8/8/8/8/8/8/8/8 w - -",            // empty board
        "k7/8/8/8/8/8/8/R6K w - -",         // black, not to move, in check from the rook
        "8/8/8/8/8/8/8/Kk6 b - -",          // kings side by side
    };
    for (const char* fen : positions) {
        const session::SessionResult result = session::runSession(
            std::string("setoption name OwnBook value false\nposition fen ") + fen
            + "\ngo depth 3\nisready\n");
        EXPECT_EQ(result.exitCode, EXIT_FAILURE) << fen;
        EXPECT_EQ(result.err, "Illegal position: a king is missing or can be taken!\n") << fen;
        EXPECT_EQ(result.out.find("bestmove"), std::string::npos) << fen;
    }
    // "debug" still shows such a position, and "go depth 0" needs no search.
    const session::SessionResult shown = session::runSession(
        "position fen 8/8/8/8/8/8/8/K7 w - -\ndebug\ngo depth 0\nquit\n");
    EXPECT_EQ(shown.exitCode, 0);
    EXPECT_NE(shown.out.find("Material:0"), std::string::npos);
    EXPECT_NE(shown.out.find("bestmove xxxx"), std::string::npos);
}
}  // namespace
