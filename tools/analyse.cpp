// SPDX-License-Identifier: GPL-3.0-or-later
// quelmar-tool analyse GAMES.pgn [options]: every position of every game searched by the engine
// through UCI, and the games written again as annotated PGN (see games/annotate.h for the model
// and the marks), optionally with a self-contained HTML report (tools/report.cpp).
//
//   --movetime MS   time per position (default 500)
//   --depth D       depth per position instead, 5 or more (the engine reports its lines from
//                   depth 5 on): the same run gives the same annotations
//   --nodes N       nodes per position instead: the same annotations on every run and at any
//                   --jobs, in about the same time a position on any machine
//   --jobs N        engine processes searching the positions of the whole file at once, 1..256
//                   (default: the machine's cores); every search starts from a cleared table,
//                   so the annotations do not depend on which engine searched a position
//   --threads N     the engine's Threads (default 1)
//   --out FILE      the annotated PGN (default: standard output)
//   --html FILE     the report
//   --engine PATH   engine binary (default: run/quelmar next to this tool)
//
// A search ends as soon as it reports a mate (the tool stops it; the first mate line counts), so
// no position costs more than its limit. A game that cannot be read is reported with its file
// line and reason on standard error and left out, and so is a game whose search an engine did not
// answer (the engine is started again for the other positions); the other games are analysed.
// The output files are written whole or not at all. A progress bar on standard error (a line
// every tenth of the run elsewhere) gives the positions done and the time left.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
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
// The most engine processes of one run.
constexpr int MAX_JOBS = 256;
// Searched before every position: see searchWithEngine.
const char* const RESET_POSITION = "fen k7/8/8/8/8/8/8/K7 w - - 0 1";

struct Settings {
    std::string input, out, html, engine;
    std::string limit = "movetime 500";
    int waitMs        = 0;  // for one search's reply
    int threads       = 1;
    int jobs          = 1;
};

