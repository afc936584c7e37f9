// SPDX-License-Identifier: GPL-3.0-or-later
// quelmar-tool speed [--engine PATH] [--tool PATH] [--stockfish PATH]: the speed figures of the
// engine in one run, each beside what it is measured against: perft 6 from the start against
// Stockfish's "go perft 6", the bench rate, the start-up time, and, from a fresh start and after
// "Hash" 1, 64, 1024 and 4096, the time to "readyok", the rate of the first "go movetime 300"
// against the third, and the worst overruns of "go movetime" (right after "readyok" and later)
// and of a 1 s clock; once with the other core idle and once with Stockfish searching on it.
// Figures to read, not a test: run it alone on the machine (the bench lock), since every other
// program running slows it down.
//
// The defaults are the engine of the ready-to-run directory beside this tool, this tool itself
// (for perft and bench) and Debian's Stockfish; pointing --engine and --tool at older builds
// gives their figures for a comparison.
#include "board/position.h"
#include "board/startup.h"
#include "board/tables.h"
#include "engine/search_thread.h"
#include "tests/engine_session.h"
#include "tools/commands.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <glib.h>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {
using session::EngineSession;
using session::SessionOptions;
using Clock = std::chrono::steady_clock;

constexpr int HASH_SIZES[]        = {1, 64, 1024, 4096};
constexpr int MOVE_TIMES[]        = {20, 50};
constexpr const char* CLOCK_GO    = "go wtime 1000 btime 1000";
constexpr int FIRST_SEARCHES      = 3;    // the first against the third
constexpr int FIRST_MOVE_TIME     = 300;
constexpr int STARTUP_RUNS        = 10;
constexpr int LONG_TIMEOUT_MS     = 600000;
constexpr const char* POSITIONS[] = {
    "startpos",
    "startpos moves e2e4 e7e5 g1f3 b8c6 f1b5 a7a6",
    "fen r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "fen r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP3PPP/R2QKB1R w KQ - 0 8",
    "fen 8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    "fen 2r3k1/1q3ppp/p3p3/1p1nP3/3P4/P2B1N2/1P3PPP/2RQ2K1 b - - 0 1",
};

struct Paths {
    std::string engine;
    std::string tool;
    std::string stockfish = "/usr/games/stockfish";
};

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string directoryOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// A session started in the directory of its binary, where the engine finds egbb/ and the book.
SessionOptions optionsFor(const std::string& binary, std::vector<std::string> arguments = {}) {
    SessionOptions options;
    options.binary    = binary;
    options.arguments = std::move(arguments);
    options.directory = directoryOf(binary);
    return options;
}

std::optional<unsigned long long> numberAfter(const std::optional<std::string>& line,
                                              const char* label) {
    if (!line)
        return std::nullopt;
    const std::size_t found = line->find(label);
    if (found == std::string::npos)
        return std::nullopt;
    return std::strtoull(line->c_str() + found + std::strlen(label), nullptr, 10);
}

struct Perft {
    double milliseconds;
    unsigned long long nodes;
};

// The tool's perft, timed from the start of its process: start-up included (a few
// milliseconds), so the ratio errs against us.
std::optional<Perft> quelmarPerft(const Paths& paths) {
    const auto start = Clock::now();
    EngineSession tool(optionsFor(paths.tool, {"perft", "6"}));
    const auto nodes = numberAfter(tool.waitFor("Nodes searched:", LONG_TIMEOUT_MS), ":");
    const double milliseconds = millisecondsSince(start);
    tool.finish();
    if (!nodes)
        return std::nullopt;
    return Perft{milliseconds, *nodes};
}

bool handshake(EngineSession& engine) {
    return engine.send("uci") && engine.waitFor("uciok") && engine.send("isready")
        && engine.waitFor("readyok");
}

