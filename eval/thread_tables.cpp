// SPDX-License-Identifier: GPL-3.0-or-later
// A searching thread's own pawn and king-shelter tables.
#include "eval/thread_tables.h"

#include <new>

#include "eval/king.h"
#include "eval/pawn_table.h"

struct EvalTables {
    PawnEntry* pawns;
    ShelterEntry shelters[SHELTER_TABLE_SIZE];
};

EvalTables* evalTablesCreate() {
    // Value-initialised: every shelter entry reads as a miss.
    EvalTables* tables = new (std::nothrow) EvalTables{};
    if (tables && !(tables->pawns = pawnTableMemory())) {
        delete tables;
        return nullptr;
    }
    return tables;
}

void evalTablesFree(EvalTables* tables) {
    if (!tables)
        return;
    pawnTableMemoryFree(tables->pawns);
    delete tables;
}

void evalTablesUse(EvalTables* tables) {
    threadPawnTable    = tables ? &tables->pawns : &pawnTable;
    threadShelterTable = tables ? tables->shelters : processShelterTable;
}
