// SPDX-License-Identifier: GPL-3.0-or-later
// Piece-square tables: an opening and an endgame value for every piece on every square, from
// white's side (black entries are the negated white entries of the mirrored square).
#pragma once

#include "board/types.h"

// [piece code][square][0 opening, 1 endgame]
extern int pieceSquareTable[14][64][2];

void initPieceSquareTables();
