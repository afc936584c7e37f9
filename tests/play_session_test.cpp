// SPDX-License-Identifier: GPL-3.0-or-later
// "position ... moves" in a running engine: the moves reach the "debug" printout, and a bad move
// text ends the process with its message after the printout.
#include "tests/engine_session.h"

#include <gtest/gtest.h>
#include <string>

namespace {
using session::runSession;
using session::SessionResult;

// The printout of a run that must end normally, from its first board line on.
std::string debugOutput(const std::string& input) {
    const SessionResult result = runSession(input);
    EXPECT_FALSE(result.timedOut);
    // These checks are EXPECT, not ASSERT: gtest's ASSERT macros return without a value, which
    // does not compile in a function that returns a string.
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    std::size_t start = 0;
    // Each pass moves start to just after the next newline. At the very end of the output compare
    // sees an empty piece, which differs from "info ", so the loop ends there and the result is
    // empty.
    while (result.out.compare(start, 5, "info ") == 0)
        start = result.out.find('\n', start) + 1;
    return result.out.substr(start);
}

std::string lineStartingWith(const std::string& text, const std::string& prefix) {
    // The newline in the search ties the prefix to the start of a line, so the first line of the
    // text is never matched. In "a\nPly:3\n" at is 1 and the next newline is at 7, giving 7 - 1 -
    // 1 = 5 characters, "Ply:3".
    const std::size_t at = text.find("\n" + prefix);
    return at == std::string::npos ? "" : text.substr(at + 1, text.find('\n', at + 1) - at - 1);
}
}  // namespace

TEST(PlaySession, MovesReachTheDebugPrintout) {
    const std::string out = debugOutput("position startpos moves e2e4 e7e5 g1f3\ndebug\nquit\n");
    // Eight ranks of eight characters and a newline each make 72. An empty light square prints as
    // "#", an empty dark one as a blank.
    EXPECT_EQ(out.substr(0, 72),
              "rnbqkbnr\npppp ppp\n# # # # \n # #p# #\n# # P # \n # # N #\nPPPP#PPP\nRNBQKB R\n");
    EXPECT_EQ(lineStartingWith(out, "Player:"), "Player: Black");
    EXPECT_EQ(lineStartingWith(out, "Ply:"), "Ply:3");
    // The pawn move e7e5 set the count back to 0, so only g1f3 is counted.
    EXPECT_EQ(lineStartingWith(out, "Static moves:"), "Static moves:1");
    EXPECT_EQ(lineStartingWith(out, "History:"), "History: e2e4 e7e5 g1f3 ");
    // The same position set up from its FEN has the same key.
    const std::string fen = debugOutput(
        "position fen rnbqkbnr/pppp1ppp/8/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R b KQkq - 1 2\ndebug\n");
    // The two keys come from separate processes, so keys must be the same from run to run.
    EXPECT_EQ(lineStartingWith(out, "Key:"), lineStartingWith(fen, "Key:"));
}

TEST(PlaySession, FenWithMovesAndARepetition) {
    const std::string out =
        debugOutput("position fen 4k3/8/8/8/8/8/8/R3K3 w Q - 0 1 moves e1c1 e8f7 c1b1 f7e8 b1c1 "
                    "e8f7 c1b1 f7e8\ndebug\n");
    EXPECT_EQ(lineStartingWith(out, "Castling:"), "Castling:0");
    EXPECT_EQ(lineStartingWith(out, "Repeat:"), "Repeat:1");
    // Castling is the first of the eight plies and restarts the count, leaving seven. The position
    // after ply 4 returns after ply 8, hence one repetition.
    EXPECT_EQ(lineStartingWith(out, "Static moves:"), "Static moves:7");
    const std::string start = debugOutput("position startpos moves g1f3 g8f6 f3g1 f6g8\ndebug\n");
    EXPECT_EQ(lineStartingWith(start, "Repeat:"), "Repeat:1");
    EXPECT_EQ(lineStartingWith(start, "Static moves:"), "Static moves:4");
}

TEST(PlaySession, LongGamesGoOn) {
    std::string game = "position startpos moves";
    for (int i = 0; i < 150; ++i)  // 600 plies, beyond the history stack
        game += " g1f3 g8f6 f3g1 f6g8";
    const std::string out = debugOutput(game + "\ndebug\nisready\n");
    const std::string ply = lineStartingWith(out, "Ply:");
    // Stops here when the line is missing, since substr(4) throws on an empty string.
    ASSERT_FALSE(ply.empty());
    EXPECT_LE(std::stoi(ply.substr(4)), 300);
    EXPECT_NE(lineStartingWith(out, "Repeat:"), "Repeat:0");
    EXPECT_NE(out.find("\nreadyok\n"), std::string::npos);
}

struct BadMove {
    const char* command;
    std::string message;
};

TEST(PlaySession, BadMoveTextsEndTheEngineAfterThePrintout) {
    const std::string longWord(5000, 'e');
    const BadMove cases[] = {
        {"position startpos moves e2e5", "Can not make move (e2e5)!\n"},
        {"position startpos moves e2e4 e7e5 e1g1", "Can not make move (e1g1)!\n"},
        {"position startpos moves e2e4 0000", "Can not make move (0000)!\n"},
        {"position fen 4k3/P7/8/8/8/8/8/4K3 w - - 0 1 moves a7a8", "Can not make move (a7a8)!\n"},
    };
    for (const BadMove& bad : cases) {
        const SessionResult result = runSession(std::string(bad.command) + "\ndebug\nquit\n");
        EXPECT_EQ(result.exitCode, EXIT_FAILURE) << bad.command;
        EXPECT_EQ(result.err, bad.message) << bad.command;
        // The printout of the position reached, then nothing: "debug" is never answered.
        EXPECT_NE(result.out.find("\nPlayer: "), std::string::npos) << bad.command;
        // The first and last match being the same one means exactly one printout.
        EXPECT_EQ(result.out.find("\nPlayer: "), result.out.rfind("\nPlayer: ")) << bad.command;
    }
    const SessionResult result = runSession("position startpos moves " + longWord + "\n");
    EXPECT_EQ(result.exitCode, EXIT_FAILURE);
    EXPECT_EQ(result.err, "Can not make move (" + longWord + ")!\n");
}
