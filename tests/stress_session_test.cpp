// SPDX-License-Identifier: GPL-3.0-or-later
// Input that no GUI should send, through the built engine as a child process: lines of a
// megabyte, binary bytes and NUL characters, games of thousands of moves, FEN texts with too few
// or too many fields, numbers beyond their range, commands that arrive during a search, floods
// of "go", "stop" and "isready", and the end of input at any moment. Each either gets the
// engine's own message (a fatal one with its exact text and a failure status) or is handled: no
// crash, no hang, and exactly one legal "bestmove" for every search.
#include "board/play.h"
#include "board/position.h"
#include "board/tables.h"
#include "board/text.h"
#include "movegen/movelist.h"
#include "movegen/picker.h"
#include "tests/board_support.h"
#include "tests/engine_session.h"

#include <cstdlib>
#include <glib.h>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
using session::EngineSession;
using session::runSession;
using session::SessionResult;

using support::START_FEN;
// Every "go" searches, and clears a small table: a large one costs much under the sanitizers.
constexpr const char* NO_BOOK = "setoption name OwnBook value false\nsetoption name Hash value 1\n";

// The legal moves of a FEN text and a move list, from the engine's own generator in this process.
std::set<std::string> legalMoves(const std::string& fen, const std::string& moves = "") {
    return support::legalMoveTexts(fen, moves);
}

std::string repeated(const std::string& text, int times) {
    std::string all;
    all.reserve(text.size() * std::size_t(times));
    for (int i = 0; i < times; ++i)
        all += text;
    return all;
}

std::vector<std::string> linesOf(const std::string& out) {
    std::vector<std::string> lines = session::splitLines(out);
    // Start-up may report on the book and the bitbase library before any reply.
    while (!lines.empty() && lines.front().rfind("info ", 0) == 0)
        lines.erase(lines.begin());
    return lines;
}

// The moves of the "bestmove" lines, in order.
std::vector<std::string> bestMoves(const std::string& out) {
    std::vector<std::string> moves;
    for (const std::string& line : session::splitLines(out))
        if (line.rfind("bestmove ", 0) == 0)
            moves.push_back(line.substr(9, line.find(' ', 9) - 9));
    return moves;
}

int countLines(const std::string& out, const std::string& exact) {
    int count = 0;
    for (const std::string& line : session::splitLines(out))
        count += line == exact;
    return count;
}

void expectCleanEnd(const SessionResult& result) {
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
}

void expectFatal(const SessionResult& result, const std::string& message) {
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, EXIT_FAILURE);
    EXPECT_EQ(result.err, message);
}

// Knights out and back: reversible moves that a game can repeat for ever.
const std::string SHUFFLE = "g1f3 g8f6 f3g1 f6g8 ";

TEST(StressSession, MegabyteLines) {
    constexpr int MEGABYTE = 1 << 20;
    const std::string word(MEGABYTE, 'q');
    const std::string name(MEGABYTE, 'n');
    const std::string fen      = "4k3/8/8/8/8/8/8/R3K3 w Q - 0 1";
    const std::string longGame = repeated(SHUFFLE, MEGABYTE / int(SHUFFLE.size())) + "e2e4";
    const SessionResult result =
        runSession(std::string(NO_BOOK) + word + "\n" + std::string(MEGABYTE, ' ') + "\n"
                   + "setoption name UCI_EngineAbout value " + std::string(MEGABYTE, 'a') + "\n"
                   + "setoption name " + name + " value 1\n" + "go " + std::string(MEGABYTE, 'x')
                   + " depth 2\n" + "position fen " + fen + " " + repeated("extra ", MEGABYTE / 6)
                   + "\n" + "go depth 2\n" + "position startpos moves " + longGame
                   + "\ndebug\ngo depth 2\n" + "uci\nisready\n");
    expectCleanEnd(result);
    const std::vector<std::string> lines = linesOf(result.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "Unknown uci command:" + word);
    EXPECT_EQ(countLines(result.out, "info wrong uci option name (" + name + ")"), 1);
    EXPECT_EQ(countLines(result.out, "Ply:300"), 1);
    // The new "UCI_EngineAbout" is held, and "uci" still shows the start value.
    EXPECT_EQ(countLines(result.out, "option name UCI_EngineAbout type string default "
                                     "http://www.quelmar.org/"),
              1);
    const std::vector<std::string> moves = bestMoves(result.out);
    ASSERT_EQ(moves.size(), 3u);
    EXPECT_TRUE(legalMoves(START_FEN).count(moves[0])) << moves[0];
    EXPECT_TRUE(legalMoves(fen).count(moves[1])) << moves[1];
    EXPECT_TRUE(legalMoves(START_FEN, "e2e4").count(moves[2])) << moves[2];
    EXPECT_EQ(countLines(result.out, "readyok"), 1);
}

