// SPDX-License-Identifier: GPL-3.0-or-later
// The start-up order of the global tables.
#include "board/startup.h"

#include <glib.h>

#include <mutex>

#include "board/tables.h"
#include "eval/pst.h"
#include "movegen/attacks.h"

void initTables(GRand* generator) {
    initPopcountTable();
    // Only this step draws from the generator, so its seed alone fixes the keys.
    initKeys(generator);
    initAttackTables();
    initPieceSquareTables();
}

void initTablesOnce() {
    static std::once_flag once;
    // A thread arriving during the first call waits here until the tables are complete.
    std::call_once(once, [] {
        GRand* generator = g_rand_new_with_seed(0);
        initTables(generator);
        g_rand_free(generator);
    });
}
