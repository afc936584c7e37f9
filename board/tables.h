// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up tables of the board core: the 16-bit popcount table and the Zobrist keys. The
// start-up sequence that fills them with the other rooms' tables is board/startup.h.
#pragma once

#include <bit>
#include <cstdint>

#include "board/types.h"

typedef struct _GRand GRand;

extern std::uint8_t popcountTable[65536];
extern HashKey pieceKeys[14][64];
extern HashKey enPassantKeys[8];  // by file of the en-passant square
extern HashKey castlingKeys[4];   // CASTLE_WK, CASTLE_WQ, CASTLE_BK, CASTLE_BQ
extern HashKey sideKey;           // in the key while black is to move

// Same result as four look-ups of popcountTable; the hardware instruction is used.
inline int popCount(Bitboard b) { return std::popcount(b); }

// 1818 draws of g_rand_int in a fixed order: pieces (codes 0..13, squares 0..63), en-passant
// files, castling rights, side. Each key is a low draw then a high draw.
void initKeys(GRand* generator);
// The 16-bit popcount table.
void initPopcountTable();
