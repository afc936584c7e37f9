// Stand-in until the perft command is built.
#include <cstdio>

#include "tools/commands.h"

int perftCommand(int, char**) {
    std::fprintf(stderr, "perft: not built yet\n");
    return 2;
}
