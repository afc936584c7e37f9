// SPDX-License-Identifier: GPL-3.0-or-later
// Any bytes as a book file: open it and ask it for moves along a short game.
#include <unistd.h>

#include <cstdio>

#include "board/makemove.h"
#include "board/play.h"
#include "board/position.h"
#include "book/book.h"
#include "engine/options.h"
#include "fuzz/fuzz_support.h"

// Writes the input to a file, opens that as the engine's book and follows its moves from the start
// position for at most eight plies.
extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    fuzzInitTables();
    // The process id keeps fuzzers running side by side from overwriting each other's file.
    static const std::string path = "/tmp/quelmar-book-fuzz-" + std::to_string(getpid()) + ".bin";
    if (FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, file);
        std::fclose(file);
    }
    bookFile = path;
    ownBook  = 1;
    static Position pos;
    try {
        bookOpen();
        setInitialPosition(pos);
        for (int ply = 0; ply < 8; ++ply) {
            const Move move = bookMove(pos);
            if (!move || !makeMove(pos, move))
                break;
        }
        bookClose();
    } catch (const FatalExit&) {
        // A fatal error skips the close above, so it is done here before the next input.
        bookClose();
    }
    std::fflush(stdout);
    return 0;
}
