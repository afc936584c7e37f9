// SPDX-License-Identifier: GPL-3.0-or-later
// The pawn table: keys, hits, torn and corrupted entries, and the spread of keys over the slots.
#include "eval/pawn_table.h"
#include "eval/pawns.h"
#include "tests/eval_fixture.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {
// The same men with the colours of the pawns exchanged (pawns on their last rank are left out:
// the twin could not hold them).
std::unique_ptr<Position> pawnColoursSwapped(const Position& pos) {
    auto twin = std::make_unique<Position>();
    clearPosition(*twin);
    for (Square s = 0; s < 64; ++s) {
        const Piece piece = pos.board[s];
        if (piece == WHITE_PAWN || piece == BLACK_PAWN)
            addPiece(*twin, piece ^ 1, s);
        else if (piece)
            addPiece(*twin, piece, s);
    }
    twin->player   = pos.player;
    twin->castling = pos.castling;
    return twin;
}

TEST(PawnTable, SecondProbeHitsWithTheSameScoresAndPassedSets) {
    prepareEvaluation();
    const Bitboard white = squareBit(12) | squareBit(20) | squareBit(27);  // e2 e3 d4
    const Bitboard black = squareBit(37);                                  // f5
    const HashKey key    = pawnKey(white, black);
    Bitboard passed[2];
    const PawnScores computed = computePawnStructure(white, black, passed);
    storePawnTable(pawnSlot(key), key, computed, passed);

    EvalInfo info{};
    PawnScores found{};
    ASSERT_TRUE(probePawnTable(key, info, found));
    EXPECT_EQ(found.opening, computed.opening);
    EXPECT_EQ(found.endgame, computed.endgame);
    EXPECT_EQ(info.passed[WHITE], passed[WHITE]);
    EXPECT_EQ(info.passed[BLACK], passed[BLACK]);
    EXPECT_FALSE(probePawnTable(key ^ 1, info, found));  // another key in another slot
}

TEST(PawnTable, CorruptedOrTornEntryReadsAsAMiss) {
    prepareEvaluation();
    const HashKey keyA = pawnKey(squareBit(12), 0), keyB = keyA + PAWN_TABLE_SIZE;  // one slot
    const std::uint32_t slot  = pawnSlot(keyA);
    const Bitboard passedA[2] = {squareBit(12), 0}, passedB[2] = {0, squareBit(50)};
    PawnEntry& entry = pawnTable[slot];
    EvalInfo info{};
    PawnScores found{};

    // One flipped bit in any word, the lock included.
    std::atomic<std::uint64_t>* words[4] = {&entry.lock, &entry.scores, &entry.passed[0],
                                            &entry.passed[1]};
    for (auto* word : words) {
        storePawnTable(slot, keyA, {-40, -60}, passedA);
        ASSERT_TRUE(probePawnTable(keyA, info, found));
        word->store(word->load() ^ (std::uint64_t{1} << 40));
        EXPECT_FALSE(probePawnTable(keyA, info, found));
    }

    // Two stores into one slot whose words got mixed, as two racing writers could leave them.
    storePawnTable(slot, keyB, {7, 9}, passedB);
    const std::uint64_t lockB = entry.lock.load();
    storePawnTable(slot, keyA, {-40, -60}, passedA);
    entry.lock.store(lockB);
    EXPECT_FALSE(probePawnTable(keyA, info, found));
    EXPECT_FALSE(probePawnTable(keyB, info, found));
}

TEST(PawnTable, ZeroedEntryIsTheEntryOfNoPawns) {
    prepareEvaluation();
    ASSERT_EQ(pawnKey(0, 0), 0u);
    pawnTable[0].lock.store(0), pawnTable[0].scores.store(0);
    pawnTable[0].passed[0].store(0), pawnTable[0].passed[1].store(0);
    EvalInfo info{};
    PawnScores found{1, 1};
    ASSERT_TRUE(probePawnTable(0, info, found));
    EXPECT_EQ(found.opening, 0);
    EXPECT_EQ(found.endgame, 0);
}

