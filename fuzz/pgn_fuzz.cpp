// SPDX-License-Identifier: GPL-3.0-or-later
// Game files: the input read as a PGN file and, line by line, as an EPD suite. Neither reader
// may crash, hang or reach one of the engine's fatal errors (not caught here: a finding); every
// game read whole must replay legally and write back as PGN that reads back to the same moves.
#include <algorithm>
#include <cstdlib>

#include "fuzz/fuzz_support.h"
#include "games/annotate.h"
#include "games/pgn.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    fuzzInitTables();
    const std::string text = fuzzText(data, size);
    for (const games::PgnGame& game : games::readPgn(text)) {
        if (!game.error.empty())
            continue;
        games::AnnotatedGame annotated;
        annotated.game = &game;
        for (std::size_t i = 0; i < game.sans.size(); ++i) {
            games::MoveNote note;
            note.san = game.sans[i];
            annotated.notes.push_back(note);
        }
        const std::vector<games::PgnGame> again = games::readPgn(games::writeAnnotatedPgn(annotated));
        if (again.size() != 1 || again[0].sans != game.sans || !again[0].error.empty())
            std::abort();
    }
    std::size_t start = 0;
    for (int line = 1; start <= text.size(); ++line) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        (void)games::readEpdLine(std::string_view(text).substr(start, end - start), line);
        start = end + 1;
    }
    return 0;
}
