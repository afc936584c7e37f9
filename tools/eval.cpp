// SPDX-License-Identifier: GPL-3.0-or-later
// The eval command: the engine's own evaluate on FEN positions, with a table of what every term
// added, one value per line for a list of positions, or a speed figure.
#include "bitbase/bitbase.h"
#include "board/fen.h"
#include "board/position.h"
#include "board/startup.h"
#include "board/tables.h"
#include "engine/options.h"
#include "eval/evaluate.h"
#include "eval/pawn_table.h"
#include "tools/commands.h"

#include <cstdio>
#include <cstring>
#include <glib.h>
#include <string>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {
constexpr const char* TERM_NAMES[TERM_COUNT] = {"Material, bishop pair",
                                                "Piece-square tables",
                                                "Pawn structure",
                                                "Side to move",
                                                "Patterns",
                                                "Pieces",
                                                "King safety",
                                                "Passed pawns"};

const char* sideName(const Position& pos) { return pos.player == WHITE ? "White" : "Black"; }

// evaluate needs one king of each colour; a FEN may hold anything.
bool setUp(Position& pos, const char* fen) {
    setPositionFromFen(pos, fen);
    if (popCount(pos.bitboards[WHITE_KING]) == 1 && popCount(pos.bitboards[BLACK_KING]) == 1)
        return true;
    std::fprintf(stderr, "eval: the position needs one king of each colour: %s\n", fen);
    return false;
}

void printTrace(const Position& pos, const EvalTrace& trace) {
    const bool full = trace.source == EvalSource::FULL;
    if (full) {
        std::printf("%-24s %8s %8s\n", "Term (White's side)", "Opening", "Endgame");
        int opening = 0, endgame = 0;
        for (int term = 0; term < TERM_COUNT; ++term) {
            std::printf("%-24s %8d %8d\n", TERM_NAMES[term], trace.opening[term],
                        trace.endgame[term]);
            opening += trace.opening[term];
            endgame += trace.endgame[term];
        }
        std::printf("%-24s %8d %8d\n", "Total", opening, endgame);
        std::printf("Phase: %d of 256\n", trace.phase);
        std::printf("Blend (White's side): (%d * %d + %d * %d) / 256 = %d\n", trace.phase, endgame,
                    256 - trace.phase, opening, trace.blended);
    }
    std::printf("Bitbase answer: %s\n", trace.source == EvalSource::BITBASE ? "used" : "not used");
    std::printf("Recogniser answer: %s\n",
                trace.source == EvalSource::RECOGNISER ? "used" : "not used");
    if (!full)
        std::printf("The terms are not computed: the answer stands as the evaluation.\n");
    std::printf("Side to move: %s\n", sideName(pos));
    std::printf("Final evaluation: %d\n", trace.score);
}

// One evaluate value per input line; stops at the first position that cannot be evaluated.
int evaluateLines(Position& pos) {
    char line[1024];
    while (std::fgets(line, sizeof line, stdin)) {
        if (line[0] == '\n' || line[0] == '\0')
            continue;
        if (!setUp(pos, line))
            return 1;
        std::printf("%d\n", evaluate(pos));
    }
    return 0;
}

// CPU time of this thread: on a machine shared with other work, wall time says little.
double threadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

double evaluationsPerSecond(const std::vector<Position*>& positions, bool freshTable) {
    long long count = 0, sink = 0;
    double seconds = 0;
    while (seconds < 1.0) {
        if (freshTable)
            allocatePawnTable();  // outside the clock: every structure misses once per round
        const double start = threadSeconds();
        for (const Position* pos : positions)
            sink += evaluate(*pos);
        seconds += threadSeconds() - start;
        count += static_cast<long long>(positions.size());
    }
    if (sink == 42)  // keeps the calls from being optimised away
        std::fputc(' ', stderr);
    return double(count) / seconds;
}

// Speed over the positions of standard input, in CPU time, with the pawn table warm and with it
// emptied before every round (so each structure is computed once per round).
int measureSpeed(Position& scratch) {
    std::vector<Position*> positions;
    char line[1024];
    while (std::fgets(line, sizeof line, stdin)) {
        if (line[0] == '\n' || !setUp(scratch, line))
            continue;
        positions.push_back(new Position(scratch));
    }
    if (positions.empty()) {
        std::fprintf(stderr, "eval --speed: no positions on standard input\n");
        return 1;
    }
    std::printf("Positions: %zu\n", positions.size());
    std::printf("Evaluations per second, pawn table warm: %.0f\n",
                evaluationsPerSecond(positions, false));
    std::printf("Evaluations per second, pawn table emptied each round: %.0f\n",
                evaluationsPerSecond(positions, true));
    for (Position* pos : positions)
        delete pos;
    return 0;
}

bool loadBitbases(const char* directory) {
    bitbasesPath = directory;
    if (bitbasesPath.empty() || bitbasesPath.back() != '/')
        bitbasesPath += '/';
    // The loader reports a missing library on standard output, where our values go.
    if (access((bitbasesPath + "egbbso.so").c_str(), R_OK) == 0)
        bitbaseLoad();
    if (bitbasesAvailable())
        return true;
    std::fprintf(stderr, "eval: no bitbase library in %s\n", bitbasesPath.c_str());
    return false;
}

int usage() {
    std::fprintf(stderr, "usage: quelmar-tool eval [--bitbases DIR] FEN|-\n"
                         "       quelmar-tool eval --speed < FENS\n");
    return 2;
}
}  // namespace

int evalCommand(int argc, char** argv) {
    bool speed                   = false;
    const char* bitbaseDirectory = nullptr;
    int first                    = 0;
    for (; first < argc; ++first) {
        if (std::strcmp(argv[first], "--speed") == 0)
            speed = true;
        else if (std::strcmp(argv[first], "--bitbases") == 0 && first + 1 < argc)
            bitbaseDirectory = argv[++first];
        else
            break;
    }
    if (!speed && first == argc)
        return usage();

    // The engine's own start-up: keys from the generator seeded with 0, then every table.
    GRand* generator = g_rand_new_with_seed(0);
    initTables(generator);
    allocatePawnTable();
    Position* pos = newPosition();
    int status    = 0;
    if (bitbaseDirectory && !loadBitbases(bitbaseDirectory)) {
        status = 1;
    } else if (speed) {
        status = measureSpeed(*pos);
    } else if (std::strcmp(argv[first], "-") == 0) {
        status = evaluateLines(*pos);
    } else {
        std::string fen;  // an unquoted FEN arrives as several arguments
        for (int i = first; i < argc; ++i) {
            if (i > first)
                fen += ' ';
            fen += argv[i];
        }
        EvalTrace trace;
        if (setUp(*pos, fen.c_str())) {
            evaluateTraced(*pos, trace);
            printTrace(*pos, trace);
        } else {
            status = 1;
        }
    }
    bitbaseUnload();
    freePosition(pos);
    freePawnTable();
    g_rand_free(generator);
    return status;
}
