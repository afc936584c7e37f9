// SPDX-License-Identifier: GPL-3.0-or-later
// The engine binary. Without arguments it is the UCI engine on standard input and output;
// "bench", "--version" and "--help" do their work and exit.
#include <cstdio>
#include <cstring>

#include "engine/engine.h"
#include "search/bench.h"

namespace {
void printUsage(std::FILE* out) {
    std::fprintf(out,
                 "usage: quelmar            the UCI engine on standard input and output\n"
                 "       quelmar bench      searches the bench positions to depth %d with one "
                 "thread,\n"
                 "                          no book and no bitbases; the last line is "
                 "\"<nodes> nodes <nps> nps\"\n"
                 "       quelmar --version  prints the engine's name and version\n"
                 "       quelmar --help     prints this text\n"
                 "The engine is configured through its UCI options only; see quelmar(6).\n",
                 BENCH_DEFAULT_DEPTH);
}
}  // namespace

int main(int argc, char** argv) {
    if (argc == 1) {
        engineStart();
        return 0;
    }
    const char* command = argv[1];
    if (argc == 2 && std::strcmp(command, "bench") == 0) {
        const BenchResult result = runBench(BENCH_DEFAULT_DEPTH);
        std::printf("%llu nodes %llu nps\n", (unsigned long long)result.nodes,
                    (unsigned long long)result.nodesPerSecond);
        return 0;
    }
    if (argc == 2 && std::strcmp(command, "--version") == 0) {
        std::printf("%s\n", ENGINE_NAME);
        return 0;
    }
    if (argc == 2 && std::strcmp(command, "--help") == 0) {
        printUsage(stdout);
        return 0;
    }
    // A known word with more after it: the first extra word is the one not understood.
    const bool known = std::strcmp(command, "bench") == 0 || std::strcmp(command, "--version") == 0
                       || std::strcmp(command, "--help") == 0;
    const char* unknown = known ? argv[2] : command;
    std::fprintf(stderr, "quelmar: unknown argument '%s'\n", unknown);
    printUsage(stderr);
    return 2;
}
