// SPDX-License-Identifier: GPL-3.0-or-later
// The encodings every part of the engine shares: squares, colours, piece codes, bitboards,
// material and phase weights, and the rotated square orders of the rotated occupancy boards.
#pragma once

#include <bit>
#include <cstdint>

using Bitboard = std::uint64_t;
using HashKey  = std::uint64_t;
using Square   = int;  // rank * 8 + file; a1 = 0, h1 = 7, a8 = 56, h8 = 63
using Colour   = int;  // 0 white, 1 black; the other side is colour ^ 1
using Piece    = int;  // 2 * type + colour; 0 = empty square

constexpr Colour WHITE = 0;
constexpr Colour BLACK = 1;

// Piece types; a piece code is 2 * type + colour.
constexpr int PAWN   = 1;
constexpr int KNIGHT = 2;
constexpr int BISHOP = 3;
constexpr int ROOK   = 4;
constexpr int QUEEN  = 5;
constexpr int KING   = 6;

constexpr Piece NO_PIECE     = 0;
constexpr Piece WHITE_PAWN   = 2;
constexpr Piece BLACK_PAWN   = 3;
constexpr Piece WHITE_KNIGHT = 4;
constexpr Piece BLACK_KNIGHT = 5;
constexpr Piece WHITE_BISHOP = 6;
constexpr Piece BLACK_BISHOP = 7;
constexpr Piece WHITE_ROOK   = 8;
constexpr Piece BLACK_ROOK   = 9;
constexpr Piece WHITE_QUEEN  = 10;
constexpr Piece BLACK_QUEEN  = 11;
constexpr Piece WHITE_KING   = 12;
constexpr Piece BLACK_KING   = 13;

constexpr Piece makePiece(int type, Colour c) { return 2 * type + c; }
constexpr int pieceType(Piece p) { return p >> 1; }
constexpr Colour pieceColour(Piece p) { return p & 1; }

constexpr char pieceLetters[] = "XxPpNnBbRrQqKk";
constexpr int pieceValue[14]  = {0, 0, 90, 90, 300, 300, 325, 325, 500, 500, 975, 975, 0, 0};
constexpr int phaseWeight[14] = {0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 4, 4, 0, 0};

// Squares that the castling and promotion rules name.
enum : Square {
    A1 = 0, B1 = 1, C1 = 2, D1 = 3, E1 = 4, F1 = 5, G1 = 6, H1 = 7,
    A8 = 56, B8 = 57, C8 = 58, D8 = 59, E8 = 60, F8 = 61, G8 = 62, H8 = 63
};

constexpr int fileOf(Square s) { return s & 7; }
constexpr int rankOf(Square s) { return s >> 3; }
constexpr Square makeSquare(int file, int rank) { return rank * 8 + file; }
constexpr Bitboard squareBit(Square s) { return Bitboard{1} << s; }

constexpr Bitboard FILE_A = 0x0101010101010101ULL;
constexpr Bitboard FILE_H = FILE_A << 7;
constexpr Bitboard RANK_1 = 0xFFULL;
constexpr Bitboard RANK_8 = RANK_1 << 56;

// Index of the lowest set bit of a non-empty bitboard.
inline Square lowestSquare(Bitboard b) { return std::countr_zero(b); }

// Takes the lowest square out of a set and returns it: the engine's way of walking a bitboard.
inline Square popLowest(Bitboard& b) {
    const Square s = lowestSquare(b);
    b &= b - 1;
    return s;
}

// Rotated square orders: in each rotated board one file or one diagonal lies in one 8-bit row.
constexpr int rotatedL90Index(Square s) { return 8 * fileOf(s) + 7 - rankOf(s); }
constexpr int rotatedL45Index(Square s) { return fileOf(s) + 8 * ((rankOf(s) + fileOf(s) + 1) & 7); }
constexpr int rotatedR45Index(Square s) { return fileOf(s) + 8 * ((rankOf(s) - fileOf(s)) & 7); }

template <int (*INDEX)(Square)>
struct RotationTable {
    int bit[64];
    constexpr RotationTable() : bit() {
        for (Square s = 0; s < 64; ++s)
            bit[s] = INDEX(s);
    }
    constexpr int operator[](Square s) const { return bit[s]; }
};
inline constexpr RotationTable<rotatedL90Index> rotL90{};
inline constexpr RotationTable<rotatedL45Index> rotL45{};
inline constexpr RotationTable<rotatedR45Index> rotR45{};

static_assert(rotL90[0] == 7 && rotL45[0] == 8 && rotR45[0] == 0);     // a1
static_assert(rotL90[1] == 15 && rotL45[1] == 17 && rotR45[1] == 57);  // b1
static_assert(rotL90[7] == 63 && rotL45[7] == 7 && rotR45[7] == 15);   // h1
static_assert(rotL90[56] == 0 && rotL45[56] == 0 && rotR45[56] == 56); // a8
