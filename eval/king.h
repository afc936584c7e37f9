// King safety: the pawn shelter in front of each king, enemy pawns storming its files, and the
// pieces bearing on its zone (counted by the piece-activity term). Opening score only.
#pragma once

#include "board/position.h"
#include "eval/evaluate.h"

// By the number of pieces attacking a king's zone: how much of their weight counts, in 256ths.
constexpr int kingAttackScale[16] = {0,   0,   128, 192, 224, 240, 248, 252,
                                     254, 255, 256, 256, 256, 256, 256, 256};

// The shelter of c's pawns on file f for a king on c's relative rank r: 0 for a pawn on c's
// second rank, growing as the nearest pawn at or above r stands further up; 36 with none.
int shelterFile(const Position& pos, Colour c, int f, int r);
// The threat of the most advanced enemy pawn on file f: 10, 20, 30 on the enemy's fourth, fifth
// and sixth rank, else 0.
int stormFile(const Position& pos, Colour c, int f);
// Shelter and storm of the king's file and its neighbours for c's king on s.
int squarePenalty(const Position& pos, Colour c, Square s);

// Subtracts both kings' penalties (white's counts negative). Must run after evalPieces.
void evalKing(const Position& pos, EvalInfo& info);