// The positions searched so far, shown as a bar on a terminal and as a line every tenth of the
// run elsewhere. Shared by the engines' threads: under its lock.
struct Progress {
    long positions = 0, done = 0;
    int shownTenth = 0;
    std::mutex lock;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    double elapsed() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    void step() {
        const std::lock_guard<std::mutex> hold(lock);
        ++done;
        const double left = elapsed() / double(done) * double(positions - done);
        if (isatty(2)) {
            constexpr int WIDTH = 30;
            const int filled    = positions > 0 ? int(WIDTH * done / positions) : WIDTH;
            std::fprintf(stderr, "\ranalyse: [%s%s] %ld of %ld positions, about %.0f s left   ",
                         std::string(std::size_t(filled), '#').c_str(),
                         std::string(std::size_t(WIDTH - filled), '.').c_str(), done, positions,
                         left);
        } else if (positions > 0 && 10 * done / positions > shownTenth) {
            shownTenth = int(10 * done / positions);
            std::fprintf(stderr, "analyse: %ld of %ld positions, about %.0f s left\n", done,
                         positions, left);
        }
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

// One game's positions, the searches they need and what the engines answered.
struct GameWork {
    const games::PgnGame* game = nullptr;
    int firstNumber            = 1;
    std::vector<std::unique_ptr<Position>> positions;  // before each move, and the last
    std::vector<std::string> fens;
    std::vector<std::string> searches;  // the "position" argument of each, empty: no search
    std::vector<PositionEval> evals;
    std::atomic<bool> failed{false};
};

// Plays the game through and writes down every position and its search.
void prepareGame(const games::PgnGame& game, GameWork& work) {
    const std::string startFen = game.startFen.empty() ? support::START_FEN : game.startFen;
    auto pos                   = std::make_unique<Position>();
    games::setFen(*pos, startFen);
    work.game        = &game;
    work.firstNumber = fullmoveOf(startFen);
    const int plies  = int(game.moves.size());
    work.evals.resize(std::size_t(plies) + 1);
    int number = work.firstNumber;
    for (int i = 0; i <= plies; ++i) {
        work.fens.push_back(games::positionToFen(*pos, 0, number));
        work.positions.push_back(std::make_unique<Position>(*pos));
        PositionEval& here = work.evals[std::size_t(i)];
        std::string line;
        if (games::legalMoves(*pos).empty()) {
            here.ending = pos->check ? "checkmate" : "stalemate";
            here.eval   = pos->check ? Evaluation{0, -1, true} : Evaluation{};
        } else {
            const int base = std::max(0, i - HISTORY_PLIES);
            line           = "fen " + work.fens[std::size_t(base)] + " moves";
            for (int j = base; j < i; ++j) {
                line += ' ';
                line += games::moveToUci(game.moves[std::size_t(j)]);
            }
        }
        work.searches.push_back(line);
        if (i == plies)
            break;
        if (pos->player == BLACK)
            ++number;
        games::playMove(*pos, game.moves[std::size_t(i)]);
        if (pos->ply >= GAME_HISTORY_LIMIT)
            games::setFen(*pos, games::positionToFen(*pos, 0, number));
    }
}

// The marks and notes of a game whose searches are all answered.
void finishGame(GameWork& work, games::AnnotatedGame& annotated) {
    const games::PgnGame& game = *work.game;
    std::vector<PositionEval>& evals = work.evals;
    annotated.game           = &game;
    annotated.startPlacement = games::placementOf(*work.positions[0]);
    const int plies          = int(game.moves.size());
    // A position the engine answered without a scored line (it plays a single legal move at
    // once) takes the evaluation of the position its move leads to.
    for (int i = plies - 1; i >= 0; --i) {
        PositionEval& here = evals[std::size_t(i)];
        if (here.depth == 0 && here.ending.empty()) {
            here.eval  = games::negated(evals[std::size_t(i) + 1].eval);
            here.depth = evals[std::size_t(i) + 1].depth;
        }
    }

    annotated.startEvaluation =
        work.positions[0]->player == WHITE ? evals[0].eval : games::negated(evals[0].eval);
    int number = work.firstNumber;
    for (int i = 0; i < plies; ++i) {
        const Position& before     = *work.positions[std::size_t(i)];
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
        note.placement  = games::placementOf(*work.positions[std::size_t(i) + 1]);
        note.uci        = played;
        games::judgeMove(note, now.eval, games::negated(next.eval), now.bestMove == played,
                         annotated.sides[white ? 0 : 1]);
        if (note.mark != games::Mark::NONE && now.bestMove != played) {
            std::vector<std::string> pv = now.pv;
            if (pv.empty() || pv[0] != now.bestMove)
                pv = {now.bestMove};
            note.better           = sanLine(before, pv);
            note.betterUci        = note.better.empty() ? "" : now.bestMove;
            note.betterEvaluation = white ? now.eval : games::negated(now.eval);
            note.betterDepth      = now.depth;
        }
        annotated.notes.push_back(note);
        if (!white)
            ++number;
    }
}

struct Search {
    GameWork* work;
    int ply;
};

// One engine's share of the run: the next search not yet taken, until none is left. An engine
// that does not answer loses its game and is started again; the thread ends when it cannot be.
void searchWithEngine(std::unique_ptr<session::EngineSession> engine,
                      const std::vector<Search>& searches, std::atomic<std::size_t>& next,
                      const Settings& settings, Progress& progress) {
    for (std::size_t taken; (taken = next.fetch_add(1)) < searches.size();) {
        GameWork& work = *searches[taken].work;
        const int ply  = searches[taken].ply;
        if (!work.failed.load()) {
            // A search orders its root moves with the history the engine's previous search
            // left. A search of the bare kings first leaves the same before every position, so
            // that a result does not depend on what the engine searched before it.
            uci_search::Result result =
                uci_search::search(*engine, RESET_POSITION, "depth 1", settings.waitMs);
            if (result.ok)
                result = uci_search::search(*engine, work.searches[std::size_t(ply)],
                                            settings.limit, settings.waitMs, true);
            if (!result.ok) {
                if (!work.failed.exchange(true)) {
                    const std::lock_guard<std::mutex> hold(progress.lock);
                    std::fprintf(stderr, "\nthe engine gave no move for %s: the game is left out\n",
                                 work.fens[std::size_t(ply)].c_str());
                }
                engine->finish();
                engine = uci_search::startEngine(settings.engine, settings.threads);
                if (!engine) {
                    const std::lock_guard<std::mutex> hold(progress.lock);
                    std::fprintf(stderr, "\ncannot start %s again\n", settings.engine.c_str());
                    return;
                }
            } else {
                PositionEval& here = work.evals[std::size_t(ply)];
                here.bestMove      = result.bestMove;
                here.depth         = result.last.depth;
                here.pv            = result.last.pv;
                here.eval          = {result.last.isMate ? 0 : result.last.score,
                                      result.last.isMate ? result.last.score : 0, result.last.isMate};
            }
        }
        progress.step();
    }
    engine->send("quit");
    engine->finish();
}

// Writes the text to a file beside the target and renames it into place: a reader sees the
// whole file or none.
bool writeWhole(const std::string& path, const std::string& text) {
    const std::string part = path + ".part";
    {
        std::ofstream out(part, std::ios::binary);
        if (!(out << text) || !out.flush()) {
            std::remove(part.c_str());
            return false;
        }
    }
    if (std::rename(part.c_str(), path.c_str()) != 0) {
        std::remove(part.c_str());
        return false;
    }
    return true;
}

int usage() {
    std::fprintf(stderr,
                 "usage: quelmar-tool analyse GAMES.pgn [--movetime MS | --depth D | --nodes N] "
                 "[--jobs N] [--threads N] [--out FILE.pgn] [--html FILE.html] [--engine PATH]\n"
                 "  --jobs takes 1 to %d engine processes (default: the machine's cores)\n",
                 MAX_JOBS);
    return 2;
}

// A whole number in [low, high], nothing after it.
bool readCount(const char* text, long long low, long long high, long long& value) {
    char* end              = nullptr;
    const long long parsed = std::strtoll(text, &end, 10);
    if (end == text || *end != '\0' || parsed < low || parsed > high)
        return false;
    value = parsed;
    return true;
}
}  // namespace

int analyseCommand(int argc, char** argv) {
    Settings settings;
    settings.engine = toolDirectory() + "/run/quelmar";
    long long movetime = 500, depth = 0, nodes = 0, threads = 1;
    long long jobs     = std::max(1LL, std::min(static_cast<long long>(MAX_JOBS),
                                                static_cast<long long>(std::thread::hardware_concurrency())));
    for (int i = 0; i < argc; ++i) {
        const std::string argument = argv[i];
        const bool hasValue        = i + 1 < argc;
        bool good                  = true;
        if (argument == "--movetime" && hasValue)
            good = readCount(argv[++i], 1, 3600000, movetime), depth = 0, nodes = 0;
        else if (argument == "--depth" && hasValue)
            good = readCount(argv[++i], 5, 99, depth), nodes = 0;
        else if (argument == "--nodes" && hasValue)
            good = readCount(argv[++i], 1, 1000000000000LL, nodes), depth = 0;
        else if (argument == "--jobs" && hasValue)
            good = readCount(argv[++i], 1, MAX_JOBS, jobs);
        else if (argument == "--threads" && hasValue)
            good = readCount(argv[++i], 1, 256, threads);
        else if (argument == "--out" && hasValue)
            settings.out = argv[++i];
        else if (argument == "--html" && hasValue)
            settings.html = argv[++i];
        else if (argument == "--engine" && hasValue)
            settings.engine = argv[++i];
        else if (settings.input.empty() && !argument.empty() && argument[0] != '-')
            settings.input = argument;
        else
            good = false;
        if (!good)
            return usage();
    }
    if (settings.input.empty())
        return usage();
    settings.threads = int(threads);
    settings.jobs    = int(jobs);
    settings.limit   = depth > 0   ? "depth " + std::to_string(depth)
                       : nodes > 0 ? "nodes " + std::to_string(nodes)
                                   : "movetime " + std::to_string(movetime);
    settings.waitMs  = session::scaledTimeout(depth > 0 || nodes > 0 ? 600000 : int(movetime) + 60000);

    std::ifstream file(settings.input, std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "cannot read %s\n", settings.input.c_str());
        return 1;
    }
    std::stringstream content;
    content << file.rdbuf();
    const std::vector<games::PgnGame> games = games::readPgn(content.str());

