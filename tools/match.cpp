// SPDX-License-Identifier: GPL-3.0-or-later
// quelmar-tool match PAIRS [options]: two configurations of the engine play each other through UCI
// with the shared self-play driver (every move checked for legality, a reply later than the clock
// allows loses on time), and the score of the first against the second is printed with its Elo
// difference and error bar. Each opening, drawn from the opening book by its weights, is played
// twice with the colours swapped; the engines themselves play without book.
//
//   --a "NAME VALUE"   an option of engine A, e.g. --a "Threads 2" (may be repeated)
//   --b "NAME VALUE"   an option of engine B (default: both at the engine's defaults)
//   --time BASE+INC    clock in ms per side and increment in ms (default 5000+50)
//   --b-time BASE+INC  time odds: B's clock and increment alone (default: those of --time)
//   --plies N          opening plies from the book (default 8)
//   --engine PATH      engine binary of both sides (default: run/quelmar next to this tool)
//   --a-engine PATH    engine binary of A alone, --b-engine PATH of B alone: any UCI program,
//                      e.g. --b-engine /usr/games/stockfish --b "UCI_LimitStrength true"
//                      --b "UCI_Elo 1400" (the option names are that program's own)
//   --pgn FILE         append every game to FILE: PGN headers and the moves in SAN (Chess960
//                      games: their start in a FEN tag and the moves in UCI coordinates)
//   --book PATH        Polyglot book for the openings (default: run/performance.bin)
//   --max-plies N      adjudicate a draw after N plies (default 300)
//   --chess960         each pair starts from a random Chess960 start position (no book
//                      opening), both engines with UCI_Chess960 true
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "board/play.h"
#include "board/position.h"
#include "board/text.h"
#include "book/book.h"
#include "games/san.h"
#include "engine/options.h"
#include "tests/board_support.h"
#include "tests/engine_session.h"
#include "tests/selfplay.h"
#include "tools/commands.h"

