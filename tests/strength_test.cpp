// SPDX-License-Identifier: GPL-3.0-or-later
// Strength levels inside the process: the plan per rating and the weighted choice among the
// candidate root lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "movegen/movelist.h"
#include "search/search.h"
#include "search/settings.h"
#include "search/strength.h"

namespace {
TEST(Strength, PlanGrowsWithTheRatingAndKeepsToTheRange) {
    StrengthPlan previous = strengthPlan(STRENGTH_ELO_MIN);
    for (int elo = STRENGTH_ELO_MIN + 50; elo <= STRENGTH_ELO_MAX; elo += 50) {
        const StrengthPlan plan = strengthPlan(elo);
        EXPECT_GT(plan.nodes, previous.nodes) << elo;
        EXPECT_LE(plan.temperature, previous.temperature) << elo;
        EXPECT_LE(plan.maxLoss, previous.maxLoss) << elo;
        EXPECT_GE(plan.lines, elo < STRENGTH_ELO_MAX ? 2 : 1) << elo;
        EXPECT_GE(plan.temperature, 1) << elo;
        previous = plan;
    }
    // No piece is ever given away at the top rating.
    EXPECT_LT(strengthPlan(STRENGTH_ELO_MAX).maxLoss, 100);
    // Ratings outside the range read as its ends.
    EXPECT_EQ(strengthPlan(0).nodes, strengthPlan(STRENGTH_ELO_MIN).nodes);
    EXPECT_EQ(strengthPlan(1 << 30).nodes, strengthPlan(STRENGTH_ELO_MAX).nodes);
}

struct ChoiceCase {
    std::vector<int> scores;  // best first
    int lines;
    int allowed;  // the choice must fall below this index
};

std::unique_ptr<RootMoveList> listOf(const std::vector<int>& scores) {
    auto list   = std::make_unique<RootMoveList>();
    list->count = int(scores.size());
    for (int i = 0; i < list->count; ++i) {
        list->entries[i]       = {};
        list->entries[i].move  = Move(i + 1);
        list->entries[i].score = scores[i];
    }
    return list;
}

TEST(Strength, ChoiceStaysAmongTheCandidateLines) {
    const StrengthPlan weakest = strengthPlan(STRENGTH_ELO_MIN);
    const int cap              = weakest.maxLoss;
    const ChoiceCase cases[]   = {
          {{20, 10, 0, -10, -20, -30}, 4, 4},  // the lines beyond the fourth never
          {{20, 10}, 4, 2},                    // fewer moves than lines
          {{5}, 4, 1},
          {{0, -cap - 1, -cap - 2, -cap - 3}, 4, 1},  // too far below the best
          {{0, 0, -cap, -cap - 1}, 4, 3},
          {{MATE - 3, 50, 0, -MATE + 2}, 4, 1},       // a mate is never passed over for a loss
          {{-MATE + 4, -MATE + 2, -MATE + 2}, 3, 3},  // mated anyway: the longest defences
          {{100, 90, 80, 70}, 0, 1},                  // no lines: the first
    };
    const double draws[] = {0.0, 1e-12, 0.25, 0.5, 0.75, 0.999999999, 1.0, -0.5, 2.0};
    for (const ChoiceCase& c : cases) {
        const auto list = listOf(c.scores);
        for (const double draw : draws) {
            const int chosen = strengthChoice(*list, c.lines, weakest, draw);
            EXPECT_GE(chosen, 0);
            EXPECT_LT(chosen, c.allowed) << "draw " << draw << ", first score " << c.scores[0];
        }
        for (int i = 0; i < 2000; ++i)
            EXPECT_LT(strengthChoice(*list, c.lines, weakest, strengthRandom()), c.allowed);
    }
}

TEST(Strength, WeakerRatingsChooseWorseLinesMoreOften) {
    const auto list        = listOf({30, 0, -30, -60});
    int chosenBelowBest[2] = {0, 0};
    const int elos[2]      = {STRENGTH_ELO_MIN, STRENGTH_ELO_MAX};
    for (int k = 0; k < 2; ++k) {
        const StrengthPlan plan = strengthPlan(elos[k]);
        for (int i = 0; i < 1000; ++i)
            chosenBelowBest[k] += strengthChoice(*list, 4, plan, (i + 0.5) / 1000.0) != 0;
    }
    EXPECT_GT(chosenBelowBest[0], 300);  // the weakest often plays a worse move ...
    EXPECT_LT(chosenBelowBest[1], 100);  // ... the strongest seldom, and only a close one
    const StrengthPlan strongest = strengthPlan(STRENGTH_ELO_MAX);
    for (int i = 0; i < 1000; ++i)
        EXPECT_LE(strengthChoice(*list, 4, strongest, (i + 0.5) / 1000.0), 1);
}

TEST(Strength, RandomDrawsCoverTheUnitInterval) {
    double low = 1.0, high = 0.0;
    for (int i = 0; i < 1000; ++i) {
        const double x = strengthRandom();
        ASSERT_GE(x, 0.0);
        ASSERT_LT(x, 1.0);
        low  = std::min(low, x);
        high = std::max(high, x);
    }
    EXPECT_LT(low, 0.05);
    EXPECT_GT(high, 0.95);
}
}  // namespace
