// SPDX-License-Identifier: GPL-3.0-or-later
// Board core foundations that a UCI session cannot see cheaply: the rotated square orders, the
// square, piece and move texts, the piece-square tables, the popcount table and the Zobrist keys.
#include "board/fen.h"
#include "board/move.h"
#include "board/position.h"
#include "board/tables.h"
#include "board/text.h"
#include "board/types.h"
#include "eval/pst.h"
#include "tests/board_support.h"

#include <cstdlib>
#include <cstring>
#include <glib.h>
#include <gtest/gtest.h>
#include <ostream>
#include <string>

namespace {

Position fenPosition(const char* fen) {
    support::initTablesOnce();
    static Position pos;  // 30 kB: kept off the test's stack
    setPositionFromFen(pos, fen);
    return pos;
}

// --- Rotated square orders -----------------------------------------------------------------

// Each order is a permutation, and each line it serves (a file, a diagonal) lands in one 8-bit
// row with its squares in board order; the lines are walked by board steps, not by the formulas.
TEST(RotatedOrder, IsAPermutation) {
    for (const auto* order : {&rotL90.bit, &rotL45.bit, &rotR45.bit}) {
        bool seen[64] = {};
        for (Square s = 0; s < 64; ++s) {
            ASSERT_GE((*order)[s], 0);
            ASSERT_LT((*order)[s], 64);
            EXPECT_FALSE(seen[(*order)[s]]) << "bit " << (*order)[s] << " used twice";
            seen[(*order)[s]] = true;
        }
    }
}

TEST(RotatedOrder, FileIsOneRowEighthRankFirst) {
    for (int file = 0; file < 8; ++file)
        for (int rank = 0; rank < 8; ++rank)
            EXPECT_EQ(rotL90[makeSquare(file, rank)], 8 * file + 7 - rank);
}

// Walks every diagonal of one direction from its lower end; all its squares share a row and
// sit at the column of their file.
void expectDiagonalsInRows(const int (&order)[64], int fileStep) {
    for (Square start = 0; start < 64; ++start) {
        const int previousFile = fileOf(start) - fileStep;
        if (rankOf(start) > 0 && previousFile >= 0 && previousFile < 8)
            continue;  // not the lower end of its diagonal
        const int row = order[start] / 8;
        for (int file = fileOf(start), rank = rankOf(start); file >= 0 && file < 8 && rank < 8;
             file += fileStep, ++rank) {
            EXPECT_EQ(order[makeSquare(file, rank)], 8 * row + file)
                << "square " << makeSquare(file, rank) << " off the row of " << start;
        }
    }
}

TEST(RotatedOrder, DiagonalsAreRowsAtTheirFiles) {
    expectDiagonalsInRows(rotR45.bit, +1);  // lower left to upper right
    expectDiagonalsInRows(rotL45.bit, -1);  // lower right to upper left
    EXPECT_EQ(rotR45[A1] / 8, 0);           // the long a1-h8 diagonal fills row 0
    EXPECT_EQ(rotR45[H8] / 8, 0);
}

// --- Square, piece and move texts ------------------------------------------------------------

struct SquareCase {
    const char* text;
    Square square;
};
constexpr SquareCase SQUARE_CASES[] = {{"a1", 0},  {"h1", 7},  {"a8", 56}, {"h8", 63},
                                       {"d4", 27}, {"e3", 20}, {"e6", 44}};

// Test names show the text, not a dump of the record's bytes.
void PrintTo(const SquareCase& row, std::ostream* out) { *out << row.text; }

class SquareText : public testing::TestWithParam<SquareCase> {};
TEST_P(SquareText, ParsesAndPrints) {
    EXPECT_EQ(squareFromText(GetParam().text), GetParam().square);
    char text[3];
    squareToText(GetParam().square, text);
    EXPECT_STREQ(text, GetParam().text);
}
INSTANTIATE_TEST_SUITE_P(Board, SquareText, testing::ValuesIn(SQUARE_CASES));

TEST(SquareText, EverySquareRoundTrips) {
    for (Square s = 0; s < 64; ++s) {
        char text[3];
        squareToText(s, text);
        EXPECT_EQ(squareFromText(text), s) << text;
    }
}

// The first character is tested before the second is read.
struct BadTextCase {
    const char* text;
    const char* message;
};
constexpr BadTextCase BAD_SQUARE_CASES[] = {
    {"E3", "Wrong char \\(E\\)!"}, {"i1", "Wrong char \\(i\\)!"}, {"a9", "Wrong char \\(9\\)!"},
    {"a0", "Wrong char \\(0\\)!"}, {"i9", "Wrong char \\(i\\)!"}, {"", "Wrong char \\("}};

void PrintTo(const BadTextCase& row, std::ostream* out) { *out << '"' << row.text << '"'; }

class SquareTextDeath : public testing::TestWithParam<BadTextCase> {};
TEST_P(SquareTextDeath, RejectsBadCharacter) {
    EXPECT_EXIT(squareFromText(GetParam().text), testing::ExitedWithCode(EXIT_FAILURE),
                GetParam().message);
}
INSTANTIATE_TEST_SUITE_P(Board, SquareTextDeath, testing::ValuesIn(BAD_SQUARE_CASES));

TEST(PieceLetter, EveryPieceLetterRoundTrips) {
    for (Piece p = WHITE_PAWN; p <= BLACK_KING; ++p)
        EXPECT_EQ(pieceFromLetter(pieceLetters[p]), p) << pieceLetters[p];
}

// 'X' and 'x' stand in the letter table for "no piece" but are no piece letters.
TEST(PieceLetterDeath, RejectsNonPieces) {
    for (const char letter : {'X', 'x', '1', 'L', '\0'}) {
        const std::string message = letter ? std::string("Wrong char \\(") + letter + "\\)!"
                                           : std::string("Wrong char \\(");
        EXPECT_EXIT(pieceFromLetter(letter), testing::ExitedWithCode(EXIT_FAILURE), message);
    }
}

struct MoveTextCase {
    Move move;
    const char* text;
};
constexpr MoveTextCase MOVE_TEXT_CASES[] = {
    {0x1844, "e1g1"},
    {0xEBC4, "e8c8"},
    {encodeMove(QUIET, 12, 28), "e2e4"},
    {encodeMove(CAPTURE, 28, 35), "e4d5"},
    {encodeMove(EN_PASSANT, 36, 43), "e5d6"},
    {encodeMove(PROMOTE_QUEEN, 52, 60), "e7e8q"},
    {encodeMove(PROMOTE_KNIGHT, 48, 56), "a7a8n"},  // lower case for white too
    {encodeMove(PROMOTE_KNIGHT, 9, 0), "b2a1n"},
    {encodeMove(PROMOTE_BISHOP, 9, 0), "b2a1b"},
    {encodeMove(PROMOTE_ROOK, 54, 63), "g7h8r"},
    {NULL_MOVE, "null"},  // never a1a1
};

void PrintTo(const MoveTextCase& row, std::ostream* out) { *out << row.text; }

class MoveText : public testing::TestWithParam<MoveTextCase> {};
TEST_P(MoveText, Prints) {
    char text[6];
    std::memset(text, '?', sizeof text);
    moveToText(GetParam().move, text);
    EXPECT_STREQ(text, GetParam().text);
}
INSTANTIATE_TEST_SUITE_P(Board, MoveText, testing::ValuesIn(MOVE_TEXT_CASES));

TEST(MoveText, PrintMoveAddsOneBlank) {
    testing::internal::CaptureStdout();
    printMove(encodeMove(PROMOTE_QUEEN, 52, 60));
    printMove(NULL_MOVE);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "e7e8q null ");
}

