// Stand-in until the bench command is built.
#include <cstdio>

#include "tools/commands.h"

int benchCommand(int, char**) {
    std::fprintf(stderr, "bench: not built yet\n");
    return 2;
}