// GLib's line reader ends a line at a NUL as at a line feed (and at a lone carriage return), so
// the bytes after a NUL form a line of their own. Other bytes, 0x80 to 0xFF included, are
// parts of words.
TEST(StressSession, NulCharactersEndALine) {
    const std::string input = std::string("isready\0junk\n", 13) + std::string("uc\0i\n", 5)
                              + std::string("\0\0\0\n", 4) + "\xff\xfe\x80 tail\n"
                              + std::string("position startpos moves e2e4\0e7e5\n", 34)
                              + "debug\nquit\n";
    const SessionResult result = runSession(input);
    expectCleanEnd(result);
    const std::vector<std::string> lines = linesOf(result.out);
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(
        std::vector<std::string>(lines.begin(), lines.begin() + 6),
        (std::vector<std::string>{"readyok", "Unknown uci command:junk", "Unknown uci command:uc",
                                  "Unknown uci command:i", "Unknown uci command:\xff\xfe\x80",
                                  "Unknown uci command:e7e5"}));
    EXPECT_EQ(countLines(result.out, "Ply:1"), 1);
    EXPECT_EQ(countLines(result.out, "History: e2e4 "), 1);
}

// Random bytes, every value but the line feed: each word is reported, nothing else happens.
TEST(StressSession, BinaryBytes) {
    std::mt19937 bytes(7);  // a fixed seed: no line of it happens to start with a command word
    std::string input;
    for (int line = 0; line < 2000; ++line) {
        const int length = int(bytes() % 200);
        for (int i = 0; i < length; ++i) {
            const char c = char(bytes() % 256);
            input += c == '\n' ? ' ' : c;
        }
        input += '\n';
    }
    const SessionResult result = runSession(input + "isready\n");
    expectCleanEnd(result);
    const std::vector<std::string> lines = linesOf(result.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "readyok");
    int unknown = 0;
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        EXPECT_EQ(lines[i].rfind("Unknown uci command:", 0), 0u) << lines[i];
        ++unknown;
    }
    EXPECT_GT(unknown, 2000);  // NULs and carriage returns cut lines into more
}

struct LongGame {
    const char* name;
    std::string position;
    std::string moves;  // as the legal-move check replays them
};

// Far more moves than the history stack holds: the oldest entries are dropped, the rest stay
// enough for repetitions and for a search of full depth with one thread or with workers. A game
// that ends on a repeated position is searched like any other.
TEST(StressSession, ThousandsOfMovesKeepTheHistoryBounded) {
    const std::string shuffles = repeated(SHUFFLE, 1000);  // 4000 plies
    const LongGame games[]     = {
            {"startpos", "position startpos moves " + shuffles + "e2e4", "e2e4"},
            {"fen", std::string("position fen ") + START_FEN + " moves " + shuffles + "d2d4", "d2d4"},
            {"repeated", "position startpos moves " + shuffles, ""},
    };
    for (const LongGame& game : games) {
        for (const char* threads : {"1", "2"}) {
            const SessionResult result =
                runSession(std::string(NO_BOOK) + "setoption name Threads value " + threads + "\n"
                           + game.position + "\ndebug\ngo depth 8\nisready\n");
            const std::string what = std::string(game.name) + ", Threads " + threads;
            EXPECT_EQ(countLines(result.out, "Ply:300"), 1) << what;
            expectCleanEnd(result);
            const std::vector<std::string> moves = bestMoves(result.out);
            ASSERT_EQ(moves.size(), 1u) << what;
            EXPECT_TRUE(legalMoves(START_FEN, game.moves).count(moves[0])) << what;
        }
    }
}

