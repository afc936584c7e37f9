// SPDX-License-Identifier: GPL-3.0-or-later
// Text forms of squares, pieces and moves, for the UCI layer, the FEN reader and the printouts.
#pragma once

#include "board/move.h"
#include "board/types.h"

// Writes "e4" and a NUL into out (3 bytes). The square must be 0..63.
void squareToText(Square s, char* out);
// Reads exactly two characters 'a'..'h' then '1'..'8'; anything else is the fatal
// "Wrong char (%c)!" naming the first bad character.
Square squareFromText(const char* text);
// 'P' 2 .. 'k' 13; any other character (the NUL included) is the fatal "Wrong char (%c)!".
Piece pieceFromLetter(char letter);
// Writes the UCI text of a move into out (at least 6 bytes): "e2e4", "e7e8q", or "null".
void moveToText(Move m, char* out);
// The move text and one blank. Not flushed: a line of moves is flushed once, by whoever ends it.
void printMove(Move m);
// Debugging aids: every move of a generated list or of a legal-move list with printMove, then a
// newline.
struct MoveList;
struct RootMoveList;
void printMoveList(const MoveList& list);
void printMoveList(const RootMoveList& list);
// Eight lines of '0'/'1', eighth rank first, then an empty line.
void printBitboard(Bitboard b);