std::optional<Perft> stockfishPerft(const Paths& paths) {
    if (access(paths.stockfish.c_str(), X_OK) != 0)
        return std::nullopt;
    EngineSession stockfish(optionsFor(paths.stockfish));
    if (!handshake(stockfish) || !stockfish.send("position startpos"))
        return std::nullopt;
    const auto start = Clock::now();
    stockfish.send("go perft 6");
    const auto nodes = numberAfter(stockfish.waitFor("Nodes searched:", LONG_TIMEOUT_MS), ":");
    const double milliseconds = millisecondsSince(start);
    stockfish.send("quit");
    stockfish.finish();
    if (!nodes)
        return std::nullopt;
    return Perft{milliseconds, *nodes};
}

void printPerft(const Paths& paths) {
    const std::optional<Perft> ours   = quelmarPerft(paths);
    const std::optional<Perft> theirs = stockfishPerft(paths);
    std::printf("%-34s %14s %14s\n", "", "Quelmar", "Stockfish");
    auto time = [](const std::optional<Perft>& p) {
        return p ? g_strdup_printf("%.3f s", p->milliseconds / 1000) : g_strdup("n/a");
    };
    auto nodes = [](const std::optional<Perft>& p) {
        return p ? g_strdup_printf("%llu", p->nodes) : g_strdup("n/a");
    };
    char* ourTime    = time(ours);
    char* theirTime  = time(theirs);
    char* ourNodes   = nodes(ours);
    char* theirNodes = nodes(theirs);
    std::printf("%-34s %14s %14s", "perft 6 from the start: time", ourTime, theirTime);
    if (ours && theirs && ours->milliseconds > 0)
        std::printf("   ratio %.2f (Stockfish's time / ours)", theirs->milliseconds / ours->milliseconds);
    std::printf("\n%-34s %14s %14s\n", "perft 6 from the start: nodes", ourNodes, theirNodes);
    g_free(ourTime), g_free(theirTime), g_free(ourNodes), g_free(theirNodes);
    std::fflush(stdout);
}

void printBench(const Paths& paths) {
    EngineSession tool(optionsFor(paths.tool, {"bench"}));
    const auto nodes = numberAfter(tool.waitFor("Nodes searched:", LONG_TIMEOUT_MS), ":");
    const auto rate  = numberAfter(tool.waitFor("Nodes/second:", LONG_TIMEOUT_MS), ":");
    tool.finish();
    if (nodes && rate)
        std::printf("bench: %llu nodes/second (signature %llu)\n", *rate, *nodes);
    else
        std::printf("bench: no result\n");
    std::fflush(stdout);
}

void printStartup(const Paths& paths) {
    std::vector<double> times;
    for (int i = 0; i < STARTUP_RUNS; ++i) {
        const auto start = Clock::now();
        EngineSession engine(optionsFor(paths.engine));
        if (!engine.send("uci") || !engine.waitFor("uciok"))
            break;
        times.push_back(millisecondsSince(start));
        engine.send("quit");
        engine.finish();
    }
    if (times.empty()) {
        std::printf("start-up: the engine gave no uciok\n");
        return;
    }
    std::sort(times.begin(), times.end());
    std::printf("start-up to uciok, default Hash, %zu runs: median %.1f ms, slowest %.1f ms\n",
                times.size(), times[(times.size() - 1) / 2], times.back());
    std::fflush(stdout);
}

// The time budget of the clock command, as the engine computes it.
unsigned clockBudget() {
    Position* pos = newPosition();
    SearchLimits limits = readGoLimits(CLOCK_GO + 3);
    if (limits.movesToGo == 0)
        limits.movesToGo = 40;
    const unsigned budget = computeTimeBudget(*pos, limits);
    freePosition(pos);
    return budget;
}

// Sends go and returns the milliseconds until "bestmove"; nothing when none comes.
std::optional<double> timedGo(EngineSession& engine, const std::string& go) {
    const auto start = Clock::now();
    if (!engine.send(go) || !engine.waitFor("bestmove", LONG_TIMEOUT_MS))
        return std::nullopt;
    return millisecondsSince(start);
}

