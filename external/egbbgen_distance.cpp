// SPDX-License-Identifier: GPL-3.0-or-later
// The distances to a zeroing move under the fifty-move rule (the measure: egbb_distance.h), by
// retrograde analysis over a finished table of results, and their verifier.
//
// Only quiet moves (no capture, no pawn move) keep the count going, so the analysis runs over
// quiet moves alone: a zeroing move is an exit whose value is known beforehand, a position of
// another ending (captures, promotions) or of this one with a pawn further on (pawn moves).
// Pawn moves never go back, so the positions are taken a level at a time, the level being the
// pawns' advance (each pawn's ranks from its start): the highest first, so that a pawn move
// always leads into a level already done. Within a level:
//
// Start pass: a win with a zeroing move into a loss under the rule is at distance 1; a loss is
// at 0 when mated, and otherwise beyond the rule when it has a zeroing move into anything but a
// win under the rule (the loser escapes); a loss whose moves are all such zeroing moves is at 1;
// any other loss counts its quiet moves. Rounds: the positions decided at distance d give their
// quiet predecessors d + 1, a win at once, a loss when the last of its quiet moves is decided
// (its counter reaches zero), up to RULE_PLIES. What is never decided is beyond the rule.
//
// The counters use the weights of generateTable (a position its own diagonal image counts
// half), are updated with atomic operations, and a bit a position tells the decided ones, so any
// number of threads give the same distances.
#include "external/egbbgen.h"
#include "external/egbbgen_moves.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <string>

namespace egbb {

using namespace moves;

namespace {

// A loss's counter once a zeroing move lets the loser escape: never counted down.
constexpr std::uint8_t ESCAPED = 255;

// The pawns' advance: the ranks each has gone from its own second rank.
inline int pawnLevel(const Men& m, const int* square) {
    int level = 0;
    for (int i = 2; i < m.count; ++i)
        if (m.type[i] == PAWN)
            level += m.colour[i] == 0 ? rankOf(square[i]) - 1 : 6 - rankOf(square[i]);
    return level;
}

// The index of the position after a quiet move of man i from `from` to `to` (square[] holds the
// position after it): the number shifts by the man's weight unless the white king moves, a
// reflection may apply, or the man has a twin whose order may change.
inline std::uint32_t childIndex(const Ending& e, const Men& m, bool direct, std::uint32_t index,
                                int i, int from, int to, const int* square) {
    return direct && i > 0 && !m.sibling[i]
               ? std::uint32_t(std::int64_t(index) + (std::int64_t(to) - from) * m.weight[i])
               : canonicalIndex(e, square);
}

// Bits of 2 * perSide positions, and the words that became non-zero since they were last taken:
// a round visits only those.
struct Pending {
    std::vector<std::uint64_t> bits;
    std::vector<std::uint32_t> words;
    std::atomic<std::size_t> count{0};

