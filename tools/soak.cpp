// SPDX-License-Identifier: GPL-3.0-or-later
// quelmar-tool soak GAMES [SEED [FIRST]]: fast games of the engine against itself through UCI, the
// way a GUI that runs thousands of games drives it. Two engine processes stay up for the whole
// run and swap colours every game; between games their options change ("Threads" 1 and 2 by
// turns, a random "Hash" of 1..64 MB, "MultiPV", "OwnBook", "Clear Hash", "ucinewgame"), and
// during the games "isready", "stop", "go" during a search and garbage lines arrive. Every
// "bestmove" is checked against an independent move source (Stockfish's "go perft 1"; the
// engine's own legal-move list, which perft proves, when Stockfish is missing). A crash, a
// hang, an illegal move, an unexpected or missing reply, or output on standard error ends the
// run at once and names the game to replay; a loss on time ends its game and is counted. Either
// makes the exit status 1.
//
// Every choice of the driver comes from a generator seeded by SEED and the game number, so
// `quelmar-tool soak 1 SEED N` replays the commands of game N (the engine's own moves depend on
// timing and on the state that earlier games left, so the game itself may still differ).
#include "board/play.h"
#include "board/position.h"
#include "board/tables.h"
#include "board/text.h"
#include "movegen/movelist.h"
#include "movegen/picker.h"
#include "tests/board_support.h"
#include "tests/engine_session.h"
#include "tests/selfplay.h"
#include "tools/commands.h"

#include <chrono>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <glib.h>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {
using session::EngineSession;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t DEFAULT_SEED = 20261215;
// Games that reach this many plies are adjudicated as draws: long games add little.
constexpr int MAX_PLIES = 150;
// A reply that has not come after this long (scaled) means a hung engine.
constexpr int HANG_MS           = 10000;
constexpr const char* START_FEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

std::mt19937_64 seededGenerator(std::uint64_t seed, int game) {
    // splitmix64 of seed and game: neighbouring games get unrelated streams.
    std::uint64_t z = seed + 0x9E3779B97F4A7C15ull * std::uint64_t(game + 1);
    z               = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z               = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return std::mt19937_64(z ^ (z >> 31));
}

// lo..hi inclusive; by modulo, so that a seed gives the same games with any standard library.
int roll(std::mt19937_64& dice, int lo, int hi) {
    return lo + int(dice() % std::uint64_t(hi - lo + 1));
}

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

