// SPDX-License-Identifier: GPL-3.0-or-later
// The pattern table and its test.
#include "eval/patterns.h"

#include <utility>

namespace {
// One rank per line.
// clang-format off
enum : Square {
    A2 = 8, B2, C2, D2, E2, F2, G2, H2,
    A3 = 16, B3, C3, D3, E3, F3, G3, H3,
    A4 = 24, B4, C4, D4, E4, F4, G4, H4,
    A5 = 32, B5, C5, D5, E5, F5, G5, H5,
    A6 = 40, B6, C6, D6, E6, F6, G6, H6,
    A7 = 48, B7, C7, D7, E7, F7, G7, H7
};
// clang-format on

constexpr Bitboard on(Square s) { return squareBit(s); }
template <typename... Squares>
constexpr Bitboard on(Square s, Squares... more) {
    return squareBit(s) | on(more...);
}

constexpr Piece B = WHITE_BISHOP, R = WHITE_ROOK, K = WHITE_KING, P = WHITE_PAWN;
constexpr Piece b = BLACK_BISHOP, r = BLACK_ROOK, k = BLACK_KING, p = BLACK_PAWN;
constexpr Piece ANY = NO_PIECE;
}  // namespace

constexpr Pattern patterns[16] = {
    // Bishops trapped behind enemy pawns.
    {{{{B, on(A7)}, {p, on(B6)}}, {{B, on(B8)}, {p, on(C7)}}}, -100, -100},
    {{{{B, on(H7)}, {p, on(G6)}}, {{B, on(G8)}, {p, on(F7)}}}, -100, -100},
    {{{{b, on(A2)}, {P, on(B3)}}, {{b, on(B1)}, {P, on(C2)}}}, +100, +100},
    {{{{b, on(H2)}, {P, on(G3)}}, {{b, on(G1)}, {P, on(F2)}}}, +100, +100},
    {{{{B, on(A6)}, {p, on(B5)}}}, -50, -50},
    {{{{B, on(H6)}, {p, on(G5)}}}, -50, -50},
    {{{{b, on(A3)}, {P, on(B4)}}}, +50, +50},
    {{{{b, on(H3)}, {P, on(G4)}}}, +50, +50},
    // Bishops shut in by their own centre pawn with the square in front of it taken.
    {{{{P, on(D2)}, {ANY, on(D3)}, {B, on(C1)}}}, -50, 0},
    {{{{P, on(E2)}, {ANY, on(E3)}, {B, on(F1)}}}, -50, 0},
    {{{{p, on(D7)}, {ANY, on(D6)}, {b, on(C8)}}}, +50, 0},
    {{{{p, on(E7)}, {ANY, on(E6)}, {b, on(F8)}}}, +50, 0},
    // Rooks shut in by their own king.
    {{{{K, on(C1, B1)}, {R, on(A1, A2, B1)}}}, -50, 0},
    {{{{K, on(F1, G1)}, {R, on(H1, H2, G1)}}}, -50, 0},
    {{{{k, on(C8, B8)}, {r, on(A8, A7, B8)}}}, +50, 0},
    {{{{k, on(F8, G8)}, {r, on(H8, H7, G8)}}}, +50, 0},
};

namespace {
// The table is fixed at compile time, so each pattern is tested by code made for it: one mask
// test per square set, with no loop over the table at run time. A test with no squares holds.
template <int N, int ALT, int TEST>
inline bool testHolds(const Position& pos) {
    constexpr PatternTest test = patterns[N].alternatives[ALT][TEST];
    if constexpr (test.squares == 0)
        return true;
    else if constexpr (test.piece == ANY)
        return (occupied(pos) & test.squares) != 0;
    else
        return (pos.bitboards[test.piece] & test.squares) != 0;
}

template <int N, int ALT>
inline bool alternativeHolds(const Position& pos) {
    return testHolds<N, ALT, 0>(pos) && testHolds<N, ALT, 1>(pos) && testHolds<N, ALT, 2>(pos);
}

template <int N>
inline void addPattern(const Position& pos, EvalInfo& info) {
    // An absent second alternative has no tests at all; it must not count as holding.
    constexpr bool twoWays = patterns[N].alternatives[1][0].squares != 0;
    bool holdsNow          = alternativeHolds<N, 0>(pos);
    if constexpr (twoWays)
        holdsNow = holdsNow || alternativeHolds<N, 1>(pos);
    if (holdsNow) {
        info.opening += patterns[N].opening;
        info.endgame += patterns[N].endgame;
    }
}

template <int... N>
inline void addPatterns(const Position& pos, EvalInfo& info, std::integer_sequence<int, N...>) {
    (addPattern<N>(pos, info), ...);
}
}  // namespace

void evalPatterns(const Position& pos, EvalInfo& info) {
    addPatterns(pos, info, std::make_integer_sequence<int, 16>{});
}
