// SPDX-License-Identifier: GPL-3.0-or-later
// quelmar-tool endgames ENDING STARTS [SEED] [--hold] [--engine PATH] [--clock MS INC]: the
// engine, with its bitbases, plays endings against Stockfish through UCI.
//
// Without --hold the starts are random positions of the ending (KQK, KRK, KBNK, KPK, KQKR, and
// the five-men KRPKR, KQPKQ, KBPKB, KRBKR, KRPKB, KQKRP, KBNKP, KPPKP) that the bitbase library
// in the engine's egbb/ directory calls won for White to move; the engine has White and must
// mate within the fifty-move rule. With --hold the starts are positions the library calls drawn,
// Stockfish has White (the stronger side) and the move, and the engine, defending with Black, must
// not lose. Five-men starts are quiet: no man is attacked and no king is in check, so that the
// result comes from technique and not from a capture on the first move.
//
// Each game runs at a clock of 10 s + 0.1 s a side by default; the driver charges each side the
// time from its "go" to its "bestmove". Without --hold a game fails on a draw by stalemate, the
// fifty-move rule, a third repetition or too little material, or on a loss on time; with --hold
// it fails when the engine is mated or loses on time. Prints one line per game and the tally;
// the exit status is 0 when every start succeeded.
#include "bitbase/bitbase.h"
#include "bitbase/settings.h"
#include "board/fen.h"
#include "board/play.h"
#include "board/position.h"
#include "board/startup.h"
#include "board/tables.h"
#include "board/text.h"
#include "movegen/check.h"
#include "movegen/movelist.h"
#include "movegen/picker.h"
#include "search/root_distance.h"
#include "tests/engine_session.h"
#include "tools/commands.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <glib.h>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {
using Clock         = std::chrono::steady_clock;
using ProbeFunction = int (*)(int, int, int, int, int, int, int, int, int);

struct Options {
    std::string ending;
    int starts            = 20;
    std::uint64_t seed    = 20261215;
    std::string engine    = "build/run/quelmar";
    std::string stockfish = "/usr/games/stockfish";
    long clockMs          = 10000;
    long incrementMs      = 100;
    bool hold             = false;  // the engine defends drawn starts with Black
};

// The men of an ending named as "KRPKR" (White's king first, then White's men, Black's king and
// Black's men, at most five men), White's in capitals and Black's in small letters ("RPr"); empty
// for a name not of that form.
std::string endingPieces(const std::string& name) {
    const std::size_t second = name.find('K', 1);
    if (name.size() < 3 || name.size() > 5 || name[0] != 'K' || second == std::string::npos)
        return {};
    std::string pieces;
    for (std::size_t i = 1; i < name.size(); ++i) {
        if (i == second)
            continue;
        if (!std::strchr("QRBNP", name[i]))
            return {};
        pieces += i < second ? name[i] : char(g_ascii_tolower(name[i]));
    }
    return pieces;
}

std::string engineDirectory(const std::string& engine) {
    const std::size_t slash = engine.rfind('/');
    return slash == std::string::npos ? "." : engine.substr(0, slash);
}

int libraryCode(char letter) {
    const char* letters = "QRBNP";
    const char* found   = std::strchr(letters, g_ascii_toupper(letter));
    return int(found - letters) + 2 + (g_ascii_islower(letter) ? 6 : 0);
}

