// Stand-ins for the parts that are not built yet; each goes when its real code arrives.
#include "board/play.h"
#include "engine/search_thread.h"
#include "engine/transtable.h"
#include "engine/workers.h"
#include "eval/pawn_table.h"

void transTableAllocate() {}
void transTableFree() {}
void transTableClear() {}
void startWorkers() {}
void stopWorkers() {}
void allocatePawnTable() {}
void freePawnTable() {}
void goCommand(const char*) {}
void stopSearch() {}
void playMoves(Position&, const char*) {}
