// SPDX-License-Identifier: GPL-3.0-or-later
// The picker: selection order with ties, illegal moves skipped, the stages and their end, and the
// legal-move list of a position.
#include "movegen/history.h"
#include "tests/movegen_support.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <random>

using namespace movegen_test;

namespace {
// A hand-made list: `stage` 2 makes nextCapture hand out exactly these entries.
std::unique_ptr<MoveList> handMadeList(const Position& pos,
                                       std::initializer_list<std::pair<const char*, int>> entries) {
    // The order of the entries stands for generation order, which decides between equal scores.
    // The count has to be 0 before the loop because it is also the index being filled.
    auto list   = std::make_unique<MoveList>();
    list->count = 0;
    for (auto [text, score] : entries) {
        list->moves[list->count]  = findMove(pos, text);
        list->scores[list->count] = score;
        ++list->count;
    }
    // Picking starts at the first entry, with no part of the list taken as sorted yet.
    list->current = list->sortedUpTo = 0;
    list->stage                      = 2;
    return list;
}

// Collects the moves in the order they are handed out. The picker returns a move already made on
// the board, so each one is taken back before the next call; otherwise the next pick would be
// tried on the wrong position. A 0 ends the loop and leaves nothing to undo.
std::vector<std::string> drain(Position& pos, MoveList& list,
                               Move (*picker)(Position&, MoveList&)) {
    std::vector<std::string> texts;
    while (const Move m = picker(pos, list)) {
        texts.push_back(moveText(m));
        unmakeMove(pos);
    }
    return texts;
}

// The history table is global, so values left in it would change the move order in later tests of
// the same process. Clearing it in a destructor also covers a test left early by a failed ASSERT.
struct HistoryGuard {
    ~HistoryGuard() {
        for (auto& row : historyTable)
            for (auto& entry : row)
                entry.store(0, std::memory_order_relaxed);
    }
};
}  // namespace

TEST(Picker, EqualScoresKeepTheirGenerationOrder) {
    auto pos  = fenPosition(START_FEN);
    auto list = handMadeList(*pos, {{"a2a3", 5}, {"b2b3", 7}, {"c2c3", 7}});
    EXPECT_EQ(drain(*pos, *list, nextCapture), (std::vector<std::string>{"b2b3", "c2c3", "a2a3"}));
}

TEST(Picker, HandsOutAStableSortByScore) {
    auto pos = fenPosition(START_FEN);
    // A fixed seed, so a failing round can be repeated.
    std::mt19937 random(3);
    for (int round = 0; round < 50; ++round) {
        auto list = std::make_unique<MoveList>();
        generateQuiets(*pos, *list);
        // Replaces the generator's scores with values from -2 to 2. Twenty moves share five
        // values, so there are ties in every round, and negative scores have to be picked as well.
        for (int i = 0; i < list->count; ++i)
            list->scores[i] = int(random() % 5) - 2;
        std::vector<std::pair<int, std::string>> expected;
        for (int i = 0; i < list->count; ++i)
            expected.push_back({list->scores[i], moveText(list->moves[i])});
        std::stable_sort(expected.begin(), expected.end(),
                         [](const auto& a, const auto& b) { return a.first > b.first; });
        // Stage 2 makes nextCapture hand out the quiet moves already in the list instead of
        // generating captures over them.
        list->stage                           = 2;
        const std::vector<std::string> picked = drain(*pos, *list, nextCapture);
        ASSERT_EQ(picked.size(), expected.size());
        for (std::size_t i = 0; i < picked.size(); ++i)
            ASSERT_EQ(picked[i], expected[i].second) << round << " at " << i;
    }
}

TEST(Picker, SkipsIllegalMovesInCheck) {
    // In check from g1, with the second rank and the first covered: only taking the rook.
    auto pos              = fenPosition("4k3/8/8/8/8/8/1r6/5Kr1 w - - 0 1");
    const Position before = *pos;
    MoveList list;
    // Stage 0 makes the first call generate moves, so the list needs no other preparation.
    list.stage                     = 0;
    std::vector<std::string> moves = drain(*pos, list, nextMove);
    EXPECT_EQ(moves, (std::vector<std::string>{"f1g1"}));
    EXPECT_TRUE(samePosition(*pos, before));
}

// Stalemate and mate give the same answer, 0, so telling them apart is left to the caller.
TEST(Picker, NoLegalMoveReturnsZeroAndLeavesThePosition) {
    for (const char* fen : {"7k/5Q2/6K1/8/8/8/8/8 b - - 0 1",       // stalemate
                            "6rk/5Npp/8/8/8/8/8/6K1 b - - 0 1"}) {  // smothered mate
        auto pos              = fenPosition(fen);
        const Position before = *pos;
        MoveList list;
        list.stage = 0;
        EXPECT_EQ(nextMove(*pos, list), 0u) << fen;
        EXPECT_TRUE(samePosition(*pos, before)) << fen;
    }
}