// A FEN text takes the fields it has (white to move, no rights and no en-passant square by
// default), ignores any after the fourth, and takes a short rank as it comes; the move lists
// hold the largest number of moves a position can have.
TEST(StressSession, FenWithTooFewOrTooManyFields) {
    const char* fens[] = {
        "r3k2r/8/8/8/8/8/8/R3K2R",
        "r3k2r/8/8/8/8/8/8/R3K2R b",
        "r3k2r/8/8/8/8/8/8/R3K2R w KQkq",
        "r3k2r/8/8/8/8/8/8/R3K2R\tb\tKQkq\t-",
        "r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1 17 w - e3 KQkq extra fields",
        "4k/8/8/8/8/8/8/4K2R w K - 0",  // a rank of five squares
        // Positions with the most moves: 218 legal ones, and eight promotions at once.
        "R6R/3Q4/1Q4Q1/4Q3/2Q4Q/Q4Q2/pp1Q4/kBNN1KB1 w - - 0 1",
        "8/PPPPPPPP/8/3k4/8/8/pppppppp/K7 w - - 0 1",
    };
    for (const char* fen : fens) {
        const SessionResult result =
            runSession(std::string(NO_BOOK) + "position fen " + fen + "\ngo depth 3\nisready\n");
        expectCleanEnd(result);
        const std::vector<std::string> moves = bestMoves(result.out);
        ASSERT_EQ(moves.size(), 1u) << fen;
        EXPECT_TRUE(legalMoves(fen).count(moves[0])) << fen << ": " << moves[0];
    }
}

// One search per "go" line, ended by "stop" if it does not end by itself. "isready" before the
// "stop" makes the search start first; a search that has already ended prints nothing more.
struct GoCase {
    const char* line;
    bool searches;  // false: the values read as "not given", and "bestmove xxxx" comes at once
};

// Values beyond a field's range read as its largest value, negative ones as 0.
constexpr GoCase GO_CASES[] = {
    {"go depth 4294967295", true},
    {"go depth 99999999999999999999999", true},
    {"go depth -1", false},
    {"go nodes 18446744073709551615", true},
    {"go nodes 99999999999999999999999999", true},
    {"go nodes -5", false},
    {"go movetime 4294967296", true},
    {"go movetime -1", true},
    {"go wtime 99999999999 btime 99999999999 winc 99999999999 binc 99999999999 "
     "movestogo 99999999999",
     true},
    {"go wtime -1 btime -1", true},
    {"go wtime 0 btime 0 movestogo 0", true},
    {"go wtime 1 btime 99999999999 movestogo 4294967295", true},
    {"go movestogo 5", false},
};

TEST(StressSession, GoNumbersBeyondTheirRange) {
    for (const char* threads : {"1", "2"}) {
        EngineSession engine;
        ASSERT_TRUE(engine.started());
        engine.send(std::string(NO_BOOK) + "setoption name Threads value " + threads);
        const std::set<std::string> legal = legalMoves(START_FEN);
        for (const GoCase& c : GO_CASES) {
            engine.send(c.line);
            engine.send("isready");
            // The "bestmove" may come before "readyok" or after it.
            std::optional<std::string> best;
            for (std::optional<std::string> line; (line = engine.readLine()) && *line != "readyok";)
                if (line->rfind("bestmove ", 0) == 0)
                    best = line;
            engine.send("stop");
            if (!best)
                best = engine.waitFor("bestmove ");
            ASSERT_TRUE(best) << c.line << "\n" << engine.err();
            if (c.searches)
                EXPECT_TRUE(legal.count(bestMoves(*best).at(0))) << c.line << ": " << *best;
            else
                EXPECT_EQ(*best, "bestmove xxxx") << c.line;
        }
        // Nothing more: one "bestmove" per search.
        const SessionResult result = engine.finish();
        expectCleanEnd(result);
        EXPECT_EQ(bestMoves(result.out).size(), std::size(GO_CASES)) << "Threads " << threads;
    }
}

