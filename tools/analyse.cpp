// SPDX-License-Identifier: GPL-3.0-or-later
// quelmar-tool analyse GAMES.pgn [options]: every position of every game searched by the engine
// through UCI, and the games written again as annotated PGN (see games/annotate.h for the model
// and the marks), optionally with a self-contained HTML report (tools/report.cpp).
//
//   --movetime MS   time per position (default 500)
//   --depth D       depth per position instead, 5 or more (the engine reports its lines from
//                   depth 5 on): the same run gives the same annotations
//   --threads N     the engine's Threads (default 1)
//   --out FILE      the annotated PGN (default: standard output)
//   --html FILE     the report
//   --engine PATH   engine binary (default: run/quelmar next to this tool)
//
// A game that cannot be read is reported with its file line and reason on standard error and left
// out; the other games are analysed. A progress line on standard error gives the game, the move
// and the time left.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "games/annotate.h"
#include "games/pgn.h"
#include "games/san.h"
#include "tests/board_support.h"
#include "tools/commands.h"
#include "tools/report.h"
#include "tools/uci_search.h"

namespace {
using games::Evaluation;

// Plies of game history sent with each position: enough for the engine to see repetitions.
constexpr int HISTORY_PLIES = 40;
// Plies of the better line shown in a variation.
constexpr int BETTER_LINE_PLIES = 8;

struct Settings {
    std::string input, out, html, engine;
    std::string limit = "movetime 500";
    int waitMs        = 0;  // for one search's reply
    int threads       = 1;
};

struct Progress {
    int games = 0, game = 0;
    long positions = 0, done = 0;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    double elapsed() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // On a terminal the line is rewritten in place; elsewhere one line per game.
    void show(int ply, int plies) const {
        if (!isatty(2) && ply > 0)
            return;
        const double left = done > 0 ? elapsed() / double(done) * double(positions - done) : 0.0;
        std::fprintf(stderr, "%sanalyse: game %d of %d, move %d of %d, about %.0f s left%s",
                     isatty(2) ? "\r" : "", game, games, (ply + 2) / 2, (plies + 1) / 2, left,
                     isatty(2) ? "   " : "\n");
        std::fflush(stderr);
    }
};

struct PositionEval {
    Evaluation eval;  // side to move's view
    int depth = 0;
    std::string bestMove;
    std::vector<std::string> pv;
    std::string ending;  // "checkmate", "stalemate" when the position has no move
};

int fullmoveOf(const std::string& fen) {
    std::istringstream fields(fen);
    std::string field;
    int number = 1;
    for (int i = 0; i < 6 && fields >> field; ++i)
        if (i == 5)
            number = std::max(1, std::atoi(field.c_str()));
    return number;
}

// The SAN of a line of UCI moves from the position, up to the first that is not legal.
std::vector<std::string> sanLine(const Position& from, const std::vector<std::string>& uci) {
    auto pos = std::make_unique<Position>(from);
    std::vector<std::string> line;
    for (const std::string& text : uci) {
        const Move move = games::uciToMove(*pos, text);
        if (!move || int(line.size()) >= BETTER_LINE_PLIES || pos->ply >= GAME_HISTORY_LIMIT)
            break;
        line.push_back(games::moveToSan(*pos, move));
        games::playMove(*pos, move);
    }
    return line;
}

bool analyseGame(const games::PgnGame& game, session::EngineSession& engine,
                 const Settings& settings, Progress& progress, games::AnnotatedGame& annotated) {
    const std::string startFen = game.startFen.empty() ? support::START_FEN : game.startFen;
    auto pos                   = std::make_unique<Position>();
    games::setFen(*pos, startFen);
    annotated.game           = &game;
    annotated.startPlacement = games::placementOf(*pos);
    engine.send("ucinewgame");
    engine.send("isready");
    if (!engine.waitFor("readyok"))
        return false;

    const int plies = int(game.moves.size());
    std::vector<std::unique_ptr<Position>> positions;  // before each move, and the last
    std::vector<std::string> fens;
    std::vector<PositionEval> evals(std::size_t(plies) + 1);
    int number       = fullmoveOf(startFen);
    for (int i = 0; i <= plies; ++i) {
        fens.push_back(games::positionToFen(*pos, 0, number));
        positions.push_back(std::make_unique<Position>(*pos));
        PositionEval& here = evals[std::size_t(i)];
        if (games::legalMoves(*pos).empty()) {
            here.ending = pos->check ? "checkmate" : "stalemate";
            here.eval   = pos->check ? Evaluation{0, -1, true} : Evaluation{};
        } else {
            const int base   = std::max(0, i - HISTORY_PLIES);
            std::string line = "fen ";
            line += fens[std::size_t(base)];
            line += " moves";
            for (int j = base; j < i; ++j) {
                line += ' ';
                line += games::moveToUci(game.moves[std::size_t(j)]);
            }
            progress.show(i, plies);
            const uci_search::Result result =
                uci_search::search(engine, line, settings.limit, settings.waitMs);
            if (!result.ok) {
                std::fprintf(stderr, "\nthe engine gave no move for %s\n", fens.back().c_str());
                return false;
            }
            here.bestMove = result.bestMove;
            here.depth    = result.last.depth;
            here.pv       = result.last.pv;
            here.eval     = {result.last.isMate ? 0 : result.last.score,
                             result.last.isMate ? result.last.score : 0, result.last.isMate};
        }
        ++progress.done;
        if (i == plies)
            break;
        const Move move = game.moves[std::size_t(i)];
        if (pos->player == BLACK)
            ++number;
        games::playMove(*pos, move);
        if (pos->ply >= GAME_HISTORY_LIMIT)
            games::setFen(*pos, games::positionToFen(*pos, 0, number));
    }

    // A position the engine answered without a scored line (it plays a single legal move at
    // once) takes the evaluation of the position its move leads to.
    for (int i = plies - 1; i >= 0; --i) {
        PositionEval& here = evals[std::size_t(i)];
        if (here.depth == 0 && here.ending.empty()) {
            here.eval  = games::negated(evals[std::size_t(i) + 1].eval);
            here.depth = evals[std::size_t(i) + 1].depth;
        }
    }

    number = fullmoveOf(startFen);
    for (int i = 0; i < plies; ++i) {
        const Position& before     = *positions[std::size_t(i)];
        const PositionEval& now    = evals[std::size_t(i)];
        const PositionEval& next   = evals[std::size_t(i) + 1];
        const bool white           = before.player == WHITE;
        const std::string played   = games::moveToUci(game.moves[std::size_t(i)]);
        games::MoveNote note;
        note.san        = game.sans[std::size_t(i)];
        note.whiteMoved = white;
        note.number     = number;
        note.after      = white ? games::negated(next.eval) : next.eval;
        note.depth      = next.depth;
        note.ending     = next.ending;
        note.placement  = games::placementOf(*positions[std::size_t(i) + 1]);
        games::judgeMove(note, now.eval, games::negated(next.eval), now.bestMove == played,
                         annotated.sides[white ? 0 : 1]);
        if (note.mark != games::Mark::NONE && now.bestMove != played) {
            std::vector<std::string> pv = now.pv;
            if (pv.empty() || pv[0] != now.bestMove)
                pv = {now.bestMove};
            note.better           = sanLine(before, pv);
            note.betterEvaluation = white ? now.eval : games::negated(now.eval);
            note.betterDepth      = now.depth;
        }
        annotated.notes.push_back(note);
        if (!white)
            ++number;
    }
    return true;
}

int usage() {
    std::fprintf(stderr, "usage: quelmar-tool analyse GAMES.pgn [--movetime MS | --depth D] "
                         "[--threads N] [--out FILE.pgn] [--html FILE.html] [--engine PATH]\n");
    return 2;
}
}  // namespace

