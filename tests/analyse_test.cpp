// SPDX-License-Identifier: GPL-3.0-or-later
// "quelmar-tool analyse" and "quelmar-tool epd" end to end: the engine searches through UCI, the
// annotated PGN reads back, a bad game is reported and skipped, the HTML report draws in a real
// browser (headless Chromium), and the suite runner counts solves and skips bad records.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "games/pgn.h"
#include "tests/engine_session.h"
#include "tests/require_programs.h"

namespace {
const char* const CHROMIUM = "/usr/bin/chromium";

std::string readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
}

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

const char* const GAMES = "[Event \"Tiny \\\"one\\\"\"]\n[White \"Jörg <b>\"]\n[Black \"Ørsted\"]\n"
                          "[Result \"1-0\"]\n\n1. e4 e5 2. Qh5 Nc6 3. Bc4 Nf6 4. Qxf7# 1-0\n\n"
                          "[Event \"broken\"]\n\n1. e4 e5 2. Ke3 *\n\n"
                          "[Event \"from a FEN\"]\n[SetUp \"1\"]\n"
                          "[FEN \"6k1/5ppp/8/8/8/8/5PPP/1R4K1 w - - 0 40\"]\n\n40. Rb7 h6 *\n";

struct AnalyseRun {
    std::string pgn, html;
    session::SessionResult result;
};

AnalyseRun analyse(const std::string& name) {
    const std::string dir = testing::TempDir();
    writeFile(dir + "quelmar_analyse_in.pgn", GAMES);
    AnalyseRun run;
    run.result = session::runTool({"analyse", dir + "quelmar_analyse_in.pgn", "--depth", "5",
                                   "--out", dir + name + ".pgn", "--html", dir + name + ".html",
                                   "--engine", QUELMAR_ENGINE_PATH},
                                  {}, session::scaledTimeout(180000));
    run.pgn  = readFile(dir + name + ".pgn");
    run.html = readFile(dir + name + ".html");
    return run;
}

TEST(AnalyseTool, AnnotatesEveryMoveAndSkipsABadGame) {
    const AnalyseRun first = analyse("quelmar_analyse_a");
    ASSERT_EQ(first.result.exitCode, 0) << first.result.err;
    EXPECT_NE(first.result.err.find("quelmar_analyse_in.pgn:10: game 2 (from line 8) left out: "
                                    "illegal move Ke3"),
              std::string::npos)
        << first.result.err;
    EXPECT_NE(first.result.err.find("analysed 2 games, 11 positions"), std::string::npos)
        << first.result.err;
    // The same depth gives the same annotations.
    EXPECT_EQ(analyse("quelmar_analyse_b").pgn, first.pgn);

    const std::vector<games::PgnGame> games = games::readPgn(first.pgn);
    ASSERT_EQ(games.size(), 2u) << first.pgn;
    for (const games::PgnGame& game : games)
        EXPECT_EQ(game.error, "") << first.pgn;
    EXPECT_EQ(games[0].sans.size(), 7u);
    EXPECT_EQ(games::tagValue(games[0], "White"), "Jörg <b>");
    EXPECT_EQ(games[1].startFen, "6k1/5ppp/8/8/8/8/5PPP/1R4K1 w - - 0 40");
    // A comment per move from White's side with the depth (and two in the variations); Nf6
    // allows mate and is a blunder, Rb7 misses a mate and is a mistake, each with the engine's
    // move as a variation; the first game ends in mate.
    std::string flat = first.pgn;
    std::replace(flat.begin(), flat.end(), '\n', ' ');
    const std::regex move(R"((\d+\.+ )?[a-hNBRQKO][^ ]* (\$[246] )?\{([+-]\d+\.\d\d/5|#[+-]\d+/5|checkmate)\})");
    EXPECT_EQ(std::distance(std::sregex_iterator(flat.begin(), flat.end(), move), std::sregex_iterator()), 9 + 2)
        << flat;
    EXPECT_NE(flat.find("3... Nf6 $4 {#+1/5} ( 3... "), std::string::npos) << flat;
    EXPECT_NE(flat.find("4. Qxf7# {checkmate} 1-0"), std::string::npos) << flat;
    EXPECT_NE(flat.find("{White: 0 inaccuracies (?!), 0 mistakes (?), 0 blunders (?\?), average loss"),
              std::string::npos) << flat;
    EXPECT_NE(flat.find("Black: 0 inaccuracies (?!), 0 mistakes (?), 1 blunder (?\?)"), std::string::npos);
    EXPECT_NE(flat.find("40. Rb7 $2 {+"), std::string::npos) << flat;
    EXPECT_NE(flat.find("( 40. Rb8# {#+1/5} ) 40... h6 {+"), std::string::npos) << flat;
    EXPECT_NE(flat.find("40... h6 {"), std::string::npos) << flat;
    // The names reach the page only as escaped script data.
    EXPECT_EQ(first.html.find("Jörg <b>"), std::string::npos);
    EXPECT_NE(first.html.find("J\xc3\xb6rg \\u003cb\\u003e"), std::string::npos);
}