// True when a man of `colour` (0 White) on the board attacks square s. board: FEN letters by
// square, 0 for empty.
bool attacked(const char* board, int s, int colour) {
    const int file = s % 8, rank = s / 8;
    for (int from = 0; from < 64; ++from) {
        const char c = board[from];
        if (!c || (colour == 0) != bool(g_ascii_isupper(c)))
            continue;
        const int df = file - from % 8, dr = rank - from / 8;
        const int af = std::abs(df), ar = std::abs(dr);
        int slides = 0;  // 1 straight, 2 diagonal, 3 both
        switch (g_ascii_toupper(c)) {
        case 'P':
            if (af == 1 && dr == (colour == 0 ? 1 : -1))
                return true;
            continue;
        case 'N':
            if (af * ar == 2)
                return true;
            continue;
        case 'K':
            if (af <= 1 && ar <= 1 && af + ar > 0)
                return true;
            continue;
        case 'R':
            slides = 1;
            break;
        case 'B':
            slides = 2;
            break;
        default:
            slides = 3;
            break;
        }
        const bool straight = (af == 0) != (ar == 0), diagonal = af == ar && af > 0;
        if (!((straight && (slides & 1)) || (diagonal && (slides & 2))))
            continue;
        const int step = (dr > 0 ? 8 : dr < 0 ? -8 : 0) + (df > 0 ? 1 : df < 0 ? -1 : 0);
        bool open      = true;
        for (int t = from + step; t != s && open; t += step)
            open = !board[t];
        if (open)
            return true;
    }
    return false;
}

// A random legal position of the ending with White to move that the library calls won (drawn
// with `drawn`). Starts with five men are quiet.
std::optional<std::string> randomStart(std::mt19937_64& dice, const char* pieces,
                                       ProbeFunction probe, bool drawn) {
    for (int attempt = 0; attempt < 100000; ++attempt) {
        char board[64];
        std::memset(board, 0, sizeof board);
        std::vector<std::pair<int, char>> men;
        auto place = [&](char letter) {
            for (;;) {
                const int s = int(dice() % 64);
                if (board[s])
                    continue;
                if ((letter == 'P' || letter == 'p') && (s < 8 || s > 55))
                    continue;
                board[s] = letter;
                men.push_back({s, letter});
                return s;
            }
        };
        const int whiteKing = place('K'), blackKing = place('k');
        int codes[3] = {0, 0, 0}, squares[3] = {0, 0, 0}, count = 0;
        for (const char* p = pieces; *p; ++p)
            place(*p);
        for (int s = 0; s < 64; ++s)
            if (board[s] && board[s] != 'K' && board[s] != 'k')
                codes[count] = libraryCode(board[s]), squares[count++] = s;
        if (count == 3) {
            bool quiet = !attacked(board, whiteKing, 1) && !attacked(board, blackKing, 0);
            for (int i = 0; i < count && quiet; ++i)
                quiet = !attacked(board, squares[i], g_ascii_isupper(board[squares[i]]) ? 1 : 0);
            if (!quiet)
                continue;
        }
        const int score = probe(0, whiteKing, blackKing, codes[0], squares[0], codes[1], squares[1],
                                codes[2], squares[2]);
        if (score == 99999 || (drawn ? score != 0 : score <= 0))
            continue;
        std::string fen;
        for (int rank = 7; rank >= 0; --rank) {
            int empty = 0;
            for (int file = 0; file < 8; ++file) {
                const char c = board[rank * 8 + file];
                if (!c) {
                    ++empty;
                    continue;
                }
                if (empty)
                    fen += char('0' + empty), empty = 0;
                fen += c;
            }
            if (empty)
                fen += char('0' + empty);
            if (rank)
                fen += '/';
        }
        return fen + " w - - 0 1";
    }
    return std::nullopt;
}

struct Side {
    std::unique_ptr<session::EngineSession> process;
    long clockMs = 0;
    ~Side() {
        if (process && process->started()) {
            process->send("quit");
            process->finish(session::scaledTimeout(10000));
        }
    }
};

std::optional<std::string> bestMove(Side& side, const std::string& fen, const std::string& moves,
                                    long whiteMs, long blackMs, long incrementMs, long& usedMs) {
    side.process->send("position fen " + fen + (moves.empty() ? "" : " moves" + moves));
    const auto start = Clock::now();
    side.process->send("go wtime " + std::to_string(whiteMs) + " btime " + std::to_string(blackMs)
                       + " winc " + std::to_string(incrementMs) + " binc "
                       + std::to_string(incrementMs));
    for (;;) {
        const auto line = side.process->readLine(session::scaledTimeout(60000));
        if (!line)
            return std::nullopt;
        if (line->rfind("bestmove ", 0) == 0) {
            usedMs =
                long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start)
                         .count());
            std::string move = line->substr(9);
            move             = move.substr(0, move.find(' '));
            return move;
        }
    }
}

