// SPDX-License-Identifier: GPL-3.0-or-later
// quelmar-tool perft DEPTH [FEN]: counts the leaf nodes of the legal-move tree with the engine's
// own picker and make-move, one line per root move, so that a difference against another
// program's divide can be followed down move by move. Chess960 positions (Shredder-FEN or X-FEN
// castling fields) are recognised by their castling field.
#include "board/fen.h"
#include "board/makemove.h"
#include "board/position.h"
#include "board/startup.h"
#include "board/tables.h"
#include "board/text.h"
#include "movegen/generate.h"
#include "movegen/picker.h"
#include "tools/commands.h"

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <glib.h>
#include <string>

namespace {
// The last ply is counted in bulk: the number of moves that the picker would accept.
std::uint64_t perft(Position& pos, int depth) {
    if (depth == 0)
        return 1;
    if (depth == 1)
        return std::uint64_t(countLegalMoves(pos));
    MoveList list;
    list.stage          = 0;
    std::uint64_t nodes = 0;
    while (nextMove(pos, list)) {
        nodes += perft(pos, depth - 1);
        unmakeMove(pos);
    }
    return nodes;
}

bool readDepth(const char* text, int& depth) {
    char* end        = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < 0 || value > 20)
        return false;
    depth = int(value);
    return true;
}
}  // namespace

int perftCommand(int argc, char** argv) {
    int depth = 0;
    if (argc < 1 || !readDepth(argv[0], depth)) {
        std::fprintf(stderr, "usage: quelmar-tool perft DEPTH [FEN]   (DEPTH 0..20)\n");
        return 2;
    }
    // The same tables as the engine's: keys drawn with seed 0.
    GRand* generator = g_rand_new_with_seed(0);
    initTables(generator);
    g_rand_free(generator);

    // The FEN may come as one argument or as several (unquoted on the command line).
    std::string fen;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            fen += ' ';
        fen += argv[i];
    }
    Position* pos = newPosition();
    // A castling field that standard chess cannot read (file letters, or rights whose king or
    // rook stand elsewhere) makes it a Chess960 position; castling then prints king takes rook.
    if (!fen.empty())
        setPositionFromFen(*pos, fen.c_str(), fenNeedsChess960(fen.c_str()));

    const auto start    = std::chrono::steady_clock::now();
    std::uint64_t total = depth == 0 ? 1 : 0;  // the position itself
    if (depth > 0) {
        MoveList list;
        list.stage = 0;
        while (const Move m = nextMove(*pos, list)) {
            const std::uint64_t nodes = perft(*pos, depth - 1);
            unmakeMove(*pos);
            char text[6];
            moveToText(m, text);
            std::printf("%s: %" PRIu64 "\n", text, nodes);
            total += nodes;
        }
    }
    std::fflush(stdout);  // the timing line must not land after the total
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::fprintf(stderr, "Time: %.3f s, %.0f nodes/second\n", seconds,
                 seconds > 0 ? double(total) / seconds : 0.0);
    std::printf("\nNodes searched: %" PRIu64 "\n", total);
    freePosition(pos);
    return 0;
}
