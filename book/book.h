// The opening book in the Polyglot format.
#pragma once

#include "board/move.h"

struct Position;

// (Re)opens "Book File"; prints "info book (%s) loaded" or "... not loaded", not flushed.
void bookOpen();
void bookClose();
// "OwnBook" is on and a book is open.
bool bookUsable();
// A legal move from the book for the position, or 0.
Move bookMove(Position& pos);