bool startSide(Side& side, const std::string& binary, const std::string& directory) {
    session::SessionOptions options;
    options.binary    = binary;
    options.directory = directory;
    side.process      = std::make_unique<session::EngineSession>(options);
    if (!side.process->started())
        return false;
    side.process->send("uci");
    while (auto line = side.process->readLine())
        if (*line == "uciok")
            return true;
    return false;
}

// One game; returns whether it succeeded (without --hold: White mated; with it: the engine,
// Black, did not lose) and the result's description.
std::pair<bool, std::string> playGame(const Options& o, const std::string& fen) {
    const int engineSide = o.hold ? 1 : 0;
    Side sides[2];
    if (!startSide(sides[engineSide], o.engine, engineDirectory(o.engine))
        || !startSide(sides[engineSide ^ 1], o.stockfish, "."))
        return {false, "cannot start the engines"};
    sides[engineSide ^ 1].process->send("setoption name Threads value 1");
    for (Side& s : sides) {
        s.process->send("ucinewgame");
        s.clockMs = o.clockMs;
    }
    auto name = [&](int side) {
        return std::string(side == engineSide ? "the engine" : "stockfish");
    };
    // A draw is the goal with --hold and a failure without.
    auto drawn = [&](std::string what) { return std::make_pair(o.hold, what); };
    auto pos   = std::make_unique<Position>();
    setPositionFromFen(*pos, fen.c_str());
    std::string moves;
    auto list = std::make_unique<RootMoveList>();
    for (int ply = 0;; ++ply) {
        buildLegalMoves(*pos, *list);
        if (list->count == 0) {
            if (!inCheck(*pos))
                return drawn("stalemate");
            if (pos->player == 1)
                return {engineSide == 0, "mate in " + std::to_string((ply + 1) / 2) + " moves"};
            return {engineSide == 1, "White mated after " + std::to_string(ply) + " plies"};
        }
        if (pos->staticMoves >= 100)
            return drawn("fifty-move rule after " + std::to_string(ply) + " plies");
        if (repetitionCount(*pos) >= 2)
            return drawn("third repetition after " + std::to_string(ply) + " plies");
        if (!o.hold && pos->material[0] == 0 && pos->bitboards[2] == 0)
            return drawn("White has no mating material left");
        const int mover = pos->player;
        long used       = 0;
        const auto move = bestMove(sides[mover], fen, moves, sides[0].clockMs, sides[1].clockMs,
                                   o.incrementMs, used);
        if (!move)
            return {mover != engineSide, name(mover) + " gave no move"};
        sides[mover].clockMs -= used;
        if (sides[mover].clockMs < 0)
            return {mover != engineSide, name(mover) + " lost on time"};
        sides[mover].clockMs += o.incrementMs;
        bool legal = false;
        for (int i = 0; i < list->count && !legal; ++i) {
            char text[6];
            moveToText(list->entries[i].move, text);
            legal = *move == text;
        }
        if (!legal)
            return {mover != engineSide, name(mover) + ": illegal move " + *move};
        moves += " " + *move;
        playMoves(*pos, move->c_str());
    }
}

}  // namespace

