// SPDX-License-Identifier: GPL-3.0-or-later
// The endings and their order, look-ups into finished tables, and the files. The generator and
// the verifier are in egbbgen_retro.cpp.
#include "external/egbbgen.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <stdexcept>

namespace egbb {

// Kings are pulled out of the man list, since makeLookup takes them apart from the coded men. The
// table is then read with the side and squares that makeLookup returns, not the caller's, and with
// the index order of the table's own ending.
Result storeResult(const Store& store, int side, int men, const int* squares, const int* types,
                   const int* colours) {
    // Has to come first: bare kings are no ending of their own, so the look-up below would have no
    // table to find.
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

// Works one move deep: each man captured, each pawn promoted, and each promotion combined with a
// capture. Pawn against rook gives, among others, rook alone, pawn alone, queen against rook and
// queen alone. Endings further down come from endingsFor calling this again on the results.
std::vector<Ending> successorEndings(const Ending& e) {
    std::vector<Ending> result;
    auto add = [&](const int* types, const int* colours, int count) {
        int lists[2][MAX_PIECES], counts[2] = {0, 0};
        for (int i = 0; i < count; ++i)
            lists[colours[i]][counts[colours[i]]++] = types[i];
        if (count == 0)
            return;
        Ending s;
        // When the first order of the sides is refused, the colours are swapped, so an ending left
        // with the stronger men on the other side is still found.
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
                // Only men of the other colour can be taken by the promoting pawn.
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
    // A man weighs more than the pawns can add, so a capture lowers the rank by at least 8 and a
    // plain promotion by 1. Two pawns rank 18, queen and pawn 17, a single pawn 9.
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
        // Types never rise within a list, so each multiset appears once: queen then rook, but not
        // rook then queen. The initial empty list stands for a side with a bare king.
        for (const auto& list : lists)
            if (int(list.size()) == count - 1)
                for (int type = list.empty() ? QUEEN : list.back(); type >= PAWN; --type) {
                    auto next = list;
                    next.push_back(type);
                    longer.push_back(next);
                }
        // Appended only after the loop, because growing lists while iterating over it would
        // invalidate the iteration.
        lists.insert(lists.end(), longer.begin(), longer.end());
    }
    for (const auto& white : lists)
        for (const auto& black : lists) {
            const int count = int(white.size() + black.size());
            if (count == 0 || count > maxPieces)
                continue;
            Ending e;
            // Both colour assignments of a pair come up in these loops, so no swapped attempt is
            // needed; the key set drops repeats.
            if (makeEnding(white.data(), int(white.size()), black.data(), int(black.size()), e) &&
                seen.insert(e.key).second)
                result.push_back(e);
        }
    sortEndings(result);
    return result;
}

std::vector<Ending> endingsFor(const Ending& e) {
    std::vector<Ending> result{e};
    // The list doubles as the work queue: it grows while being walked, hence the index, and the
    // loop ends once no new key appears.
    for (std::size_t i = 0; i < result.size(); ++i)
        for (const Ending& s : successorEndings(result[i]))
            if (std::none_of(result.begin(), result.end(),
                             [&](const Ending& known) { return known.key == s.key; }))
                result.push_back(s);
    // Every successor ranks below its parent, so e moves from the front to the end.
    sortEndings(result);
    return result;
}

std::uint64_t generationBytes(const Ending& e) {
    // A state byte a position, the two bitmaps of decided positions, the distances.
    return std::uint64_t(e.perSide) * (distanceBytes(e) ? 4 : 2) + e.perSide / 2;
}

}  // namespace egbb
