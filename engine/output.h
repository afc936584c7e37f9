// SPDX-License-Identifier: GPL-3.0-or-later
// The search's UCI output: the printers declared in search/report.h, which write whole lines
// and flush (only the search thread calls them), and the numbers they print.
#pragma once

#include "board/types.h"
#include "search/report.h"

// The number printed after "score mate" for a mate score (|score| > 29960), seen from the side
// to move in the position after the root move: positive when the root mover gives mate.
int mateInMoves(int score, Colour sideToMove);
