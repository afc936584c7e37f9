// SPDX-License-Identifier: GPL-3.0-or-later
// The "go" forms beyond a plain search, through UCI with the built engine as a child process:
// pondering ("go ponder", "ponderhit", "stop" in every order, the reply named in "bestmove"),
// "searchmoves", "mate", and "infinite" against clock values. Nothing here waits for time to
// pass: a held answer is shown by a finished search that stays silent.
#include <gtest/gtest.h>

#include <unistd.h>

#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/board_support.h"
#include "tests/engine_session.h"

namespace {
using session::EngineSession;

const std::regex BESTMOVE("bestmove ([a-h][1-8][a-h][1-8][nbrq]?) ");
const std::regex BESTMOVE_PONDER(
    "bestmove ([a-h][1-8][a-h][1-8][nbrq]?) ponder ([a-h][1-8][a-h][1-8][nbrq]?) ");
const std::regex INFO_PV("info (multipv ([0-9]+) )?score .* pv ([a-h][1-8][a-h][1-8][nbrq]?) .*");

constexpr const char* START       = support::START_FEN;
constexpr const char* ONE_REPLY   = "k7/8/1K6/8/8/8/8/7R b - -";  // only Kb8
constexpr const char* MATE_IN_ONE = "6k1/5ppp/8/8/8/8/5PPP/R5K1 w - -";  // Ra8
// Qd8+ Bxd8 Re8: a mate in two, and none in one.
constexpr const char* MATE_IN_TWO = "r1b2k1r/ppp1bppp/8/1B1Q4/5q2/2P5/PPP2PPP/R3R1K1 w - -";

struct Engine {
    EngineSession engine;
    explicit Engine(bool ponder = false) {
        engine.send("setoption name OwnBook value false");
        if (ponder)
            engine.send("setoption name Ponder value true");
    }
    void send(const std::string& line) { engine.send(line); }
    std::vector<std::string> linesUntilBestmove() { return session::linesUntilBestmove(engine); }
    std::string bestmove() {
        const std::vector<std::string> lines = linesUntilBestmove();
        return lines.empty() ? "<none>" : lines.back();
    }
    std::vector<std::string> linesUntilReady() { return session::linesUntilReady(engine); }
    // Nothing printed but search lines: no "bestmove", no complaint about a command.
    void expectSilent(const std::string& what) {
        for (const std::string& line : linesUntilReady())
            EXPECT_EQ(line.rfind("info", 0), 0u) << what << ": " << line;
    }
};

std::string moveOf(const std::string& bestmoveLine) {
    std::smatch match;
    if (std::regex_match(bestmoveLine, match, BESTMOVE_PONDER)
        || std::regex_match(bestmoveLine, match, BESTMOVE))
        return match[1];
    return "<" + bestmoveLine + ">";
}

// With Ponder on, the reply is a legal move after the best move; with it off, the same search
// prints the line it always has.
TEST(PonderSession, BestmoveNamesTheExpectedReplyOnlyWithPonderOn) {
    std::string plain, withReply;
    for (bool ponder : {false, true}) {
        Engine e(ponder);
        e.send("position startpos moves e2e4 e7e5");
        e.send("go depth 6");
        (ponder ? withReply : plain) = e.bestmove();
    }
    EXPECT_TRUE(std::regex_match(plain, BESTMOVE)) << plain;
    std::smatch match;
    ASSERT_TRUE(std::regex_match(withReply, match, BESTMOVE_PONDER)) << withReply;
    EXPECT_EQ(match[1], moveOf(plain));
    EXPECT_TRUE(
        support::legalMoveTexts(START, "e2e4 e7e5 " + match[1].str()).count(match[2].str()))
        << withReply;
}

// "go ponder" never answers by itself, however soon its clock would have run out; "ponderhit"
// lets the answer out (at once once the budget is spent), and a later "stop" or "ponderhit"
// finds no search and prints nothing.
TEST(PonderSession, PonderhitAnswersOnTheClockAndStopAfterItIsSilent) {
    Engine e(true);
    e.send("position startpos moves e2e4 e7e5 g1f3");
    e.send("go ponder wtime 1000 btime 1000");  // a budget of 32 ms, were it armed
    ASSERT_TRUE(e.engine.waitFor("info depth 7")) << "the search was stopped while pondering";
    e.expectSilent("pondering");
    e.send("ponderhit");
    const std::string answer = e.bestmove();
    EXPECT_TRUE(support::legalMoveTexts(START, "e2e4 e7e5 g1f3").count(moveOf(answer)))
        << answer;
    e.send("stop");
    e.send("ponderhit");
    e.expectSilent("after the answer");
}

// "stop" answers a pondering search at once; a "ponderhit" after it finds nothing, and a "go"
// during pondering ends it with its own answer first.
TEST(PonderSession, StopOrAnotherGoEndsThePonderingSearch) {
    Engine e(true);
    e.send("go ponder wtime 100000 btime 100000");
    e.send("stop");
    EXPECT_TRUE(support::legalMoveTexts(START).count(moveOf(e.bestmove())));
    e.send("ponderhit");
    e.expectSilent("ponderhit after stop");

    e.send("go ponder movetime 1");
    e.send("go depth 3");
    EXPECT_TRUE(support::legalMoveTexts(START).count(moveOf(e.bestmove())));
    EXPECT_TRUE(support::legalMoveTexts(START).count(moveOf(e.bestmove())));
    e.send("ponderhit");
    e.expectSilent("ponderhit after the next go");
}

struct HeldPonder {
    const char* what;
    std::string setUp;
    const char* go;
    const char* finished;  // a line printed once the search has nothing left to do
    const char* bestmove;  // the answer after "ponderhit", or "" for any legal move
};

// A pondering search that has its answer (a single legal move, a book move, its last depth, a
// mate it was asked for) still keeps it until "ponderhit"; "ponderhit" on a "go ponder
// infinite" line keeps it further, until "stop".
TEST(PonderSession, AnswerKnownWhilePonderingWaitsForPonderhit) {
    const std::string fen = "position fen ";
    std::vector<HeldPonder> cases = {
        {"single legal move", fen + ONE_REPLY, "go ponder wtime 1000 btime 1000", "",
         "bestmove a8b8 "},
        {"last depth", fen + START, "go ponder depth 5 wtime 1000 btime 1000", "info time", ""},
        {"mate found", fen + MATE_IN_ONE, "go ponder mate 1", "", "bestmove a1a8 "},
        {"no limit at all", fen + START, "go ponder", "", ""},  // answered at once after ponderhit
    };
    if (session::haveDefaultBook())
        cases.push_back({"book move", "setoption name OwnBook value true\nposition startpos",
                         "go ponder wtime 1000 btime 1000", "", ""});
    Engine e;
    for (const HeldPonder& held : cases) {
        e.send(held.setUp);
        e.send(held.go);
        if (*held.finished) {
            ASSERT_TRUE(e.engine.waitFor(held.finished)) << held.what;
        }
        e.expectSilent(held.what);
        e.send("ponderhit");
        const std::string answer = e.bestmove();
        if (*held.bestmove)
            EXPECT_EQ(answer, held.bestmove) << held.what;
        else
            EXPECT_TRUE(std::regex_match(answer, BESTMOVE)) << held.what << ": " << answer;
    }
    e.send(std::string("position fen ") + MATE_IN_ONE);
    e.send("go ponder infinite");
    e.send("ponderhit");
    ASSERT_TRUE(e.engine.waitFor("info score mate 1 "));
    e.expectSilent("infinite after ponderhit");
    e.send("stop");
    EXPECT_EQ(e.bestmove(), "bestmove a1a8 ");
    e.expectSilent("after stop");
}

// Commands out of order: "ponderhit" without pondering (idle, or during a search that is not
// pondering) is ignored, and "go ponder" during a search ends that search first.
TEST(PonderSession, PonderhitWithoutPonderingIsIgnored) {
    Engine e;
    e.send("ponderhit");
    e.expectSilent("idle");
    e.send("go infinite");
    e.send("ponderhit");
    e.expectSilent("infinite");
    e.send("go ponder");
    EXPECT_TRUE(std::regex_match(e.bestmove(), BESTMOVE));
    e.expectSilent("pondering");
    e.send("stop");
    EXPECT_TRUE(std::regex_match(e.bestmove(), BESTMOVE));
    e.send("go depth 3");
    EXPECT_TRUE(std::regex_match(e.bestmove(), BESTMOVE));
    e.send("ponderhit");
    e.send("stop");
    e.expectSilent("after a finished search");
    const session::SessionResult result = e.engine.finish();
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, "");
}