    Progress progress;
    std::vector<std::unique_ptr<GameWork>> works;
    std::vector<Search> searches;
    for (std::size_t g = 0; g < games.size(); ++g) {
        const games::PgnGame& game = games[g];
        if (!game.error.empty()) {
            std::fprintf(stderr, "%s:%d: game %zu (from line %d) left out: %s\n",
                         settings.input.c_str(), game.errorLine, g + 1, game.line,
                         game.error.c_str());
            continue;
        }
        if (!game.warning.empty())
            std::fprintf(stderr, "%s:%d: game %zu: %s\n", settings.input.c_str(), game.line,
                         g + 1, game.warning.c_str());
        works.push_back(std::make_unique<GameWork>());
        prepareGame(game, *works.back());
        for (std::size_t ply = 0; ply < works.back()->searches.size(); ++ply)
            if (!works.back()->searches[ply].empty())
                searches.push_back({works.back().get(), int(ply)});
    }
    if (works.empty()) {
        std::fprintf(stderr, "no game to analyse in %s\n", settings.input.c_str());
        return 1;
    }
    progress.positions = long(searches.size());
    long positions     = 0;  // the game ends included, which need no search
    for (const auto& work : works)
        positions += long(work->positions.size());

    // Every engine started before the first search: one that cannot start ends the run at once.
    const int engineCount = int(std::min<std::size_t>(std::size_t(settings.jobs),
                                                      std::max<std::size_t>(searches.size(), 1)));
    std::vector<std::unique_ptr<session::EngineSession>> engines;
    for (int e = 0; e < engineCount; ++e) {
        engines.push_back(uci_search::startEngine(settings.engine, settings.threads));
        if (!engines.back()) {
            std::fprintf(stderr, "cannot start %s\n", settings.engine.c_str());
            return 1;
        }
    }
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> threadsRunning;
    for (auto& engine : engines)
        threadsRunning.emplace_back(searchWithEngine, std::move(engine), std::cref(searches),
                                    std::ref(next), std::cref(settings), std::ref(progress));
    for (std::thread& thread : threadsRunning)
        thread.join();
    // Engines that could not be started again leave searches nobody took: their games are lost.
    for (std::size_t taken = next.load(); taken < searches.size(); ++taken)
        if (!searches[taken].work->failed.exchange(true))
            std::fprintf(stderr, "no engine left for %s: the game is left out\n",
                         searches[taken].work->fens[std::size_t(searches[taken].ply)].c_str());