int analyseCommand(int argc, char** argv) {
    Settings settings;
    settings.engine = toolDirectory() + "/run/quelmar";
    long movetime = 500, depth = 0;
    for (int i = 0; i < argc; ++i) {
        const std::string argument = argv[i];
        const bool hasValue        = i + 1 < argc;
        if (argument == "--movetime" && hasValue)
            movetime = std::atol(argv[++i]), depth = 0;
        else if (argument == "--depth" && hasValue)
            depth = std::atol(argv[++i]);
        else if (argument == "--threads" && hasValue)
            settings.threads = std::atoi(argv[++i]);
        else if (argument == "--out" && hasValue)
            settings.out = argv[++i];
        else if (argument == "--html" && hasValue)
            settings.html = argv[++i];
        else if (argument == "--engine" && hasValue)
            settings.engine = argv[++i];
        else if (settings.input.empty() && !argument.empty() && argument[0] != '-')
            settings.input = argument;
        else
            return usage();
    }
    if (settings.input.empty() || movetime < 1 || movetime > 3600000 || depth < 0 || (depth > 0 && depth < 5) || depth > 99
        || settings.threads < 1 || settings.threads > 256)
        return usage();
    settings.limit  = depth > 0 ? "depth " + std::to_string(depth) : "movetime " + std::to_string(movetime);
    settings.waitMs = session::scaledTimeout(depth > 0 ? 600000 : int(movetime) + 60000);

    std::ifstream file(settings.input, std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "cannot read %s\n", settings.input.c_str());
        return 1;
    }
    std::stringstream content;
    content << file.rdbuf();
    const std::vector<games::PgnGame> games = games::readPgn(content.str());

    Progress progress;
    for (std::size_t g = 0; g < games.size(); ++g) {
        const games::PgnGame& game = games[g];
        if (!game.error.empty())
            std::fprintf(stderr, "%s:%d: game %zu (from line %d) left out: %s\n",
                         settings.input.c_str(), game.errorLine, g + 1, game.line,
                         game.error.c_str());
        else {
            if (!game.warning.empty())
                std::fprintf(stderr, "%s:%d: game %zu: %s\n", settings.input.c_str(), game.line,
                             g + 1, game.warning.c_str());
            ++progress.games;
            progress.positions += long(game.moves.size()) + 1;
        }
    }
    auto engine = uci_search::startEngine(settings.engine, settings.threads);
    if (!engine) {
        std::fprintf(stderr, "cannot start %s\n", settings.engine.c_str());
        return 1;
    }
    std::vector<games::AnnotatedGame> annotated;
    std::string pgn;
    int status = 0;
    for (const games::PgnGame& game : games) {
        if (!game.error.empty())
            continue;
        ++progress.game;
        games::AnnotatedGame one;
        if (!analyseGame(game, *engine, settings, progress, one)) {
            status = 1;
            break;
        }
        pgn += games::writeAnnotatedPgn(one);
        annotated.push_back(std::move(one));
    }
    const double seconds = progress.elapsed();
    std::fprintf(stderr, "%sanalysed %d games, %ld positions in %.1f s (%.0f ms a position)%s\n",
                 isatty(2) ? "\r" : "", int(annotated.size()), progress.done, seconds,
                 progress.done ? 1000.0 * seconds / double(progress.done) : 0.0,
                 isatty(2) ? "                    " : "");
    engine->send("quit");
    engine->finish();

    if (settings.out.empty())
        std::fputs(pgn.c_str(), stdout);
    else if (std::ofstream out(settings.out, std::ios::binary); !(out << pgn)) {
        std::fprintf(stderr, "cannot write %s\n", settings.out.c_str());
        status = 1;
    }
    if (!settings.html.empty() && !writeReport(annotated, settings.input, settings.html)) {
        std::fprintf(stderr, "cannot write %s\n", settings.html.c_str());
        status = 1;
    }
    return status;
}