TEST(AnalyseTool, RefusesBadArguments) {
    EXPECT_EQ(session::runTool({"analyse"}).exitCode, 2);
    for (const char* bad : {"--depth -1", "--depth 4", "--jobs 0", "--jobs 500", "--nodes 0",
                            "--jobs 2x", "--movetime 0"}) {
        const std::string text = bad;
        const std::string name = text.substr(0, text.find(' '));
        const session::SessionResult result =
            session::runTool({"analyse", "x.pgn", name, text.substr(text.find(' ') + 1)});
        EXPECT_EQ(result.exitCode, 2) << bad;
        EXPECT_NE(result.err.find("--jobs takes 1 to 256"), std::string::npos) << result.err;
    }
    EXPECT_EQ(session::runTool({"analyse", "/nonexistent/x.pgn"}).exitCode, 1);
    EXPECT_EQ(session::runTool({"epd"}).exitCode, 2);
}

// Positions searched by several engines at once, a node budget a position: the annotations of
// one engine, on every run. A search stops at its first mate line: at depth 9 the mate the last
// game misses is still the one found at depth 5.
TEST(AnalyseTool, SameAnnotationsAtAnyJobs) {
    const std::string dir = testing::TempDir();
    writeFile(dir + "quelmar_jobs_in.pgn", GAMES);
    std::string first;
    for (const char* jobs : {"1", "4", "3"}) {
        const std::string out = dir + "quelmar_jobs_" + jobs + ".pgn";
        const session::SessionResult result =
            session::runTool({"analyse", dir + "quelmar_jobs_in.pgn", "--nodes", "20000", "--jobs",
                              jobs, "--out", out, "--engine", QUELMAR_ENGINE_PATH},
                             {}, session::scaledTimeout(180000));
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_NE(result.err.find("analysed 2 games, 11 positions"), std::string::npos)
            << result.err;
        if (first.empty())
            first = readFile(out);
        else
            EXPECT_EQ(readFile(out), first) << "--jobs " << jobs;
    }
    EXPECT_EQ(games::readPgn(first).size(), 2u) << first;

    const session::SessionResult deep = session::runTool(
        {"analyse", dir + "quelmar_jobs_in.pgn", "--depth", "9", "--jobs", "2", "--engine",
         QUELMAR_ENGINE_PATH},
        {}, session::scaledTimeout(180000));
    ASSERT_EQ(deep.exitCode, 0) << deep.err;
    EXPECT_NE(deep.out.find("( 40. Rb8# {#+1/5} )"), std::string::npos) << deep.out;
}