// The same squares with some pawn colours exchanged are another structure: another key, and a
// score that no earlier evaluation can change.
TEST(PawnTable, SameSquaresOtherColoursScoreApartAndCorrectly) {
    const Bitboard d4 = squareBit(27), e3 = squareBit(20), f5 = squareBit(37);
    EXPECT_NE(pawnKey(d4 | e3, f5), pawnKey(d4 | f5, e3));
    EXPECT_NE(pawnKey(d4, e3), pawnKey(e3, d4));

    const auto first  = positionFrom("4k3/8/8/5p2/3P4/4P3/8/4K3 w - -");
    const auto second = positionFrom("4k3/8/8/5P2/3P4/4p3/8/4K3 w - -");
    EvalInfo info{};
    evalPawns(*first, info);
    EXPECT_EQ(info.opening, 4);  // e3 backward (-16), f5 isolated and open (+20)
    EXPECT_EQ(info.passed[WHITE], d4);
    info = EvalInfo{};
    evalPawns(*second, info);
    Bitboard passed[2];
    const PawnScores expected = computePawnStructure(d4 | f5, e3, passed);
    EXPECT_EQ(info.opening, expected.opening);
    EXPECT_EQ(info.endgame, expected.endgame);
    EXPECT_EQ(info.passed[WHITE], passed[WHITE]);
    EXPECT_EQ(info.passed[BLACK], passed[BLACK]);
    EXPECT_EQ(info.passed[BLACK], e3);
}

// Over every fixed position and its twin with the pawn colours exchanged, evaluated after the
// other (sharing squares), each scores as on an empty table.
TEST(PawnTable, EvaluationDoesNotDependOnTheTableContents) {
    std::vector<std::unique_ptr<Position>> positions;
    for (const std::string& fen : fixedPositions()) {
        auto pos = positionFrom(fen);
        if ((pos->bitboards[WHITE_PAWN] | pos->bitboards[BLACK_PAWN]) & (RANK_1 | RANK_8))
            continue;
        positions.push_back(pawnColoursSwapped(*pos));
        positions.push_back(std::move(pos));
    }
    std::vector<int> warm;
    for (const auto& pos : positions)
        warm.push_back(evaluate(*pos));
    for (std::size_t i = 0; i < positions.size(); ++i) {
        allocatePawnTable();  // empty
        EXPECT_EQ(evaluate(*positions[i]), warm[i]) << i;
    }
}

// Structures that differ in few squares, as in a search, must not crowd into few slots. Each
// file holds a white pawn on its second or third rank and a black one on its seventh or sixth:
// 65536 structures in 32768 slots leave about 1 - e^-2 = 86% of the slots used when the slots
// are independent of the structure, and no slot with more than a dozen.
TEST(PawnTable, KeysSpreadOverTheSlots) {
    std::vector<int> load(PAWN_TABLE_SIZE, 0);
    for (int pattern = 0; pattern < 65536; ++pattern) {
        Bitboard white = 0, black = 0;
        for (int file = 0; file < 8; ++file) {
            white |= squareBit(makeSquare(file, pattern >> file & 1 ? 2 : 1));
            black |= squareBit(makeSquare(file, pattern >> (file + 8) & 1 ? 5 : 6));
        }
        ++load[pawnSlot(pawnKey(white, black))];
    }
    int used = 0, most = 0;
    for (int count : load) {
        used += count > 0;
        most = std::max(most, count);
    }
    EXPECT_GT(used, 27500);
    EXPECT_LE(most, 12);

    // One pawn each: 48 * 47 structures, nearly all alone in their slots.
    std::vector<bool> taken(PAWN_TABLE_SIZE, false);
    int alone = 0;
    for (Square w = 8; w < 56; ++w)
        for (Square b = 8; b < 56; ++b)
            if (w != b) {
                const std::uint32_t slot = pawnSlot(pawnKey(squareBit(w), squareBit(b)));
                alone += !taken[slot];
                taken[slot] = true;
            }
    EXPECT_GT(alone, 2100);
}

// Racing writers and a reader on one slot: a hit always carries the scores of its own key.
TEST(PawnTable, RacingStoresNeverGiveAMixedHit) {
    prepareEvaluation();
    const HashKey first         = pawnKey(squareBit(12), 0);
    const HashKey keys[2]       = {first, first + PAWN_TABLE_SIZE};  // one slot
    const Bitboard passed[2][2] = {{squareBit(12), 0}, {squareBit(13), squareBit(50)}};
    const PawnScores scores[2]  = {{11, 12}, {-21, -22}};
    std::atomic<int> running{2};
    std::vector<std::thread> writers;
    for (int w = 0; w < 2; ++w)
        writers.emplace_back([&, w] {
            for (int i = 0; i < 100000; ++i)
                storePawnTable(pawnSlot(first), keys[w], scores[w], passed[w]);
            --running;
        });
    int wrong = 0;
    while (running > 0)
        for (int k = 0; k < 2; ++k) {
            EvalInfo info{};
            PawnScores found{};
            if (probePawnTable(keys[k], info, found))
                wrong += found.opening != scores[k].opening || found.endgame != scores[k].endgame
                         || info.passed[BLACK] != passed[k][BLACK];
        }
    for (auto& writer : writers)
        writer.join();
    EXPECT_EQ(wrong, 0);
}
}  // namespace
