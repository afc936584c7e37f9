// SPDX-License-Identifier: GPL-3.0-or-later
// Command lines as the engine reads them, one per line of the input, through the engine's own
// dispatch. "go" is parsed, budgeted and its searchmoves read, but starts no search (a fuzzing
// run would spend its time searching); "quit" releases everything and the engine starts again;
// "Hash" is not resized, since a table of gigabytes says nothing about the handler.
#include <glib.h>

#include <cstring>

#include "board/position.h"
#include "engine/engine.h"
#include "engine/options.h"
#include "engine/search_thread.h"
#include "fuzz/fuzz_support.h"
#include "movegen/movelist.h"

namespace {
bool firstWordIs(const std::string& line, const char* word) {
    std::size_t start = line.find_first_not_of(" \t\r\n\v\f");
    if (start == std::string::npos)
        return false;
    const std::size_t end = line.find_first_of(" \t\r\n\v\f", start);
    const std::string first = line.substr(start, end == std::string::npos ? end : end - start);
    return g_ascii_strcasecmp(first.c_str(), word) == 0;
}

bool resizesHash(const std::string& line) {
    if (!firstWordIs(line, "setoption"))
        return false;
    gchar* lower   = g_ascii_strdown(line.c_str(), -1);
    const bool hit = std::strstr(lower, "hash") && !std::strstr(lower, "clear");
    g_free(lower);
    return hit;
}

void handle(const std::string& line) {
    if (firstWordIs(line, "go")) {
        const char* text    = line.c_str();
        SearchLimits limits = readGoLimits(text);
        (void)computeTimeBudget(*currentPosition, limits);
        static Move moves[MAX_MOVES];
        (void)readSearchMoves(text, *currentPosition, moves);
    } else if (firstWordIs(line, "quit")) {
        quitCommand();
        engineInit();
    } else if (!resizesHash(line)) {
        handleCommandLine(line.c_str());
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    static const bool started = [] {
        fuzzInitTables();
        hashMegabytes = 1;  // every "quit" starts the engine again: keep its table small
        engineInit();
        return true;
    }();
    (void)started;
    const std::string text = fuzzText(data, size);
    std::size_t start      = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        try {
            handle(text.substr(start, end - start) + "\n");
        } catch (const FatalExit&) {
            // The engine would have ended here; start the next input from a fresh position.
            setInitialPosition(*currentPosition);
            break;
        }
        start = end + 1;
    }
    return 0;
}
