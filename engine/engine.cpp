// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up in its fixed order, the GLib main loop with its watch on standard input, the command
// dispatch, and the release of everything at "quit".
#include "engine/engine.h"

#include <glib.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "bitbase/bitbase.h"
#include "board/fatal.h"
#include "board/fen.h"
#include "board/play.h"
#include "board/position.h"
#include "board/startup.h"
#include "board/tables.h"
#include "book/book.h"
#include "engine/options.h"
#include "engine/search_thread.h"
#include "eval/pawn_table.h"
#include "search/clock.h"
#include "search/transtable.h"
#include "search/workers.h"

Position* currentPosition = nullptr;

namespace {
// The longest that "readyok" waits for the hash table's pages beyond the default size's.
constexpr unsigned READY_WAIT_MS = 1000;

GRand* keyGenerator   = nullptr;
GMainLoop* mainLoop   = nullptr;
GIOChannel* uciInput  = nullptr;
guint uciWatch        = 0;
bool quitting         = false;

// The first blank-separated word of text and the text after its first occurrence.
bool firstWord(const char* text, std::string& word, const char*& rest) {
    while (*text && g_ascii_isspace(*text))
        ++text;
    if (!*text)
        return false;
    const char* end = text;
    while (*end && !g_ascii_isspace(*end))
        ++end;
    word.assign(text, end);
    rest = end;
    return true;
}

bool isCommand(const std::string& word, const char* name) {
    return g_ascii_strcasecmp(word.c_str(), name) == 0;
}

// The watch's handler: one line per call. End of input or a read error is taken as "quit", so
// a closed pipe never leaves the engine behind.
gboolean readCommand(GIOChannel* channel, GIOCondition, gpointer) {
    gchar* line       = nullptr;
    gsize length      = 0;
    const GIOStatus status = g_io_channel_read_line(channel, &line, &length, nullptr, nullptr);
    if (status == G_IO_STATUS_AGAIN) {
        g_free(line);
        return TRUE;
    }
    if (status != G_IO_STATUS_NORMAL || !line) {
        g_free(line);
        quitCommand();
        return FALSE;
    }
    const bool goOn = handleCommandLine(line);
    g_free(line);
    return goOn ? TRUE : FALSE;
}
}  // namespace

void engineStart() {
    engineInit();
    // The loop holds a reference of its own while it runs, so "quit" may drop the program's.
    g_main_loop_run(mainLoop);
}

void engineInit() {
    quitting     = false;
    keyGenerator = g_rand_new_with_seed(0);
    searchClockStart();
    mainLoop     = g_main_loop_new(nullptr, FALSE);
    initTables(keyGenerator);
    currentPosition = newPosition();

    uciInput = g_io_channel_unix_new(0);
    if (!uciInput)
        fatalError("Cannot create new uci GIOChannel!\n");
    // Raw bytes: a GUI may send anything, and a line that is not UTF-8 must not stop the loop.
    g_io_channel_set_encoding(uciInput, nullptr, nullptr);
    // Hang-up and error are watched too: a pipe closed by the GUI may signal only those, and
    // the handler then reads the end of input and quits.
    const GIOCondition watched = GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR);
    uciWatch = g_io_add_watch(uciInput, watched, readCommand, nullptr);
    if (!uciWatch)
        fatalError("Cannot add watch on GIOChannel!\n");
    // GLib 2.32 and later always provide threads; there is nothing to initialise.
    registerOptions();
    transTableAllocate();
    allocatePawnTable();
    startWorkers();
    bitbaseLoad();
    bookOpen();
}

bool handleCommandLine(const char* line) {
    std::string word;
    const char* rest = nullptr;
    if (!firstWord(line, word, rest))
        return true;  // an empty or all-blank line is ignored
    if (isCommand(word, "stop")) {
        stopSearch();
    } else if (isCommand(word, "go")) {
        goCommand(rest, *currentPosition);
    } else if (isCommand(word, "ponderhit")) {
        ponderHit();
    } else if (isCommand(word, "position")) {
        positionCommand(rest);
    } else if (isCommand(word, "setoption")) {
        setOptionCommand(rest);
    } else if (isCommand(word, "ucinewgame")) {
        // nothing to do: every search clears its own tables
    } else if (isCommand(word, "isready")) {
        // After start-up or a new "Hash", the first search should find the table's pages
        // present: "readyok" waits for them, a bounded time. During a search it comes at once.
        if (!searchRunning())
            transTableWaitPresent(READY_WAIT_MS);
        std::printf("readyok\n");
        std::fflush(stdout);
    } else if (isCommand(word, "quit")) {
        quitCommand();
        return false;
    } else if (isCommand(word, "uci")) {
        uciCommand();
    } else if (isCommand(word, "debug")) {
        printPosition(*currentPosition);
    } else {
        std::printf("Unknown uci command:%s\n", word.c_str());
        std::fflush(stdout);
    }
    return true;
}

void uciCommand() {
    std::printf("id name %s\n", ENGINE_NAME);
    std::printf("id author Idrevan\n");
    printOptions();
    std::printf("uciok\n");
    std::fflush(stdout);
}

void positionCommand(const char* text) {
    std::string word;
    const char* rest = nullptr;
    if (!firstWord(text, word, rest))
        return;  // "position" alone changes nothing
    if (isCommand(word, "startpos")) {
        setInitialPosition(*currentPosition, uciChess960);
        std::string next;
        const char* moves = nullptr;
        if (firstWord(rest, next, moves) && isCommand(next, "moves"))
            playMoves(*currentPosition, moves);
    } else if (isCommand(word, "fen")) {
        setPositionFromFen(*currentPosition, rest, uciChess960);
        // The moves part is found by an exact, case-sensitive search; the list starts one
        // separator after the word.
        if (const char* moves = std::strstr(rest, "moves"))
            playMoves(*currentPosition, moves[5] ? moves + 6 : moves + 5);
    }
}

void quitCommand() {
    if (quitting)
        return;
    quitting = true;
    // A running search still reads the position and the tables: end it before releasing them.
    stopSearch();
    if (uciInput) {
        g_source_remove(uciWatch);
        uciWatch = 0;
        g_io_channel_shutdown(uciInput, TRUE, nullptr);
        g_io_channel_unref(uciInput);
        uciInput = nullptr;
    }
    if (mainLoop) {
        g_main_loop_quit(mainLoop);
        g_main_loop_unref(mainLoop);
        mainLoop = nullptr;
    }
    freePosition(currentPosition);
    currentPosition = nullptr;
    g_rand_free(keyGenerator);
    keyGenerator = nullptr;
    searchClockFree();
    freeOptions();
    bookClose();
    bitbaseUnload();
    stopWorkers();
    transTableFree();
    freePawnTable();
}
