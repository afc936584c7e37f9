// SPDX-License-Identifier: GPL-3.0-or-later
// The engine under real chess clients, as a player would run it: a short match under xboard
// (through xboard's own UCI adaptor, against Fairy-Max, on a virtual X display) and a scripted
// session through the polyglot adaptor in xboard mode. The programs come from Debian's xboard,
// xvfb, xauth, fairymax and polyglot packages; where one is missing the test is skipped, except
// in CI, where it fails.
#include "tests/board_support.h"
#include "tests/engine_session.h"
#include "tests/require_programs.h"
#include "tests/install_support.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {
using session::EngineSession;

struct PgnGame {
    std::string white, black, result, moves;
};

// The games of a PGN file: tag pairs and the movetext with its comments.
std::vector<PgnGame> readPgn(const std::string& path) {
    std::ifstream file(path);
    std::vector<PgnGame> games;
    const std::regex tag(R"re(^\[(\w+) "(.*)"\]$)re");
    bool inMoves = false;
    for (std::string line; std::getline(file, line);) {
        std::smatch match;
        if (std::regex_match(line, match, tag)) {
            if (inMoves || games.empty())
                games.emplace_back();
            inMoves = false;
            if (match[1] == "White")
                games.back().white = match[2];
            else if (match[1] == "Black")
                games.back().black = match[2];
            else if (match[1] == "Result")
                games.back().result = match[2];
        } else if (!line.empty() && !games.empty()) {
            inMoves = true;
            games.back().moves += line + " ";
        }
    }
    return games;
}

// The last comment of a game's movetext: xboard writes there how the game ended.
std::string lastComment(const std::string& moves) {
    const std::size_t open = moves.rfind('{');
    const std::size_t shut = moves.rfind('}');
    return open == std::string::npos || shut < open ? "" : moves.substr(open + 1, shut - open - 1);
}

// The whole of a text file, or an empty text.
std::string fileText(const std::string& path) {
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// A two-game xboard match: the engine given by `engine` (xboard's first-engine options) against
// `opponent` (its second-engine options, with whatever else the match needs), 15 s + 0.1 s a move
// unless `clock` says otherwise. Each game must end by the rules (mate, a draw rule, xboard's
// adjudication of one, or a resignation where `resignationEnds`), never by an illegal move, a time
// forfeit or a crash. Returns the PGN text that xboard saved.
std::string playXboardMatch(const std::string& engine,
                            const std::string& clock    = "-tc 0:15 -inc 0.1",
                            const std::string& opponent = "-scp fairymax",
                            bool resignationEnds        = false) {
    const std::string pgn = testing::TempDir() + "quelmar_xboard_match.pgn";
    std::remove(pgn.c_str());
    // xboard finds its UCI adaptor (polyglot) and the opponent on PATH; `timeout` ends a stuck
    // xboard, after which xvfb-run still takes its X server down.
    session::SessionOptions options;
    options.binary    = "/bin/sh";
    options.arguments = {"-c", "PATH=$PATH:/usr/games exec xvfb-run -a timeout -k 10 600 xboard " +
                                   engine + " " + opponent + " -mg 2 " + clock + " -noGUI -sgf '" +
                                   pgn + "' -xexit"};
    options.directory                   = testing::TempDir();
    const session::SessionResult result = session::runSession("", options, 700 * 1000);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    const std::vector<PgnGame> games = readPgn(pgn);
    EXPECT_EQ(games.size(), 2u) << result.err;
    const std::regex byTheRules(std::string("checkmate|mates|stalemate|repetition|50-move|fifty|"
                                            "insufficient material|draw|adjudication") +
                                    (resignationEnds ? "|resign" : ""),
                                std::regex::icase);
    const std::regex fault("forfeit|illegal|invalid|on time|time forfeit|stalled|exited|crash|"
                           "disconnect|unexpected",
                           std::regex::icase);
    for (const PgnGame& game : games) {
        const std::string end = lastComment(game.moves);
        SCOPED_TRACE(game.white + " - " + game.black + " " + game.result + " {" + end + "}");
        EXPECT_TRUE(game.white.rfind("Quelmar", 0) == 0 || game.black.rfind("Quelmar", 0) == 0);
        EXPECT_TRUE(game.result == "1-0" || game.result == "0-1" || game.result == "1/2-1/2");
        EXPECT_TRUE(std::regex_search(end, byTheRules));
        EXPECT_FALSE(std::regex_search(end, fault));
    }
    const std::string text = fileText(pgn);
    std::remove(pgn.c_str());
    return text;
}

TEST(DeepClients, XboardPlaysAMatchAgainstFairymax) {
    REQUIRE_PROGRAMS("/usr/bin/xvfb-run", "/usr/bin/xauth", "/usr/games/xboard",
                     "/usr/games/fairymax", "/usr/games/polyglot");
    playXboardMatch("-fcp ./quelmar -fUCI -fd '" QUELMAR_RUN_DIR "'");
}

// The moves that polyglot passes on ("move e7e5"), in order.
std::vector<std::string> movesOf(EngineSession& adaptor, int count) {
    std::vector<std::string> moves;
    while (int(moves.size()) < count) {
        const std::optional<std::string> line = adaptor.waitFor("move ");
        if (!line)
            break;
        moves.push_back(line->substr(5));
    }
    return moves;
}

// xboard's own protocol through polyglot: the features, a reply to a move from the book and one
// from a search, taking moves back, and the end of the session.
TEST(Clients, PolyglotSessionInXboardMode) {
    REQUIRE_PROGRAMS("/usr/games/polyglot");
    session::SessionOptions options;
    options.binary    = "/usr/games/polyglot";
    options.arguments = {"-noini", "-ec", QUELMAR_ENGINE_PATH};
    EngineSession adaptor(options);
    ASSERT_TRUE(adaptor.started()) << adaptor.err();
    adaptor.send("xboard");
    adaptor.send("protover 2");
    ASSERT_TRUE(adaptor.waitFor("feature myname=\"Quelmar 1.2a Lin32\""));
    ASSERT_TRUE(adaptor.waitFor("feature done=1"));
    adaptor.send("new");
    adaptor.send("usermove e2e4");
    adaptor.send("go");
    const std::vector<std::string> first = movesOf(adaptor, 1);
    ASSERT_EQ(first.size(), 1u) << adaptor.err();
    EXPECT_TRUE(support::legalMoveTexts(support::START_FEN, "e2e4").count(first[0])) << first[0];
    // Both moves taken back, then a position out of the book: the engine searches.
    adaptor.send("force");
    adaptor.send("undo");
    adaptor.send("undo");
    const std::string fen = "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP3PPP/R2QKB1R w KQ - 0 9";
    adaptor.send("setboard " + fen);
    adaptor.send("sd 4");
    adaptor.send("usermove a2a3");
    adaptor.send("go");
    const std::vector<std::string> second = movesOf(adaptor, 1);
    ASSERT_EQ(second.size(), 1u) << adaptor.err();
    EXPECT_TRUE(support::legalMoveTexts(fen, "a2a3").count(second[0])) << second[0];
    adaptor.send("quit");
    const session::SessionResult result = adaptor.finish();
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out.find("Illegal"), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("Error"), std::string::npos) << result.out;
}

