// Stand-ins for the parts that are not built yet; each goes when its real code arrives.
#include "engine/workers.h"
#include "search/parallel.h"
#include "search/search.h"

void startWorkers() {}
void stopWorkers() {}
int parallelSearch(Position& pos, int alpha, int beta, int depth, int ply, int nullAllowed) {
    return search(pos, alpha, beta, depth, ply, nullAllowed);
}
