// SPDX-License-Identifier: GPL-3.0-or-later
// The root moves filtered by the bitbase library's distances to a zeroing move.
#include "search/root_distance.h"

#include "bitbase/bitbase.h"
#include "board/makemove.h"
#include "board/tables.h"

#include <algorithm>

namespace {

// The answer of one of the library's probes (results or distances) for the position; bare
// kings, which the results' probe leaves to the engine, are a draw.
int probeWith(BitbaseProbe probe, const Position& pos) {
    const Bitboard kings = pos.bitboards[WHITE_KING] | pos.bitboards[BLACK_KING];
    if ((occupied(pos) & ~kings) == 0)
        return 0;
    return askLibrary(probe, pos);
}

// A root move as the distances judge it, for the side that plays it. rank orders the moves of
// one outcome, the lowest first: for a win the plies to the next zeroing move along the
// quickest line, for a draw 0 where the results win, 1 where they draw and 2 where they lose.
struct Judged {
    RuleOutcome outcome;
    int rank;
};

// answer: the library's for the position after the move, whose count is `count`.
Judged judge(int answer, int count) {
    if (answer == 0)
        return {RuleOutcome::DRAW, 1};
    // The opponent, to move, loses (answer < 0) or wins within the rule when count + d <= 100.
    const int plies = (answer < 0 ? -answer : answer) - BITBASE_DISTANCE_WIN;
    const bool kept = plies < BITBASE_BEYOND_RULE && count + plies <= BITBASE_BEYOND_RULE - 1;
    if (answer < 0)
        // A zeroing move starts the count afresh: the progress is made at once.
        return kept ? Judged{RuleOutcome::WIN, count == 0 ? 1 : 1 + plies}
                    : Judged{RuleOutcome::DRAW, 0};
    return kept ? Judged{RuleOutcome::LOSS, 0} : Judged{RuleOutcome::DRAW, 2};
}

}  // namespace

RuleOutcome rootDistanceFilter(Position& pos, RootMoveList& list) {
    if (!bitbaseProbe || !bitbaseDistanceProbe || popCount(occupied(pos)) > 5 || list.count == 0
        || probeWith(bitbaseDistanceProbe, pos) == BITBASE_NO_ANSWER)
        return RuleOutcome::UNKNOWN;
    // The results first, then the distances only where they can change the choice: those of
    // the wins, and those of the losses when no win stands under the rule (a distance probe
    // decodes a block, several times the work of a result).
    int results[MAX_MOVES], counts[MAX_MOVES];
    Judged judged[MAX_MOVES];
    for (int k = 0; k < list.count; ++k) {
        if (!makeMove(pos, list.entries[k].move))
            return RuleOutcome::UNKNOWN;
        results[k] = probeWith(bitbaseProbe, pos);
        counts[k]  = pos.staticMoves;
        unmakeMove(pos);
        if (results[k] == BITBASE_NO_ANSWER)
            return RuleOutcome::UNKNOWN;
        judged[k] = results[k] == 0 ? Judged{RuleOutcome::DRAW, 1} : Judged{RuleOutcome::LOSS, 0};
    }
    Judged best = {RuleOutcome::LOSS, 1 << 30};
    for (const bool wins : {true, false}) {
        if (!wins && best.outcome == RuleOutcome::WIN)
            break;
        for (int k = 0; k < list.count; ++k) {
            if (results[k] != 0 && (results[k] < 0) == wins) {
                if (!makeMove(pos, list.entries[k].move))
                    return RuleOutcome::UNKNOWN;
                const int answer = probeWith(bitbaseDistanceProbe, pos);
                unmakeMove(pos);
                if (answer == BITBASE_NO_ANSWER)
                    return RuleOutcome::UNKNOWN;
                judged[k] = judge(answer, counts[k]);
            }
            if (judged[k].outcome > best.outcome
                || (judged[k].outcome == best.outcome && judged[k].rank < best.rank))
                best = judged[k];
        }
    }
    // Of the wins only the best rank; of the draws and losses all, the draws in rank order.
    // In place and in order: an entry moves only towards the front (kept <= k), and the draws
    // are sorted by insertion, so that nothing is allocated.
    int kept = 0;
    for (int k = 0; k < list.count; ++k)
        if (judged[k].outcome == best.outcome
            && (best.outcome != RuleOutcome::WIN || judged[k].rank == best.rank)) {
            list.entries[kept] = list.entries[k];
            judged[kept++]     = judged[k];
        }
    list.count = kept;
    if (best.outcome == RuleOutcome::DRAW)
        for (int k = 1; k < kept; ++k)
            for (int i = k; i > 0 && judged[i - 1].rank > judged[i].rank; --i) {
                std::swap(list.entries[i - 1], list.entries[i]);
                std::swap(judged[i - 1], judged[i]);
            }
    return best.outcome;
}