// The root moves of every reported line and the answer, for one "go" line.
struct Reported {
    std::set<std::string> moves;
    std::set<int> lineNumbers;
    std::string bestmove;
};

Reported search(Engine& e, const std::string& go) {
    e.send(go);
    Reported reported;
    for (const std::string& line : e.linesUntilBestmove()) {
        std::smatch match;
        if (std::regex_match(line, match, INFO_PV)) {
            reported.moves.insert(match[3]);
            reported.lineNumbers.insert(match[2].length() ? std::stoi(match[2]) : 1);
        }
        reported.bestmove = moveOf(line);
    }
    return reported;
}

struct SearchMovesCase {
    const char* go;
    std::set<std::string> allowed;  // empty: every legal move
};

// Only the named legal moves are searched and reported, in any case and however often named;
// other words are left out, and a list without a legal move searches them all.
TEST(GoSession, SearchMovesRestrictTheRootMoves) {
    const std::vector<SearchMovesCase> cases = {
        {"go depth 5 searchmoves a2a3 h2h4", {"a2a3", "h2h4"}},
        {"go searchmoves zz9 e2e5 A2A3 a2a3 h7h5 1234567890123 depth 5", {"a2a3"}},
        {"go depth 5 searchmoves", {}},
        {"go depth 5 searchmoves e7e5 e1e2 xyzzy", {}},
        {"go searchmoves g1f3 b1c3 e2e4 nodes 50000 searchmoves d2d4", {"g1f3", "b1c3", "e2e4"}},
    };
    Engine e;
    const std::set<std::string> legal = support::legalMoveTexts(START);
    for (const SearchMovesCase& c : cases) {
        const Reported reported = search(e, c.go);
        const std::set<std::string>& allowed = c.allowed.empty() ? legal : c.allowed;
        EXPECT_TRUE(allowed.count(reported.bestmove)) << c.go << ": " << reported.bestmove;
        EXPECT_FALSE(reported.moves.empty()) << c.go;
        for (const std::string& move : reported.moves)
            EXPECT_TRUE(allowed.count(move)) << c.go << ": " << move;
    }
    // MultiPV counts among the named moves, and the setting stays as it was for the next "go".
    e.send("setoption name MultiPV value 3");
    const Reported two = search(e, "go depth 5 searchmoves a2a3 h2h4");
    EXPECT_EQ(two.lineNumbers, (std::set<int>{1, 2}));
    EXPECT_EQ(two.moves, (std::set<std::string>{"a2a3", "h2h4"}));
    EXPECT_EQ(search(e, "go depth 5").lineNumbers, (std::set<int>{1, 2, 3}));
    // The book never answers for a restricted list.
    if (session::haveDefaultBook()) {
        e.send("setoption name OwnBook value true");
        EXPECT_EQ(search(e, "go depth 3 searchmoves h2h4").bestmove, "h2h4");
    }
}