    explicit Pending(std::size_t positions)
        : bits((positions + 63) / 64, 0), words((positions + 63) / 64, 0) {}
    void mark(std::uint64_t i) {
        const std::uint64_t before =
            shared(bits[i >> 6]).fetch_or(bit(int(i & 63)), std::memory_order_relaxed);
        if (before == 0)
            words[count.fetch_add(1, std::memory_order_relaxed)] = std::uint32_t(i >> 6);
    }
};

}  // namespace

Distances generateDistances(const Store& store, const Table& table,
                            const GenerateOptions& options) {
    const Geometry& g        = geometry();
    const Ending& e          = table.ending;
    const std::uint32_t size = e.perSide;
    const unsigned threads   = std::max(1u, options.threads);
    if (!std::equal(e.order, e.order + MAX_MEN - 1, Ending{}.order))
        throw std::logic_error("a table out of the generator's order");
    std::uint32_t inner = 0;
    const Men m         = endingMen(e, inner);
    auto exits          = std::make_unique<Exits>();
    makeExits(store, m, *exits);
    const std::uint8_t* results = table.data.data();

    Distances out{e, std::vector<std::uint8_t>(std::size_t(size) * 2, 0)};
    std::uint8_t* plies = out.plies.data();
    std::vector<std::uint64_t> decided((std::size_t(size) * 2 + 63) / 64, 0);
    auto isDecided = [&](std::uint64_t i) { return decided[i >> 6] >> (i & 63) & 1; };
    // True when this call decided position i (another thread may have done it first).
    auto decide = [&](std::uint64_t i) {
        return !(shared(decided[i >> 6]).fetch_or(bit(int(i & 63)), std::memory_order_relaxed)
                     >> (i & 63)
                 & 1);
    };
    Pending pending[2] = {Pending(std::size_t(size) * 2), Pending(std::size_t(size) * 2)};

    int pawns = 0;
    for (int i = 2; i < m.count; ++i)
        pawns += m.type[i] == PAWN;
    const int levels         = 5 * pawns + 1;
    const std::size_t blocks = size / inner;
    auto report              = [&](double share) {
        if (options.progress)
            options.progress->store(share, std::memory_order_relaxed);
    };

    for (int level = levels - 1; level >= 0; --level) {
        const double levelStart = double(levels - 1 - level) / levels;
        // Start pass over the positions of this level.
        std::atomic<std::size_t> blocksDone{0};
        parallelFor(threads, blocks, [&](std::size_t block) {
            const std::uint32_t base = std::uint32_t(block) * inner;
            BlockWalk w;
            if (!startBlock(e, g, m, block, w))
                return;
            int after[MAX_MEN];
            for (std::uint32_t index = base; index < base + inner; ++index) {
                if (index != base)
                    nextSquares(m, w);
                if (pawns && pawnLevel(m, w.square) != level)
                    continue;
                if (!placeMen(e, m, index, w))
                    continue;
                for (int side = 0; side < 2; ++side) {
                    const Result held = tableResult(results, size, side, index);
                    if (held == DRAW
                        || attackedBy(g, m, w.square, w.square[side ^ 1], side, w.occupied, -1))
                        continue;
                    const std::uint64_t i = std::uint64_t(side) * size + index;
                    const int other       = side ^ 1;
                    // The value under the rule of a pawn move's child: its level is done.
                    auto pushResult = [&](int man, int to) {
                        const int from            = after[man];
                        after[man]                = to;
                        const std::uint32_t child = canonicalIndex(e, after);
                        after[man]                = from;
                        const Result r            = tableResult(results, size, other, child);
                        return r != DRAW && isDecided(std::uint64_t(other) * size + child) ? r
                                                                                           : DRAW;
                    };
                    for (int k = 0; k < MAX_MEN; ++k)
                        after[k] = w.square[k];
                    int moves = 0, quiet = 0;
                    bool check = false;
                    if (held == WIN) {
                        const bool zeroes = forEachMove(
                            g, m, *exits, w, side, after, check,
                            [&](int, int, int) { return false; },
                            [&](int man, int, int to) { return pushResult(man, to) == LOSS; },
                            [&](const Exit& x) { return exitRuleResult(x, other, after) == LOSS; });
                        if (zeroes && decide(i)) {
                            plies[i] = 1;
                            pending[1].mark(i);
                        }
                        continue;
                    }
                    const bool escapes = forEachMove(
                        g, m, *exits, w, side, after, check,
                        [&](int, int, int) {
                            ++moves, ++quiet;
                            return false;
                        },
                        [&](int man, int, int to) {
                            ++moves;
                            return pushResult(man, to) != WIN;
                        },
                        [&](const Exit& x) {
                            ++moves;
                            return exitRuleResult(x, other, after) != WIN;
                        });
                    if (escapes) {
                        plies[i] = ESCAPED;
                    } else if (moves == 0 || quiet == 0) {
                        // Mated, or every move a zeroing move into a win under the rule.
                        if (moves == 0 && !check)
                            throw std::logic_error("a stalemate held as a loss in "
                                                   + std::string(e.name));
                        decide(i);
                        plies[i] = std::uint8_t(moves == 0 ? 0 : 1);
                        pending[moves == 0 ? 0 : 1].mark(i);
                    } else {
                        plies[i] = std::uint8_t(quiet * symmetryWeight(e, w.square));
                    }
                }
            }
            report(levelStart + 0.5 * double(++blocksDone) / double(blocks) / levels);
        });

        // Rounds: the positions at distance d give their quiet predecessors d + 1.
        for (int d = 0; d < RULE_PLIES; ++d) {
            Pending& now            = pending[d & 1];
            Pending& next           = pending[(d + 1) & 1];
            const std::size_t words = now.count.exchange(0);
            if (words == 0 && next.count.load() == 0)
                break;
            constexpr std::size_t WORDS_A_TASK = 256;
            const std::uint8_t reached         = std::uint8_t(d + 1);
            parallelFor(threads, (words + WORDS_A_TASK - 1) / WORDS_A_TASK, [&](std::size_t task) {
                const std::size_t last = std::min(words, (task + 1) * WORDS_A_TASK);
                for (std::size_t k = task * WORDS_A_TASK; k < last; ++k) {
                    const std::uint32_t word = now.words[k];
                    Bitboard bits            = now.bits[word];
                    now.bits[word]           = 0;
                    while (bits) {
                        const std::uint64_t i     = std::uint64_t(word) * 64 + popLowest(bits);
                        const int side            = i >= size;
                        const std::uint32_t index = std::uint32_t(i - std::uint64_t(side) * size);
                        const int mover           = side ^ 1;
                        const bool won            = tableResult(results, size, side, index) == WIN;
                        int square[MAX_MEN]       = {};
                        indexSquares(e, index, square);
                        Bitboard occupied = 0;
                        for (int j = 0; j < m.count; ++j)
                            occupied |= bit(square[j]);
                        const int step    = won ? symmetryWeight(e, square) : 0;
                        const bool direct = e.pawns || fileOf(square[0]) != rankOf(square[0]);
                        const int king    = square[side];
                        std::uint32_t before[MAX_PREDECESSORS];
                        int count = 0;
                        for (int j = 0; j < m.count; ++j) {
                            if (m.colour[j] != mover || m.type[j] == PAWN)
                                continue;
                            const int from = square[j];
                            Bitboard targets =
                                pieceAttacks(g, m.type[j], from, occupied) & ~occupied;
                            while (targets) {
                                const int to = popLowest(targets);
                                square[j]    = to;
                                if (!attackedBy(g, m, square, king, mover,
                                                occupied ^ bit(from) ^ bit(to), -1))
                                    before[count++] =
                                        childIndex(e, m, direct, index, j, from, to, square);
                                square[j] = from;
                            }
                        }
                        for (int k2 = 0; k2 < count; ++k2) {
                            const std::uint64_t p = std::uint64_t(mover) * size + before[k2];
                            const Result r        = tableResult(results, size, mover, before[k2]);
                            if (!won) {
                                // A move into a loss under the rule: the mover wins in d + 1.
                                if (r == WIN && !isDecided(p) && decide(p)) {
                                    plies[p] = reached;
                                    next.mark(p);
                                }
                                continue;
                            }
                            if (r != LOSS)
                                continue;
                            auto counter      = shared(plies[p]);
                            std::uint8_t was  = counter.load(std::memory_order_relaxed);
                            std::uint8_t left = 0;
                            do {
                                if (was == ESCAPED)
                                    break;
                                if (was < step)
                                    throw std::logic_error("distance counter below zero in "
                                                           + std::string(e.name));
                                left = std::uint8_t(was - step);
                            } while (!counter.compare_exchange_weak(was, left,
                                                                    std::memory_order_relaxed));
                            if (was == ESCAPED || left != 0)
                                continue;
                            decide(p);
                            plies[p] = reached;
                            next.mark(p);
                        }
                    }
                }
            });
            report(levelStart + (0.5 + 0.5 * (d + 1) / RULE_PLIES) / levels);
        }
        // What is left pending is at RULE_PLIES: nothing further comes of it.
        for (Pending& p : pending) {
            const std::size_t words = p.count.exchange(0);
            for (std::size_t k = 0; k < words; ++k)
                p.bits[p.words[k]] = 0;
        }
    }

    // Every win or loss never decided is beyond the rule.
    parallelFor(threads, (std::size_t(size) * 2 + 4095) / 4096, [&](std::size_t chunk) {
        const std::uint64_t first = chunk * 4096;
        const std::uint64_t last  = std::min<std::uint64_t>(std::uint64_t(size) * 2, first + 4096);
        for (std::uint64_t i = first; i < last; ++i) {
            const int side            = i >= size;
            const std::uint32_t index = std::uint32_t(i - std::uint64_t(side) * size);
            if (!isDecided(i))
                plies[i] = tableResult(results, size, side, index) == DRAW ? 0 : BEYOND_RULE;
        }
    });
    report(1.0);
    return out;
}

void markBeyond(Table& table, const Distances& distances) {
    const Ending& e           = table.ending;
    const std::uint64_t count = std::uint64_t(e.perSide) * 2;
    const std::size_t words   = (count + 63) / 64;
    std::vector<std::uint64_t> few, bits;
    for (std::uint64_t i = 0; i < count; ++i) {
        const int side = i >= e.perSide;
        if (distances.plies[i] != BEYOND_RULE
            || tableResult(table.data.data(), e.perSide, side,
                           std::uint32_t(i - std::uint64_t(side) * e.perSide))
                   == DRAW)
            continue;
        if (!bits.empty()) {
            bits[i >> 6] |= bit(int(i & 63));
            continue;
        }
        few.push_back(i);
        if (few.size() > words) {  // a bit a position takes less
            bits.assign(words, 0);
            for (const std::uint64_t j : few)
                bits[j >> 6] |= bit(int(j & 63));
            few = {};
        }
    }
    table.beyond    = std::move(bits);
    table.beyondFew = std::move(few);
    table.ruled     = true;
}

namespace {

// For every won or lost position of the sides `sides`, the distance that its moves give (the
// winner's nearest child that is lost under the rule plus one, the loser's farthest won one
// plus one, 0 mated, BEYOND_RULE where the win exceeds the rule or the loser escapes), from
// the distances `plies` of its children. With `fill` the positions take that distance (their
// children are all of the other side, which must be known); otherwise it is compared with the
// one they hold. Returns the number of positions that differ (with fill: a stalemate held as a
// loss), adds to counts when given and prints the first five faults.
std::uint64_t expectDistances(const Store& store, const Table& table, std::uint8_t* plies,
                              std::uint32_t sides, bool fill, DistanceCounts* counts,
                              const GenerateOptions& options) {
    const Geometry& g        = geometry();
    const Ending& e          = table.ending;
    const std::uint32_t size = e.perSide;
    std::uint32_t inner      = 0;
    const Men m              = endingMen(e, inner);
    auto exits               = std::make_unique<Exits>();
    makeExits(store, m, *exits);
    const std::uint8_t* results = table.data.data();

    struct Fault {
        int side;
        std::uint32_t index;
        int held, stored, expected;
    };
    std::mutex guard;
    std::vector<Fault> shown;
    std::uint64_t faults = 0;
    DistanceCounts total;
    const std::size_t blocks = size / inner;
    std::atomic<std::size_t> blocksDone{0};
    parallelFor(std::max(1u, options.threads), blocks, [&](std::size_t block) {
        DistanceCounts here;
        std::vector<Fault> found;
        std::uint64_t faultsHere = 0;
        const std::uint32_t base = std::uint32_t(block) * inner;
        BlockWalk w;
        int after[MAX_MEN];
        const bool stands = startBlock(e, g, m, block, w);
        for (std::uint32_t index = base; stands && index < base + inner; ++index) {
            if (index != base)
                nextSquares(m, w);
            if (!placeMen(e, m, index, w))
                continue;
            const bool direct = !w.diagonal;
            for (int side = 0; side < 2; ++side) {
                const Result held = tableResult(results, size, side, index);
                if (!holdsSide(sides, side) || held == DRAW
                    || attackedBy(g, m, w.square, w.square[side ^ 1], side, w.occupied, -1))
                    continue;
                const int other = side ^ 1;
                for (int k = 0; k < MAX_MEN; ++k)
                    after[k] = w.square[k];
                // A child of this ending: its value under the rule and its distance.
                auto inside = [&](std::uint32_t child, Result& r) {
                    r           = tableResult(results, size, other, child);
                    const int d = plies[std::uint64_t(other) * size + child];
                    if (r != DRAW && d > RULE_PLIES)
                        r = DRAW;
                    return d;
                };
                const Result wanted = held == WIN ? LOSS : WIN;  // the child's, to count
                int moves = 0, nearest = BEYOND_RULE, farthest = 0;
                bool escape = false, check = false;
                auto zeroing = [&](Result r) {
                    ++moves;
                    if (r == wanted)
                        nearest = 1, farthest = std::max(farthest, 1);
                    else
                        escape = true;
                    return false;
                };
                forEachMove(
                    g, m, *exits, w, side, after, check,
                    [&](int man, int from, int to) {
                        ++moves;
                        after[man] = to;
                        Result r;
                        const int d =
                            inside(childIndex(e, m, direct, index, man, from, to, after), r);
                        after[man] = from;
                        if (r == wanted)
                            nearest  = std::min(nearest, d + 1),
                            farthest = std::max(farthest, d + 1);
                        else
                            escape = true;
                        return false;
                    },
                    [&](int man, int from, int to) {
                        after[man] = to;
                        Result r;
                        inside(canonicalIndex(e, after), r);
                        after[man] = from;
                        return zeroing(r);
                    },
                    [&](const Exit& x) { return zeroing(exitRuleResult(x, other, after)); });
                int expected;
                if (held == WIN)
                    expected = nearest;
                else if (moves == 0)
                    expected = check ? 0 : -1;  // a stalemate held as a loss: a fault
                else
                    expected = escape || farthest > RULE_PLIES ? BEYOND_RULE : farthest;
                std::uint8_t& byte = plies[std::uint64_t(side) * size + index];
                if (fill)
                    byte = std::uint8_t(expected < 0 ? 0 : expected);
                const int stored = byte;
                if (stored != expected) {
                    if (found.size() < 5)
                        found.push_back(Fault{side, index, int(held), stored, expected});
                    ++faultsHere;
                }
                const bool kept = stored <= RULE_PLIES;
                if (held == WIN) {
                    ++(kept ? here.won : here.cursed)[side];
                    if (kept)
                        here.longestWin = std::max(here.longestWin, stored);
                } else {
                    ++(kept ? here.lost : here.saved)[side];
                    if (kept)
                        here.longestLoss = std::max(here.longestLoss, stored);
                }
            }
        }
        std::lock_guard lock(guard);
        for (int side = 0; side < 2; ++side) {
            total.won[side] += here.won[side], total.cursed[side] += here.cursed[side];
            total.lost[side] += here.lost[side], total.saved[side] += here.saved[side];
        }
        total.longestWin  = std::max(total.longestWin, here.longestWin);
        total.longestLoss = std::max(total.longestLoss, here.longestLoss);
        faults += faultsHere;
        shown.insert(shown.end(), found.begin(), found.end());
        if (options.progress)
            options.progress->store(double(++blocksDone) / double(blocks),
                                    std::memory_order_relaxed);
    });
    std::sort(shown.begin(), shown.end(), [](const Fault& a, const Fault& b) {
        return a.side != b.side ? a.side < b.side : a.index < b.index;
    });
    for (std::size_t k = 0; k < shown.size() && k < 5; ++k)
        std::fprintf(stderr, "%s: side %d index %u holds %d at distance %d, its moves say %d\n",
                     e.name, shown[k].side, shown[k].index, shown[k].held, shown[k].stored,
                     shown[k].expected);
    if (counts) {
        for (int side = 0; side < 2; ++side) {
            counts->won[side] += total.won[side], counts->cursed[side] += total.cursed[side];
            counts->lost[side] += total.lost[side], counts->saved[side] += total.saved[side];
        }
        counts->longestWin  = std::max(counts->longestWin, total.longestWin);
        counts->longestLoss = std::max(counts->longestLoss, total.longestLoss);
    }
    return faults;
}

}  // namespace

std::uint64_t completeDistances(const Store& store, const Table& table, Distances& distances,
                                const GenerateOptions& options) {
    if (distances.sides == BOTH_SIDES)
        return 0;
    const std::uint64_t faults =
        expectDistances(store, table, distances.plies.data(), BOTH_SIDES & ~distances.sides, true,
                        nullptr, options);
    distances.sides = BOTH_SIDES;
    return faults;
}

std::uint64_t verifyDistances(const Store& store, const Table& table, const Distances& distances,
                              DistanceCounts& counts, const GenerateOptions& options) {
    if (distances.sides != BOTH_SIDES)
        throw std::logic_error("distances of one side to move verified before completed");
    // Nothing is written without fill.
    return expectDistances(store, table, const_cast<std::uint8_t*>(distances.plies.data()),
                           BOTH_SIDES, false, &counts, options);
}

}  // namespace egbb