// --- Piece-square tables --------------------------------------------------------------------

struct PieceSquareCase {
    Piece piece;
    const char* square;
    int opening, endgame;
};
constexpr PieceSquareCase PIECE_SQUARE_CASES[] = {
    {WHITE_PAWN, "e4", 25, 0},       {WHITE_PAWN, "a2", -15, 0},     {WHITE_KNIGHT, "e4", 15, 10},
    {WHITE_KNIGHT, "a8", -135, -40}, {WHITE_KNIGHT, "b1", -40, -30}, {WHITE_BISHOP, "c1", -16, -9},
    {WHITE_BISHOP, "d4", 8, 6},      {WHITE_ROOK, "d1", 3, 0},       {WHITE_QUEEN, "d1", -5, -8},
    {WHITE_QUEEN, "e4", 0, 8},       {WHITE_KING, "g1", 50, -48},    {WHITE_KING, "e1", 10, -24},
    {WHITE_KING, "e4", -30, 24},     {BLACK_KNIGHT, "a1", 135, 40},  {BLACK_KING, "g8", -50, 48},
    {BLACK_KNIGHT, "a8", 50, 40},
};

void PrintTo(const PieceSquareCase& row, std::ostream* out) {
    *out << pieceLetters[row.piece] << row.square;
}