// The rate of the last "nps" the search printed before its "bestmove" (after its last complete
// iteration from depth 5 on); 0 when it printed none, as a search that never got that far.
unsigned long long searchRate(EngineSession& engine, const std::string& go) {
    if (!engine.send(go))
        return 0;
    unsigned long long rate = 0;
    while (const auto line = engine.readLine(LONG_TIMEOUT_MS)) {
        if (line->rfind("bestmove", 0) == 0)
            break;
        if (const auto nps = numberAfter(line, " nps "))
            rate = *nps;
    }
    return rate;
}

// One row: an engine just started, or one given a new "Hash" (0: none), until "readyok"; then
// the first searches against a later one and the overruns of short searches.
void printReadiness(const Paths& paths, int megabytes, unsigned budget) {
    EngineSession engine(optionsFor(paths.engine));
    // Every move searched: a book move would answer at once and hide the time a search takes.
    if (!engine.send("uci") || !engine.waitFor("uciok")
        || !engine.send("setoption name OwnBook value false")) {
        std::printf("%9s: the engine did not start\n", "");
        return;
    }
    if (megabytes != 0) {
        engine.send("isready");
        engine.waitFor("readyok", LONG_TIMEOUT_MS);
    }
    const auto start = Clock::now();
    if (megabytes != 0)
        engine.send("setoption name Hash value " + std::to_string(megabytes));
    engine.send("isready");
    const bool ready       = engine.waitFor("readyok", LONG_TIMEOUT_MS).has_value();
    const double readyTime = millisecondsSince(start);
    unsigned long long rates[FIRST_SEARCHES] = {};
    engine.send(std::string("position ") + POSITIONS[3]);
    for (unsigned long long& rate : rates)
        rate = ready ? searchRate(engine, "go movetime " + std::to_string(FIRST_MOVE_TIME)) : 0;
    double worstMoveTime = -1e9, worstClock = -1e9;
    int moves            = 0;
    for (const char* position : POSITIONS) {
        engine.send(std::string("position ") + position);
        for (const int moveTime : MOVE_TIMES) {
            const auto used = timedGo(engine, "go movetime " + std::to_string(moveTime));
            if (used)
                worstMoveTime = std::max(worstMoveTime, *used - moveTime), ++moves;
        }
        if (const auto used = timedGo(engine, CLOCK_GO))
            worstClock = std::max(worstClock, *used - budget), ++moves;
    }
    // "Clear Hash" between searches, as a GUI's "new game" might do.
    engine.send("setoption name Clear Hash");
    engine.send(std::string("position ") + POSITIONS[0]);
    if (const auto used = timedGo(engine, "go movetime 20"))
        worstMoveTime = std::max(worstMoveTime, *used - 20), ++moves;
    engine.send("quit");
    engine.finish();

    // The shortest searches right after "readyok", in an engine of their own.
    EngineSession fresh(optionsFor(paths.engine));
    double worstFirst = -1e9;
    if (fresh.send("uci") && fresh.waitFor("uciok")
        && fresh.send("setoption name OwnBook value false")) {
        if (megabytes != 0)
            fresh.send("setoption name Hash value " + std::to_string(megabytes));
        fresh.send("isready");
        fresh.waitFor("readyok", LONG_TIMEOUT_MS);
        for (const char* position : POSITIONS) {
            fresh.send(std::string("position ") + position);
            if (const auto used = timedGo(fresh, "go movetime 20"))
                worstFirst = std::max(worstFirst, *used - 20);
        }
        fresh.send("quit");
    }
    fresh.finish();

    const double third = double(rates[FIRST_SEARCHES - 1]);
    std::printf("%9s %9.1f ms %8llu %8llu %8llu %5.2f %+9.1f ms %+9.1f ms %+9.1f ms %5d\n",
                megabytes == 0 ? "start" : (std::to_string(megabytes) + " MB").c_str(), readyTime,
                rates[0], rates[1], rates[2], third > 0 ? double(rates[0]) / third : 0.0,
                worstFirst, worstMoveTime, worstClock, moves);
    std::fflush(stdout);
}

