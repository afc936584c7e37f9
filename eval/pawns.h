// SPDX-License-Identifier: GPL-3.0-or-later
// The pawn-structure term: doubled, isolated, backward and candidate pawns, and the passed-pawn
// sets that the passed-pawn term scores. Cached in the pawn table.
#pragma once

#include "board/position.h"
#include "eval/eval_info.h"
#include "eval/pawn_table.h"

// Adds the structure's scores (white minus black) to info and leaves the passed sets in
// info.passed; computes and stores them on a pawn-table miss.
void evalPawns(const Position& pos, EvalInfo& info);

// The scores of a pawn structure computed from nothing, white minus black; fills passed.
PawnScores computePawnStructure(Bitboard whitePawns, Bitboard blackPawns, Bitboard passed[2]);
