// SPDX-License-Identifier: GPL-3.0-or-later
// "quelmar-tool analyse" and "quelmar-tool epd" end to end: the engine searches through UCI, the
// annotated PGN reads back, a bad game is reported and skipped, the HTML report draws in a real
// browser (headless Chromium) with pieces that read white and black in its pixels, pgn-extract
// reads the annotated games, and the suite runner counts solves and skips bad records.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "games/pgn.h"
#include "tests/engine_session.h"
#include "tests/require_programs.h"

namespace {
const char* const CHROMIUM    = "/usr/bin/chromium";
const char* const PGN_EXTRACT = "/usr/games/pgn-extract";

// A file that cannot be opened reads as an empty string, so a missing output shows up in the
// callers' checks of its content or size.
std::string readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
}

// The stream is a temporary, flushed and closed at the end of the statement, so the text is on
// disk before a tool is started on it. An older file is replaced.
void writeFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

const char* const GAMES = "[Event \"Tiny \\\"one\\\"\"]\n[White \"Jörg <b>\"]\n[Black \"Ørsted\"]\n"
                          "[Result \"1-0\"]\n\n1. e4 e5 2. Qh5 Nc6 3. Bc4 Nf6 4. Qxf7# 1-0\n\n"
                          "[Event \"broken\"]\n\n1. e4 e5 2. Ke3 *\n\n"
                          "[Event \"from a FEN\"]\n[SetUp \"1\"]\n"
                          "[FEN \"6k1/5ppp/8/8/8/8/5PPP/1R4K1 w - - 0 40\"]\n\n40. Rb7 h6 *\n";

// Holds the contents of the two output files, not their paths.
struct AnalyseRun {
    std::string pgn, html;
    session::SessionResult result;
};

AnalyseRun analyse(const std::string& name, const std::string& games = GAMES) {
    const std::string dir = testing::TempDir();
    writeFile(dir + name + "_in.pgn", games);
    AnalyseRun run;
    run.result = session::runTool({"analyse", dir + name + "_in.pgn", "--depth", "5", "--out",
                                   dir + name + ".pgn", "--html", dir + name + ".html", "--engine",
                                   QUELMAR_ENGINE_PATH},
                                  {}, session::scaledTimeout(180000));
    run.pgn  = readFile(dir + name + ".pgn");
    run.html = readFile(dir + name + ".html");
    return run;
}

