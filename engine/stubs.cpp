// Stand-ins for the parts that are not built yet; each goes when its real code arrives.
#include "book/book.h"
#include "engine/search_thread.h"
#include "engine/transtable.h"
#include "engine/workers.h"

void transTableAllocate() {}
void transTableFree() {}
void transTableClear() {}
void startWorkers() {}
void stopWorkers() {}
void bookOpen() {}
void bookClose() {}
bool bookUsable() { return false; }
Move bookMove(Position&) { return 0; }
void goCommand(const char*) {}
void stopSearch() {}