    std::vector<games::AnnotatedGame> annotated;
    std::string pgn;
    int status = 0;
    for (auto& work : works) {
        if (work->failed.load()) {
            status = 1;
            continue;
        }
        games::AnnotatedGame one;
        finishGame(*work, one);
        pgn += games::writeAnnotatedPgn(one);
        annotated.push_back(std::move(one));
    }
    const double seconds = progress.elapsed();
    const double msEach  = positions > 0 ? 1000.0 * seconds / double(positions) : 0.0;
    // Below 10 ms with two decimals: many engines share out a small budget in well under one.
    std::fprintf(stderr,
                 "%sanalysed %d games, %ld positions in %.1f s (%.*f ms a position, %.1f "
                 "positions a second with %d engine%s)%s\n",
                 isatty(2) ? "\r" : "", int(annotated.size()), positions, seconds,
                 msEach < 10.0 ? 2 : 0, msEach, seconds > 0 ? double(positions) / seconds : 0.0,
                 engineCount, engineCount == 1 ? "" : "s", isatty(2) ? "                    " : "");

    if (settings.out.empty())
        std::fputs(pgn.c_str(), stdout);
    else if (!writeWhole(settings.out, pgn)) {
        std::fprintf(stderr, "cannot write %s\n", settings.out.c_str());
        status = 1;
    }
    if (!settings.html.empty()) {
        const std::string part = settings.html + ".part";
        if (!writeReport(annotated, settings.input, part)
            || std::rename(part.c_str(), settings.html.c_str()) != 0) {
            std::remove(part.c_str());
            std::fprintf(stderr, "cannot write %s\n", settings.html.c_str());
            status = 1;
        }
    }
    return status;
}