class PieceSquareTable : public testing::TestWithParam<PieceSquareCase> {};
TEST_P(PieceSquareTable, MatchesTheWorkedValues) {
    support::initTablesOnce();
    const Square s = squareFromText(GetParam().square);
    EXPECT_EQ(pieceSquareTable[GetParam().piece][s][0], GetParam().opening);
    EXPECT_EQ(pieceSquareTable[GetParam().piece][s][1], GetParam().endgame);
}
INSTANTIATE_TEST_SUITE_P(Board, PieceSquareTable, testing::ValuesIn(PIECE_SQUARE_CASES));

TEST(PieceSquareTable, ShapeHolds) {
    support::initTablesOnce();
    for (Square s = 0; s < 64; ++s) {
        for (int phase = 0; phase < 2; ++phase) {
            EXPECT_EQ(pieceSquareTable[NO_PIECE][s][phase], 0);
            EXPECT_EQ(pieceSquareTable[1][s][phase], 0);
            for (Piece p = WHITE_PAWN; p <= WHITE_KING; p += 2)
                EXPECT_EQ(pieceSquareTable[p + 1][s][phase], -pieceSquareTable[p][s ^ 56][phase]);
        }
        EXPECT_EQ(pieceSquareTable[WHITE_PAWN][s][1], 0);
        EXPECT_EQ(pieceSquareTable[WHITE_ROOK][s][1], 0);
        if (rankOf(s) > 0) {
            EXPECT_EQ(pieceSquareTable[WHITE_QUEEN][s][0], 0);
        }
    }
    // The knight's corner penalty is on the far corners, not on its own back rank.
    EXPECT_EQ(pieceSquareTable[WHITE_KNIGHT][A1][0], -50);
    EXPECT_EQ(pieceSquareTable[BLACK_KNIGHT][H1][0], 135);
}

// --- Popcount table and the start position's sums --------------------------------------------

TEST(PopcountTable, CountsEveryEntry) {
    support::initTablesOnce();
    for (int i = 0; i < 65536; ++i) {
        int bits = 0;
        for (int v = i; v; v >>= 1)
            bits += v & 1;
        ASSERT_EQ(popcountTable[i], bits) << i;
    }
    EXPECT_EQ(popcountTable[255], 8);
    EXPECT_EQ(popCount(~Bitboard{0}), 64);
    EXPECT_EQ(popCount(occupied(fenPosition("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w"))), 32);
}

// Both set-ups of the start position agree byte for byte, all 500 history entries included.
TEST(StartPosition, FenAndInitialSetUpAgree) {
    support::initTablesOnce();
    static Position initial;
    std::memset(&initial, 0xAB, sizeof initial);  // clearing must reach every byte
    setInitialPosition(initial);
    const Position fromFen =
        fenPosition("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1\n");
    EXPECT_EQ(std::memcmp(&initial, &fromFen, sizeof initial), 0);
    EXPECT_EQ(initial.material[WHITE], 3945);
    EXPECT_EQ(initial.material[BLACK], 3945);
    EXPECT_EQ(initial.phase, 24);
    EXPECT_EQ(initial.pvtOpening, 0);
    EXPECT_EQ(initial.pvtEndgame, 0);
}

// --- Zobrist keys ----------------------------------------------------------------------------

