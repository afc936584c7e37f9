// SPDX-License-Identifier: GPL-3.0-or-later
// Play at a chosen strength ("UCI_LimitStrength", "UCI_Elo"): a node allowance per move that
// grows with the rating, a few root lines searched with exact scores (as MultiPV does), a
// random choice among them that gives the weaker lines more weight the lower the rating, and a
// pause that keeps a move from coming instantly when the small search ends early.
#pragma once

#include <cstdint>

struct RootMoveList;

// What a rating comes to. Derived from the rating alone; the random draws come later.
struct StrengthPlan {
    std::uint64_t nodes;     // the search ends after the iteration that reaches this count
    int lines;               // root lines searched with exact scores, the candidates
    int temperature;         // centipawns: a line this much below the best is e times less likely
    int maxLoss;             // centipawns: a line further below the best is never chosen
    int pauseMinPercent;     // the move takes at least this share of the time budget ...
    int pausePercentSpread;  // ... plus a random share of up to this much more
};

StrengthPlan strengthPlan(int elo);

// The candidate to play among the first `lines` entries of a list ordered best first, for a
// draw in [0, 1): each candidate within plan.maxLoss of the best weighs
// exp(-(best - score) / temperature), and the draw falls on one of them by weight. Always an
// index below lines (and below list.count); 0 when lines < 1.
int strengthChoice(const RootMoveList& list, int lines, const StrengthPlan& plan, double draw);

// The hooks of the root search, called only when "UCI_LimitStrength" is on.
// Before the iterations: the plan for "UCI_Elo", with multiPv raised to its lines but not past
// the moveCount root moves (the user's value is kept for strengthFinish) and nodeLimit lowered
// to its allowance.
StrengthPlan strengthStart(std::uint64_t& nodeLimit, int moveCount);
// After the iterations: draws the move to play and moves its entry to the front of the list,
// waits out the pause (until stopFlag or the share of searchTimeBudgetMs, whichever comes
// first) and gives multiPv its value back.
void strengthFinish(RootMoveList& list, const StrengthPlan& plan);

// A number in [0, 1) from the search's own generator, seeded from the system's random source
// at its first use.
double strengthRandom();
