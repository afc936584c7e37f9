// Stand-in until the eval command is built.
#include <cstdio>

#include "tools/commands.h"

int evalCommand(int, char**) {
    std::fprintf(stderr, "eval: not built yet\n");
    return 2;
}
