// The companion tool: perft, bench and eval on the engine's own code.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: quelmar-tool perft|bench|eval ...\n");
        return 2;
    }
    std::fprintf(stderr, "unknown command: %s\n", argv[1]);
    return 2;
}
