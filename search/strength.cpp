// SPDX-License-Identifier: GPL-3.0-or-later
// Strength levels: the plan per rating, the weighted choice among the candidate root lines, and
// the pause. The search thread alone calls them.
#include "search/strength.h"

#include <glib.h>

#include <algorithm>
#include <cmath>

#include "movegen/movelist.h"
#include "search/clock.h"
#include "search/search.h"
#include "search/settings.h"

namespace {
// The plan at a few ratings; between them the node allowance is interpolated geometrically and
// the rest linearly. Tuned in games against Stockfish limited to the same rating.
struct StrengthAnchor {
    int elo;
    std::uint64_t nodes;
    int lines;
    int temperature;
    int maxLoss;
};
// At the top the allowance is seldom reached on a clock, and the best line alone is searched and
// played: a second line halves the time for the best one, which cost the top rating most of
// its strength in games.
constexpr StrengthAnchor ANCHORS[] = {
    {1200, 600, 4, 60, 250},
    {1400, 3000, 4, 40, 175},
    {1700, 12000, 4, 25, 110},
    {2000, 1000000, 1, 5, 30},
};
constexpr int ANCHOR_COUNT = int(sizeof ANCHORS / sizeof ANCHORS[0]);
static_assert(ANCHORS[0].elo == STRENGTH_ELO_MIN
              && ANCHORS[ANCHOR_COUNT - 1].elo == STRENGTH_ELO_MAX);
constexpr int PAUSE_MIN_PERCENT    = 25;
constexpr int PAUSE_SPREAD_PERCENT = 50;
// Polling interval of the pause, in microseconds.
constexpr gulong PAUSE_POLL_US = 2000;

GRand* generator = nullptr;
int userLines    = 1;
}  // namespace

StrengthPlan strengthPlan(int elo) {
    elo   = std::clamp(elo, ANCHORS[0].elo, ANCHORS[ANCHOR_COUNT - 1].elo);
    int i = 0;
    while (i + 2 < ANCHOR_COUNT && elo > ANCHORS[i + 1].elo)
        ++i;
    const StrengthAnchor& low  = ANCHORS[i];
    const StrengthAnchor& high = ANCHORS[i + 1];
    const double t             = double(elo - low.elo) / double(high.elo - low.elo);
    StrengthPlan plan;
    plan.nodes =
        std::uint64_t(double(low.nodes) * std::pow(double(high.nodes) / double(low.nodes), t));
    plan.temperature = int(std::lround(low.temperature + t * (high.temperature - low.temperature)));
    plan.maxLoss     = int(std::lround(low.maxLoss + t * (high.maxLoss - low.maxLoss)));
    plan.lines       = int(std::lround(low.lines + t * (high.lines - low.lines)));
    plan.pauseMinPercent    = PAUSE_MIN_PERCENT;
    plan.pausePercentSpread = PAUSE_SPREAD_PERCENT;
    return plan;
}

int strengthChoice(const RootMoveList& list, int lines, const StrengthPlan& plan, double draw) {
    lines = std::min(lines, list.count);
    if (lines < 1)
        return 0;
    const int best           = list.entries[0].score;
    const double temperature = std::max(plan.temperature, 1);
    double weights[MAX_MOVES];
    double total = 0.0;
    for (int i = 0; i < lines; ++i) {
        // In 64 bits: mate scores on both sides still give a difference that fits.
        const long long loss = std::max((long long)best - list.entries[i].score, 0LL);
        if (i == 0)
            weights[i] = 1.0;
        else
            weights[i] = loss <= plan.maxLoss ? std::exp(-double(loss) / temperature) : 0.0;
        total += weights[i];
    }
    double target = std::clamp(draw, 0.0, 1.0) * total;
    for (int i = 0; i < lines; ++i) {
        if (target < weights[i])
            return i;
        target -= weights[i];
    }
    // Rounding left the draw past the last weight: the last candidate that had one.
    int last = 0;
    for (int i = 0; i < lines; ++i)
        if (weights[i] > 0.0)
            last = i;
    return last;
}

double strengthRandom() {
    if (!generator)
        generator = g_rand_new();  // seeded from the system's random source
    return g_rand_double(generator);
}

StrengthPlan strengthStart(std::uint64_t& nodeLimit, int moveCount) {
    const StrengthPlan plan = strengthPlan(strengthElo);
    userLines               = multiPv;
    multiPv                 = std::min(std::max(multiPv, plan.lines), moveCount);
    nodeLimit               = std::min(nodeLimit, plan.nodes);
    return plan;
}

void strengthFinish(RootMoveList& list, const StrengthPlan& plan) {
    const int chosen = strengthChoice(list, multiPv, plan, strengthRandom());
    if (chosen > 0)
        std::rotate(&list.entries[0], &list.entries[chosen], &list.entries[chosen + 1]);
    multiPv = userLines;

    const double share =
        (plan.pauseMinPercent + plan.pausePercentSpread * strengthRandom()) / 100.0;
    const double remaining = share * searchTimeBudgetMs / 1000.0 - searchClockSeconds();
    if (remaining <= 0.0)
        return;
    // The deadline on a clock of its own: the pause ends even where no search clock runs.
    const gint64 deadline = g_get_monotonic_time() + gint64(remaining * 1e6);
    while (!stopFlag.load(std::memory_order_relaxed) && g_get_monotonic_time() < deadline)
        g_usleep(PAUSE_POLL_US);
}