void printReadinessTable(const Paths& paths, unsigned budget, const char* load) {
    double loadAverage = -1;
    if (FILE* file = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(file, "%lf", &loadAverage) != 1)
            loadAverage = -1;
        std::fclose(file);
    }
    std::printf("\n%s (load average %.2f):\n", load, loadAverage);
    std::printf("%9s %12s %32s %12s %12s %12s %5s\n", "Hash", "to readyok",
                "go movetime 300: nps", "movetime 20", "worst overrun of", "", "moves");
    std::printf("%9s %12s %8s %8s %8s %5s %12s %12s %12s\n", "", "", "first", "second", "third",
                "1st/3rd", "after readyok", "20 and 50", "1 s clock");
    char budgetText[32];
    std::snprintf(budgetText, sizeof budgetText, "(budget %u)", budget);
    std::printf("%9s %12s %32s %12s %12s %12s\n", "", "", "", "", "", budgetText);
    printReadiness(paths, 0, budget);
    for (const int megabytes : HASH_SIZES)
        printReadiness(paths, megabytes, budget);
}

// Debian's Stockfish searching without end at a lower priority, in the background: the other
// core busy, as in a tournament, without taking the engine's own core from it.
std::unique_ptr<EngineSession> startLoad(const Paths& paths) {
    if (access(paths.stockfish.c_str(), X_OK) != 0 || access("/usr/bin/nice", X_OK) != 0)
        return nullptr;
    SessionOptions options = optionsFor(paths.stockfish);
    options.binary         = "/usr/bin/nice";
    options.arguments      = {"-n", "10", paths.stockfish};
    auto load              = std::make_unique<EngineSession>(options);
    if (!handshake(*load) || !load->send("position startpos") || !load->send("go infinite"))
        return nullptr;
    return load;
}

bool parseArguments(int argc, char** argv, Paths& paths) {
    for (int i = 0; i < argc; i += 2) {
        if (i + 1 >= argc)
            return false;
        if (std::strcmp(argv[i], "--engine") == 0)
            paths.engine = argv[i + 1];
        else if (std::strcmp(argv[i], "--tool") == 0)
            paths.tool = argv[i + 1];
        else if (std::strcmp(argv[i], "--stockfish") == 0)
            paths.stockfish = argv[i + 1];
        else
            return false;
    }
    return true;
}
}  // namespace

int speedCommand(int argc, char** argv) {
    Paths paths;
    paths.tool                     = toolPath();
    const std::string runDirEngine = directoryOf(paths.tool) + "/run/quelmar";
    paths.engine = access(runDirEngine.c_str(), X_OK) == 0 ? runDirEngine
                                                           : directoryOf(paths.tool) + "/quelmar";
    if (!parseArguments(argc, argv, paths)) {
        std::fprintf(stderr, "usage: quelmar-tool speed [--engine PATH] [--tool PATH] "
                             "[--stockfish PATH]\n");
        return 2;
    }
    GRand* generator = g_rand_new_with_seed(0);
    initTables(generator);
    g_rand_free(generator);
    const unsigned budget = clockBudget();

    std::printf("engine %s, tool %s\n", paths.engine.c_str(), paths.tool.c_str());
    printPerft(paths);
    printBench(paths);
    printStartup(paths);
    printReadinessTable(paths, budget, "The other core idle");
    if (const std::unique_ptr<EngineSession> load = startLoad(paths)) {
        printReadinessTable(paths, budget,
                            "The other core busy: nice -n 10 stockfish, go infinite");
        load->send("stop");
        load->send("quit");
        load->finish();
    } else {
        std::printf("\nno Stockfish to keep the other core busy\n");
    }
    return 0;
}