TEST(AnalyseTool, AnnotatesEveryMoveAndSkipsABadGame) {
    const AnalyseRun first = analyse("quelmar_analyse_a");
    ASSERT_EQ(first.result.exitCode, 0) << first.result.err;
    EXPECT_NE(first.result.err.find("quelmar_analyse_a_in.pgn:10: game 2 (from line 8) left out: "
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
    EXPECT_TRUE(std::regex_search(
        flat,
        std::regex(R"(\{White: 0 inaccuracies \(\?!\), 0 mistakes \(\?\), )"
                   R"(0 blunders \(\?\?\), average loss \d+ cp, accuracy \d+\.\d in 4 moves;)")))
        << flat;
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

// The page as headless Chromium draws it in a window of the given size: the DOM after the script
// ran, and a screenshot of the window (at one pixel a CSS pixel), both from one launch.
std::string drawInChromium(const std::string& page, const std::string& shot, int width,
                           int height) {
    const std::string profile = shot + ".profile";  // one a test: ctest runs tests side by side
    std::remove(shot.c_str());
    const std::string flags = "--headless --no-sandbox --disable-gpu --disable-quic --no-first-run "
                              "--disable-background-networking --disable-component-update "
                              "--disable-sync --hide-scrollbars --force-device-scale-factor=1 "
                              "--window-size="
                              + std::to_string(width) + "," + std::to_string(height);
    session::SessionOptions options;
    options.binary    = "/bin/sh";
    options.arguments = {"-c", "rm -rf " + profile + " && timeout 120 " + CHROMIUM + " " + flags
                                   + " --user-data-dir=" + profile + " --dump-dom --screenshot="
                                   + shot + " file://" + page + " 2>/dev/null; status=$?; rm -rf "
                                   + profile + "; exit $status"};
    const session::SessionResult browser = session::runSession("", options, 300000);
    EXPECT_EQ(browser.exitCode, 0) << browser.err;
    return browser.out;
}

std::size_t countOf(const std::string& text, const std::string& needle) {
    std::size_t n = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos;
         at             = text.find(needle, at + 1))
        ++n;
    return n;
}

// The page as a browser draws it: the script adds the board's squares, labels and pieces, the
// graph's line and move numbers, and writes any error into the page, where the DOM shows it.
TEST(AnalyseTool, ReportDrawsInChromium) {
    REQUIRE_PROGRAMS(CHROMIUM);
    const AnalyseRun run = analyse("quelmar_analyse_page");
    ASSERT_EQ(run.result.exitCode, 0) << run.result.err;
    const std::string dir = testing::TempDir();
    const std::string dom = drawInChromium(dir + "quelmar_analyse_page.html",
                                           dir + "quelmar_analyse_page.png", 1000, 900);
    EXPECT_EQ(dom.find("id=\"page-error\""), std::string::npos) << dom;
    EXPECT_NE(dom.find("data-drawn=\"2\""), std::string::npos) << dom.substr(0, 2000);
    EXPECT_EQ(countOf(dom, "class=\"square\""), 128u);     // two boards
    EXPECT_EQ(countOf(dom, "class=\"label\""), 32u);       // a rank and a file label a row
    EXPECT_EQ(countOf(dom, "class=\"piece\""), 31u + 9u);  // after 4. Qxf7#, and after 40... h6
    EXPECT_EQ(countOf(dom, "class=\"last-move\""), 4u);
    EXPECT_EQ(countOf(dom, "class=\"eval-line\""), 2u);
    EXPECT_GE(countOf(dom, "class=\"move-number\""), 2u);
    EXPECT_EQ(countOf(dom, "class=\"num accuracy\""), 4u);
    EXPECT_TRUE(std::regex_search(dom, std::regex(R"(d="M 0 [0-9.]+ L [0-9.]+ [0-9.]+ L )")));
    EXPECT_NE(dom.find("Ørsted"), std::string::npos);
    EXPECT_GT(readFile(dir + "quelmar_analyse_page.png").size(), 10000u);
}

// A screenshot as rows of RGB pixels: Chromium writes 8-bit RGB or RGBA without interlacing.
struct Picture {
    int width = 0, height = 0, channels = 0;
    std::vector<std::uint8_t> pixels;  // rows top down, `channels` bytes a pixel
    const std::uint8_t* at(int x, int y) const {
        return pixels.data()
               + (std::size_t(y) * std::size_t(width) + std::size_t(x)) * std::size_t(channels);
    }
};

Picture readPng(const std::string& data) {
    Picture picture;
    std::string compressed;
    auto word = [&](std::size_t at) {
        return std::uint32_t(std::uint8_t(data[at])) << 24
               | std::uint32_t(std::uint8_t(data[at + 1])) << 16
               | std::uint32_t(std::uint8_t(data[at + 2])) << 8
               | std::uint32_t(std::uint8_t(data[at + 3]));
    };
    for (std::size_t at = 8; at + 12 <= data.size();) {
        const std::size_t length = word(at);
        const std::string type   = data.substr(at + 4, 4);
        if (at + 12 + length > data.size())
            break;
        if (type == "IHDR" && length >= 13 && data[at + 16] == 8 && data[at + 20] == 0) {
            picture.width    = int(word(at + 8));
            picture.height   = int(word(at + 12));
            picture.channels = data[at + 17] == 2 ? 3 : data[at + 17] == 6 ? 4 : 0;
        } else if (type == "IDAT")
            compressed += data.substr(at + 8, length);
        at += 12 + length;
    }
    if (!picture.channels || picture.width <= 0 || picture.height <= 0)
        return {};
    const std::size_t stride = std::size_t(picture.width) * std::size_t(picture.channels);
    std::vector<std::uint8_t> filtered((stride + 1) * std::size_t(picture.height));
    uLongf size = uLongf(filtered.size());
    if (uncompress(filtered.data(), &size, reinterpret_cast<const Bytef*>(compressed.data()),
                   uLong(compressed.size()))
            != Z_OK
        || size != filtered.size())
        return {};
    picture.pixels.resize(stride * std::size_t(picture.height));
    const std::size_t step = std::size_t(picture.channels);
    for (std::size_t y = 0; y < std::size_t(picture.height); ++y) {
        const std::uint8_t filter = filtered[y * (stride + 1)];
        const std::uint8_t* in    = &filtered[y * (stride + 1) + 1];
        std::uint8_t* out         = &picture.pixels[y * stride];
        for (std::size_t x = 0; x < stride; ++x) {
            const int left = x >= step ? out[x - step] : 0, up = y ? out[x - stride] : 0;
            const int corner       = x >= step && y ? out[x - stride - step] : 0;
            const int guess        = left + up - corner;
            const int paeth        = std::abs(guess - left) <= std::abs(guess - up)
                                      && std::abs(guess - left) <= std::abs(guess - corner)
                                         ? left
                                     : std::abs(guess - up) <= std::abs(guess - corner) ? up
                                                                                        : corner;
            const int predictors[] = {0, left, up, (left + up) / 2, paeth};
            out[x]                 = std::uint8_t(in[x] + (filter <= 4 ? predictors[filter] : 0));
        }
    }
    return picture;
}

// Kings and queens of both colours on light and dark squares, read in the screenshot's pixels:
// the board at the start (reached again by 1. Nf3 Nf6 2. Ng1 Ng8) and after a mate that puts
// the white king on a light square, the black king on a dark one, the white queen on a dark one
// and the black queen on a light one. Each board gives its place on the page (data-box: left,
// top and width in CSS pixels); a piece is solid at 50%, 66% of its square, where a white piece
// must read white and a black one black, neither the square's colour nor the other side's.
TEST(AnalyseTool, ReportPiecesReadWhiteAndBlackInPixels) {
    REQUIRE_PROGRAMS(CHROMIUM);
    const AnalyseRun run = analyse("quelmar_analyse_pixels",
                                   "[Event \"home\"]\n\n1. Nf3 Nf6 2. Ng1 Ng8 *\n\n"
                                   "[Event \"mate\"]\n[SetUp \"1\"]\n"
                                   "[FEN \"7k/6pp/q7/8/3Q4/8/6PP/7K w - - 0 1\"]\n\n1. Qd8# 1-0\n");
    ASSERT_EQ(run.result.exitCode, 0) << run.result.err;
    const std::string dir = testing::TempDir();
    const std::string dom = drawInChromium(dir + "quelmar_analyse_pixels.html",
                                           dir + "quelmar_analyse_pixels.png", 1000, 1500);
    EXPECT_EQ(dom.find("id=\"page-error\""), std::string::npos) << dom;
    const Picture shot = readPng(readFile(dir + "quelmar_analyse_pixels.png"));
    ASSERT_EQ(shot.width, 1000);
    ASSERT_EQ(shot.height, 1500);
    double boxes[2][3] = {};
    const std::regex box(
        R"rx(id="board(\d)"[^>]*data-box="([0-9.]+) ([0-9.]+) ([0-9.]+)" data-flipped="0")rx");
    for (std::sregex_iterator it(dom.begin(), dom.end(), box), end; it != end; ++it)
        for (int k = 0; k < 3; ++k)
            boxes[std::stoi((*it)[1]) % 2][k] = std::stod((*it)[k + 2]);
    struct PieceCase {
        int board;
        const char* square;
        bool white;
    };
    constexpr PieceCase CASES[] = {{0, "e1", true},  {0, "d1", true}, {0, "e8", false},
                                   {0, "d8", false}, {1, "h1", true}, {1, "d8", true},
                                   {1, "h8", false}, {1, "a6", false}};
    for (const PieceCase& c : CASES) {
        const double* at  = boxes[c.board];
        const double size = at[2] / 8;
        ASSERT_GT(size, 20) << dom.substr(0, 3000);
        const int file = c.square[0] - 'a', rank = c.square[1] - '1';
        const int x = int(at[0] + (file + 0.5) * size), y = int(at[1] + (7 - rank + 0.66) * size);
        int white = 0, black = 0;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                ASSERT_TRUE(x + dx >= 0 && x + dx < shot.width && y + dy >= 0
                            && y + dy < shot.height);
                const std::uint8_t* rgb = shot.at(x + dx, y + dy);
                white += rgb[0] >= 235 && rgb[1] >= 235 && rgb[2] >= 235;
                black += rgb[0] <= 50 && rgb[1] <= 50 && rgb[2] <= 50;
            }
        EXPECT_GE(c.white ? white : black, 7) << "board " << c.board << " " << c.square;
        EXPECT_EQ(c.white ? black : white, 0) << "board " << c.board << " " << c.square;
    }
}

// Debian's pgn-extract reads every annotated game without a complaint.
TEST(AnalyseTool, AnnotatedGamesReadInPgnExtract) {
    REQUIRE_PROGRAMS(PGN_EXTRACT);
    const AnalyseRun run = analyse("quelmar_analyse_extract");
    ASSERT_EQ(run.result.exitCode, 0) << run.result.err;
    const std::string dir = testing::TempDir();
    session::SessionOptions options;
    options.binary                       = PGN_EXTRACT;
    options.arguments                    = {"-s", dir + "quelmar_analyse_extract.pgn", "-o",
                                            dir + "quelmar_analyse_extracted.pgn"};
    const session::SessionResult extract = session::runSession("", options, 60000);
    EXPECT_EQ(extract.exitCode, 0);
    EXPECT_EQ(extract.err, "");
    EXPECT_EQ(extract.out, "");
    EXPECT_EQ(games::readPgn(readFile(dir + "quelmar_analyse_extracted.pgn")).size(), 2u);
}

// The match's games file is PGN that other programs read: SAN moves, the result tokens, the
// time control in seconds. A time control in seconds with a fraction is refused, not read as
// milliseconds.
TEST(MatchTool, GamesFileIsPgnAndTimesAreWholeMilliseconds) {
    REQUIRE_PROGRAMS(PGN_EXTRACT);
    const std::string dir = testing::TempDir();
    const std::string games = dir + "quelmar_match_games.pgn";
    std::remove(games.c_str());
    const session::SessionResult played = session::runTool(
        {"match", "1", "--time", "300+3", "--max-plies", "30", "--pgn", games, "--engine",
         QUELMAR_ENGINE_PATH});
    ASSERT_EQ(played.exitCode, 0) << played.out << played.err;
    const std::string text = readFile(games);
    EXPECT_EQ(countOf(text, "[TimeControl \"0.3+0.003\"]"), 2u) << text;
    EXPECT_EQ(countOf(text, "[Result \"1/2-1/2\"]"), 2u) << "30 plies end in a draw: " << text;
    EXPECT_FALSE(std::regex_search(text, std::regex(R"(\b[a-h][1-8][a-h][1-8])")))
        << "SAN: " << text;
    EXPECT_NE(text.find("1. "), std::string::npos) << text;
    EXPECT_EQ(games::readPgn(text).size(), 2u);
    session::SessionOptions options;
    options.binary    = PGN_EXTRACT;
    options.arguments = {"-s", games, "-o", dir + "quelmar_match_extracted.pgn"};
    const session::SessionResult extract = session::runSession("", options, 60000);
    EXPECT_EQ(extract.exitCode, 0);
    EXPECT_EQ(extract.err, "");

    for (const char* time : {"10+0.1", "10.5+0", "0+10", "10"})
        EXPECT_NE(session::runTool({"match", "1", "--time", time}).exitCode, 0) << time;
}

// Time odds: B on half of A's clock. The header line names the odds; each game's PGN gives both
// clocks by colour (swapped in the second game) after the Chess960 start that the log shows.
TEST(MatchTool, TimeOddsGiveBItsOwnClock) {
    const std::string games = testing::TempDir() + "quelmar_match_odds.pgn";
    std::remove(games.c_str());
    const session::SessionResult played =
        session::runTool({"match", "1", "--chess960", "--time", "2000+20", "--b-time", "1000+10",
                          "--max-plies", "6", "--pgn", games, "--engine", QUELMAR_ENGINE_PATH});
    ASSERT_EQ(played.exitCode, 0) << played.out << played.err;
    EXPECT_NE(played.out.find("2000 ms + 20 ms, B 1000 ms + 10 ms; 1 pairs"), std::string::npos)
        << played.out;
    std::smatch start;
    ASSERT_TRUE(std::regex_search(played.out, start, std::regex(R"(\(opening ([^)]+)\))")));
    const std::string text   = readFile(games);
    const std::string fen    = "[FEN \"" + start[1].str() + "\"]\n";
    const std::string aWhite = "[WhiteTimeControl \"2+0.02\"]\n[BlackTimeControl \"1+0.01\"]\n";
    const std::string aBlack = "[WhiteTimeControl \"1+0.01\"]\n[BlackTimeControl \"2+0.02\"]\n";
    const std::size_t second = text.find("[Event", 1);
    ASSERT_NE(second, std::string::npos) << text;
    EXPECT_LT(text.find(fen + aWhite), second) << text;
    EXPECT_NE(text.find(fen + aBlack, second), std::string::npos) << text;
    EXPECT_EQ(countOf(text, "[TimeControl"), 0u);

    for (const char* time : {"0+10", "1000", "1000+0.5"})
        EXPECT_NE(session::runTool({"match", "1", "--b-time", time}).exitCode, 0) << time;
}

TEST(EpdTool, CountsSolvesAndSkipsBadRecords) {
    // Either rook mates in the first record, hence R[ab]8# below. The semicolon inside a quoted id
    // must not end the operation. In the fourth record the move to avoid is the mate itself, so a
    // miss is expected.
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
    // The number solved is left open because it depends on the machine's speed at 50 ms a
    // position; the leading newline ties the match to the start of a line.
    EXPECT_TRUE(std::regex_search(result.out, std::regex(R"(\nsolved \d+ of 12)"))) << result.out;
    EXPECT_EQ(result.out.find("skipped"), std::string::npos) << result.out;
}
}  // namespace
