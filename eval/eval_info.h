// SPDX-License-Identifier: GPL-3.0-or-later
// The record that the evaluation terms share, and the helpers several terms use: what the driver
// (evaluate.h) hands each term, below the driver so that the terms need not include it.
#pragma once

#include "board/types.h"

// One per call of evaluate, on the caller's stack. Scores are from white's side.
struct EvalInfo {
    int kingSafety[2];     // 1: the other side has a queen and at least one more piece
    int pieceMaterial[2];  // knights, bishops, rooks and queens at evaluation values
    int phase;             // 0 = every piece on the board .. 256 = kings and pawns only
    int opening;
    int endgame;
    Bitboard passed[2];   // passed pawns per colour, found by the pawn-structure term
    int attackers[2];     // enemy pieces that bear on the zone of this colour's king
    int attackWeight[2];  // their attack units
};

// By a pawn's rank counted from its owner's side; the pawn terms grow with it.
constexpr int rankFactor[8] = {0, 0, 0, 26, 77, 154, 256, 0};

// min on the first three ranks, max on the seventh. Integer division truncates toward zero.
constexpr int scaleByRank(int min, int max, int rank) {
    return min + ((max - min) * rankFactor[rank] + 128) / 256;
}
static_assert(scaleByRank(10, 70, 4) == 28 && scaleByRank(5, 55, 6) == 55);

// King distance: the number of king steps from a to b.
constexpr int distance(int fileA, int rankA, int fileB, int rankB) {
    const int files = fileA > fileB ? fileA - fileB : fileB - fileA;
    const int ranks = rankA > rankB ? rankA - rankB : rankB - rankA;
    return files > ranks ? files : ranks;
}
constexpr int distance(Square a, Square b) {
    return distance(fileOf(a), rankOf(a), fileOf(b), rankOf(b));
}
static_assert(distance(A1, H8) == 7 && distance(G1, 40) == 6);  // g1 to a6

// The tapered score: the endgame score weighs phase / 256, the opening score the rest. The
// division truncates toward zero, so a mirrored position gets the exact negative.
constexpr int taper(int phase, int opening, int endgame) {
    return (phase * endgame + (256 - phase) * opening) / 256;
}
static_assert(taper(128, -1, 0) == 0 && taper(256, 5, -7) == -7);
