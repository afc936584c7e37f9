// The outside endgame bitbase library "egbbso.so", loaded at run time from "Bitbases Path".
#pragma once

#include <atomic>

// probe_egbb_5men: side to move, white king, black king, then three (piece, square) pairs in
// increasing square order, empty pairs (0, 0). Piece codes: white queen 2, rook 3, bishop 4,
// knight 5, pawn 6; black 8..12 in the same order. 99999 means no answer.
using BitbaseProbe = int (*)(int player, int whiteKing, int blackKing, int piece1, int square1,
                             int piece2, int square2, int piece3, int square3);
constexpr int BITBASE_NO_ANSWER = 99999;

// The probe entry point while a library is loaded, else null. Written only by the main thread
// while no search runs.
extern BitbaseProbe bitbaseProbe;
// Probes that gave an answer since the search began ("bbhits").
extern std::atomic<int> bitbaseHits;

inline bool bitbasesAvailable() { return bitbaseProbe != nullptr; }

// (Re)loads the library named by "Bitbases Path" + "egbbso.so" (a relative directory without
// it is looked for beside the engine and in its installed library directory); prints "info %s"
// (not flushed) with the loader's error text when it cannot be opened.
void bitbaseLoad();
void bitbaseUnload();