// "setoption" numbers beyond 32 bits are pinned to the range's ends and refused by the range
// check with the engine's message; a number followed by letters is read up to the letters.
TEST(StressSession, SetoptionNumbersBeyondTheirRange) {
    const std::pair<const char*, const char*> fatal[] = {
        {"setoption name Hash value 99999999999999999999",
         "Wrong uci option value (Hash:2147483647)\n"},
        {"setoption name Threads value -99999999999",
         "Wrong uci option value (Threads:-2147483648)\n"},
        {"setoption name MultiPV value 4294967297",
         "Wrong uci option value (MultiPV:2147483647)\n"},
        {"setoption name Bitbases Cache Size value -1",
         "Wrong uci option value (Bitbases Cache Size:-1)\n"},
    };
    for (const auto& [line, message] : fatal)
        expectFatal(runSession(std::string(line) + "\nisready\n"), message);
    const SessionResult accepted = runSession("setoption name Hash value 12junk\nisready\n");
    expectCleanEnd(accepted);
    EXPECT_EQ(linesOf(accepted.out), std::vector<std::string>{"readyok"});
}

// The end of a search by "quit", by the end of input (with or without a last line feed) or by
// both at once: exactly one "bestmove", then status 0.
TEST(StressSession, QuitOrEndOfInputDuringASearch) {
    for (const char* threads : {"1", "2"}) {
        const std::string setUp = std::string(NO_BOOK) + "setoption name Threads value " + threads
                                  + "\nsetoption name MultiPV value 3\n";
        const std::string endings[] = {"go infinite\nquit\n", "go infinite\n", "go infinite",
                                       "go infinite\nisready\nquit"};
        for (const std::string& ending : endings) {
            const SessionResult result = runSession(setUp + ending);
            expectCleanEnd(result);
            EXPECT_EQ(bestMoves(result.out).size(), 1u) << ending << ", Threads " << threads;
        }
        // The same when the search has surely started: its answer to "isready" came first.
        for (const bool quit : {true, false}) {
            EngineSession engine;
            engine.send(setUp + "go infinite\nisready");
            ASSERT_TRUE(engine.waitFor("readyok"));
            if (quit)
                engine.send("quit");
            const SessionResult result = engine.finish();
            expectCleanEnd(result);
            const std::vector<std::string> moves = bestMoves(result.out);
            ASSERT_EQ(moves.size(), 1u);
            EXPECT_TRUE(legalMoves(START_FEN).count(moves[0]));
        }
    }
}

// Hundreds of searches started and ended in a burst, with "isready", unknown words and "debug"
// in between, then bursts of "isready" while a search prints: one "bestmove" per "go", one
// "readyok" per "isready", and every line of the search whole, whatever the main thread writes
// meanwhile.
TEST(StressSession, GoStopAndIsreadyFloods) {
    const std::regex searchLine(
        "bestmove [a-h][1-8][a-h][1-8][nbrq]? |info depth [0-9]+|info time [0-9 a-z]+ |"
        "info currmovenumber [0-9]+ currmove [a-h1-8nbrq]+|"
        "info (multipv [0-9]+ )?score (cp|mate) -?[0-9]+ [0-9 a-z]+ pv "
        "([a-h][1-8][a-h][1-8][nbrq]? )+");
    for (const char* threads : {"1", "2"}) {
        EngineSession engine;
        ASSERT_TRUE(engine.started());
        std::string burst = std::string(NO_BOOK) + "setoption name MultiPV value 2\n"
                            + "setoption name Threads value " + threads + "\n";
        int searches = 0, readies = 0;
        for (int i = 0; i < 120; ++i) {
            const char* lines[] = {"go infinite\n",        "stop\n",
                                   "go depth 1\n",         "isready\n",
                                   "go wtime 5 btime 5\n", "stop\nzz\ndebug\nstop\n"};
            burst += lines[i % 6];
            searches += i % 6 == 0 || i % 6 == 2 || i % 6 == 4;
            readies += i % 6 == 3;
        }
        engine.sendRaw(burst + "go infinite\n");
        ++searches;
        // Each burst waits for a line of the search, so that replies meet its printing.
        for (int i = 0; i < 20; ++i) {
            engine.sendRaw(repeated("isready\nzz\n", 20));
            readies += 20;
            engine.waitFor("info ", session::scaledTimeout(2000));
        }
        engine.send("stop");
        const SessionResult result = engine.finish();
        expectCleanEnd(result);
        const std::vector<std::string> moves = bestMoves(result.out);
        EXPECT_EQ(int(moves.size()), searches) << "Threads " << threads;
        EXPECT_EQ(countLines(result.out, "readyok"), readies);
        EXPECT_EQ(countLines(result.out, "Unknown uci command:zz"), 420);
        const std::set<std::string> legal = legalMoves(START_FEN);
        for (const std::string& move : moves)
            EXPECT_TRUE(legal.count(move)) << move;
        for (const std::string& line : linesOf(result.out)) {
            if (line.starts_with("info") || line.starts_with("bestmove")) {
                EXPECT_TRUE(std::regex_match(line, searchLine)) << line;
            }
        }
    }
}

