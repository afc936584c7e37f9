// SPDX-License-Identifier: GPL-3.0-or-later
// The retrograde generator of one table, on bitboards and on every core.
//
// Start pass: every number of the ending's range is decoded once (an odometer over the men's
// squares, not a division per number; a king pair that cannot stand is marked unused as a
// whole block): unused numbers and illegal positions are marked, mates and stalemates scored,
// captures and promotions looked up in the smaller (or less pawned) tables, and the other moves
// counted. Then the results spread backwards, one ply a round: a position with a move into a
// loss of the opponent is a win; one whose counted moves all lead into wins of the opponent
// (and whose captures and promotions do too) is a loss. What never gets a result is a draw.
//
// Each round reads a bitmap of the positions decided in the round before (one per side, two
// kept in turn) instead of rescanning the states. The blocks of the start pass and of a round
// go to the threads in turn; a backward move updates the other side's state (one byte a
// position: a counter while undecided) through atomic operations, so any number of threads
// give the same table.
#include "external/egbbgen.h"
#include "external/egbbgen_moves.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace egbb {

using namespace moves;

namespace {

// One byte a position: while undecided its counter (below NO_LOSS), or NO_LOSS when a capture
// or promotion keeps the draw; then its result.
constexpr std::uint8_t NO_LOSS = 251;
enum State : std::uint8_t { S_WIN = 252, S_LOSS = 253, S_DRAW = 254, INVALID = 255 };

}  // namespace