// No game to analyse, an engine that cannot start, an engine that dies on the positions of one
// game: a message, the other games analysed, and no output file that is half written.
TEST(AnalyseTool, ReportsFaultsAndWritesWholeFilesOnly) {
    const std::string dir = testing::TempDir();
    const std::string out = dir + "quelmar_faults_out.pgn";
    std::remove(out.c_str());
    writeFile(dir + "quelmar_faults_empty.pgn", "\n");
    const session::SessionResult empty = session::runTool(
        {"analyse", dir + "quelmar_faults_empty.pgn", "--out", out, "--engine", QUELMAR_ENGINE_PATH});
    EXPECT_EQ(empty.exitCode, 1);
    EXPECT_NE(empty.err.find("no game to analyse in"), std::string::npos) << empty.err;
    EXPECT_FALSE(std::ifstream(out).good());

    writeFile(dir + "quelmar_faults_in.pgn", GAMES);
    const session::SessionResult missing =
        session::runTool({"analyse", dir + "quelmar_faults_in.pgn", "--out", out, "--engine",
                          dir + "no-such-engine"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("cannot start"), std::string::npos) << missing.err;
    EXPECT_FALSE(std::ifstream(out).good());

    // An engine that answers every search with a line of its own, and dies on the positions
    // of the game set up from a FEN; it is started again for the others.
    const std::string fake = dir + "quelmar_faults_engine.sh";
    writeFile(fake, "#!/bin/sh\n"
                    "while read -r line; do\n"
                    "  case \"$line\" in\n"
                    "    uci) echo uciok ;;\n"
                    "    isready) echo readyok ;;\n"
                    "    \"position fen 6k1/5ppp\"*) exit 3 ;;\n"
                    "    go*) echo 'info depth 5 score cp 10 time 1 nodes 10 pv 0000'\n"
                    "         echo 'bestmove 0000' ;;\n"
                    "    quit) exit 0 ;;\n"
                    "  esac\n"
                    "done\n");
    ASSERT_EQ(chmod(fake.c_str(), 0755), 0);
    const session::SessionResult dies = session::runTool(
        {"analyse", dir + "quelmar_faults_in.pgn", "--jobs", "2", "--out", out, "--engine", fake},
        {}, session::scaledTimeout(120000));
    EXPECT_EQ(dies.exitCode, 1);
    EXPECT_TRUE(std::regex_search(dies.err, std::regex("the engine gave no move for 6k1/[^:]* 40: "
                                                       "the game is left out\n")))
        << dies.err;
    const std::vector<games::PgnGame> written = games::readPgn(readFile(out));
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(games::tagValue(written[0], "Event"), "Tiny \"one\"");
    EXPECT_FALSE(std::ifstream(out + ".part").good());

    // The same engine, gone for good once it dies: the games nobody can search are left out.
    std::string once = readFile(fake);
    once.replace(once.find("exit 3"), 6, "rm -f \"$0\"; exit 3");
    const std::string gone = dir + "quelmar_faults_once.sh";
    writeFile(gone, once);
    ASSERT_EQ(chmod(gone.c_str(), 0755), 0);
    writeFile(dir + "quelmar_faults_more.pgn", std::string(GAMES) + "\n[Event \"after\"]\n\n1. d4 d5 *\n");
    const session::SessionResult lost = session::runTool(
        {"analyse", dir + "quelmar_faults_more.pgn", "--jobs", "1", "--out", out, "--engine", gone},
        {}, session::scaledTimeout(120000));
    EXPECT_EQ(lost.exitCode, 1);
    EXPECT_NE(lost.err.find("cannot start " + gone + " again"), std::string::npos) << lost.err;
    EXPECT_NE(lost.err.find("no engine left for rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq "
                            "- 0 1: the game is left out"),
              std::string::npos)
        << lost.err;
    EXPECT_EQ(games::readPgn(readFile(out)).size(), 1u);
}

// The page as a browser draws it: the script adds the board's squares and pieces and the graph's
// line, and writes any error into the page, where --dump-dom shows it.
TEST(AnalyseTool, ReportDrawsInChromium) {
    REQUIRE_PROGRAMS(CHROMIUM);
    const AnalyseRun run = analyse("quelmar_analyse_page");
    ASSERT_EQ(run.result.exitCode, 0) << run.result.err;
    const std::string dir     = testing::TempDir();
    const std::string profile = dir + "quelmar_chromium_profile";
    const std::string shot    = dir + "quelmar_analyse_page.png";
    std::remove(shot.c_str());
    const std::string flags = "--headless --no-sandbox --disable-gpu --disable-quic --no-first-run "
                              "--disable-background-networking --disable-component-update "
                              "--disable-sync --window-size=1000,900 --user-data-dir=";
    const std::string page = "file://" + dir + "quelmar_analyse_page.html";
    session::SessionOptions options;
    options.binary    = "/bin/sh";
    options.arguments = {"-c", "rm -rf " + profile + " && timeout 120 " + CHROMIUM + " " + flags
                                   + profile + " --dump-dom " + page + " && timeout 120 "
                                   + CHROMIUM + " " + flags + profile + " --screenshot=" + shot
                                   + " " + page + " >/dev/null 2>&1; rm -rf " + profile};
    const session::SessionResult browser = session::runSession("", options, 300000);
    ASSERT_EQ(browser.exitCode, 0) << browser.err;
    const std::string& dom = browser.out;
    EXPECT_EQ(dom.find("id=\"page-error\""), std::string::npos) << dom;
    EXPECT_NE(dom.find("data-drawn=\"2\""), std::string::npos) << dom.substr(0, 2000);
    auto count = [&](const std::string& needle) {
        std::size_t n = 0;
        for (std::size_t at = dom.find(needle); at != std::string::npos; at = dom.find(needle, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("class=\"square\""), 128u);  // two boards
    EXPECT_EQ(count("class=\"piece\""), 31u + 9u);  // after 4. Qxf7#, and after 40... h6
    EXPECT_EQ(count("class=\"eval-line\""), 2u);
    EXPECT_TRUE(std::regex_search(dom, std::regex(R"(d="M 0 80 L [0-9.]+ [0-9.]+ L )")));
    EXPECT_NE(dom.find("Ørsted"), std::string::npos);
    EXPECT_GT(readFile(shot).size(), 10000u);
}

TEST(EpdTool, CountsSolvesAndSkipsBadRecords) {
    const std::string suite = testing::TempDir() + "quelmar_suite.epd";
    writeFile(suite, "6k1/5ppp/8/8/8/8/5PPP/RR4K1 w - - bm Ra8# Rb8#; id \"two mates\";\n"
                     "# a comment line\n"
                     "6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - id \"not; this\"; am Kf1 h3;\n"
                     "6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - am Ra8#; id \"avoid the mate\";\n"
                     "6k1/5ppp/8/9/8/8/5PPP/R5K1 w - - bm Ra8#;\n"
                     "6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - bm Rb9;\n"
                     "6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - c0 \"no bm\";\n");
    const session::SessionResult result = session::runTool(
        {"epd", suite, "--movetime", "100", "--engine", QUELMAR_ENGINE_PATH});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::string& out = result.out;
    EXPECT_TRUE(std::regex_search(out, std::regex(R"(solved two mates +R[ab]8# +at \d+ ms)"))) << out;
    EXPECT_TRUE(std::regex_search(out, std::regex(R"(solved not; this +Ra8# +at \d+ ms)"))) << out;
    EXPECT_TRUE(std::regex_search(out, std::regex(R"(missed avoid the mate +Ra8# +\(am Ra8#\))"))) << out;
    EXPECT_NE(out.find("quelmar_suite.epd:5: skipped: FEN with a wrong character 9"), std::string::npos) << out;
    EXPECT_NE(out.find("quelmar_suite.epd:6: skipped: unreadable move Rb9"), std::string::npos) << out;
    EXPECT_NE(out.find("solved 2 of 3, on average settled at"), std::string::npos) << out;
    EXPECT_NE(out.find("(2 records skipped)"), std::string::npos) << out;
}

// The suite in tests/data: every record reads, and a short run reports on all twelve.
TEST(EpdTool, RunsTheTacticsSuite) {
    const session::SessionResult result = session::runTool(
        {"epd", QUELMAR_TEST_DATA "/tactics.epd", "--movetime", "50", "--engine", QUELMAR_ENGINE_PATH});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(std::regex_search(result.out, std::regex(R"(\nsolved \d+ of 12)"))) << result.out;
    EXPECT_EQ(result.out.find("skipped"), std::string::npos) << result.out;
}
}  // namespace