namespace {
struct Match {
    int pairs = 0;
    std::vector<std::string> optionsA, optionsB;
    long baseMs = 5000, incrementMs = 50;
    long baseMsB = -1, incrementMsB = -1;  // B's own clock with time odds; -1: as A's
    int openingPlies = 8, maxPlies = 300;
    bool chess960    = false;
    std::string engine, book;
    std::string engineA, engineB;  // empty: engine
    std::string pgn;
    int wins = 0, draws = 0, losses = 0;  // of A
    // Pairs of games by A's score over both colours in half points: 0 (two losses) to 4 (two
    // wins). The pairs, not the games, are the independent trials: an opening's two games
    // with the colours swapped share the opening's bias.
    int pairScores[5] = {};
};

std::string besideTool(const char* name) { return toolDirectory() + "/run/" + name; }

// "Threads 2" -> "setoption name Threads value 2"; the value is the last word.
std::string optionLine(const std::string& text) {
    const std::size_t blank = text.rfind(' ');
    if (blank == std::string::npos)
        return "setoption name " + text;
    return "setoption name " + text.substr(0, blank) + " value " + text.substr(blank + 1);
}

std::unique_ptr<session::EngineSession> startEngine(const std::string& binary, bool chess960,
                                                    const std::vector<std::string>& options) {
    session::SessionOptions settings;
    settings.binary         = binary;
    const std::size_t slash = binary.rfind('/');
    settings.directory      = slash == std::string::npos ? "."
                              : slash == 0               ? "/"
                                                         : binary.substr(0, slash);
    auto engine             = std::make_unique<session::EngineSession>(settings);
    if (!engine->started())
        return nullptr;
    engine->send("uci");
    if (!engine->waitFor("uciok"))
        return nullptr;
    // Every engine plays without its own book; one without the option is not told of it.
    if (engine->out().find("option name OwnBook ") != std::string::npos)
        engine->send("setoption name OwnBook value false");
    if (chess960)
        engine->send("setoption name UCI_Chess960 value true");
    for (const std::string& option : options)
        engine->send(optionLine(option));
    engine->send("isready");
    if (!engine->waitFor("readyok"))
        return nullptr;
    return engine;
}

// An opening of up to plies moves from the book, each drawn by its weight; shorter when the book
// has no move for a position.
std::vector<std::string> drawOpening(int plies) {
    std::vector<std::string> moves;
    auto pos = std::make_unique<Position>();
    setInitialPosition(*pos);
    for (int i = 0; i < plies; ++i) {
        const Move move = bookMove(*pos);
        if (move == 0)
            break;
        char text[8];
        moveToText(move, text);
        moves.push_back(text);
        playMoves(*pos, (std::string(text) + "\n").c_str());
    }
    return moves;
}

// Chess960 start position number n (0..959, 518 is the standard start) in Shredder-FEN: the
// bishops, the queen and the knights by the digits of n, the rooks and the king on the squares
// left, in that order.
std::string chess960Start(int n) {
    char rank[9] = "........";
    auto place   = [&rank](char piece, int nth) {  // on the nth empty square
        for (int file = 0; file < 8; ++file)
            if (rank[file] == '.' && nth-- == 0) {
                rank[file] = piece;
                return;
            }
    };
    rank[2 * (n % 4) + 1] = 'b';
    n /= 4;
    rank[2 * (n % 4)] = 'b';
    n /= 4;
    place('q', n % 6);
    n /= 6;
    static constexpr int KNIGHTS[10][2] = {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {1, 2},
                                           {1, 3}, {1, 4}, {2, 3}, {2, 4}, {3, 4}};
    place('n', KNIGHTS[n][1]);  // the later one first, so the earlier index still counts
    place('n', KNIGHTS[n][0]);
    place('r', 0);
    place('k', 0);
    place('r', 0);
    std::string castling, white = rank;
    for (int file = 7; file >= 0; --file)
        if (rank[file] == 'r')
            castling += char('A' + file);
    for (char& c : white)
        c = char(c - 'a' + 'A');
    castling += castling;
    castling[2] = char(castling[2] - 'A' + 'a');
    castling[3] = char(castling[3] - 'A' + 'a');
    return std::string(rank) + "/pppppppp/8/8/8/8/PPPPPPPP/" + white + " w " + castling + " - 0 1";
}

// The pairs by A's score and the normalized Elo: the score's distance from one half in units of
// a game's spread, scaled to Elo near equality (800 / ln 10), with the spread taken from the
// pairs (a pair's spread over sqrt 2 for a game's). Draws weigh differently in each engine's
// games; the normalized figure compares gains across engines whose draw rates differ.
void printPairs(const Match& match) {
    int pairs    = 0;
    double total = 0;
    for (int s = 0; s < 5; ++s) {
        pairs += match.pairScores[s];
        total += match.pairScores[s] * s / 4.0;
    }
    if (pairs == 0)
        return;
    const double mean = total / pairs;  // A's score per game
    double variance   = 0;
    for (int s = 0; s < 5; ++s)
        variance += match.pairScores[s] * (s / 4.0 - mean) * (s / 4.0 - mean);
    variance /= pairs;
    std::printf("pairs by A's score 0, 1/2, 1, 3/2, 2: %d %d %d %d %d", match.pairScores[0],
                match.pairScores[1], match.pairScores[2], match.pairScores[3],
                match.pairScores[4]);
    if (variance > 0) {
        const double gameSpread = std::sqrt(2.0 * variance);
        const double scale      = 800.0 / std::log(10.0);
        const double normalized = (mean - 0.5) / gameSpread * scale;
        const double margin     = 1.96 * std::sqrt(variance / pairs) / gameSpread * scale;
        std::printf("; normalized Elo %+.0f +/- %.0f", normalized, margin);
    }
    std::printf("\n");
}

// Score of A and its Elo difference with a 95% error bar from the spread of the game scores.
void printScore(const Match& match) {
    const int games = match.wins + match.draws + match.losses;
    if (games == 0)
        return;
    const double score = (match.wins + 0.5 * match.draws) / games;
    auto elo           = [](double p) {
        p = std::min(std::max(p, 1e-6), 1 - 1e-6);
        return -400.0 * std::log10(1.0 / p - 1.0);
    };
    const double variance = (match.wins * (1 - score) * (1 - score)
                             + match.draws * (0.5 - score) * (0.5 - score)
                             + match.losses * score * score)
                          / games;
    const double margin = 1.96 * std::sqrt(variance / games);
    std::printf("A against B: +%d =%d -%d (W-D-L) in %d games, score %.1f%%, Elo %+.0f "
                "(95%%: %+.0f to %+.0f)\n",
                match.wins, match.draws, match.losses, games, 100.0 * score, elo(score),
                elo(score - margin), elo(score + margin));
    printPairs(match);
    std::fflush(stdout);
}

// "A: engine options" as a player's name in the PGN headers.
std::string playerName(const std::string& binary, const std::vector<std::string>& options) {
    std::string name = binary.substr(binary.rfind('/') + 1);
    for (const std::string& option : options)
        name += ", " + option;
    return name;
}

// "BASE+INC" in whole milliseconds: "10+0.1" is not read as 10 ms and no increment. False for
// anything else or a clock below 1 ms.
bool readClock(const char* text, long& baseMs, long& incrementMs) {
    int used = 0;
    return std::sscanf(text, "%ld+%ld%n", &baseMs, &incrementMs, &used) == 2 && text[used] == '\0'
           && baseMs >= 1 && incrementMs >= 0;
}

// A clock as PGN gives it, in seconds.
std::string pgnClock(long baseMs, long incrementMs) {
    char text[64];
    std::snprintf(text, sizeof text, "%g+%g", double(baseMs) / 1000.0,
                  double(incrementMs) / 1000.0);
    return text;
}

// The game's result as a PGN result token: "1-0", "0-1" or "1/2-1/2".
std::string pgnResult(const std::string& outcome) {
    if (outcome.rfind("1-0", 0) == 0)
        return "1-0";
    if (outcome.rfind("0-1", 0) == 0)
        return "0-1";
    return "1/2-1/2";
}

// The game's moves as the PGN writes them: SAN from the start position; a Chess960 game's stay
// in the UCI coordinates the engines spoke (the SAN writer knows standard castling only).
std::vector<std::string> pgnMoves(const std::string& moves, bool chess960) {
    std::vector<std::string> texts;
    auto pos = std::make_unique<Position>();
    games::setFen(*pos, support::START_FEN);
    std::size_t start = 0;
    while (start < moves.size()) {
        std::size_t end = moves.find(' ', start);
        if (end == std::string::npos)
            end = moves.size();
        const std::string uci = moves.substr(start, end - start);
        start                 = end + 1;
        if (uci.empty())
            continue;
        const Move move = chess960 ? 0 : games::uciToMove(*pos, uci);
        texts.push_back(move != 0 ? games::moveToSan(*pos, move) : uci);
        if (move != 0)
            games::playMove(*pos, move);
    }
    return texts;
}

// One game appended to the PGN file.
void appendPgn(const Match& match, bool aIsWhite, int pair, const selfplay::Game& game,
               const selfplay::Outcome& outcome) {
    std::FILE* file = std::fopen(match.pgn.c_str(), "a");
    if (!file) {
        std::fprintf(stderr, "cannot write %s\n", match.pgn.c_str());
        return;
    }
    const std::string a      = playerName(match.engineA, match.optionsA);
    const std::string b      = playerName(match.engineB, match.optionsB);
    const std::string result = pgnResult(outcome.result);
    const std::string termination =
        outcome.result + (outcome.timeLoss.empty() ? "" : "; " + outcome.timeLoss);
    std::fprintf(file,
                 "[Event \"quelmar-tool match\"]\n[Round \"%d\"]\n[White \"%s\"]\n"
                 "[Black \"%s\"]\n[Result \"%s\"]\n",
                 pair, (aIsWhite ? a : b).c_str(), (aIsWhite ? b : a).c_str(), result.c_str());
    if (!game.fen.empty())
        std::fprintf(file, "%s[SetUp \"1\"]\n[FEN \"%s\"]\n",
                     match.chess960 ? "[Variant \"Chess960\"]\n" : "", game.fen.c_str());
    // With time odds each side's clock has a tag of its own, as other match programs write it.
    const std::string clockA = pgnClock(match.baseMs, match.incrementMs);
    const std::string clockB = pgnClock(match.baseMsB, match.incrementMsB);
    if (clockA == clockB)
        std::fprintf(file, "[TimeControl \"%s\"]\n", clockA.c_str());
    else
        std::fprintf(file, "[WhiteTimeControl \"%s\"]\n[BlackTimeControl \"%s\"]\n",
                     (aIsWhite ? clockA : clockB).c_str(), (aIsWhite ? clockB : clockA).c_str());
    std::fprintf(file, "[Termination \"%s\"]\n\n", termination.c_str());
    const std::vector<std::string> moves =
        pgnMoves(game.moves, match.chess960 || !game.fen.empty());
    for (std::size_t ply = 0; ply < moves.size(); ++ply) {
        if (ply % 2 == 0)
            std::fprintf(file, "%zu. ", ply / 2 + 1);
        std::fprintf(file, "%s%s", moves[ply].c_str(), (ply + 1) % 12 == 0 ? "\n" : " ");
    }
    std::fprintf(file, "%s\n\n", result.c_str());
    std::fclose(file);
}

int usage() {
    std::fprintf(stderr, "usage: quelmar-tool match PAIRS [--a \"NAME VALUE\"]... [--b \"NAME "
                         "VALUE\"]... [--time BASE+INC] [--b-time BASE+INC] [--plies N] "
                         "[--max-plies N] [--engine PATH] [--a-engine PATH] [--b-engine PATH] "
                         "[--book PATH] [--pgn FILE] [--chess960]\n");
    return 2;
}
}  // namespace