// "setoption" replaces what a search uses (the table, the workers, the book, the library): a
// search still running is ended first, with its "bestmove", and the engine goes on.
TEST(StressSession, SetoptionDuringASearchEndsTheSearchFirst) {
    EngineSession engine;
    ASSERT_TRUE(engine.started());
    engine.send(std::string(NO_BOOK) + "setoption name Threads value 2");
    const char* options[] = {
        "setoption name Hash value 2",
        "setoption name Threads value 1",
        "setoption name Threads value 3",
        "setoption name Clear Hash",
        "setoption name Book File value ./performance.bin",
        "setoption name Bitbases Path value ./egbb/",
        "setoption name MultiPV value 4",
        "setoption name OwnBook value false",
        "setoption name Nonsense value 1",
    };
    const std::set<std::string> legal = legalMoves(START_FEN);
    for (const char* option : options) {
        engine.send("go infinite\nisready");
        ASSERT_TRUE(engine.waitFor("readyok")) << option;
        engine.send(option);
        const std::optional<std::string> best = engine.waitFor("bestmove ");
        ASSERT_TRUE(best) << option << "\n" << engine.err();
        EXPECT_TRUE(legal.count(bestMoves(*best).at(0))) << option;
    }
    engine.send("go depth 3");
    EXPECT_TRUE(engine.waitFor("bestmove "));
    const SessionResult result = engine.finish();
    expectCleanEnd(result);
    EXPECT_EQ(bestMoves(result.out).size(), std::size(options) + 1);
}

// A fatal error while the search thread and the workers run still ends the process with its
// message and the failure status, not with a crash of the threads left behind.
TEST(StressSession, FatalErrorDuringASearch) {
    const std::pair<const char*, const char*> cases[] = {
        {"position startpos moves e2e5", "Can not make move (e2e5)!\n"},
        {"position fen rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNZ w", "Wrong char (Z)!\n"},
        {"setoption name Hash value 0", "Wrong uci option value (Hash:0)\n"},
    };
    for (const auto& [line, message] : cases) {
        EngineSession engine;
        engine.send(std::string(NO_BOOK) + "setoption name Threads value 2\ngo infinite\nisready");
        ASSERT_TRUE(engine.waitFor("readyok"));
        engine.send(line);
        expectFatal(engine.finish(), message);
    }
}

// A FIFO as "Book File" opens without waiting for a writer and then fails like any pipe, at its
// first seek; a device that reads as empty is an empty book.
TEST(StressSession, SpecialFilesAsBookFile) {
    const std::string fifo = testing::TempDir() + "stress_book_fifo";
    ::unlink(fifo.c_str());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    expectFatal(runSession("setoption name Book File value " + fifo + "\nisready\n"),
                "bookOpen(): fseek(): Illegal seek\n");
    ::unlink(fifo.c_str());
    const SessionResult result =
        runSession("setoption name Book File value /dev/null\ngo depth 2\nisready\n");
    expectCleanEnd(result);
    EXPECT_EQ(countLines(result.out, "info book (/dev/null) loaded"), 1);
    EXPECT_EQ(bestMoves(result.out).size(), 1u);
}
}  // namespace