// Counters and symmetry. A position's counter starts at the number of its moves that stay in
// the ending, and each backward move from a child that turned out a win for the opponent takes
// one off. Only canonical positions (one per class of symmetric positions) are stored, so a
// position and its child may stand for classes of different sizes: a position that the
// diagonal reflection maps onto itself has half as many images as the others, and its moves
// into a class are then twice the backward moves from that class's stored position (or the
// other way round). Counting every move as 2 / (number of symmetries that fix its position)
// and every backward move as 2 / (the same number for the child's position) keeps the two
// tallies equal.
Table generateTable(const Store& store, const Ending& e, const GenerateOptions& options) {
    const Geometry& g        = geometry();
    const std::uint32_t size = e.perSide;
    const unsigned threads   = std::max(1u, options.threads);
    auto report              = [&](double share) {
        if (options.progress)
            options.progress->store(share, std::memory_order_relaxed);
    };

    std::uint32_t inner = 0;  // numbers per (white king, black king) block
    const Men m         = endingMen(e, inner);
    auto exits          = std::make_unique<Exits>();
    makeExits(store, m, *exits);

    const bool distances = distanceBytes(e) != 0;
    std::vector<std::uint8_t> state[2], depth[2];
    const std::size_t words = (std::size_t(size) + 63) / 64;
    std::vector<Bitboard> pending[2][2];  // [round parity][side]: decided, to be told
    for (int side = 0; side < 2; ++side) {
        state[side].assign(size, 0);
        depth[side].assign(distances ? size : 0, 0);
        pending[0][side].assign(words, 0);
        pending[1][side].assign(words, 0);
    }
    auto mark = [&](int parity, int side, std::uint32_t index) {
        shared(pending[parity][side][index >> 6])
            .fetch_or(bit(index & 63), std::memory_order_relaxed);
    };
    std::atomic<std::uint64_t> queued[2] = {0, 0};
    std::atomic<std::uint64_t> legal{0};

    auto symmetryWeight = [&](const int* square) { return moves::symmetryWeight(e, square); };

    // Start pass, one block per king pair.
    const std::size_t blocks = size / inner;
    std::atomic<std::size_t> blocksDone{0};
    parallelFor(threads, blocks, [&](std::size_t block) {
        const std::uint32_t base = std::uint32_t(block) * inner;
        BlockWalk w;
        if (!startBlock(e, g, m, block, w)) {
            for (int side = 0; side < 2; ++side)
                std::memset(state[side].data() + base, INVALID, inner);
            ++blocksDone;
            return;
        }
        int* const square        = w.square;
        const Bitboard& occupied = w.occupied;
        const Bitboard* byColour = w.byColour;
        std::uint64_t counts[2] = {0, 0}, legalHere = 0;
        for (std::uint32_t index = base; index < base + inner; ++index) {
            if (index != base)
                nextSquares(m, w);
            const bool valid = placeMen(e, m, index, w);
            for (int side = 0; side < 2; ++side) {
                if (!valid || attackedBy(g, m, square, square[side ^ 1], side, occupied, -1)) {
                    state[side][index] = INVALID;
                    continue;
                }
                ++legalHere;
                const int king     = square[side];
                const Bitboard own = byColour[side], enemy = byColour[side ^ 1];
                int moves = 0, inside = 0;
                bool win = false, drawn = false;
                int after[MAX_MEN];
                for (int i = 0; i < m.count; ++i)
                    after[i] = square[i];
                auto leave = [&](const Exit& x) {
                    ++moves;
                    const Result r = exitResult(x, side ^ 1, after);
                    win            = r == LOSS;
                    drawn          = drawn || r == DRAW;
                    return win;
                };
                auto manOn = [&](int s) {
                    int k = 2;
                    while (square[k] != s)
                        ++k;
                    return k;
                };
                // A man that is not pinned moves without a test of its own while the king is
                // not in check; the king steps where the other side does not attack (seen
                // through the king's own square).
                Bitboard attacked = 0, pinned = 0;
                pinsAndAttacks(g, m, square, side, king, occupied, own, attacked, pinned);
                const bool check = attacked & bit(king);
                for (int i = 0; i < m.count && !win; ++i) {
                    if (m.colour[i] != side)
                        continue;
                    const int from  = square[i];
                    const bool free = !check && !(pinned & bit(from));
                    if (m.type[i] != PAWN) {
                        Bitboard targets = pieceAttacks(g, m.type[i], from, occupied) & ~own;
                        if (i == side) {
                            targets &= ~attacked;
                        } else if (!free) {
                            Bitboard test = targets;
                            while (test) {
                                const int to       = popLowest(test);
                                const int captured = enemy & bit(to) ? manOn(to) : -1;
                                if (attackedBy(g, m, square, king, side ^ 1,
                                               occupied ^ bit(from) ^ (captured < 0 ? bit(to) : 0),
                                               captured))
                                    targets ^= bit(to);
                            }
                        }
                        const int quiet = __builtin_popcountll(targets & ~enemy);
                        moves += quiet, inside += quiet;
                        targets &= enemy;
                        while (targets && !win) {
                            const int to = popLowest(targets);
                            after[i]     = to;
                            leave(exits->exit[manOn(to) + 1][0][0]);
                            after[i] = from;
                        }
                        continue;
                    }
                    const int forward = side == 0 ? 8 : -8, one = from + forward;
                    const int lastRank = side == 0 ? 7 : 0, startRank = side == 0 ? 1 : 6;
                    auto promote = [&](int to, int captured) {
                        after[i] = to;
                        for (int promotion : {QUEEN, ROOK, BISHOP, KNIGHT})
                            if (leave(exits->exit[captured + 1][i + 1][promotion]))
                                break;
                        after[i] = from;
                    };
                    if (!(occupied & bit(one))
                        && (free
                            || !attackedBy(g, m, square, king, side ^ 1,
                                           occupied ^ bit(from) ^ bit(one), -1))) {
                        if (rankOf(one) == lastRank)
                            promote(one, -1);
                        else
                            ++moves, ++inside;
                    }
                    if (!win && rankOf(from) == startRank && !(occupied & bit(one))
                        && !(occupied & bit(one + forward))
                        && (free
                            || !attackedBy(g, m, square, king, side ^ 1,
                                           occupied ^ bit(from) ^ bit(one + forward), -1)))
                        ++moves, ++inside;
                    Bitboard targets = g.pawnAttacks[side][from] & enemy;
                    while (targets && !win) {
                        const int to = popLowest(targets), captured = manOn(to);
                        if (!free
                            && attackedBy(g, m, square, king, side ^ 1, occupied ^ bit(from),
                                          captured))
                            continue;
                        if (rankOf(to) == lastRank) {
                            promote(to, captured);
                        } else {
                            after[i] = to;
                            leave(exits->exit[captured + 1][0][0]);
                            after[i] = from;
                        }
                    }
                }
                // Mates are told first (round 0); a conversion is one ply.
                std::uint8_t& s = state[side][index];
                if (distances)
                    depth[side][index] = 1;
                if (win) {
                    s = S_WIN, mark(1, side, index), ++counts[1];
                } else if (moves == 0) {
                    if (distances)
                        depth[side][index] = 0;
                    if (check)
                        s = S_LOSS, mark(0, side, index), ++counts[0];
                    else
                        s = S_DRAW;
                } else if (drawn) {
                    s = NO_LOSS;
                } else if (inside == 0) {
                    s = S_LOSS, mark(1, side, index), ++counts[1];
                } else {
                    s = std::uint8_t(inside * symmetryWeight(square));
                }
            }
        }
        queued[0] += counts[0];
        queued[1] += counts[1];
        legal += legalHere;
        report(0.4 * double(++blocksDone) / double(blocks));
    });

    // Spread the results backwards, one ply a round: the positions decided in round r are
    // r + 1 plies from mate or conversion (the winner taking the shortest way, the loser the
    // longest), which the distance section keeps.
    constexpr std::size_t WORDS_A_TASK = 4096;
    const std::size_t tasks            = (words + WORDS_A_TASK - 1) / WORDS_A_TASK;
    std::uint64_t told                 = 0;
    for (int round = 0;; ++round) {
        const int now = round & 1, next = now ^ 1;
        const std::uint8_t reached = std::uint8_t(round + 1 < 255 ? round + 1 : 255);
        std::atomic<std::uint64_t> decided{0}, toldNow{0};
        for (int side = 0; side < 2; ++side) {
            const int mover = side ^ 1;
            parallelFor(threads, tasks, [&](std::size_t task) {
                std::uint64_t found = 0, handled = 0;
                const std::size_t last = std::min(words, (task + 1) * WORDS_A_TASK);
                for (std::size_t w = task * WORDS_A_TASK; w < last; ++w) {
                    Bitboard bits = pending[now][side][w];
                    if (!bits)
                        continue;
                    pending[now][side][w] = 0;
                    handled += std::uint64_t(__builtin_popcountll(bits));
                    while (bits) {
                        const std::uint32_t index =
                            std::uint32_t(w * 64) + std::uint32_t(popLowest(bits));
                        const bool won      = state[side][index] == S_WIN;
                        int square[MAX_MEN] = {};
                        indexSquares(e, index, square);
                        Bitboard occupied = 0;
                        for (int i = 0; i < m.count; ++i)
                            occupied |= bit(square[i]);
                        const int step    = won ? symmetryWeight(square) : 0;
                        const bool direct = e.pawns || fileOf(square[0]) != rankOf(square[0]);
                        const int king    = square[side];
                        // The predecessors first, their states fetched ahead, then the updates.
                        std::uint32_t before[MAX_PREDECESSORS];
                        int count = 0;
                        for (int i = 0; i < m.count; ++i) {
                            if (m.colour[i] != mover)
                                continue;
                            const int from = square[i];
                            Bitboard targets;
                            if (m.type[i] != PAWN) {
                                targets = pieceAttacks(g, m.type[i], from, occupied) & ~occupied;
                            } else {
                                const int backward = mover == 0 ? -8 : 8, one = from + backward;
                                if (one < 8 || one > 55 || (occupied & bit(one)))
                                    continue;
                                targets = bit(one);
                                if (rankOf(from) == (mover == 0 ? 3 : 4)
                                    && !(occupied & bit(one + backward)))
                                    targets |= bit(one + backward);
                            }
                            const bool shift = direct && i > 0 && !m.sibling[i];
                            while (targets) {
                                const int to = popLowest(targets);
                                square[i]    = to;
                                if (!attackedBy(g, m, square, king, mover,
                                                occupied ^ bit(from) ^ bit(to), -1)) {
                                    const std::uint32_t b =
                                        shift ? std::uint32_t(std::int64_t(index)
                                                              + (std::int64_t(to) - from)
                                                                    * m.weight[i])
                                              : canonicalIndex(e, square);
                                    __builtin_prefetch(&state[mover][b]);
                                    before[count++] = b;
                                }
                                square[i] = from;
                            }
                        }
                        for (int k = 0; k < count; ++k) {
                            const std::uint32_t b = before[k];
                            auto status           = shared(state[mover][b]);
                            std::uint8_t was      = status.load(std::memory_order_relaxed);
                            std::uint8_t updated  = 0;
                            do {
                                if (was > NO_LOSS || (won && was == NO_LOSS))
                                    break;
                                if (won && was < step)
                                    throw std::logic_error("counter below zero in "
                                                           + std::string(e.name));
                                updated = !won          ? std::uint8_t(S_WIN)
                                          : was == step ? std::uint8_t(S_LOSS)
                                                        : std::uint8_t(was - step);
                            } while (!status.compare_exchange_weak(was, updated,
                                                                   std::memory_order_relaxed));
                            if (was > NO_LOSS || (won && was == NO_LOSS) || updated < NO_LOSS)
                                continue;
                            if (distances)
                                shared(depth[mover][b]).store(reached, std::memory_order_relaxed);
                            mark(next, mover, b);
                            ++found;
                        }
                    }
                }
                decided += found;
                // The share of the legal positions told so far: the work of the backward passes,
                // less than all of it where draws remain.
                report(0.4
                       + 0.6
                             * std::min(1.0, double(told + (toldNow += handled))
                                                 / double(std::max<std::uint64_t>(1, legal))));
            });
        }
        told += queued[now];
        queued[now] = 0;
        queued[next] += decided;
        if (queued[next] == 0)
            break;
    }

    Table t;
    t.ending = e;
    t.data.assign(std::size_t(dataBytes(e)) + distanceBytes(e), 0);
    const std::size_t groups = (std::size_t(size) + 4095) / 4096;  // of 4096 positions
    parallelFor(threads, 2 * groups, [&](std::size_t k) {
        const int side            = int(k / groups);
        const std::uint32_t first = std::uint32_t(k % groups) * 4096;
        const std::uint32_t last  = std::min<std::uint32_t>(size, first + 4096);
        for (std::uint32_t index = first; index < last; ++index) {
            const int s           = state[side][index];
            const int r           = s == S_WIN ? WIN : s == S_LOSS ? LOSS : DRAW;
            const std::uint64_t i = std::uint64_t(side) * size + index;
            t.data[i >> 2]        = std::uint8_t(t.data[i >> 2] | r << ((i & 3) * 2));
            if (distances)
                t.data[dataBytes(e) + i] = r == DRAW ? 0 : depth[side][index];
        }
    });
    report(1.0);
    return t;
}