long millisecondsSince(Clock::time_point start) {
    return long(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// The replies that the driver counts: what it has seen, and what its commands must produce.
struct Tally {
    long bestmove = 0, readyok = 0, uciok = 0, unknown = 0, wrongOption = 0;
    bool operator==(const Tally&) const = default;
};

std::string describe(const Tally& t) {
    std::ostringstream text;
    text << t.bestmove << " bestmove, " << t.readyok << " readyok, " << t.uciok << " uciok, "
         << t.unknown << " unknown-command, " << t.wrongOption << " wrong-option";
    return text.str();
}

struct Player {
    std::string name;
    std::unique_ptr<EngineSession> engine;
    pid_t pid   = -1;
    int threads = 1;
    Tally seen, expected;
    std::deque<std::string> bestMoves;  // received and not yet taken by the game
    // When each reply to the current move arrived (ms after its "go") and how it began: the
    // account of a move that came late.
    Clock::time_point moveStart;
    std::string timeline;
};

struct Soak {
    int games = 0, first = 0;
    std::uint64_t seed = DEFAULT_SEED;
    std::string engine, stockfish = selfplay::STOCKFISH;
    // What pipes and scheduling may add to a reply, beyond the machine's measured stalls, before
    // it counts as a loss on time: the self-play driver's allowance unless --latency says.
    long latencyMs = selfplay::lateReplyAllowance();
    std::unique_ptr<selfplay::MoveOracle> oracle;
    Player players[2];
    std::string failure;  // set by the first fault; ends the run
    std::string lastGo;   // the "go" line of the move being played, for the messages
    // Figures for the summary.
    long plies = 0, moves = 0, scenarios[5] = {}, garbageLines = 0;
    long tightestMarginMs  = LONG_MAX;  // the least time a side had left after a move
    long movetimeOverrunMs = 0;         // the most a "go movetime" reply came late
    long slowestStopMs     = 0;         // the longest wait from "stop" or a new "go" to a reply
    long timeLosses        = 0;
    selfplay::StallWatch stalls;               // the machine's own pauses
    long excusedLate = 0, largestStallMs = 0;  // late replies that a stall of the machine explains
    // Timed replies by how late they came (ms beyond the clock or movetime): on time, 1-10,
    // 11-25, 26-50, 51-100, more.
    long lateness[6] = {};
    int results[3]   = {};  // white wins, black wins, draws
};

bool fail(Soak& soak, const std::string& why) {
    if (soak.failure.empty())
        soak.failure = why;
    return false;
}

// The child processes of this process, to find each engine's pid for its memory figure.
std::set<pid_t> childPids() {
    std::set<pid_t> pids;
    const std::string tasks = "/proc/" + std::to_string(getpid()) + "/task";
    GDir* dir               = g_dir_open(tasks.c_str(), 0, nullptr);
    if (!dir)
        return pids;
    while (const char* task = g_dir_read_name(dir)) {
        std::ifstream children(tasks + "/" + task + "/children");
        pid_t pid;
        while (children >> pid)
            pids.insert(pid);
    }
    g_dir_close(dir);
    return pids;
}

long residentKilobytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

// One line from the engine, counted by kind. False on timeout or when its output has ended.
bool readReply(Player& player, int timeoutMs) {
    const std::optional<std::string> line = player.engine->readLine(timeoutMs);
    if (!line)
        return false;
    if (player.timeline.size() < 1000)
        player.timeline +=
            " " + std::to_string(millisecondsSince(player.moveStart)) + ":" + line->substr(0, 20);
    auto startsWith = [&](const char* prefix) { return line->rfind(prefix, 0) == 0; };
    if (startsWith("bestmove ")) {
        ++player.seen.bestmove;
        std::string move = line->substr(9);
        while (!move.empty() && move.back() == ' ')
            move.pop_back();
        player.bestMoves.push_back(move);
    } else if (*line == "readyok") {
        ++player.seen.readyok;
    } else if (*line == "uciok") {
        ++player.seen.uciok;
    } else if (startsWith("Unknown uci command:")) {
        ++player.seen.unknown;
    } else if (startsWith("info wrong uci option name (")) {
        ++player.seen.wrongOption;
    }
    return true;
}

std::string engineState(Player& player) {
    std::string text                 = player.name + ": ";
    const session::ExitStatus status = player.engine->wait(0);
    if (status.exitCode >= 0)
        text += "ended with status " + std::to_string(status.exitCode);
    else
        text += "still running";
    if (!player.engine->err().empty())
        text += "; standard error: " + player.engine->err();
    return text;
}

// Reads until `done` holds; a hung or dead engine is a fault.
template <typename Done>
bool readUntil(Soak& soak, Player& player, Done done, const char* waitingFor) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(session::scaledTimeout(HANG_MS));
    while (!done()) {
        const long left = long(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
        if (left <= 0 || !readReply(player, int(left)))
            return fail(soak, std::string("no ") + waitingFor + " (" + engineState(player) + ")");
    }
    return true;
}

// Reads whatever arrives for a while: a pause in which the engine's replies are still counted.
void readFor(Player& player, int milliseconds) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        const long left = long(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
        if (left <= 0 || !readReply(player, int(left)))
            return;
    }
}

bool send(Soak& soak, Player& player, const std::string& line) {
    if (!player.engine->send(line))
        return fail(soak,
                    "cannot write \"" + line.substr(0, 60) + "\" (" + engineState(player) + ")");
    return true;
}

// "isready", then every reply that the commands so far must have produced, and nothing more: a
// second "bestmove" for one search or a missing answer shows here.
bool synchronise(Soak& soak, Player& player) {
    ++player.expected.readyok;
    if (!send(soak, player, "isready")
        || !readUntil(
            soak, player, [&] { return player.seen.readyok >= player.expected.readyok; },
            "readyok"))
        return false;
    if (!(player.seen == player.expected))
        return fail(soak, player.name + " replied " + describe(player.seen) + ", expected "
                              + describe(player.expected));
    return true;
}

// A line that the engine must survive, with the reply it has to give.
std::string garbageLine(std::mt19937_64& dice, Player& player, bool searching) {
    auto word = [&](int length) {
        std::string text = "zz";  // never a command, whatever follows
        for (int i = 0; i < length; ++i)
            text += char('a' + roll(dice, 0, 25));
        return text;
    };
    switch (roll(dice, 0, searching ? 3 : 8)) {
    case 0:
        return "";
    case 1:
        return " \t  ";
    case 2:
        ++player.expected.unknown;
        return word(roll(dice, 1, 12));
    case 3:
        ++player.expected.unknown;
        return word(roll(dice, 1, 6)) + " go stop quit";
    case 4:
        ++player.expected.unknown;
        return word(roll(dice, 1000, 20000));
    case 5:
        ++player.expected.wrongOption;
        return "setoption name Nonsense value 12";
    case 6:
        ++player.expected.wrongOption;
        return "setoption name " + word(300) + " value 1";
    case 7:
        return "position " + word(40);  // an unknown keyword leaves the position alone
    default:
        ++player.expected.readyok;
        return "IsReady\r";
    }
}

bool sendGarbage(Soak& soak, std::mt19937_64& dice, Player& player, bool searching) {
    const int lines = roll(dice, 1, 3);
    for (int i = 0; i < lines; ++i) {
        ++soak.garbageLines;
        if (!send(soak, player, garbageLine(dice, player, searching)))
            return false;
    }
    return true;
}

// Options between games; ends with "ucinewgame" and a check of every reply.
bool configure(Soak& soak, std::mt19937_64& dice, Player& player, int threads) {
    std::vector<std::string> lines;
    player.threads = threads;
    lines.push_back("setoption name Threads value " + std::to_string(threads));
    lines.push_back(std::string(roll(dice, 0, 1) ? "setoption name Hash" : "setoption name hash")
                    + " value " + std::to_string(roll(dice, 1, 64)));
    lines.push_back("setoption name MultiPV value " + std::to_string(roll(dice, 0, 4) ? 1 : 3));
    lines.push_back(std::string("setoption name OwnBook value ")
                    + (roll(dice, 0, 1) ? "true" : "FALSE"));
    if (roll(dice, 0, 3) == 0)
        lines.push_back("setoption name   Clear    Hash");
    if (roll(dice, 0, 7) == 0)
        lines.push_back("setoption name Book File value ./performance.bin");
    if (roll(dice, 0, 9) == 0) {
        lines.push_back("uci");
        ++player.expected.uciok;
    }
    lines.push_back("ucinewgame");
    for (const std::string& line : lines)
        if (!send(soak, player, line))
            return false;
    if (roll(dice, 0, 2) == 0 && !sendGarbage(soak, dice, player, false))
        return false;
    return synchronise(soak, player);
}

selfplay::TimeControl chooseTimeControl(std::mt19937_64& dice) {
    switch (roll(dice, 0, 3)) {
    case 0:
        return selfplay::TimeControl::moveTime(roll(dice, 5, 30));
    case 1: {
        const long base = roll(dice, 150, 600);
        return selfplay::TimeControl::clock(base, 0, roll(dice, 5, 20));
    }
    default: {
        const long base = roll(dice, 500, 2000);
        return selfplay::TimeControl::clock(base, roll(dice, 0, 20));
    }
    }
}

bool takeBestMove(Soak& soak, Player& player, const std::set<std::string>& legal,
                  const selfplay::Game& game, std::string& move) {
    if (!readUntil(
            soak, player, [&] { return !player.bestMoves.empty(); }, "bestmove"))
        return false;
    move = player.bestMoves.front();
    player.bestMoves.pop_front();
    if (!legal.count(move))
        return fail(soak, player.name + " played the illegal \"bestmove " + move
                              + "\" after: " + game.positionLine());
    return true;
}

const char* const SCENARIOS[] = {"plain", "isready during the search", "stopped",
                                 "infinite, then stop", "infinite, then go"};

// One move of the side to move, in one of five ways: a plain search; "isready" while it runs;
// "stop" after a few milliseconds; "go infinite" ended by "stop"; "go infinite" ended by the
// real "go". Returns the move to play in `move`, and in `used` the milliseconds from the "go"
// that it answers to the reply, which is what a GUI charges to the clock.
// The moment a "go" that must be answered in time is sent: the reply, its timeline and the
// machine's stalls are counted from here.
Clock::time_point startTimedMove(Soak& soak, Player& player) {
    ++player.expected.bestmove;
    player.moveStart = Clock::now();
    player.timeline.clear();
    soak.stalls.reset();
    return player.moveStart;
}

bool playMove(Soak& soak, std::mt19937_64& dice, Player& player, const selfplay::Game& game,
              const std::set<std::string>& legal, std::string& move, long& used) {
    const int roll100   = roll(dice, 0, 99);
    const int scenario  = roll100 < 70   ? 0
                          : roll100 < 78 ? 1
                          : roll100 < 86 ? 2
                          : roll100 < 93 ? 3
                                         : 4;
    const long clockNow = game.timeLeft();
    // What this engine wrote for earlier moves is counted and checked already.
    player.engine->forgetReadLines();
    ++soak.scenarios[scenario];
    soak.lastGo =
        (scenario == 3 ? "go infinite" : game.goLine()) + " (" + SCENARIOS[scenario] + ")";
    if (roll(dice, 0, 9) == 0 && !sendGarbage(soak, dice, player, false))
        return false;
    if (!send(soak, player, game.positionLine()))
        return false;
    if (scenario == 4) {
        // A search that a new "go" interrupts: it still answers, with a legal move.
        ++player.expected.bestmove;
        std::string abandoned;
        if (!send(soak, player, "go infinite"))
            return false;
        readFor(player, roll(dice, 0, 10));
        if (!send(soak, player, game.positionLine()))
            return false;
        const auto start = startTimedMove(soak, player);
        if (!send(soak, player, game.goLine())
            || !takeBestMove(soak, player, legal, game, abandoned))
            return false;
        soak.slowestStopMs = std::max(soak.slowestStopMs, millisecondsSince(start));
        if (!takeBestMove(soak, player, legal, game, move))
            return false;
        used = millisecondsSince(start);
        return true;
    }
    const auto start = startTimedMove(soak, player);
    if (!send(soak, player, scenario == 3 ? "go infinite" : game.goLine()))
        return false;
    if (scenario == 1) {
        ++player.expected.readyok;
        if (!send(soak, player, "isready"))
            return false;
    }
    if (roll(dice, 0, 9) == 0 && !sendGarbage(soak, dice, player, true))
        return false;
    if (scenario == 2 || scenario == 3) {
        const long most = scenario == 2 ? 10 : 25;
        readFor(player, int(std::min(long(roll(dice, 0, int(most))), clockNow / 3)));
        const bool answered = !player.bestMoves.empty();
        const auto stopped  = Clock::now();
        if (!send(soak, player, "stop") || !takeBestMove(soak, player, legal, game, move))
            return false;
        if (!answered)
            soak.slowestStopMs = std::max(soak.slowestStopMs, millisecondsSince(stopped));
    } else if (!takeBestMove(soak, player, legal, game, move)) {
        return false;
    }
    used = millisecondsSince(start);
    return true;
}

// The figures of one timed move; a loss on time is printed with the replies' timeline.
void recordMove(Soak& soak, const selfplay::Game& game, const selfplay::MoveRecord& record) {
    const long late = record.lateMs;
    ++soak.lateness[late <= 0     ? 0
                    : late <= 10  ? 1
                    : late <= 25  ? 2
                    : late <= 50  ? 3
                    : late <= 100 ? 4
                                  : 5];
    if (game.control.moveTimeMs)
        soak.movetimeOverrunMs = std::max(soak.movetimeOverrunMs, late);
    else
        soak.tightestMarginMs = std::min(soak.tightestMarginMs, -late);
    soak.largestStallMs = std::max(soak.largestStallMs, record.stallMs);
    if (late > soak.latencyMs && !record.lostOnTime)
        ++soak.excusedLate;
}

// One game; `whiteIndex` says which player has White. Returns false on a fault.
bool playGame(Soak& soak, int number) {
    std::mt19937_64 dice = seededGenerator(soak.seed, number);
    const int whiteIndex = number % 2;
    Player* sides[2]     = {&soak.players[whiteIndex], &soak.players[1 - whiteIndex]};
    // "Threads" 1 and 2 by turns for each engine, one of each in every game, and each count
    // with either colour.
    for (int i = 0; i < 2; ++i)
        if (!configure(soak, dice, soak.players[i], 1 + (number / 2 + i) % 2))
            return false;
    const bool fenStart                 = roll(dice, 0, 3) == 0;
    const selfplay::TimeControl control = chooseTimeControl(dice);
    const int openingPlies              = roll(dice, 0, 6);
    selfplay::Game game(control, fenStart ? START_FEN : "");
    const auto started = Clock::now();
    // Each side: the driver's own random moves for the first plies, so that the games differ,
    // then its engine in one of the five ways of playMove.
    auto mover = [&](Player& side) {
        return [&, player = &side](const selfplay::Game& now, const std::set<std::string>& legal) {
            selfplay::Reply reply;
            if (now.ply < openingPlies) {
                auto it = legal.begin();
                std::advance(it, roll(dice, 0, int(legal.size()) - 1));
                reply.move = *it;
                return reply;
            }
            if (!playMove(soak, dice, *player, now, legal, reply.move, reply.usedMs))
                reply.failure = soak.failure;
            reply.account = player->timeline;
            ++soak.moves;
            return reply;
        };
    };
    selfplay::Options options;
    options.maxPlies    = MAX_PLIES;
    options.allowance   = soak.latencyMs;
    options.onTimedMove = [&](const selfplay::Game& now, const selfplay::Reply&,
                              const selfplay::MoveRecord& record) {
        recordMove(soak, now, record);
    };
    // A loss on time ends the game but not the run, which counts the losses: a busy machine may
    // delay a reply now and then, and the rest of the run still tells.
    const selfplay::Outcome outcome = selfplay::play(
        game, *soak.oracle, {mover(*sides[0]), mover(*sides[1])}, &soak.stalls, options);
    if (!outcome.failure.empty())
        return fail(soak, outcome.failure);
    const std::string& end = outcome.result;
    if (!outcome.timeLoss.empty()) {
        ++soak.timeLosses;
        std::printf("LOSS ON TIME: %s %s, after %s\n", sides[game.side()]->name.c_str(),
                    outcome.timeLoss.c_str(), soak.lastGo.c_str());
    }
    for (Player* player : sides)
        if (!synchronise(soak, *player))
            return false;
    soak.plies += game.ply;
    ++soak.results[end[0] == '1' && end[1] == '-' ? 0 : end[0] == '0' ? 1 : 2];
    std::printf("game %d: White %s (Threads %d), Black %s (Threads %d), %s%s: %s after %d plies, "
                "%.1f s\n",
                number, sides[0]->name.c_str(), sides[0]->threads, sides[1]->name.c_str(),
                sides[1]->threads, control.describe().c_str(), fenStart ? ", from a FEN" : "",
                end.c_str(), game.ply, secondsSince(started));
    std::fflush(stdout);
    return true;
}

bool startPlayer(Soak& soak, Player& player, const char* name) {
    player.name = name;
    session::SessionOptions options;
    options.binary          = soak.engine;
    const std::size_t slash = soak.engine.rfind('/');
    options.directory =
        slash == std::string::npos ? std::string(1, '.') : soak.engine.substr(0, slash);
    const std::set<pid_t> before = childPids();
    player.engine                = std::make_unique<EngineSession>(options);
    if (!player.engine->started())
        return fail(soak, "cannot start " + soak.engine + ": " + player.engine->err());
    for (pid_t pid : childPids())
        if (!before.count(pid))
            player.pid = pid;
    ++player.expected.uciok;
    return send(soak, player, "uci")
           && readUntil(
               soak, player, [&] { return player.seen.uciok >= 1; }, "uciok")
           && synchronise(soak, player);
}

// Both engines quit; each must end with status 0 and nothing on standard error.
bool stopPlayers(Soak& soak) {
    bool clean = true;
    for (Player& player : soak.players) {
        if (!player.engine)
            continue;
        const long kilobytes = residentKilobytes(player.pid);
        player.engine->send("quit");
        const session::SessionResult result = player.engine->finish();
        std::printf("%s: %ld kB resident at the end, exit status %d\n", player.name.c_str(),
                    kilobytes, result.exitCode);
        if (result.exitCode != 0 || !result.err.empty())
            clean = fail(soak, engineState(player));
    }
    return clean;
}

bool parseArguments(int argc, char** argv, Soak& soak) {
    std::vector<std::string> positional;
    for (int i = 0; i < argc; ++i) {
        const std::string argument = argv[i];
        if ((argument == "--engine" || argument == "--stockfish" || argument == "--latency")
            && i + 1 < argc) {
            const std::string value = argv[++i];
            if (argument == "--engine")
                soak.engine = value;
            else if (argument == "--stockfish")
                soak.stockfish = value;
            else
                soak.latencyMs = std::atol(value.c_str());
        } else {
            positional.push_back(argument);
        }
    }
    if (positional.empty() || positional.size() > 3)
        return false;
    char* end  = nullptr;
    soak.games = int(std::strtol(positional[0].c_str(), &end, 10));
    if (*end || soak.games < 1)
        return false;
    if (positional.size() > 1) {
        soak.seed = std::strtoull(positional[1].c_str(), &end, 10);
        if (*end)
            return false;
    }
    if (positional.size() > 2) {
        soak.first = int(std::strtol(positional[2].c_str(), &end, 10));
        if (*end || soak.first < 0)
            return false;
    }
    if (soak.engine.empty()) {
        // The engine of the ready-to-run directory beside this tool.
        soak.engine = toolDirectory() + "/run/quelmar";
    }
    return true;
}
}  // namespace

