// SPDX-License-Identifier: GPL-3.0-or-later
// Fills the leaper tables, the four line tables with their diagonal shifts, and the derived rays
// and king zones.
#include "movegen/attacks.h"

#include <utility>

#include "board/castling.h"

Bitboard pawnAttacks[2][64];
Bitboard knightAttacks[64];
Bitboard kingAttacks[64];
Bitboard rankAttacks[64][64];
Bitboard fileAttacks[64][64];
Bitboard l45Attacks[64][64];
Bitboard r45Attacks[64][64];
int l45Shift[64];
int r45Shift[64];
Bitboard bishopRays[64];
Bitboard rookRays[64];
Bitboard queenRays[64];
Bitboard kingZone[64];
Bitboard betweenSquares[64][64];
Bitboard lineThrough[64][64];
CastlePathMasks castlePathMasks[4];

namespace {
using Step = std::pair<int, int>;  // file step, rank step

constexpr Step KNIGHT_STEPS[] = {{1, 2}, {2, 1}, {2, -1}, {1, -2}, {-1, -2}, {-2, -1}, {-2, 1}, {-1, 2}};
constexpr Step KING_STEPS[] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};

constexpr bool onBoard(int file, int rank) { return file >= 0 && file < 8 && rank >= 0 && rank < 8; }

// One rule for every leaper: a step that leaves the board is dropped, so no edge masks are
// needed and a wrap from the h-file to the a-file cannot happen.
template <std::size_t N>
constexpr Bitboard stepTargets(Square s, const Step (&steps)[N]) {
    Bitboard targets = 0;
    for (auto [df, dr] : steps)
        if (onBoard(fileOf(s) + df, rankOf(s) + dr))
            targets |= squareBit(makeSquare(fileOf(s) + df, rankOf(s) + dr));
    return targets;
}
static_assert(std::popcount(stepTargets(0, KNIGHT_STEPS)) == 2);  // a1: b3 and c2

// A line through a square: the step that walks it from its first square (lowest file, or the
// eighth rank for a file), and the rotated-board bit of each of its squares.
struct Line {
    int df, dr;
    int (*bit)(Square);
};
int plainBit(Square s) { return s; }
constexpr Line RANK_LINE = {1, 0, plainBit};
constexpr Line FILE_LINE = {0, -1, rotatedL90Index};
constexpr Line L45_LINE  = {1, -1, rotatedL45Index};
constexpr Line R45_LINE  = {1, 1, rotatedR45Index};

Square firstSquareOfLine(Square s, const Line& line) {
    int f = fileOf(s), r = rankOf(s);
    while (onBoard(f - line.df, r - line.dr))
        f -= line.df, r -= line.dr;
    return makeSquare(f, r);
}

// Both rays from s along the line; a square whose index bit is set blocks (and is attacked).
// The index bit of a square is its rotated bit minus the line's shift; the end squares of a line
// have no bit and stop the ray by the board edge.
Bitboard lineAttacks(Square s, int index, const Line& line, int shift) {
    Bitboard attacks = 0;
    for (int direction : {1, -1}) {
        int f = fileOf(s) + direction * line.df, r = rankOf(s) + direction * line.dr;
        while (onBoard(f, r)) {
            const Square t = makeSquare(f, r);
            attacks |= squareBit(t);
            const int bit = line.bit(t) - shift;
            if (bit >= 0 && bit < 6 && (index >> bit) & 1)
                break;
            f += direction * line.df, r += direction * line.dr;
        }
    }
    return attacks;
}

int lineShift(Square s, const Line& line) { return line.bit(firstSquareOfLine(s, line)) + 1; }
}  // namespace

void initAttackTables() {
    for (Square s = 0; s < 64; ++s) {
        constexpr Step WHITE_PAWN_STEPS[] = {{-1, 1}, {1, 1}};
        constexpr Step BLACK_PAWN_STEPS[] = {{-1, -1}, {1, -1}};
        // A pawn on its far rank attacks nothing.
        pawnAttacks[WHITE][s] = rankOf(s) == 7 ? 0 : stepTargets(s, WHITE_PAWN_STEPS);
        pawnAttacks[BLACK][s] = rankOf(s) == 0 ? 0 : stepTargets(s, BLACK_PAWN_STEPS);
        knightAttacks[s] = stepTargets(s, KNIGHT_STEPS);
        kingAttacks[s]   = stepTargets(s, KING_STEPS);

        l45Shift[s] = lineShift(s, L45_LINE);
        r45Shift[s] = lineShift(s, R45_LINE);
        const int rankShift = lineShift(s, RANK_LINE);
        const int fileShift = lineShift(s, FILE_LINE);
        for (int index = 0; index < 64; ++index) {
            rankAttacks[s][index] = lineAttacks(s, index, RANK_LINE, rankShift);
            fileAttacks[s][index] = lineAttacks(s, index, FILE_LINE, fileShift);
            l45Attacks[s][index]  = lineAttacks(s, index, L45_LINE, l45Shift[s]);
            r45Attacks[s][index]  = lineAttacks(s, index, R45_LINE, r45Shift[s]);
        }
    }
    for (Square s = 0; s < 64; ++s) {
        bishopRays[s] = l45Attacks[s][0] | r45Attacks[s][0];
        rookRays[s]   = rankAttacks[s][0] | fileAttacks[s][0];
        queenRays[s]  = bishopRays[s] | rookRays[s];
        const Bitboard k = kingAttacks[s];
        kingZone[s] = k | ((k << 9) & ~FILE_A) | ((k >> 9) & ~FILE_H) | ((k << 7) & ~FILE_H)
                    | ((k >> 7) & ~FILE_A);
    }
    // Lines from the empty-board rays: b lies on a line through a when a's rays reach it; the
    // squares between are those both see on an otherwise empty board along that line.
    for (Square a = 0; a < 64; ++a)
        for (Square b = 0; b < 64; ++b) {
            betweenSquares[a][b] = 0;
            lineThrough[a][b]    = 0;
            if (a == b)
                continue;
            if (rookRays[a] & squareBit(b)) {
                const Bitboard line = (rankAttacks[a][0] & squareBit(b)) ? rankAttacks[a][0]
                                                                          : fileAttacks[a][0];
                lineThrough[a][b] = line | squareBit(a);
            } else if (bishopRays[a] & squareBit(b)) {
                const Bitboard line = (l45Attacks[a][0] & squareBit(b)) ? l45Attacks[a][0]
                                                                         : r45Attacks[a][0];
                lineThrough[a][b] = line | squareBit(a);
            } else {
                continue;
            }
            // Stepping from a towards b.
            const int df = (fileOf(b) > fileOf(a)) - (fileOf(b) < fileOf(a));
            const int dr = (rankOf(b) > rankOf(a)) - (rankOf(b) < rankOf(a));
            for (Square s = makeSquare(fileOf(a) + df, rankOf(a) + dr); s != b;
                 s = makeSquare(fileOf(s) + df, rankOf(s) + dr))
                betweenSquares[a][b] |= squareBit(s);
        }
    for (int row = 0; row < 4; ++row) {
        const Colour by       = row < 2 ? BLACK : WHITE;
        CastlePathMasks& mask = castlePathMasks[row];
        mask                  = {0, 0, 0};
        for (Square s : castlingRows[row].safe) {
            mask.knights |= knightAttacks[s];
            mask.pawns |= pawnAttacks[by ^ 1][s];
            mask.king |= kingAttacks[s];
        }
    }
}