// "go mate N" answers once it has proven a mate in N or fewer moves; without one it holds its
// answer like "go infinite" unless another limit ends it. An explicit "infinite" holds anyway.
TEST(GoSession, MateSearchEndsOnAProvenMate) {
    Engine e;
    e.send(std::string("position fen ") + MATE_IN_TWO);
    e.send("go mate 2");
    EXPECT_EQ(e.bestmove(), "bestmove d5d8 ");
    e.send("go mate 3 depth 30");
    EXPECT_EQ(e.bestmove(), "bestmove d5d8 ");  // found long before depth 30

    e.send("go mate 1");
    ASSERT_TRUE(e.engine.waitFor("info depth 8"));
    e.expectSilent("no mate in one");
    e.send("stop");
    EXPECT_EQ(e.bestmove(), "bestmove d5d8 ");
    e.send("go mate 1 depth 6");
    const std::vector<std::string> lines = e.linesUntilBestmove();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "bestmove d5d8 ");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "info depth 6"), lines.end());

    // The mate ends the search below depth 5, so nothing shows when it is found: on a slow
    // machine "stop" may come first, and any legal move is the answer then.
    e.send("go infinite mate 2");
    e.expectSilent("infinite with a mate");
    e.send("stop");
    EXPECT_TRUE(support::legalMoveTexts(MATE_IN_TWO).count(moveOf(e.bestmove())));
    // A count of 0 is no goal, and the line has no limit.
    e.send("go mate 0");
    EXPECT_EQ(e.bestmove(), "bestmove xxxx");
}

// "infinite" wins over clock values on the same line: no timer ends the search, "stop" does.
TEST(GoSession, InfiniteIgnoresClockValuesOnItsLine) {
    Engine e;
    for (const char* go : {"go infinite wtime 1 btime 1", "go movetime 1 infinite"}) {
        e.send(go);
        ASSERT_TRUE(e.engine.waitFor("info depth 7")) << go << ": the timer stopped it";
        e.expectSilent(go);
        e.send("stop");
        EXPECT_TRUE(support::legalMoveTexts(START).count(moveOf(e.bestmove()))) << go;
    }
}
}  // namespace
