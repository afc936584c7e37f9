// SPDX-License-Identifier: GPL-3.0-or-later
// The static evaluation: the driver, material and phase, and the trace of the eval tool. The
// quiescence search calls evaluate for its stand-pat score.
#pragma once

#include "board/position.h"
#include "eval/eval_info.h"

// The static score in centipawns from the side to move's side. The position must hold exactly
// one king of each colour, and the pawn table must be allocated.
int evaluate(const Position& pos);

// Sets kingSafety, pieceMaterial and phase, and opening and endgame to the material balance
// with the bishop pair.
void evalMaterial(const Position& pos, EvalInfo& info);

// The steps of the full evaluation, in the order the driver runs them.
enum EvalTerm {
    TERM_MATERIAL,
    TERM_PIECE_SQUARE,
    TERM_PAWNS,
    TERM_SIDE_TO_MOVE,
    TERM_PATTERNS,
    TERM_PIECES,
    TERM_KING,
    TERM_PASSERS,
    TERM_COUNT
};

enum class EvalSource { FULL, BITBASE, RECOGNISER };

// What one evaluation added up, for the eval tool: the driver fills it from the running scores
// as each step ends, so it cannot tell another story than evaluate.
struct EvalTrace {
    EvalSource source;
    int opening[TERM_COUNT];  // what each step added, white's side (0 for an early answer)
    int endgame[TERM_COUNT];
    int phase;
    int blended;  // the tapered score, white's side (full evaluation only)
    int score;    // what evaluate returns
};

// evaluate, also filling trace.
int evaluateTraced(const Position& pos, EvalTrace& trace);
