// SPDX-License-Identifier: GPL-3.0-or-later
// Playing the move texts of a "position" command: matching, case, the end of the text, the fatal
// errors with the position printed first, and games longer than the history stack.
#include "board/play.h"
#include "tests/movegen_support.h"

#include <gtest/gtest.h>
#include <unistd.h>

using namespace movegen_test;

namespace {
std::vector<std::string> historyTexts(const Position& pos) {
    std::vector<std::string> texts;
    for (int i = 0; i < pos.ply; ++i)
        texts.push_back(moveText(pos.history[i].move));
    return texts;
}

// The printout goes to standard output; the death tests see it on standard error after this.
void playWithOutputOnStderr(Position& pos, const char* text) {
    dup2(STDERR_FILENO, STDOUT_FILENO);
    playMoves(pos, text);
}
}  // namespace

TEST(PlayMoves, PlaysEveryWordInOrder) {
    auto pos = fenPosition(START_FEN);
    playMoves(*pos, "e2e4 e7e5 g1f3\n");
    EXPECT_EQ(pos->ply, 3);
    EXPECT_EQ(historyTexts(*pos), (std::vector<std::string>{"e2e4", "e7e5", "g1f3"}));
    EXPECT_EQ(pos->player, BLACK);
    EXPECT_EQ(pos->key, computeKey(*pos));
}

TEST(PlayMoves, IgnoresLetterCaseAndExtraBlanks) {
    auto pos = fenPosition(START_FEN);
    playMoves(*pos, "  E2E4\t\te7E5   G1F3 b8c6 F1C4 g8f6 e1g1");
    EXPECT_EQ(historyTexts(*pos),
              (std::vector<std::string>{"e2e4", "e7e5", "g1f3", "b8c6", "f1c4", "g8f6", "e1g1"}));
    EXPECT_EQ(pos->board[G1], WHITE_KING);
    EXPECT_EQ(pos->board[F1], WHITE_ROOK);
}

TEST(PlayMoves, PromotionsNeedTheirLetterInEitherCase) {
    auto pos = fenPosition("8/P7/4k3/8/8/8/7p/4K3 w - - 0 1");
    playMoves(*pos, "a7a8Q h2h1n");
    EXPECT_EQ(pos->board[A8], WHITE_QUEEN);
    EXPECT_EQ(pos->board[H1], BLACK_KNIGHT);
}

TEST(PlayMoves, StopsAtTheEndOfTheLine) {
    for (const char* text : {"", "   ", "\t", "\n", "\r\n e2e4"}) {
        auto pos = fenPosition(START_FEN);
        playMoves(*pos, text);
        EXPECT_EQ(pos->ply, 0) << '"' << text << '"';
    }
    auto pos = fenPosition(START_FEN);
    playMoves(*pos, "e2e4 \ne7e5");
    EXPECT_EQ(pos->ply, 1);
}

struct BadWord {
    const char* fen;
    const char* text;
    const char* message;
};
const BadWord BAD_WORDS[] = {
    {START_FEN, "e2e5", "Can not make move \\(e2e5\\)!"},
    {START_FEN, "e2e4 e7e5 e1e3", "Can not make move \\(e1e3\\)!"},
    {START_FEN, "0000", "Can not make move \\(0000\\)!"},
    {START_FEN, "null", "Can not make move \\(null\\)!"},
    {START_FEN, "e2e4x", "Can not make move \\(e2e4x\\)!"},
    {START_FEN, "e2e", "Can not make move \\(e2e\\)!"},
    {"4k3/P7/8/8/8/8/8/4K3 w - - 0 1", "a7a8", "Can not make move \\(a7a8\\)!"},
    {"4k3/8/8/8/8/8/8/R3K3 w - - 0 1", "e1c1", "Can not make move \\(e1c1\\)!"},  // no right
};

class PlayMovesDeath : public testing::TestWithParam<BadWord> {};
TEST_P(PlayMovesDeath, PrintsThePositionThenStops) {
    auto pos = fenPosition(GetParam().fen);
    EXPECT_EXIT(playWithOutputOnStderr(*pos, GetParam().text),
                testing::ExitedWithCode(EXIT_FAILURE),
                std::string("Player: .*History: .*\n") + GetParam().message + "\n$");
}
INSTANTIATE_TEST_SUITE_P(PlayMoves, PlayMovesDeath, testing::ValuesIn(BAD_WORDS));

TEST(PlayMovesLongWord, QuotesTheWholeWordWithoutOverrun) {
    auto pos = fenPosition(START_FEN);
    const std::string word(4000, 'e');
    EXPECT_EXIT(playMoves(*pos, ("e2e4 " + word + " e7e5").c_str()),
                testing::ExitedWithCode(EXIT_FAILURE), "Can not make move \\(" + word + "\\)!\n$");
}

// A game longer than the history stack: the oldest entries are dropped when the limit is reached,
// keeping the ones a repetition count can still reach, so the game goes on and repetitions are
// still found.
TEST(PlayMoves, LongGamesKeepTheRecentHistory) {
    const std::string shuffle = " g1f3 g8f6 f3g1 f6g8";
    std::string game;
    for (int i = 0; i < 72; ++i)  // 288 plies
        game += shuffle;
    game += " e2e4 e7e5";                      // 290
    game += shuffle + shuffle + " g1f3 g8f6";  // 300, the limit
    auto pos = fenPosition(START_FEN);
    playMoves(*pos, game.c_str());
    ASSERT_EQ(pos->ply, GAME_HISTORY_LIMIT);
    ASSERT_EQ(pos->staticMoves, 10);
    const Position full = *pos;

    playMoves(*pos, "f3g1");
    EXPECT_EQ(pos->ply, 11);  // the ten entries since e7e5 and the new move
    EXPECT_EQ(std::memcmp(pos->history, full.history + GAME_HISTORY_LIMIT - 10,
                          10 * sizeof(HistoryEntry)),
              0);
    EXPECT_EQ(moveText(pos->history[10].move), "f3g1");
    // The same move made on the full stack gives the same position and the same repetitions.
    auto reference = std::make_unique<Position>(full);
    ASSERT_EQ(makeMove(*reference, findMove(*reference, "f3g1")), 1);
    EXPECT_EQ(pos->key, reference->key);
    EXPECT_EQ(repetitionCount(*pos), repetitionCount(*reference));
    for (const char* text : {"f6g8", "g1f3", "g8f6", "f3g1"}) {
        playMoves(*pos, text);
        ASSERT_EQ(makeMove(*reference, findMove(*reference, text)), 1);
        EXPECT_EQ(repetitionCount(*pos), repetitionCount(*reference)) << text;
    }
    EXPECT_GE(repetitionCount(*pos), 2);

    // Hundreds of plies more: the stack never passes the limit.
    std::string more;
    for (int i = 0; i < 100; ++i)
        more += " f6g8 g1f3 g8f6 f3g1";  // black to move here
    playMoves(*pos, more.c_str());
    EXPECT_LE(pos->ply, GAME_HISTORY_LIMIT);
    EXPECT_GE(pos->ply, std::min(pos->staticMoves, GAME_HISTORY_LIMIT - 1));
    EXPECT_EQ(pos->key, computeKey(*pos));
}