// Two Chess960 games against Stockfish under xboard, both engines through polyglot, from two
// start positions of a position file (one per game). Polyglot offers fischerandom to xboard
// because each engine lists UCI_Chess960, and sets it when xboard names the variant. Castling
// goes through xboard's O-O and polyglot's translation, never as a standard-chess move.
TEST(DeepClients, XboardPlaysChess960AgainstStockfish) {
    REQUIRE_PROGRAMS("/usr/bin/xvfb-run", "/usr/bin/xauth", "/usr/games/xboard",
                     "/usr/games/stockfish", "/usr/games/polyglot");
    const std::string log      = testing::TempDir() + "quelmar_xboard_960.debug";
    const std::string fens     = testing::TempDir() + "quelmar_xboard_960.fen";
    const std::string start[2] = {"bbqnnrkr/pppppppp/8/8/8/8/PPPPPPPP/BBQNNRKR w HFhf - 0 1",
                                  "rkrnnqbb/pppppppp/8/8/8/8/PPPPPPPP/RKRNNQBB w CAca - 0 1"};
    std::remove(log.c_str());
    std::ofstream(fens) << start[0] << "\n" << start[1] << "\n";
    const std::string pgn = playXboardMatch(
        "-fcp ./quelmar -fUCI -fd '" QUELMAR_RUN_DIR "'", "-tc 0:15 -inc 0.1",
        "-scp stockfish -sUCI -variant fischerandom -lpf '" + fens +
            "' -lpi -1 -debug -nameOfDebugFile '" + log + "'",
        true);

    // Both adaptors offered the variant and were told to play it.
    const std::string debug = fileText(log);
    for (const char* line : {"<first : feature variants=\"normal,fischerandom\"",
                             "<second: feature variants=\"normal,fischerandom\"",
                             ">first : variant fischerandom", ">second: variant fischerandom"})
        EXPECT_NE(debug.find(line), std::string::npos) << line;
    for (const std::string& fen : start)
        EXPECT_NE(pgn.find("[FEN \"" + fen + "\"]"), std::string::npos) << fen;
    EXPECT_NE(pgn.find("[Variant \"fischerandom\"]"), std::string::npos);
    for (const std::string& path : {log, fens})
        std::remove(path.c_str());
}

// One match for two things. The engine installed with cmake --install, started through
// polyglot without -fd, that is in xboard's own working directory: it finds the installed book
// and bitbases by itself. And pondering as xboard asks for it ("-ponder", the "hard" command):
// polyglot sees the engine's "Ponder" option, lets it think on the opponent's time ("go
// ponder") and turns a predicted move into "ponderhit". Two games against Fairy-Max must end by
// the rules, and polyglot's log must show both commands.
TEST(DeepClients, XboardPondersWithTheInstalledEngineStartedAnywhere) {
    install::InstalledTree tree;
    REQUIRE_PROGRAMS("/usr/bin/xvfb-run", "/usr/bin/xauth", "/usr/games/xboard",
                     "/usr/games/fairymax", "/usr/games/polyglot");
    ASSERT_TRUE(tree.installed()) << tree.result.out << tree.result.err;
    const std::string log = testing::TempDir() + "quelmar_xboard_ponder.log";
    std::remove(log.c_str());
    playXboardMatch("-fcp 'polyglot -noini -log true -lf " + log + " -ec " + tree.engine() +
                    "' -ponder");
    // What polyglot sent the engine ("Adapter->Engine: go wtime ... ponder") and what the
    // engine answered ("Engine->Adapter: bestmove ... ponder ...").
    const std::string sent = fileText(log);
    EXPECT_NE(sent.find("setoption name Ponder value true"), std::string::npos);
    EXPECT_TRUE(std::regex_search(sent, std::regex("Engine: go [^\n]*\\bponder\\b")));
    EXPECT_NE(sent.find("Engine: ponderhit"), std::string::npos);
    EXPECT_TRUE(std::regex_search(sent, std::regex("Adapter: bestmove [a-h1-8qrbn]+ ponder ")))
        << "no bestmove named a reply";
    EXPECT_EQ(sent.find("Illegal"), std::string::npos);
    std::remove(log.c_str());
}
}  // namespace