int endgamesCommand(int argc, char** argv) {
    Options o;
    std::vector<std::string> positional;
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--engine" && i + 1 < argc)
            o.engine = argv[++i];
        else if (arg == "--hold")
            o.hold = true;
        else if (arg == "--clock" && i + 2 < argc)
            o.clockMs = std::atol(argv[++i]), o.incrementMs = std::atol(argv[++i]);
        else
            positional.push_back(arg);
    }
    const std::string pieces = positional.empty() ? std::string() : endingPieces(positional[0]);
    if (pieces.empty()) {
        std::fprintf(stderr, "usage: quelmar-tool endgames ENDING (such as KQK, KBNK, KRPKR, "
                             "KQKRP) [STARTS [SEED]] [--hold] [--engine PATH] [--clock MS INC]\n");
        return 2;
    }
    o.ending = positional[0];
    // The engine starts in its own directory: the path must not depend on the current one.
    if (char* absolute = realpath(o.engine.c_str(), nullptr)) {
        o.engine = absolute;
        std::free(absolute);
    }
    if (positional.size() > 1)
        o.starts = std::atoi(positional[1].c_str());
    if (positional.size() > 2)
        o.seed = std::strtoull(positional[2].c_str(), nullptr, 10);

    GRand* keys = g_rand_new_with_seed(0);
    initTables(keys);
    g_rand_free(keys);
    const std::string directory = engineDirectory(o.engine) + "/egbb/";
    void* library               = dlopen((directory + "egbbso.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 1;
    }
    auto load  = reinterpret_cast<int (*)(const char*, int, int)>(dlsym(library, "load_egbb_5men"));
    auto probe = reinterpret_cast<ProbeFunction>(dlsym(library, "probe_egbb_5men"));
    if (!load || !probe || load(directory.c_str(), 0, 2) == 0) {
        std::fprintf(stderr, "no bitbases in %s (run ./setup.sh --no-start)\n", directory.c_str());
        return 1;
    }
    std::mt19937_64 dice(o.seed);
    int succeeded = 0;
    for (int game = 1; game <= o.starts; ++game) {
        const auto fen = randomStart(dice, pieces.c_str(), probe, o.hold);
        if (!fen) {
            std::fprintf(stderr, "no %s start found (are the ending's files in %s?)\n",
                         o.hold ? "drawn" : "won", directory.c_str());
            return 1;
        }
        const auto [success, what] = playGame(o, *fen);
        succeeded += success;
        std::printf("%s %d/%d %s: %s\n", o.ending.c_str(), game, o.starts, fen->c_str(),
                    what.c_str());
        std::fflush(stdout);
    }
    std::printf("%s: the engine %s in %d of %d starts at %ld ms + %ld ms\n", o.ending.c_str(),
                o.hold ? "held the draw" : "mated", succeeded, o.starts, o.clockMs, o.incrementMs);
    dlclose(library);
    return succeeded == o.starts ? 0 : 1;
}

// The root's distance probes (rootDistanceFilter through the engine's loader) on 1000 random won
// starts of a five-men ending, White to move, the count at 0: microseconds a root, the first
// root (which opens the distance files it meets) apart, then all of them again, then each root
// right after itself (as in a game, where the last search probed the positions of this root's
// moves and left their blocks in the cache).
int rootSpeed(const std::string& directory, const std::string& ending, ProbeFunction probe) {
    const std::string pieces = endingPieces(ending);
    if (pieces.size() != 3) {
        std::fprintf(stderr, "probespeed: no five-men ending %s\n", ending.c_str());
        return 2;
    }
    std::mt19937_64 dice(2);
    std::vector<std::string> starts;
    while (starts.size() < 1000)
        if (const auto fen = randomStart(dice, pieces.c_str(), probe, false))
            starts.push_back(*fen);
    initTablesOnce();
    bitbasesPath = directory.back() == '/' ? directory : directory + "/";
    bitbaseLoad();
    if (!bitbaseDistanceProbe) {
        std::fprintf(stderr, "probespeed: the library has no distances\n");
        return 1;
    }
    auto pos  = std::make_unique<Position>();
    auto list = std::make_unique<RootMoveList>();
    for (int pass = 0; pass < 3; ++pass) {
        double total = 0, longest = 0, first = 0;
        long moves = 0, decided = 0;
        for (std::size_t i = 0; i < starts.size(); ++i) {
            setPositionFromFen(*pos, starts[i].c_str());
            if (pass == 2) {
                buildLegalMoves(*pos, *list);
                rootDistanceFilter(*pos, *list);
            }
            buildLegalMoves(*pos, *list);
            moves += list->count;
            const auto start = Clock::now();
            decided += rootDistanceFilter(*pos, *list) != RuleOutcome::UNKNOWN;
            const double us =
                std::chrono::duration<double, std::micro>(Clock::now() - start).count();
            if (i == 0)
                first = us;
            else
                total += us, longest = std::max(longest, us);
        }
        std::printf("%s roots, %s: %.1f moves a root, %.1f us a root (longest %.1f us; the "
                    "first %.0f us), %ld of %zu decided\n",
                    ending.c_str(),
                    pass == 0   ? "first pass"
                    : pass == 1 ? "again"
                                : "each right after itself",
                    double(moves) / 1000, total / 999, longest, first, decided, starts.size());
    }
    bitbaseUnload();
    return 0;
}

