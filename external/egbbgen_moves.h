// SPDX-License-Identifier: GPL-3.0-or-later
// The generator's move machinery on bitboards, shared by the retrograde analysis of results
// (egbbgen_retro.cpp) and of distances (egbbgen_distance.cpp) and by their verifiers: attack
// tables, the men of an ending, the generator's index, the walk over a king-pair block, and the
// exits of captures and promotions into other tables. Internal to the generator.
#pragma once

#include "external/egbbgen.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace egbb::moves {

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

inline Geometry* makeGeometry() {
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

inline const Geometry& geometry() {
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

inline Men endingMen(const Ending& e, std::uint32_t& inner) {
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

// positionIndex with loops of a fixed length (squares holds MAX_MEN entries, those past the
// ending's men ignored): the same numbers, without the copies of a variable length that the
// compiler turns into calls. rawNumber is the generator's own order (black king, then the
// pieces), whatever e.order says.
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

// The weight of a position's moves in a counter (see generateTable): 1 for a position that the
// diagonal reflection maps onto itself, 2 for any other.
inline int symmetryWeight(const Ending& e, const int* square) {
    if (e.pawns || fileOf(square[0]) != rankOf(square[0]) || fileOf(square[1]) != rankOf(square[1]))
        return 2;
    int s[MAX_MEN] = {};
    for (int i = 0; i < MAX_MEN; ++i)
        s[i] = flipDiagonal(square[i]);
    return rawNumber(e, s) == rawNumber(e, square) ? 1 : 2;
}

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

// A capture, a promotion or both: the table they lead into and where its men come from.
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

inline void makeExits(const Store& store, const Men& m, Exits& exits) {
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

// True when the position `i` (side * perSide + index) of a table with known distances is a win
// or loss that the fifty-move rule turns into a draw.
inline bool beyondRule(const Table& t, std::uint64_t i) {
    if (!t.beyond.empty())
        return t.beyond[i >> 6] >> (i & 63) & 1;
    return !t.beyondFew.empty() && std::binary_search(t.beyondFew.begin(), t.beyondFew.end(), i);
}

// exitResult under the fifty-move rule, the child's count at zero (the move is a capture or a
// promotion): a win or loss that the rule draws is a draw. The child's table must have its
// distances.
inline Result exitRuleResult(const Exit& x, int side, const int* square) {
    if (x.count == 0)
        return DRAW;
    if (!x.table)
        throw std::logic_error("no table for a successor ending");
    if (!x.table->ruled)
        throw std::logic_error("no distances for a successor ending");
    int s[MAX_MEN] = {};
    for (int i = 0; i < x.count + 2; ++i)
        s[i] = square[x.from[i]] ^ x.mirror;
    const Ending& e           = x.table->ending;
    const int child           = side ^ x.side;
    const std::uint32_t index = canonicalIndex(e, s);
    const Result r            = tableResult(x.table->data.data(), e.perSide, child, index);
    return r != DRAW && beyondRule(*x.table, std::uint64_t(child) * e.perSide + index) ? DRAW : r;
}

// Every legal move of `side` in the position of a walk (w.occupied and w.byColour filled), in
// three kinds: quiet(i, from, to) for a man other than a pawn moving to an empty square,
// push(i, from, to) for a pawn's step or double step that does not promote, and leave(x) for a
// capture or promotion (each promotion piece once), with `after` holding the men's squares after
// it (the captured man's entry is left as it was; the exits ignore it). `after` holds the walk's
// squares on entry and on return. A visitor that returns true stops the walk, and so does
// forEachMove (returning true). `check` is set to whether `side` is in check.
template <class Quiet, class Push, class Leave>
inline bool forEachMove(const Geometry& g, const Men& m, const Exits& exits, const BlockWalk& w,
                        int side, int* after, bool& check, Quiet&& quiet, Push&& push,
                        Leave&& leave) {
    const int* square       = w.square;
    const Bitboard occupied = w.occupied;
    const Bitboard own = w.byColour[side], enemy = w.byColour[side ^ 1];
    const int king    = square[side];
    Bitboard attacked = 0, pinned = 0;
    pinsAndAttacks(g, m, square, side, king, occupied, own, attacked, pinned);
    check      = attacked & bit(king);
    auto manOn = [&](int s) {
        int k = 2;
        while (square[k] != s)
            ++k;
        return k;
    };
    // Legal when the king is not attacked after the move (free men always are).
    auto safe = [&](bool free, int from, int to, int captured) {
        return free
               || !attackedBy(g, m, square, king, side ^ 1,
                              occupied ^ bit(from) ^ (captured < 0 ? bit(to) : 0), captured);
    };
    auto leaveTo = [&](int i, int to, const Exit& x) {
        const int from  = after[i];
        after[i]        = to;
        const bool stop = leave(x);
        after[i]        = from;
        return stop;
    };
    for (int i = 0; i < m.count; ++i) {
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
                if (captured < 0 ? quiet(i, from, to)
                                 : leaveTo(i, to, exits.exit[captured + 1][0][0]))
                    return true;
            }
            continue;
        }
        const int forward = side == 0 ? 8 : -8, one = from + forward;
        const int lastRank = side == 0 ? 7 : 0, startRank = side == 0 ? 1 : 6;
        auto pawnTo = [&](int to, int captured) {
            if (rankOf(to) != lastRank)
                return captured < 0 ? push(i, from, to)
                                    : leaveTo(i, to, exits.exit[captured + 1][0][0]);
            for (int promotion : {QUEEN, ROOK, BISHOP, KNIGHT})
                if (leaveTo(i, to, exits.exit[captured + 1][i + 1][promotion]))
                    return true;
            return false;
        };
        if (!(occupied & bit(one))) {
            if (safe(free, from, one, -1) && pawnTo(one, -1))
                return true;
            const int two = one + forward;
            if (rankOf(from) == startRank && !(occupied & bit(two)) && safe(free, from, two, -1)
                && pawnTo(two, -1))
                return true;
        }
        Bitboard targets = g.pawnAttacks[side][from] & enemy;
        while (targets) {
            const int to = popLowest(targets), captured = manOn(to);
            if (safe(free, from, to, captured) && pawnTo(to, captured))
                return true;
        }
    }
    return false;
}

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

}  // namespace egbb::moves
