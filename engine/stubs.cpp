// Stand-ins for the parts that are not built yet; each goes when its real code arrives.
#include "engine/search_thread.h"
#include "engine/transtable.h"
#include "engine/workers.h"

void transTableAllocate() {}
void transTableFree() {}
void transTableClear() {}
void startWorkers() {}
void stopWorkers() {}
void goCommand(const char*) {}
void stopSearch() {}
