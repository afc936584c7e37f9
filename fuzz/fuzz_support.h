// SPDX-License-Identifier: GPL-3.0-or-later
// Shared set-up of the fuzzing targets: the engine's tables built once, and its deliberate fatal
// errors turned into an exception that a target catches, so that they count as normal outcomes
// and only crashes, hangs, leaks and sanitizer reports are findings.
#pragma once

#include <glib.h>

#include <string>

#include "board/fatal.h"
#include "board/startup.h"
#include "board/tables.h"
#include "eval/pawn_table.h"

struct FatalExit {
    std::string message;
};

inline void throwFatal(const char* message) { throw FatalExit{message}; }

inline void fuzzInitTables() {
    static const bool done = [] {
        static GRand* generator = g_rand_new_with_seed(0);
        initTables(generator);
        allocatePawnTable();
        fatalHook = throwFatal;
        return true;
    }();
    (void)done;
}

// The input as a NUL-terminated text, as the command loop hands lines to the engine.
inline std::string fuzzText(const unsigned char* data, std::size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}
