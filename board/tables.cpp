// SPDX-License-Identifier: GPL-3.0-or-later
// Popcount table and Zobrist keys.
#include "board/tables.h"

#include <glib.h>


std::uint8_t popcountTable[65536];
HashKey pieceKeys[14][64];
HashKey enPassantKeys[8];
HashKey castlingKeys[4];
HashKey sideKey;

static HashKey drawKey(GRand* generator) {
    const HashKey low  = g_rand_int(generator);
    const HashKey high = g_rand_int(generator);
    return low | high << 32;
}

void initKeys(GRand* generator) {
    // The rows of codes 0 and 1 are never used but take their place in the sequence of draws.
    for (auto& row : pieceKeys)
        for (HashKey& key : row)
            key = drawKey(generator);
    for (HashKey& key : enPassantKeys)
        key = drawKey(generator);
    for (HashKey& key : castlingKeys)
        key = drawKey(generator);
    sideKey = drawKey(generator);
}

void initPopcountTable() {
    for (int i = 0; i < 65536; ++i)
        popcountTable[i] = std::uint8_t(std::popcount(unsigned(i)));
}
