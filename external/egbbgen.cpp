// The endings and their order, look-ups into finished tables, and the verifier, which checks a
// table move by move with plain square loops of its own (the generator, in egbbgen_retro.cpp,
// works on bitboards: the two share no move code).
#include "external/egbbgen.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <stdexcept>

namespace egbb {

namespace {

struct Pos {
    int men;
    int square[MAX_MEN];
    int type[MAX_MEN];
    int colour[MAX_MEN];
};

Pos endingPos(const Ending& e, const int* squares) {
    Pos p{};
    p.men = e.pieces + 2;
    p.type[0] = p.type[1] = KING;
    p.colour[0] = 0, p.colour[1] = 1;
    for (int i = 0; i < p.men; ++i)
        p.square[i] = squares[i];
    for (int i = 0; i < e.pieces; ++i)
        p.type[i + 2] = e.type[i], p.colour[i + 2] = e.colour[i];
    return p;
}

int manAt(const Pos& p, int s) {
    for (int i = 0; i < p.men; ++i)
        if (p.square[i] == s)
            return i;
    return -1;
}

bool inCheck(const Pos& p, int side) {
    return squareAttacked(p.square, p.type, p.colour, p.men, p.square[side], side ^ 1);
}

constexpr int KING_STEPS[8][2]   = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};
constexpr int KNIGHT_STEPS[8][2] = {{1, 2}, {2, 1}, {2, -1}, {1, -2}, {-1, -2}, {-2, -1}, {-2, 1}, {-1, 2}};

// Calls f(to, capturedMan or -1) for every target of man i by its piece moves (not pawns),
// stopping when f returns true. Own men block and are not targets.
template <class F>
bool pieceTargets(const Pos& p, int i, F&& f) {
    const int from = p.square[i], ff = fileOf(from), fr = rankOf(from);
    const int type = p.type[i];
    auto tryTarget = [&](int file, int rank, bool& blocked) {
        blocked = true;
        if (file < 0 || file > 7 || rank < 0 || rank > 7)
            return false;
        const int to  = rank * 8 + file;
        const int man = manAt(p, to);
        if (man >= 0 && p.colour[man] == p.colour[i])
            return false;
        blocked = man >= 0;
        return f(to, man);
    };
    bool blocked = false;
    if (type == KING || type == KNIGHT) {
        const auto& steps = type == KING ? KING_STEPS : KNIGHT_STEPS;
        for (const auto& step : steps)
            if (tryTarget(ff + step[0], fr + step[1], blocked))
                return true;
        return false;
    }
    for (int d = 0; d < 8; ++d) {
        const bool diagonal = d & 1;  // KING_STEPS alternate straight and diagonal
        if ((diagonal && type == ROOK) || (!diagonal && type == BISHOP))
            continue;
        for (int k = 1; k < 8; ++k) {
            if (tryTarget(ff + KING_STEPS[d][0] * k, fr + KING_STEPS[d][1] * k, blocked))
                return true;
            if (blocked)
                break;
        }
    }
    return false;
}

// A child of a move: the position after it and whether it left the ending (capture or
// promotion).
struct Child {
    Pos pos;
    bool external;
};

Pos withoutMan(const Pos& p, int removed) {
    Pos q = p;
    q.men = 0;
    for (int i = 0; i < p.men; ++i)
        if (i != removed) {
            q.square[q.men] = p.square[i], q.type[q.men] = p.type[i];
            q.colour[q.men] = p.colour[i], ++q.men;
        }
    return q;
}

// Calls f(child) for every legal move of the side to move, until f returns true.
template <class F>
bool forEachMove(const Pos& p, int side, F&& f) {
    for (int i = 0; i < p.men; ++i) {
        if (p.colour[i] != side)
            continue;
        auto play = [&](int to, int captured, int promotion) {
            Pos q          = p;
            q.square[i]    = to;
            if (promotion)
                q.type[i] = promotion;
            if (captured >= 0)
                q = withoutMan(q, captured);
            if (inCheck(q, side))
                return false;
            return f(Child{q, captured >= 0 || promotion != 0});
        };
        if (p.type[i] != PAWN) {
            if (pieceTargets(p, i, [&](int to, int man) { return play(to, man, 0); }))
                return true;
            continue;
        }
        const int from = p.square[i], forward = side == 0 ? 8 : -8;
        const int lastRank = side == 0 ? 7 : 0, startRank = side == 0 ? 1 : 6;
        auto pawnMove = [&](int to, int captured) {
            if (rankOf(to) != lastRank)
                return play(to, captured, 0);
            for (int promotion : {QUEEN, ROOK, BISHOP, KNIGHT})
                if (play(to, captured, promotion))
                    return true;
            return false;
        };
        const int one = from + forward;
        if (manAt(p, one) < 0) {
            if (pawnMove(one, -1))
                return true;
            if (rankOf(from) == startRank && manAt(p, one + forward) < 0 &&
                play(one + forward, -1, 0))
                return true;
        }
        for (int df : {-1, 1}) {
            const int file = fileOf(from) + df;
            if (file < 0 || file > 7)
                continue;
            const int to = one + df, man = manAt(p, to);
            if (man >= 0 && p.colour[man] != side && pawnMove(to, man))
                return true;
        }
    }
    return false;
}

// Ending-order squares of a position of e (men in the order of endingPos).
std::uint32_t indexOf(const Ending& e, const Pos& p) { return positionIndex(e, p.square); }

}  // namespace

