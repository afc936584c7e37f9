// SPDX-License-Identifier: GPL-3.0-or-later
// Annotating a game from the engine's evaluations: the expected-score model that turns an
// evaluation into a winning chance, the marks chosen from the loss of a move, and the annotated
// PGN with a comment per move, the better line where a move lost, and a summary per side.
//
// The model: a side's expected score with an evaluation of cp centipawns is the logistic
//     W(cp) = 1 / (1 + exp(-0.00368208 * cp)),
// so +100 cp is 59%, +300 cp 75%, +600 cp 90%; a mate for the side counts as 1 and against it as
// 0. The loss of a move is W(before) - W(after) for the mover, where "before" is the engine's
// evaluation of the position with its own best move and "after" its evaluation of the position
// the move made, both from the mover's side. A move that is the engine's own best loses nothing.
//   loss >= 0.05 (five points of expected score): inaccuracy ?! ($6)
//   loss >= 0.10: mistake ? ($2)
//   loss >= 0.15: blunder ?? ($4)
// From an inaccuracy on, the engine's move and its line are given as a variation. The average
// centipawn loss takes evaluations clamped to +-1000 cp (mates at the clamp).
//
// Accuracy, from 0 to 100: a move's accuracy is 100 * 2^(-loss / 0.15), so the engine's move
// (no loss) is 100, a loss at the inaccuracy line 79, at the mistake line 63, at the blunder line
// 50, and a move that turns a won game into a lost one (loss near 1) about 1. A side's accuracy
// is the mean over its moves; a side without a move has lost nothing and stands at 100.
#pragma once

#include <string>
#include <vector>

#include "games/pgn.h"

namespace games {

constexpr double LOGISTIC_SLOPE    = 0.00368208;
constexpr double INACCURACY_LOSS   = 0.05;
constexpr double MISTAKE_LOSS      = 0.10;
constexpr double BLUNDER_LOSS      = 0.15;
constexpr int CLAMP_CENTIPAWNS     = 1000;
constexpr double ACCURACY_HALF_LOSS = BLUNDER_LOSS;  // the loss that halves a move's accuracy

// An evaluation: centipawns, or a mate in `mate` moves (positive: the side it is seen from
// mates; negative: it is mated; the mated position itself is mate -0, written mated = true).
struct Evaluation {
    int cp    = 0;
    int mate  = 0;
    bool isMate = false;
};
Evaluation negated(Evaluation e);
double expectedScore(Evaluation e);
int clampedCentipawns(Evaluation e);
// "+0.35", "-1.20", "#+3", "#-2"; with "/depth" when depth > 0.
std::string evaluationText(Evaluation whiteView, int depth);

enum class Mark { NONE, INACCURACY, MISTAKE, BLUNDER };
Mark markForLoss(double loss);
double moveAccuracy(double loss);  // 0..100; a negative loss counts as none
const char* nagOf(Mark mark);     // "$6", "$2", "$4", ""
const char* symbolOf(Mark mark);  // "?!", "?", "??", ""

struct MoveNote {
    std::string san;
    bool whiteMoved = true;
    int number      = 1;           // full move number
    Evaluation after;              // White's view, after the move
    int depth = 0;                 // of the search that gave `after`; 0 at a game's end
    std::string ending;            // "checkmate" or "stalemate" after the move, else empty
    Mark mark   = Mark::NONE;
    double loss = 0;               // in expected score
    int centipawnLoss = 0;
    std::vector<std::string> better;  // the engine's move and line, SAN, when marked
    std::string betterUci;            // the engine's move of `better`, for the report's arrow
    Evaluation betterEvaluation;      // White's view
    int betterDepth = 0;
    std::string placement;            // after the move, for the report's board
    std::string uci;                  // the move played, for the report's highlight
};

struct SideSummary {
    int marks[4] = {};  // by Mark
    int moves    = 0;
    long centipawnLoss = 0;
    double accuracySum = 0;  // of moveAccuracy over the moves
    double averageLoss() const { return moves ? double(centipawnLoss) / moves : 0.0; }
    double accuracy() const { return moves ? accuracySum / moves : 100.0; }
};

struct AnnotatedGame {
    const PgnGame* game = nullptr;
    std::string startPlacement;
    Evaluation startEvaluation;  // White's view, of the position before the first move
    std::vector<MoveNote> notes;
    SideSummary sides[2];  // White, Black
};

// Fills mark, loss and centipawn loss of a note from the mover's evaluations before (with the
// engine's best move) and after, and counts it in the summary.
void judgeMove(MoveNote& note, Evaluation bestForMover, Evaluation afterForMover, bool engineMove,
               SideSummary& summary);
// "White: 1 inaccuracy (?!), 0 mistakes (?), 2 blunders (??), average loss 43 cp, accuracy 88.4
// in 30 moves"
std::string summaryText(const SideSummary& side, const char* name);
// The annotated game as PGN: the tags, the summary as the first comment, every move with its
// NAG and comment, the better lines as variations, the result; lines of at most 79 characters.
std::string writeAnnotatedPgn(const AnnotatedGame& annotated);

}  // namespace games