// quelmar-tool probespeed [DIRECTORY [ENDING]]: the bitbase library's probe on a million random
// positions of its four-men endings (legal or not, as a search would meet them mixed), with one
// thread: nanoseconds a probe; with a five-men ENDING, then the root's distance probes.
int probespeedCommand(int argc, char** argv) {
    const std::string directory = argc > 0 ? argv[0] : "build/run/egbb/";
    void* library               = dlopen((directory + "/egbbso.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 1;
    }
    auto load  = reinterpret_cast<int (*)(const char*, int, int)>(dlsym(library, "load_egbb_5men"));
    auto probe = reinterpret_cast<ProbeFunction>(dlsym(library, "probe_egbb_5men"));
    const auto loadStart = Clock::now();
    const int tables     = load && probe ? load(directory.c_str(), 0, 2) : 0;
    const double loadMs =
        std::chrono::duration<double, std::milli>(Clock::now() - loadStart).count();
    if (tables == 0) {
        std::fprintf(stderr, "no bitbases in %s\n", directory.c_str());
        return 1;
    }
    // Two pieces of any kinds and colours, on distinct squares in ascending order.
    std::mt19937_64 dice(1);
    constexpr int COUNT = 1 << 20;
    std::vector<std::array<int, 9>> probes(COUNT);
    const int codes[] = {2, 3, 4, 5, 6, 8, 9, 10, 11, 12};
    for (auto& p : probes) {
        int squares[4];
        for (int i = 0; i < 4; ++i) {
            bool taken;
            do {
                squares[i] = int(dice() % 64);
                taken      = false;
                for (int j = 0; j < i; ++j)
                    taken = taken || squares[j] == squares[i];
            } while (taken || (i >= 2 && (squares[i] < 8 || squares[i] > 55)));
        }
        if (squares[2] > squares[3])
            std::swap(squares[2], squares[3]);
        p = {int(dice() % 2),    squares[0], squares[1],
             codes[dice() % 10], squares[2], codes[dice() % 10],
             squares[3],         0,          0};
    }
    long answered    = 0;
    const auto start = Clock::now();
    for (const auto& p : probes)
        answered += probe(p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8]) != 99999;
    const double ns =
        std::chrono::duration<double, std::nano>(Clock::now() - start).count() / COUNT;
    // The same probes again, 512 of them 2048 times over: a search's probes stay near
    // each other and find their bytes in the cache.
    const auto warmStart = Clock::now();
    for (int round = 0; round < 2048; ++round)
        for (int i = 0; i < 512; ++i) {
            const auto& p = probes[std::size_t(i)];
            answered += probe(p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8]) != 99999;
        }
    const double warmNs =
        std::chrono::duration<double, std::nano>(Clock::now() - warmStart).count() / (2048 * 512);
    std::printf("%d tables loaded in %.1f ms; %d random probes: %.0f ns a probe; the same 4096 "
                "probes again and again: %.0f ns a probe (%ld answered in all)\n",
                tables, loadMs, COUNT, ns, warmNs, answered);
    const int status = argc > 1 ? rootSpeed(directory, argv[1], probe) : 0;
    dlclose(library);
    return status;
}
