// SPDX-License-Identifier: GPL-3.0-or-later
// The FEN reader: a position set up from the placement, side, castling and en-passant fields of
// a FEN text. Used by "position fen", the bench, the tools and the tests.
#pragma once

#include "board/position.h"

// Reads placement, side, castling and en passant from the start of text (it may go on with more
// fields and a "moves" part). A character that cannot stand where it stands, or a placement that
// would leave the board, is the fatal "Wrong char (%c)!". In standard chess the castling field
// knows K, Q, k and q; with chess960 it also knows Shredder-FEN file letters (A..H for white,
// a..h for black: the rook on that file) and reads K, Q, k, q as the outermost rook on that
// side (X-FEN). In both, a letter that names no right is ignored like any other character: in
// Chess960 that is a letter without its king on the back rank, without a rook of that colour on
// the named square or side, or a second letter for a side already granted.
void setPositionFromFen(Position& pos, const char* text, bool chess960 = false);
// True when the castling field of a FEN can only be read as Chess960: a file letter, or a right
// whose king or rook does not stand on the standard squares.
bool fenNeedsChess960(const char* text);
