// SPDX-License-Identifier: GPL-3.0-or-later
// Popcount table, Zobrist keys and the start-up order of the global tables.
#include "board/tables.h"

#include <glib.h>

#include "board/position.h"
#include "eval/pst.h"
#include "movegen/attacks.h"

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

void initTables(GRand* generator) {
    for (int i = 0; i < 65536; ++i)
        popcountTable[i] = std::uint8_t(std::popcount(unsigned(i)));
    initKeys(generator);
    initAttackTables();
    initPieceSquareTables();
}

HashKey computeKey(const Position& pos) {
    HashKey key = 0;
    for (Square s = 0; s < 64; ++s)
        if (pos.board[s])
            key ^= pieceKeys[pos.board[s]][s];
    if (pos.player == BLACK)
        key ^= sideKey;
    for (int i = 0; i < 4; ++i)
        if (pos.castling & (1 << i))
            key ^= castlingKeys[i] ^ pos.castlingSetup.rightKeys[i];
    if (pos.enPassant)
        key ^= enPassantKeys[pos.enPassant & 7];
    return key;
}
