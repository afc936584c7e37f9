// SPDX-License-Identifier: GPL-3.0-or-later
// The passed-pawn term: the passed pawns found by the pawn-structure term, scored with the
// kings, the side to move and the defender's pieces in view. Computed at every evaluation.
#pragma once

#include "board/position.h"
#include "eval/eval_info.h"

// Adds white's minus black's amounts. Needs info.passed and info.pieceMaterial.
void evalPassers(const Position& pos, EvalInfo& info);