Result storeResult(const Store& store, int side, int men, const int* squares, const int* types,
                   const int* colours) {
    if (men == 2)
        return DRAW;
    int codes[MAX_PIECES], pieceSquares[MAX_PIECES];
    int count = 0, kings[2] = {0, 0};
    for (int i = 0; i < men; ++i) {
        if (types[i] == KING) {
            kings[colours[i]] = squares[i];
            continue;
        }
        codes[count] = manCode(colours[i], types[i]), pieceSquares[count++] = squares[i];
    }
    const Lookup l = makeLookup(side, kings[0], kings[1], count, codes, pieceSquares);
    const Table* t = store.tables[l.key].get();
    if (!t)
        throw std::logic_error("no table for a successor ending");
    return tableResult(t->data.data(), t->ending.perSide, l.side,
                       positionIndex(t->ending, l.squares));
}

std::vector<Ending> successorEndings(const Ending& e) {
    std::vector<Ending> result;
    auto add = [&](const int* types, const int* colours, int count) {
        int lists[2][MAX_PIECES], counts[2] = {0, 0};
        for (int i = 0; i < count; ++i)
            lists[colours[i]][counts[colours[i]]++] = types[i];
        if (count == 0)
            return;
        Ending s;
        if (!makeEnding(lists[0], counts[0], lists[1], counts[1], s) &&
            !makeEnding(lists[1], counts[1], lists[0], counts[0], s))
            return;
        for (const Ending& known : result)
            if (known.key == s.key)
                return;
        result.push_back(s);
    };
    for (int i = 0; i < e.pieces; ++i) {
        int types[MAX_PIECES], colours[MAX_PIECES], count = 0;
        for (int j = 0; j < e.pieces; ++j)
            if (j != i)
                types[count] = e.type[j], colours[count++] = e.colour[j];
        add(types, colours, count);
        if (e.type[i] != PAWN)
            continue;
        for (int promotion : {QUEEN, ROOK, BISHOP, KNIGHT}) {
            int promoted[MAX_PIECES];
            for (int j = 0; j < e.pieces; ++j)
                promoted[j] = j == i ? promotion : e.type[j];
            add(promoted, e.colour, e.pieces);
            // A capture that promotes removes a man as well.
            for (int k = 0; k < e.pieces; ++k) {
                if (e.colour[k] == e.colour[i])
                    continue;
                count = 0;
                for (int j = 0; j < e.pieces; ++j)
                    if (j != k)
                        types[count] = promoted[j], colours[count++] = e.colour[j];
                add(types, colours, count);
            }
        }
    }
    return result;
}

namespace {
// Waves: fewer men first, then fewer pawns (a promotion keeps the men and loses a pawn).
int endingRank(const Ending& e) {
    int pawns = 0;
    for (int i = 0; i < e.pieces; ++i)
        pawns += e.type[i] == PAWN;
    return e.pieces * 8 + pawns;
}

void sortEndings(std::vector<Ending>& endings) {
    std::stable_sort(endings.begin(), endings.end(), [](const Ending& a, const Ending& b) {
        return endingRank(a) < endingRank(b);
    });
}
}  // namespace