// The first call finds no captures and moves on to stage 2. The second must not fall through to
// the quiet moves, whose twenty entries would show in the count.
TEST(Picker, NextCaptureNeverGeneratesQuietMoves) {
    auto pos = fenPosition(START_FEN);
    MoveList list;
    list.stage = 0;
    EXPECT_EQ(nextCapture(*pos, list), 0u);
    EXPECT_EQ(list.stage, 2);
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(nextCapture(*pos, list), 0u);
    EXPECT_EQ(list.count, 0);
}

// The stage numbers do not rise in order: 0 before the start, 2 while tactical moves are handed
// out, 1 for the quiet ones. Castling counts as quiet here, and the sums 8 and 40 make up the 48
// legal moves of the position.
TEST(Picker, StagesRunTacticalThenQuietThenStop) {
    auto pos = fenPosition(KIWIPETE);
    MoveList list;
    list.stage   = 0;
    int tactical = 0, quiet = 0;
    while (const Move m = nextMove(*pos, list)) {
        const bool isQuiet = moveType(m) == QUIET || moveType(m) == CASTLE;
        EXPECT_EQ(list.stage, isQuiet ? 1 : 2) << moveText(m);
        EXPECT_TRUE(isQuiet ? true : quiet == 0) << "tactical after quiet: " << moveText(m);
        ++(isQuiet ? quiet : tactical);
        unmakeMove(*pos);
    }
    EXPECT_EQ(tactical, 8);
    EXPECT_EQ(quiet, 40);
    // Used up: every further call answers 0 at once, without generating again.
    const int count = list.count;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(nextMove(*pos, list), 0u);
        EXPECT_EQ(list.stage, 1);
        EXPECT_EQ(list.count, count);
        // The cursor stops at the end of the list and does not creep further with repeated calls.
        EXPECT_EQ(list.current, count);
    }
}

TEST(Picker, QuietMovesFollowTheHistoryOfTheMoment) {
    HistoryGuard guard;
    // Indexed by from-square, then to-square. The values have to be in place before
    // buildLegalMoves, which orders the list by them: 12 comes first, the two 9s follow in
    // generation order, then the moves left at 0, starting with a2a3.
    historyTable[squareFromText("g1")][squareFromText("f3")] = 9;
    historyTable[squareFromText("d2")][squareFromText("d4")] = 9;
    historyTable[squareFromText("e2")][squareFromText("e4")] = 12;
    auto pos                                                 = fenPosition(START_FEN);
    auto root                                                = std::make_unique<RootMoveList>();
    buildLegalMoves(*pos, *root);
    ASSERT_EQ(root->count, 20);
    EXPECT_EQ(moveText(root->entries[0].move), "e2e4");
    EXPECT_EQ(moveText(root->entries[1].move), "d2d4");  // generated before g1f3
    EXPECT_EQ(moveText(root->entries[2].move), "g1f3");
    EXPECT_EQ(moveText(root->entries[3].move), "a2a3");
}

TEST(Picker, LegalMoveListClearsItsStatistics) {
    auto pos  = fenPosition("k7/8/8/8/8/8/1q6/K7 w - - 0 1");  // only the queen can be taken
    auto root = std::make_unique<RootMoveList>();
    // make_unique leaves the memory zeroed, which would hide a field that buildLegalMoves forgets
    // to set. Filling it with another byte makes such a field fail the checks for 0.
    std::memset(root.get(), 0x5a, sizeof *root);
    const Position before = *pos;
    buildLegalMoves(*pos, *root);
    EXPECT_TRUE(samePosition(*pos, before));
    ASSERT_EQ(root->count, 1);
    const RootMove& entry = root->entries[0];
    EXPECT_EQ(moveText(entry.move), "a1b2");
    EXPECT_EQ(entry.score, 0);
    EXPECT_EQ(entry.depth, 0);
    EXPECT_EQ(entry.selDepth, 0);
    EXPECT_EQ(entry.nps, 0u);
    EXPECT_EQ(entry.time, 0);
    EXPECT_EQ(entry.nodes, 0u);
    EXPECT_EQ(entry.pv[0], 0u);
    EXPECT_EQ(legalMoves(*fenPosition(START_FEN)).size(), 20u);
}

// Both kinds of list print the same way: a space after each move and a newline at the end. Taking
// the queen is the one entry in either list.
TEST(Picker, MoveListsPrintForDebugging) {
    auto pos  = fenPosition("k7/8/8/8/8/8/1q6/K7 w - - 0 1");
    auto root = std::make_unique<RootMoveList>();
    buildLegalMoves(*pos, *root);
    auto list = std::make_unique<MoveList>();
    generateCaptures(*pos, *list);
    testing::internal::CaptureStdout();
    printMoveList(*root);
    printMoveList(*list);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "a1b2 \na1b2 \n");
}
