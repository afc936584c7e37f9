// SPDX-License-Identifier: GPL-3.0-or-later
// The companion tool: perft, bench, eval and threads on the engine's own code, the soak games
// through the engine's UCI interface, the speed figures, won endings against Stockfish and
// the bitbase probe's speed.
#include <cstdio>
#include <cstring>

#include "system/data_path.h"
#include "tools/commands.h"

namespace {
// One entry of the dispatch table: run gets only the arguments after the subcommand's name, so its
// argv[0] is the first real argument, and its return value becomes the exit status.
struct Subcommand {
    const char* name;
    int (*run)(int argc, char** argv);
};
// main compares names in this order and takes the first exact match. The usage text in main is
// written separately, so a new entry needs its line there too.
constexpr Subcommand SUBCOMMANDS[] = {
    {"perft", perftCommand}, {"bench", benchCommand}, {"eval", evalCommand},
    {"threads", threadsCommand}, {"soak", soakCommand}, {"speed", speedCommand},
    {"endgames", endgamesCommand}, {"probespeed", probespeedCommand}, {"match", matchCommand},
    {"analyse", analyseCommand}, {"epd", epdCommand}};
}  // namespace

// Falls back to the bare name when executablePath() returns an empty string; having no slash, it
// makes toolDirectory() return ".".
std::string toolPath() {
    const std::string path = executablePath();
    return path.empty() ? "quelmar-tool" : path;
}

std::string toolDirectory() {
    const std::string path  = toolPath();
    const std::size_t slash = path.rfind('/');
    // "/opt/bin/quelmar-tool" gives "/opt/bin". A slash at index 0 is handled apart, since
    // substr(0, 0) would turn "/quelmar-tool" into an empty string instead of "/".
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

int main(int argc, char** argv) {
    // Without this check argv[1] could be the null pointer that ends argv, which strcmp must not
    // be given.
    if (argc >= 2)
        for (const Subcommand& subcommand : SUBCOMMANDS)
            if (std::strcmp(argv[1], subcommand.name) == 0)
                return subcommand.run(argc - 2, argv + 2);
    // Reached with no subcommand or an unknown one.
    std::fprintf(stderr,
                 "usage: quelmar-tool perft DEPTH [FEN]\n"
                 "       quelmar-tool bench [DEPTH]\n"
                 "       quelmar-tool eval FEN|-\n"
                 "       quelmar-tool threads [DEPTH [THREADS...]] [--movetime MS] [--hash MB] "
                 "[--fens FILE]\n"
                 "       quelmar-tool soak GAMES [SEED [FIRST]]\n"
                 "       quelmar-tool speed [--engine PATH] [--tool PATH] [--stockfish PATH]\n"
                 "       quelmar-tool endgames ENDING [STARTS [SEED]] [--hold] [--clock MS INC]\n"
                 "       quelmar-tool probespeed [DIRECTORY [ENDING]]\n"
                 "       quelmar-tool match PAIRS [--a \"NAME VALUE\"]... [--b \"NAME VALUE\"]... "
                 "[--time BASE+INC] [--chess960] [--a-engine PATH] [--b-engine PATH] [--pgn FILE]\n"
                 "       quelmar-tool analyse GAMES.pgn [--movetime MS | --depth D | --nodes N] "
                 "[--jobs N] [--threads N] [--out FILE.pgn] [--html FILE.html]\n"
                 "       quelmar-tool epd SUITE.epd [--movetime MS] [--threads N]\n");
    return 2;
}
