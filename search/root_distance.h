// SPDX-License-Identifier: GPL-3.0-or-later
// The root moves of an ending whose distances the bitbase library has: only those that keep
// the best outcome the fifty-move rule allows, and of the wins only the quickest way to the next
// capture, pawn move or mate. Used by the root search before it iterates.
#pragma once

#include "board/position.h"
#include "movegen/movelist.h"

// The outcome for the side to move under the fifty-move rule, as the distances judge it.
enum class RuleOutcome { UNKNOWN, LOSS, DRAW, WIN };

// With five men or fewer and a library with distances: probes the position after every move of
// `list` (pos is left as it was) and keeps the moves of the best outcome from the count
// pos.staticMoves on: of the wins those that reach the next zeroing move (capture, pawn move
// or mate) in the fewest plies, every draw (the wins that the rule draws first, then the
// ordinary draws, then the losses it saves), every loss. The list keeps its order otherwise.
// UNKNOWN, the list untouched, when a move's position has no answer (an ending without
// distances, no library) or there are more than five men.
RuleOutcome rootDistanceFilter(Position& pos, RootMoveList& list);