// The verifier walks the range as the start pass does (a block per king pair, an odometer over
// the other men) and plays every legal move of every legal position: quiet moves are looked up
// in the table itself, captures and promotions through the exits. A position whose stored
// result is a win may stop at its first move into a loss where the file holds no distances;
// every other position plays all its moves.
std::uint64_t verifyTable(const Store& store, const Table& table, Counts& counts,
                          const GenerateOptions& options) {
    const Geometry& g        = geometry();
    const Ending& e          = table.ending;
    const std::uint32_t size = e.perSide;
    std::uint32_t inner      = 0;
    const Men m              = endingMen(e, inner);
    auto exits               = std::make_unique<Exits>();
    makeExits(store, m, *exits);
    const bool distances       = distanceBytes(e) != 0;
    const std::uint8_t* data   = table.data.data();
    const std::uint8_t* depths = data + dataBytes(e);

    struct Fault {
        int side;
        std::uint32_t index;
        int held, stored, expected, expectedDistance;
    };
    std::mutex guard;
    std::vector<Fault> shown;  // the first five faults of each block and side
    std::uint64_t faults = 0;
    Counts total;

    const std::size_t blocks = size / inner;
    std::atomic<std::size_t> blocksDone{0};
    parallelFor(std::max(1u, options.threads), blocks, [&](std::size_t block) {
        Counts here;
        std::vector<Fault> found;
        std::uint64_t faultsHere = 0;
        int kept[2]              = {0, 0};
        auto finish              = [&] {
            std::lock_guard lock(guard);
            for (int side = 0; side < 2; ++side) {
                total.illegal[side] += here.illegal[side];
                for (int r = 0; r < 3; ++r)
                    total.results[side][r] += here.results[side][r];
            }
            faults += faultsHere;
            shown.insert(shown.end(), found.begin(), found.end());
            if (options.progress)
                options.progress->store(double(++blocksDone) / double(blocks),
                                                     std::memory_order_relaxed);
        };
        const std::uint32_t base = std::uint32_t(block) * inner;
        BlockWalk w;
        if (!startBlock(e, g, m, block, w)) {
            here.illegal[0] = here.illegal[1] = inner;
            finish();
            return;
        }
        // Quiet moves of a man other than the white king shift the number by the man's weight
        // unless a reflection may apply (white king on the diagonal) or the man has a sibling.
        const bool direct        = !w.diagonal;
        int* const square        = w.square;
        const Bitboard& occupied = w.occupied;
        const Bitboard* byColour = w.byColour;
        for (std::uint32_t index = base; index < base + inner; ++index) {
            if (index != base)
                nextSquares(m, w);
            const bool valid = placeMen(e, m, index, w);
            for (int side = 0; side < 2; ++side) {
                if (!valid || attackedBy(g, m, square, square[side ^ 1], side, occupied, -1)) {
                    ++here.illegal[side];
                    continue;
                }
                const Result held     = tableResult(data, size, side, index);
                const bool stopAtLoss = held == WIN && !distances;
                const int king        = square[side];
                const Bitboard own = byColour[side], enemy = byColour[side ^ 1];
                int moves = 0, intoLoss = 0, intoWin = 0, nearest = 1000, farthest = 0;
                auto tally = [&](Result child, int d) {
                    ++moves;
                    if (child == LOSS) {
                        ++intoLoss;
                        nearest = std::min(nearest, d);
                    } else if (child == WIN) {
                        ++intoWin;
                        farthest = std::max(farthest, d);
                    }
                };
                int after[MAX_MEN];
                for (int i = 0; i < MAX_MEN; ++i)
                    after[i] = square[i];
                auto leave = [&](const Exit& x) { tally(exitResult(x, side ^ 1, after), 0); };
                std::uint32_t children[MAX_PREDECESSORS];
                int quiet = 0;
                auto stay = [&](int i, int from, int to) {
                    after[i] = to;
                    const std::uint32_t b =
                        direct && i > 0 && !m.sibling[i] ? std::uint32_t(
                            std::int64_t(index) + (std::int64_t(to) - from) * m.weight[i])
                                                         : canonicalIndex(e, after);
                    after[i] = from;
                    __builtin_prefetch(&data[(std::size_t(side ^ 1) * size + b) >> 2]);
                    children[quiet++] = b;
                };
                auto manOn = [&](int s) {
                    int k = 2;
                    while (square[k] != s)
                        ++k;
                    return k;
                };
                Bitboard attacked = 0, pinned = 0;
                pinsAndAttacks(g, m, square, side, king, occupied, own, attacked, pinned);
                const bool check = attacked & bit(king);
                // Legal when the king is not attacked after the move (free men always are).
                auto safe = [&](bool free, int from, int to, int captured) {
                    return free
                           || !attackedBy(g, m, square, king, side ^ 1,
                                          occupied ^ bit(from) ^ (captured < 0 ? bit(to) : 0),
                                          captured);
                };
                for (int i = 0; i < m.count && !(stopAtLoss && intoLoss); ++i) {
                    if (m.colour[i] != side)
                        continue;
                    const int from  = square[i];
                    const bool free = !check && !(pinned & bit(from));
                    if (m.type[i] != PAWN) {
                        Bitboard targets = pieceAttacks(g, m.type[i], from, occupied) & ~own;
                        if (i == side)
                            targets &= ~attacked;
                        while (targets) {
                            const int to       = popLowest(targets);
                            const int captured = enemy & bit(to) ? manOn(to) : -1;
                            if (i != side && !safe(free, from, to, captured))
                                continue;
                            if (captured < 0) {
                                stay(i, from, to);
                                continue;
                            }
                            after[i] = to;
                            leave(exits->exit[captured + 1][0][0]);
                            after[i] = from;
                        }
                        continue;
                    }
                    const int forward = side == 0 ? 8 : -8, one = from + forward;
                    const int lastRank = side == 0 ? 7 : 0, startRank = side == 0 ? 1 : 6;
                    auto pawnTo = [&](int to, int captured) {
                        if (rankOf(to) != lastRank) {
                            if (captured < 0) {
                                stay(i, from, to);
                                return;
                            }
                            after[i] = to;
                            leave(exits->exit[captured + 1][0][0]);
                            after[i] = from;
                            return;
                        }
                        after[i] = to;
                        for (int promotion : {QUEEN, ROOK, BISHOP, KNIGHT})
                            leave(exits->exit[captured + 1][i + 1][promotion]);
                        after[i] = from;
                    };
                    if (!(occupied & bit(one))) {
                        if (safe(free, from, one, -1))
                            pawnTo(one, -1);
                        const int two = one + forward;
                        if (rankOf(from) == startRank && !(occupied & bit(two))
                            && safe(free, from, two, -1))
                            pawnTo(two, -1);
                    }
                    Bitboard targets = g.pawnAttacks[side][from] & enemy;
                    while (targets) {
                        const int to = popLowest(targets), captured = manOn(to);
                        if (safe(free, from, to, captured))
                            pawnTo(to, captured);
                    }
                }
                const std::uint8_t* depth = depths + std::size_t(side ^ 1) * size;
                for (int k = 0; k < quiet && !(stopAtLoss && intoLoss); ++k)
                    tally(tableResult(data, size, side ^ 1, children[k]),
                          distances ? depth[children[k]] : 0);

                Result expected      = DRAW;
                int expectedDistance = 0;
                if (moves == 0)
                    expected = check ? LOSS : DRAW;
                else if (intoLoss > 0)
                    expected = WIN, expectedDistance = nearest + 1;
                else if (intoWin == moves)
                    expected = LOSS, expectedDistance = farthest + 1;
                const int stored         = distances ? depths[std::size_t(side) * size + index] : 0;
                const bool distanceWrong = distances && stored != std::min(expectedDistance, 255);
                if (held > LOSS || held != expected || distanceWrong) {
                    if (++kept[side] <= 5)
                        found.push_back(
                            Fault{side, index, int(held), stored, int(expected), expectedDistance});
                    ++faultsHere;
                }
                ++here.results[side][held > LOSS ? DRAW : held];
            }
        }
        finish();
    });

    std::sort(shown.begin(), shown.end(), [](const Fault& a, const Fault& b) {
        return a.side != b.side ? a.side < b.side : a.index < b.index;
    });
    for (std::size_t k = 0; k < shown.size() && k < 5; ++k)
        std::fprintf(stderr,
                     "%s: side %d index %u holds %d (distance %d), its moves say %d "
                     "(distance %d)\n",
                     e.name, shown[k].side, shown[k].index, shown[k].held, shown[k].stored,
                     shown[k].expected, shown[k].expectedDistance);
    for (int side = 0; side < 2; ++side) {
        counts.illegal[side] += total.illegal[side];
        for (int r = 0; r < 3; ++r)
            counts.results[side][r] += total.results[side][r];
    }
    return faults;
}

}  // namespace egbb
