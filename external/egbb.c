/* The bitbase library: the two entry points that the engine calls. This build carries no
   bitbase files yet, so every probe answers "no answer". */
#define EXPORT __attribute__((visibility("default")))

#define NO_ANSWER 99999

EXPORT int load_egbb_5men(const char* directory, int cacheBytes, int loadMode) {
    (void)directory;
    (void)cacheBytes;
    (void)loadMode;
    return 1;
}

EXPORT int probe_egbb_5men(int player, int whiteKing, int blackKing, int piece1, int square1,
                           int piece2, int square2, int piece3, int square3) {
    (void)player, (void)whiteKing, (void)blackKing, (void)piece1, (void)square1;
    (void)piece2, (void)square2, (void)piece3, (void)square3;
    return NO_ANSWER;
}