int matchCommand(int argc, char** argv) {
    Match match;
    match.engine = besideTool("quelmar");
    match.book   = besideTool("performance.bin");
    for (int i = 0; i < argc; ++i) {
        const std::string argument = argv[i];
        const bool hasValue        = i + 1 < argc;
        if (argument == "--a" && hasValue)
            match.optionsA.push_back(argv[++i]);
        else if (argument == "--b" && hasValue)
            match.optionsB.push_back(argv[++i]);
        else if (argument == "--time" && hasValue) {
            if (!readClock(argv[++i], match.baseMs, match.incrementMs))
                return usage();
        } else if (argument == "--b-time" && hasValue) {
            if (!readClock(argv[++i], match.baseMsB, match.incrementMsB))
                return usage();
        } else if (argument == "--plies" && hasValue)
            match.openingPlies = std::atoi(argv[++i]);
        else if (argument == "--max-plies" && hasValue)
            match.maxPlies = std::atoi(argv[++i]);
        else if (argument == "--engine" && hasValue)
            match.engine = argv[++i];
        else if (argument == "--a-engine" && hasValue)
            match.engineA = argv[++i];
        else if (argument == "--b-engine" && hasValue)
            match.engineB = argv[++i];
        else if (argument == "--pgn" && hasValue)
            match.pgn = argv[++i];
        else if (argument == "--book" && hasValue)
            match.book = argv[++i];
        else if (argument == "--chess960")
            match.chess960 = true;
        else if (match.pairs == 0 && std::atoi(argument.c_str()) > 0)
            match.pairs = std::atoi(argument.c_str());
        else
            return usage();
    }
    if (match.pairs < 1 || match.openingPlies < 0 || match.maxPlies < 1)
        return usage();
    if (match.baseMsB < 0) {
        match.baseMsB      = match.baseMs;
        match.incrementMsB = match.incrementMs;
    }

    support::initTablesOnce();
    bookFile = match.book;
    ownBook  = 1;
    bookOpen();
    std::printf("\n");
    if (!bookUsable())
        std::printf("No book at %s: the games start from the initial position\n",
                    match.book.c_str());

    if (match.engineA.empty())
        match.engineA = match.engine;
    if (match.engineB.empty())
        match.engineB = match.engine;
    auto a = startEngine(match.engineA, match.chess960, match.optionsA);
    auto b = startEngine(match.engineB, match.chess960, match.optionsB);
    if (!a || !b) {
        std::fprintf(stderr, "cannot start %s\n", (!a ? match.engineA : match.engineB).c_str());
        return 1;
    }
    selfplay::MoveOracle oracle;
    if (match.chess960)
        oracle.setChess960();
    std::mt19937 random{std::random_device{}()};
    selfplay::StallWatch stalls;
    const selfplay::TimeControl control =
        selfplay::TimeControl::clock(match.baseMs, match.incrementMs);
    std::string optionsText[2];
    for (const std::string& option : match.optionsA)
        optionsText[0] += " " + option;
    for (const std::string& option : match.optionsB)
        optionsText[1] += " " + option;
    const std::string oddsText =
        match.baseMsB == match.baseMs && match.incrementMsB == match.incrementMs
            ? ""
            : ", B " + selfplay::TimeControl::clock(match.baseMsB, match.incrementMsB).describe();
    std::printf("A: %s%s; B: %s%s; %s%s; %d pairs of games\n", match.engineA.c_str(),
                optionsText[0].c_str(), match.engineB.c_str(), optionsText[1].c_str(),
                control.describe().c_str(), oddsText.c_str(), match.pairs);

    int status = 0;
    for (int pair = 0; pair < match.pairs && status == 0; ++pair) {
        int pairScore = 0;  // A's half points in this pair
        int pairGames = 0;
        const std::vector<std::string> opening = bookUsable() && !match.chess960
                                                   ? drawOpening(match.openingPlies)
                                                   : std::vector<std::string>{};
        const std::string start = match.chess960 ? chess960Start(int(random() % 960)) : "";
        std::string line;
        for (const std::string& move : opening)
            line += move + " ";
        for (int aIsWhite = 1; aIsWhite >= 0; --aIsWhite) {
            for (auto* engine : {a.get(), b.get()}) {
                engine->send("ucinewgame");
                engine->send("isready");
                engine->waitFor("readyok");
            }
            selfplay::Game game(control, start, match.chess960);
            game.setClock(aIsWhite ? BLACK : WHITE, match.baseMsB, match.incrementMsB);
            for (const std::string& move : opening)
                game.play(move);
            const selfplay::Mover moverA = selfplay::engineMover(*a);
            const selfplay::Mover moverB = selfplay::engineMover(*b);
            selfplay::Options options;
            options.maxPlies = match.maxPlies;
            const std::array<selfplay::Mover, 2> movers =
                aIsWhite ? std::array<selfplay::Mover, 2>{moverA, moverB}
                         : std::array<selfplay::Mover, 2>{moverB, moverA};
            const selfplay::Outcome outcome = selfplay::play(game, oracle, movers, &stalls, options);
            if (!outcome.failure.empty()) {
                std::printf("fault: %s\n", outcome.failure.c_str());
                status = 1;
                break;
            }
            const bool whiteWon = outcome.result.rfind("1-0", 0) == 0;
            const bool blackWon = outcome.result.rfind("0-1", 0) == 0;
            if (!whiteWon && !blackWon) {
                ++match.draws;
                pairScore += 1;
            } else if (whiteWon == bool(aIsWhite)) {
                ++match.wins;
                pairScore += 2;
            } else {
                ++match.losses;
            }
            ++pairGames;
            if (!match.pgn.empty())
                appendPgn(match, aIsWhite, pair + 1, game, outcome);
            std::printf("pair %d, A %s: %s after %d plies (opening %s)%s%s\n", pair + 1,
                        aIsWhite ? "White" : "Black", outcome.result.c_str(), game.ply,
                        start.empty() ? line.c_str() : start.c_str(),
                        outcome.timeLoss.empty() ? "" : "; ", outcome.timeLoss.c_str());
            std::fflush(stdout);
        }
        if (pairGames == 2)
            ++match.pairScores[pairScore];
    }
    printScore(match);
    for (auto* engine : {a.get(), b.get()}) {
        engine->send("quit");
        engine->finish();
    }
    bookClose();
    return status;
}
