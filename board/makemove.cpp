// SPDX-License-Identifier: GPL-3.0-or-later
// The cold paths of make and unmake: a move word of an impossible type ends the engine.
#include "board/makemove.h"

#include "board/fatal.h"

void makeMoveWrongType() { fatalError("Wrong move type!\n"); }

void unmakeMoveWrongType() { fatalError("\nWrong move type!\n"); }