// The keys are the draws of a seed-0 generator in the documented order, low word first; the
// draws are repeated here independently of the engine's loops.
TEST(ZobristKeys, FollowTheDrawOrder) {
    support::initTablesOnce();
    GRand* generator = g_rand_new_with_seed(0);
    auto draw        = [generator] {
        const HashKey low = g_rand_int(generator);
        return low | HashKey(g_rand_int(generator)) << 32;
    };
    for (int piece = 0; piece < 14; ++piece)
        for (Square s = 0; s < 64; ++s)
            ASSERT_EQ(pieceKeys[piece][s], draw()) << "piece " << piece << " square " << s;
    for (int file = 0; file < 8; ++file)
        ASSERT_EQ(enPassantKeys[file], draw()) << "file " << file;
    for (int right = 0; right < 4; ++right)
        ASSERT_EQ(castlingKeys[right], draw()) << "right " << right;
    EXPECT_EQ(sideKey, draw());
    g_rand_free(generator);
}

// A second start-up draws the same keys.
TEST(ZobristKeys, AreReproducible) {
    support::initTablesOnce();
    const HashKey first = pieceKeys[WHITE_KING][E1] ^ sideKey ^ enPassantKeys[7];
    GRand* generator    = g_rand_new_with_seed(0);
    initKeys(generator);
    g_rand_free(generator);
    EXPECT_EQ(pieceKeys[WHITE_KING][E1] ^ sideKey ^ enPassantKeys[7], first);
}

TEST(ZobristKeys, StartKeyIsPiecesAndFourRights) {
    const Position pos = fenPosition("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -");
    HashKey expected   = 0;
    const char* back   = "RNBQKBNR";
    for (int file = 0; file < 8; ++file) {
        const Piece officer = pieceFromLetter(back[file]);
        expected ^= pieceKeys[officer][file] ^ pieceKeys[officer + 1][56 + file];
        expected ^= pieceKeys[WHITE_PAWN][8 + file] ^ pieceKeys[BLACK_PAWN][48 + file];
    }
    expected ^= castlingKeys[0] ^ castlingKeys[1] ^ castlingKeys[2] ^ castlingKeys[3];
    EXPECT_EQ(pos.key, expected);
    EXPECT_EQ(std::to_string(pos.key), "17873311148582399063");  // what "debug" prints
}

// Side, castling and en passant each add exactly their own key.
struct KeyDeltaCase {
    const char* name;
    const char* fen;
    const char* reference;
    HashKey (*delta)();
};
const KeyDeltaCase KEY_DELTA_CASES[] = {
    {"Side", "r3k2r/8/8/8/8/8/8/R3K2R b - -", "r3k2r/8/8/8/8/8/8/R3K2R w - -",
     [] { return sideKey; }},
    {"CastlingKq", "r3k2r/8/8/8/8/8/8/R3K2R w Kq -", "r3k2r/8/8/8/8/8/8/R3K2R w - -",
     [] { return castlingKeys[0] ^ castlingKeys[3]; }},
    {"EnPassantE6", "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq e6 0 2",
     "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2",
     [] { return enPassantKeys[4]; }},
    {"EnPassantA3", "4k3/8/8/8/Pp6/8/8/4K3 b - a3", "4k3/8/8/8/Pp6/8/8/4K3 b - -",
     [] { return enPassantKeys[0]; }},
};

void PrintTo(const KeyDeltaCase& row, std::ostream* out) { *out << row.name; }

class ZobristKeyDelta : public testing::TestWithParam<KeyDeltaCase> {};
TEST_P(ZobristKeyDelta, DiffersByItsKey) {
    const HashKey withField    = fenPosition(GetParam().fen).key;
    const HashKey withoutField = fenPosition(GetParam().reference).key;
    EXPECT_EQ(withField ^ withoutField, GetParam().delta());
    EXPECT_EQ(withField, computeKey(fenPosition(GetParam().fen)));
}
INSTANTIATE_TEST_SUITE_P(Board, ZobristKeyDelta, testing::ValuesIn(KEY_DELTA_CASES),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
