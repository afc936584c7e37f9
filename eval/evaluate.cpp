// SPDX-License-Identifier: GPL-3.0-or-later
// The evaluation driver and the material term.
#include "eval/evaluate.h"

#include "bitbase/bitbase.h"
#include "board/tables.h"
#include "eval/endgame.h"
#include "eval/king.h"
#include "eval/passers.h"
#include "eval/patterns.h"
#include "eval/pawns.h"
#include "eval/pieces.h"

#include <cassert>

namespace {
// The piece-square sums come with the position, kept by every piece put on or taken off.
void addPieceSquareSums(const Position& pos, EvalInfo& info) {
    info.opening += pos.pvtOpening;
    info.endgame += pos.pvtEndgame;
}

void addSideToMove(const Position& pos, EvalInfo& info) {
    const int sign = pos.player == WHITE ? 1 : -1;
    info.opening += sign * 20;
    info.endgame += sign * 10;
}

// Runs one step; with a trace, records what the step added to the running scores.
template <void (*TERM)(const Position&, EvalInfo&)>
inline void runTerm(const Position& pos, EvalInfo& info, EvalTrace* trace, EvalTerm term) {
    const int opening = info.opening, endgame = info.endgame;
    TERM(pos, info);
    if (trace) {
        trace->opening[term] = info.opening - opening;
        trace->endgame[term] = info.endgame - endgame;
    }
}

// Small endgames first: the bitbases (up to five men) and the recognisers (up to four).
bool answerSmallEndgame(const Position& pos, int& score, EvalSource& source) {
    const int men = popCount(occupied(pos));
    if (men > 5)
        return false;
    if (bitbasesAvailable() && probeBitbases(pos, score)) {
        source = EvalSource::BITBASE;
        return true;
    }
    if (men <= 4 && recogniseEndgame(pos, score)) {
        source = EvalSource::RECOGNISER;
        return true;
    }
    return false;
}

int evaluateWith(const Position& pos, EvalTrace* trace) {
    assert(popCount(pos.bitboards[WHITE_KING]) == 1 && popCount(pos.bitboards[BLACK_KING]) == 1);
    int answer;
    EvalSource source;
    if (answerSmallEndgame(pos, answer, source)) {
        if (trace)
            trace->source = source;
        return answer;
    }
    // The order matters: the king term reads the attack counts of the piece term, and the
    // passed-pawn term the passed sets of the pawn term and the piece material.
    EvalInfo info{};
    runTerm<evalMaterial>(pos, info, trace, TERM_MATERIAL);
    runTerm<addPieceSquareSums>(pos, info, trace, TERM_PIECE_SQUARE);
    runTerm<evalPawns>(pos, info, trace, TERM_PAWNS);
    runTerm<addSideToMove>(pos, info, trace, TERM_SIDE_TO_MOVE);
    runTerm<evalPatterns>(pos, info, trace, TERM_PATTERNS);
    runTerm<evalPieces>(pos, info, trace, TERM_PIECES);
    runTerm<evalKing>(pos, info, trace, TERM_KING);
    runTerm<evalPassers>(pos, info, trace, TERM_PASSERS);
    const int blended = taper(info.phase, info.opening, info.endgame);
    if (trace) {
        trace->phase   = info.phase;
        trace->blended = blended;
    }
    return pos.player == WHITE ? blended : -blended;
}
}  // namespace

void evalMaterial(const Position& pos, EvalInfo& info) {
    int pawns[2], minors[2], rooks[2], queens[2];
    for (Colour c = WHITE; c <= BLACK; ++c) {
        pawns[c]  = popCount(pos.bitboards[WHITE_PAWN + c]);
        minors[c] = popCount(pos.bitboards[WHITE_KNIGHT + c] | pos.bitboards[WHITE_BISHOP + c]);
        rooks[c]  = popCount(pos.bitboards[WHITE_ROOK + c]);
        queens[c] = popCount(pos.bitboards[WHITE_QUEEN + c]);
        info.pieceMaterial[c] = 325 * minors[c] + 500 * rooks[c] + 975 * queens[c];
    }
    // A king is scored for shelter and attack while the other side has a queen and another piece.
    for (Colour c = WHITE; c <= BLACK; ++c) {
        const Colour o     = c ^ 1;
        info.kingSafety[c] = queens[o] >= 1 && minors[o] + rooks[o] + queens[o] > 1;
    }
    const int weight = minors[WHITE] + minors[BLACK] + 2 * (rooks[WHITE] + rooks[BLACK])
                       + 4 * (queens[WHITE] + queens[BLACK]);
    const int p = weight > 24 ? 0 : 24 - weight;  // promotions can push the weight past 24
    info.phase  = (p * 256 + 12) / 24;

    info.opening = info.pieceMaterial[WHITE] + 70 * pawns[WHITE] - info.pieceMaterial[BLACK]
                   - 70 * pawns[BLACK];
    info.endgame = info.pieceMaterial[WHITE] + 90 * pawns[WHITE] - info.pieceMaterial[BLACK]
                   - 90 * pawns[BLACK];
    for (Colour c = WHITE; c <= BLACK; ++c)
        if (popCount(pos.bitboards[WHITE_BISHOP + c]) >= 2) {
            const int sign = c == WHITE ? 1 : -1;
            info.opening += sign * 50;
            info.endgame += sign * 50;
        }
}

int evaluate(const Position& pos) { return evaluateWith(pos, nullptr); }

int evaluateTraced(const Position& pos, EvalTrace& trace) {
    trace        = EvalTrace{};
    trace.source = EvalSource::FULL;
    trace.score  = evaluateWith(pos, &trace);
    return trace.score;
}