std::vector<Ending> endingsUpTo(int men) {
    std::vector<Ending> result;
    std::set<int> seen;
    // Every multiset of piece types for each side, at most men - 2 pieces in all.
    const int maxPieces = men - 2;
    std::vector<std::vector<int>> lists{{}};
    for (int count = 1; count <= maxPieces; ++count) {
        std::vector<std::vector<int>> longer;
        for (const auto& list : lists)
            if (int(list.size()) == count - 1)
                for (int type = list.empty() ? QUEEN : list.back(); type >= PAWN; --type) {
                    auto next = list;
                    next.push_back(type);
                    longer.push_back(next);
                }
        lists.insert(lists.end(), longer.begin(), longer.end());
    }
    for (const auto& white : lists)
        for (const auto& black : lists) {
            const int count = int(white.size() + black.size());
            if (count == 0 || count > maxPieces)
                continue;
            Ending e;
            if (makeEnding(white.data(), int(white.size()), black.data(), int(black.size()), e) &&
                seen.insert(e.key).second)
                result.push_back(e);
        }
    sortEndings(result);
    return result;
}

std::vector<Ending> endingsFor(const Ending& e) {
    std::vector<Ending> result{e};
    for (std::size_t i = 0; i < result.size(); ++i)
        for (const Ending& s : successorEndings(result[i]))
            if (std::none_of(result.begin(), result.end(),
                             [&](const Ending& known) { return known.key == s.key; }))
                result.push_back(s);
    sortEndings(result);
    return result;
}

std::uint64_t generationBytes(const Ending& e) {
    // A state byte a position, the two bitmaps of decided positions, the distances.
    return std::uint64_t(e.perSide) * (distanceBytes(e) ? 4 : 2) + e.perSide / 2;
}

std::uint64_t verifyTable(const Store& store, const Table& table, Counts& counts) {
    const Ending& e  = table.ending;
    std::uint64_t faults = 0;
    for (int side = 0; side < 2; ++side)
        for (std::uint32_t index = 0; index < e.perSide; ++index) {
            int squares[MAX_MEN] = {};
            indexSquares(e, index, squares);
            const Pos p = endingPos(e, squares);
            bool distinct = true;
            for (int i = 0; i < p.men; ++i)
                for (int j = i + 1; j < p.men; ++j)
                    distinct = distinct && p.square[i] != p.square[j];
            if (!distinct || positionIndex(e, squares) != index || inCheck(p, side ^ 1)) {
                ++counts.illegal[side];
                continue;
            }
            const Result r = tableResult(table.data.data(), e.perSide, side, index);
            // Distances, where the file has them: a win is one ply more than its nearest
            // child lost (a conversion counts 0), a loss one more than its farthest child won.
            const bool distances = distanceBytes(e) != 0;
            const std::uint8_t* distance = table.data.data() + dataBytes(e) +
                                           std::size_t(side ^ 1) * e.perSide;
            int moves = 0, intoLoss = 0, intoWin = 0, nearest = 1000, farthest = 0;
            forEachMove(p, side, [&](const Child& c) {
                const Result child = storeResult(store, side ^ 1, c.pos.men, c.pos.square,
                                                 c.pos.type, c.pos.colour);
                ++moves;
                intoLoss += child == LOSS;
                intoWin += child == WIN;
                const int d = c.external || !distances ? 0 : distance[indexOf(e, c.pos)];
                if (child == LOSS && d < nearest)
                    nearest = d;
                if (child == WIN && d > farthest)
                    farthest = d;
                return false;
            });
            Result expected = DRAW;
            int expectedDistance = 0;
            if (moves == 0)
                expected = inCheck(p, side) ? LOSS : DRAW;
            else if (intoLoss > 0)
                expected = WIN, expectedDistance = nearest + 1;
            else if (intoWin == moves)
                expected = LOSS, expectedDistance = farthest + 1;
            const int stored =
                distances ? table.data[dataBytes(e) + std::size_t(side) * e.perSide + index] : 0;
            const bool distanceWrong =
                distances && stored != (expectedDistance < 255 ? expectedDistance : 255);
            if (r > LOSS || r != expected || distanceWrong) {
                if (faults < 5)
                    std::fprintf(stderr,
                                 "%s: side %d index %u holds %d (distance %d), its moves say %d "
                                 "(distance %d)\n",
                                 e.name, side, index, int(r), stored, int(expected),
                                 expectedDistance);
                ++faults;
            }
            ++counts.results[side][r > LOSS ? DRAW : r];
        }
    return faults;
}

}  // namespace egbb
