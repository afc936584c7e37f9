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

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace egbb {

namespace {

using Bitboard = std::uint64_t;

constexpr Bitboard bit(int s) { return Bitboard(1) << s; }
inline int popLowest(Bitboard& b) {
    const int s = __builtin_ctzll(b);
    b &= b - 1;
    return s;
}

// Directions as (file, rank) steps: east, north-east, north, north-west (square numbers rise),
// then west, south-west, south, south-east (they fall). Even ones straight, odd ones diagonal.
constexpr int DIRECTIONS[8][2]   = {{1, 0},  {1, 1},   {0, 1},  {-1, 1},
                                    {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};
constexpr int KNIGHT_JUMPS[8][2] = {{1, 2},   {2, 1},   {2, -1}, {1, -2},
                                    {-1, -2}, {-2, -1}, {-2, 1}, {-1, 2}};

struct Geometry {
    Bitboard king[64];
    Bitboard knight[64];
    Bitboard pawnAttacks[2][64];
    Bitboard ray[8][64];
    Bitboard between[64][64];       // the squares strictly between two squares on one line
    std::uint8_t lineKind[64][64];  // 1: same rank or file, 2: same diagonal, 0: neither
};

Geometry* makeGeometry() {
    auto* g      = new Geometry{};
    auto onBoard = [](int file, int rank) {
        return file >= 0 && file < 8 && rank >= 0 && rank < 8;
    };
    for (int s = 0; s < 64; ++s) {
        const int f = fileOf(s), r = rankOf(s);
        for (int d = 0; d < 8; ++d) {
            if (onBoard(f + DIRECTIONS[d][0], r + DIRECTIONS[d][1]))
                g->king[s] |= bit(s + DIRECTIONS[d][1] * 8 + DIRECTIONS[d][0]);
            if (onBoard(f + KNIGHT_JUMPS[d][0], r + KNIGHT_JUMPS[d][1]))
                g->knight[s] |= bit(s + KNIGHT_JUMPS[d][1] * 8 + KNIGHT_JUMPS[d][0]);
            Bitboard passed = 0;
            for (int k = 1; onBoard(f + DIRECTIONS[d][0] * k, r + DIRECTIONS[d][1] * k); ++k) {
                const int t = s + (DIRECTIONS[d][1] * 8 + DIRECTIONS[d][0]) * k;
                g->ray[d][s] |= bit(t);
                g->between[s][t]  = passed;
                g->lineKind[s][t] = std::uint8_t(d % 2 ? 2 : 1);
                passed |= bit(t);
            }
        }
        for (int colour = 0; colour < 2; ++colour)
            for (int df : {-1, 1})
                if (onBoard(f + df, r + (colour == 0 ? 1 : -1)))
                    g->pawnAttacks[colour][s] |= bit(s + (colour == 0 ? 8 : -8) + df);
    }
    return g;
}

const Geometry& geometry() {
    static const Geometry* g = makeGeometry();
    return *g;
}

inline Bitboard slide(const Geometry& g, int d, int s, Bitboard occupied) {
    Bitboard a             = g.ray[d][s];
    const Bitboard blocker = a & occupied;
    if (blocker)
        a ^= g.ray[d][d < 4 ? __builtin_ctzll(blocker) : 63 - __builtin_clzll(blocker)];
    return a;
}

// Where a piece (not a pawn) on s moves or attacks.
inline Bitboard pieceAttacks(const Geometry& g, int type, int s, Bitboard occupied) {
    switch (type) {
    case KING:
        return g.king[s];
    case KNIGHT:
        return g.knight[s];
    default: {
        Bitboard a = 0;
        for (int d = type == BISHOP ? 1 : 0; d < 8; d += type == QUEEN ? 1 : 2)
            a |= slide(g, d, s, occupied);
        return a;
    }
    }
}

// The men of an ending in its order: [0] white king, [1] black king, [2..] its pieces.
struct Men {
    int count;
    int type[MAX_MEN];
    int colour[MAX_MEN];
    bool sibling[MAX_MEN];          // another man of the same colour and type
    std::uint32_t weight[MAX_MEN];  // of the man's square in the index
};

Men endingMen(const Ending& e, std::uint32_t& inner) {
    Men m{};
    m.count   = e.pieces + 2;
    m.type[0] = m.type[1] = KING;
    m.colour[1]           = 1;
    for (int i = 0; i < e.pieces; ++i)
        m.type[i + 2] = e.type[i], m.colour[i + 2] = e.colour[i];
    inner = 1;
    for (int i = m.count - 1; i >= 0; --i) {
        m.weight[i] = i == 0 ? 0 : inner;
        if (i >= 1)
            inner *= i == 1 ? 64 : m.type[i] == PAWN ? 48 : 64;
    }
    inner /= 64;
    for (int i = 2; i < m.count; ++i)
        for (int j = 2; j < m.count; ++j)
            m.sibling[i] = m.sibling[i] || (i != j && e.code[i - 2] == e.code[j - 2]);
    return m;
}

inline bool attacks(const Geometry& g, int type, int colour, int from, int target,
                    Bitboard occupied) {
    switch (type) {
    case KING:
        return g.king[from] & bit(target);
    case KNIGHT:
        return g.knight[from] & bit(target);
    case PAWN:
        return g.pawnAttacks[colour][from] & bit(target);
    default: {
        const int kind   = g.lineKind[from][target];
        const int wanted = type == ROOK ? 1 : type == BISHOP ? 2 : 3;
        return (kind & wanted) && !(g.between[from][target] & occupied);
    }
    }
}

// True when a man of `colour` other than `skip` attacks target.
inline bool attackedBy(const Geometry& g, const Men& m, const int* square, int target, int colour,
                       Bitboard occupied, int skip) {
    for (int i = 0; i < m.count; ++i)
        if (m.colour[i] == colour && i != skip
            && attacks(g, m.type[i], colour, square[i], target, occupied))
            return true;
    return false;
}

// positionIndex with loops of a fixed length (squares holds MAX_MEN entries, those past the
// ending's men ignored): the same numbers, without the copies of a variable length that the
// compiler turns into calls.
// The squares the other side attacks, seen through the king of `side` on `king` (so that a
// king step along a line stays attacked), and the men of `side` pinned to that king.
inline void pinsAndAttacks(const Geometry& g, const Men& m, const int* square, int side, int king,
                           Bitboard occupied, Bitboard own, Bitboard& attacked, Bitboard& pinned) {
    for (int j = 0; j < m.count; ++j) {
        if (m.colour[j] == side)
            continue;
        const int type = m.type[j], at = square[j];
        attacked |= type == PAWN ? g.pawnAttacks[side ^ 1][at]
                                 : pieceAttacks(g, type, at, occupied ^ bit(king));
        const int wanted = type == ROOK ? 1 : type == BISHOP ? 2 : type == QUEEN ? 3 : 0;
        if (g.lineKind[at][king] & wanted) {
            const Bitboard between = g.between[at][king] & occupied;
            if (between && !(between & (between - 1)) && (between & own))
                pinned |= between;
        }
    }
}

inline std::uint32_t rawNumber(const Ending& e, const int* squares) {
    int s[MAX_MEN];
    for (int i = 0; i < MAX_MEN; ++i)
        s[i] = squares[i];
    for (int i = 3; i < e.pieces + 2; ++i)
        for (int j = i; j > 2 && e.code[j - 2] == e.code[j - 3] && s[j] < s[j - 1]; --j)
            std::swap(s[j], s[j - 1]);
    std::uint32_t index = e.pawns ? std::uint32_t(rankOf(s[0]) * 4 + fileOf(s[0]))
                                  : std::uint32_t(detail::triangleSlot[s[0]]);
    index               = index * 64 + std::uint32_t(s[1]);
    for (int i = 0; i < e.pieces; ++i)
        index = e.type[i] == PAWN ? index * 48 + std::uint32_t(s[i + 2] - 8)
                                  : index * 64 + std::uint32_t(s[i + 2]);
    return index;
}

inline std::uint32_t canonicalIndex(const Ending& e, const int* squares) {
    int s[MAX_MEN];
    const int mirror = fileOf(squares[0]) > 3 ? 7 : 0;
    for (int i = 0; i < MAX_MEN; ++i)
        s[i] = squares[i] ^ mirror;
    if (e.pawns)
        return rawNumber(e, s);
    if (rankOf(s[0]) > 3)
        for (int i = 0; i < MAX_MEN; ++i)
            s[i] ^= 56;
    if (rankOf(s[0]) > fileOf(s[0]))
        for (int i = 0; i < MAX_MEN; ++i)
            s[i] = flipDiagonal(s[i]);
    const std::uint32_t index = rawNumber(e, s);
    if (rankOf(s[0]) != fileOf(s[0]))
        return index;
    for (int i = 0; i < MAX_MEN; ++i)
        s[i] = flipDiagonal(s[i]);
    const std::uint32_t reflected = rawNumber(e, s);
    return reflected < index ? reflected : index;
}

// A capture, a promotion or both: the table they lead into and where its men come from.
// The walk over one king-pair block of an ending's index, shared by the start pass and the
// verifier: the men's squares for each number of the block in turn (an odometer over the men
// after the kings, the last one fastest) and whether they make a position.
struct BlockWalk {
    int square[MAX_MEN] = {};
    int digit[MAX_MEN]  = {};
    bool diagonal       = false;  // white king on a1-h8 without pawns: a reflection may apply
    Bitboard occupied = 0, byColour[2] = {0, 0};
};

// Sets the kings of `block` and the other men on their first squares; false when the king pair
// cannot stand (one square, touching, or the mirror image of another block), so that no number
// of the block is a position.
inline bool startBlock(const Ending& e, const Geometry& g, const Men& m, std::size_t block,
                       BlockWalk& w) {
    const int kingCode = int(block / 64);
    w.square[0] = e.pawns ? kingCode / 4 * 8 + kingCode % 4 : detail::triangleSquare[kingCode];
    w.square[1] = int(block % 64);
    w.diagonal  = !e.pawns && fileOf(w.square[0]) == rankOf(w.square[0]);
    if (w.square[0] == w.square[1] || (g.king[w.square[0]] & bit(w.square[1]))
        || (w.diagonal && rankOf(w.square[1]) > fileOf(w.square[1])))
        return false;
    for (int i = 2; i < m.count; ++i) {
        w.square[i] = m.type[i] == PAWN ? 8 : 0;
        w.digit[i]  = 0;
    }
    return true;
}

// The squares of the next number of the block.
inline void nextSquares(const Men& m, BlockWalk& w) {
    for (int i = m.count - 1; i >= 2; --i) {
        const int radix = m.type[i] == PAWN ? 48 : 64;
        if (++w.digit[i] < radix) {
            ++w.square[i];
            return;
        }
        w.digit[i]  = 0;
        w.square[i] = m.type[i] == PAWN ? 8 : 0;
    }
}

// Fills the occupancy of the current squares; true when they are the position of number
// `index`: distinct squares, men of one kind in square order, and of two reflections the one
// with the smaller number.
inline bool placeMen(const Ending& e, const Men& m, std::uint32_t index, BlockWalk& w) {
    w.occupied = 0, w.byColour[0] = w.byColour[1] = 0;
    bool valid = true;
    for (int i = 0; i < m.count; ++i) {
        valid = valid && !(w.occupied & bit(w.square[i]));
        w.occupied |= bit(w.square[i]);
        w.byColour[m.colour[i]] |= bit(w.square[i]);
    }
    for (int i = 3; valid && i < m.count; ++i)
        valid = !(e.code[i - 2] == e.code[i - 3] && w.square[i] < w.square[i - 1]);
    if (valid && w.diagonal && rankOf(w.square[1]) == fileOf(w.square[1]))
        valid = canonicalIndex(e, w.square) == index;
    return valid;
}

struct Exit {
    const Table* table = nullptr;
    int count          = 0;   // men of the child besides the kings
    int side           = 0;   // 1: the colours swap
    int mirror         = 0;   // 56 when they do
    int from[MAX_MEN]  = {};  // the parent's man for each man of the child
};

struct Exits {
    Exit exit[MAX_MEN + 1][MAX_MEN + 1][KING];  // [captured + 1][promoted + 1][promotion]
};

void makeExits(const Store& store, const Men& m, Exits& exits) {
    for (int captured = -1; captured < m.count; ++captured)
        for (int promoted = -1; promoted < m.count; ++promoted)
            for (int promotion = 0; promotion < KING; ++promotion) {
                if ((captured >= 0 && captured < 2) || (promoted >= 0 && promoted < 2)
                    || (promoted < 0) != (promotion == 0) || promotion == PAWN
                    || (captured < 0 && promoted < 0)
                    || (promoted >= 0 && m.type[promoted] != PAWN))
                    continue;
                int codes[MAX_PIECES], labels[MAX_PIECES], count = 0;
                for (int i = 2; i < m.count; ++i)
                    if (i != captured) {
                        codes[count] = manCode(m.colour[i], i == promoted ? promotion : m.type[i]);
                        labels[count++] = i;
                    }
                Exit& x = exits.exit[captured + 1][promoted + 1][promotion];
                x.count = count;
                if (count == 0)
                    continue;
                const Lookup l = makeLookup(0, 0, 1, count, codes, labels);
                x.table        = store.tables[l.key].get();
                x.side         = l.side;
                x.mirror       = l.side ? 56 : 0;
                for (int i = 0; i < count + 2; ++i)
                    x.from[i] = l.squares[i] ^ x.mirror;
            }
}

// The result for `side` to move after the move, the men on `square` (the captured one left out).
inline Result exitResult(const Exit& x, int side, const int* square) {
    if (x.count == 0)
        return DRAW;
    if (!x.table)
        throw std::logic_error("no table for a successor ending");
    int s[MAX_MEN] = {};
    for (int i = 0; i < x.count + 2; ++i)
        s[i] = square[x.from[i]] ^ x.mirror;
    return tableResult(x.table->data.data(), x.table->ending.perSide, side ^ x.side,
                       canonicalIndex(x.table->ending, s));
}

// One byte a position: while undecided its counter (below NO_LOSS), or NO_LOSS when a capture
// or promotion keeps the draw; then its result.
constexpr std::uint8_t NO_LOSS = 251;
enum State : std::uint8_t { S_WIN = 252, S_LOSS = 253, S_DRAW = 254, INVALID = 255 };
// Backward moves of one side: at most a king's 8, two queens' 27 and a third man's 27.
constexpr int MAX_PREDECESSORS = 8 + 3 * 27;

// Runs f(k) for k below count on `threads` threads; the first exception is passed on.
template <class F>
void parallelFor(unsigned threads, std::size_t count, F&& f) {
    std::atomic<std::size_t> next{0};
    std::exception_ptr failure;
    std::mutex guard;
    auto work = [&] {
        try {
            for (std::size_t k; (k = next.fetch_add(1)) < count;)
                f(k);
        } catch (...) {
            std::lock_guard lock(guard);
            if (!failure)
                failure = std::current_exception();
            next = count;
        }
    };
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < std::min<std::size_t>(threads, count); ++t)
        pool.emplace_back(work);
    work();
    for (auto& t : pool)
        t.join();
    if (failure)
        std::rethrow_exception(failure);
}

template <class T>
inline std::atomic_ref<T> shared(T& value) {
    return std::atomic_ref<T>(value);
}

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

    // A diagonal reflection that maps the position onto itself halves its weight.
    auto symmetryWeight = [&](const int* square) {
        if (e.pawns || fileOf(square[0]) != rankOf(square[0])
            || fileOf(square[1]) != rankOf(square[1]))
            return 2;
        int s[MAX_MEN] = {};
        for (int i = 0; i < MAX_MEN; ++i)
            s[i] = flipDiagonal(square[i]);
        return rawNumber(e, s) == rawNumber(e, square) ? 1 : 2;
    };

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
