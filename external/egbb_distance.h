// The distances to a zeroing move under the fifty-move rule, and their files: what the
// generator, the library and the fuzz target share. Nothing here belongs to the engine.
//
// The measure. A game is drawn when 100 plies (RULE_PLIES) pass without a capture or a pawn
// move (a zeroing move), unless the 100th ply mates. For every position that the results call
// won or lost (without the rule), the distance is the number of plies to the next zeroing move
// or mate on the line where the winner hurries and the loser delays, both playing under the
// rule: the winner's zeroing move must lead into a position that is lost for the loser under
// the rule with the count at zero, and a zeroing move of the loser counts only when it leads
// into a position won for the winner under the rule; mate counts as a zeroing move, and a mated
// position has distance 0. The zeroing move itself is counted: a winning capture now is 1.
//
// With the count at c, a position of distance d is won (lost) under the rule exactly when
// c + d <= RULE_PLIES: the distance is the least number of plies in which the winner can force
// the zeroing move whatever the loser does, so no line does better, and along the winner's best
// line the distance falls by one a ply. Where no line reaches a zeroing move within the rule
// (d would exceed RULE_PLIES) the win is a draw under the rule whatever the count, and so is
// the loss (the loser is saved): the value BEYOND_RULE marks both. Draws keep no distance.
#pragma once

#include <cstdint>

namespace egbb {

constexpr int RULE_PLIES               = 100;
constexpr std::uint8_t BEYOND_RULE     = RULE_PLIES + 1;

}  // namespace egbb