int soakCommand(int argc, char** argv) {
    Soak soak;
    if (!parseArguments(argc, argv, soak)) {
        std::fprintf(stderr, "usage: quelmar-tool soak GAMES [SEED [FIRST]] [--engine PATH] "
                             "[--stockfish PATH|none] [--latency MS]\n");
        return 2;
    }
    support::initTablesOnce();
    std::printf("soak: %d games from game %d, seed %" PRIu64 ", engine %s\n", soak.games,
                soak.first, soak.seed, soak.engine.c_str());
    std::printf("replay one game: quelmar-tool soak 1 %" PRIu64 " GAME\n", soak.seed);
    soak.oracle = std::make_unique<selfplay::MoveOracle>(soak.stockfish);
    if (soak.oracle->hasStockfish()) {
        std::printf("moves checked by %s (go perft 1) and the engine's own generator\n",
                    soak.stockfish.c_str());
    } else {
        std::printf("no Stockfish: moves checked by the engine's own generator only\n");
    }
    std::fflush(stdout);

    const auto started = Clock::now();
    bool passed        = startPlayer(soak, soak.players[0], "engine A")
                  && startPlayer(soak, soak.players[1], "engine B");
    long startKilobytes[2] = {residentKilobytes(soak.players[0].pid),
                              residentKilobytes(soak.players[1].pid)};
    int played             = 0;
    while (passed && played < soak.games && (passed = playGame(soak, soak.first + played)))
        ++played;
    if (!passed)
        std::printf("FAULT in game %d: %s\nreplay: quelmar-tool soak 1 %" PRIu64 " %d\n",
                    soak.first + played, soak.failure.c_str(), soak.seed, soak.first + played);
    std::printf("engine A: %ld kB resident after start-up; engine B: %ld kB\n", startKilobytes[0],
                startKilobytes[1]);
    passed = stopPlayers(soak) && passed;
    if (!passed && played == soak.games)
        std::printf("FAULT at the end: %s\n", soak.failure.c_str());
    const double seconds = secondsSince(started);
    std::printf("%d games in %.0f s (%.1f s a game): %d won by White, %d by Black, %d drawn; "
                "%ld plies, %ld engine moves\n",
                played, seconds, played ? seconds / played : 0.0, soak.results[0], soak.results[1],
                soak.results[2], soak.plies, soak.moves);
    std::printf("moves by way: %ld plain, %ld with isready, %ld stopped, %ld infinite then stop, "
                "%ld infinite then go; %ld garbage lines\n",
                soak.scenarios[0], soak.scenarios[1], soak.scenarios[2], soak.scenarios[3],
                soak.scenarios[4], soak.garbageLines);
    std::printf("least time left on a clock after a move: %ld ms; latest movetime reply: %ld ms "
                "late (allowed: %ld ms); slowest answer to stop: %ld ms\n",
                soak.tightestMarginMs == LONG_MAX ? 0 : soak.tightestMarginMs,
                soak.movetimeOverrunMs, soak.latencyMs, soak.slowestStopMs);
    std::printf("replies by lateness: %ld on time, %ld 1-10 ms late, %ld 11-25 ms, %ld 26-50 ms, "
                "%ld 51-100 ms, %ld more\n",
                soak.lateness[0], soak.lateness[1], soak.lateness[2], soak.lateness[3],
                soak.lateness[4], soak.lateness[5]);
    std::printf("losses on time: %ld; replies later than the allowance by no more than a stall "
                "of the machine itself: %ld (longest stall during a move: %ld ms)\n",
                soak.timeLosses, soak.excusedLate, soak.largestStallMs);
    passed = passed && soak.timeLosses == 0;
    std::printf("soak %s\n", passed ? "passed" : "FAILED");
    return passed ? 0 : 1;
}
