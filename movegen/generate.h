// SPDX-License-Identifier: GPL-3.0-or-later
// The two generators of pseudo-legal moves with their ordering scores; called only by the picker.
// Neither looks at checks or pins: makeMove settles legality.
#pragma once

#include "board/position.h"
#include "movegen/movelist.h"

// Replaces the list's content with every promotion, capture and en-passant capture of the side to
// move: count set, cursors reset to 0, `stage` untouched. A capture scores the victim's value
// minus the mover's, a promotion the new piece's value plus the victim's.
void generateCaptures(const Position& pos, MoveList& list);
// The same with the quiet moves: pawn steps, castling, piece moves to empty squares, each scored
// with its history entry.
void generateQuiets(const Position& pos, MoveList& list);
// The number of moves that nextMove would hand out for the position, that is of generated moves
// that makeMove accepts, counted mostly without making them: pinned pieces and king targets are
// found on the board. Positions in check, with en passant, or that no game reaches are counted
// move by move. The position is the same afterwards. For perft's last ply.
int countLegalMoves(Position& pos);
