// SPDX-License-Identifier: GPL-3.0-or-later
// Chess960 through UCI: the option is listed after Ponder, a Shredder-FEN position plays and
// answers castling as king takes rook, the standard start castles e1h1, and the book stays
// closed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "tests/engine_session.h"

namespace {
using session::EngineSession;

using session::linesUntilBestmove;

TEST(Chess960Session, OptionIsListedAfterPonderAndDefaultsToFalse) {
    const session::SessionResult result = session::runSession("uci\nquit\n");
    const std::vector<std::string> lines = session::splitLines(result.out);
    const auto at = std::find(lines.begin(), lines.end(),
                              "option name UCI_Chess960 type check default false");
    ASSERT_NE(at, lines.end()) << result.out;
    ASSERT_NE(at, lines.begin());
    EXPECT_EQ(at[-1], "option name Ponder type check default false");
    EXPECT_EQ(lines.back(), "uciok");
}

TEST(Chess960Session, CastlesAsKingTakesRook) {
    EngineSession engine;
    engine.send("setoption name UCI_Chess960 value true");
    // Castling mates: the king goes from b1 to c1 and the rook from a1 to d1, into the open
    // d-file.
    engine.send("position fen 2rkr3/2p1p3/8/8/8/8/8/RK6 w A - 0 1");
    engine.send("go depth 4");
    std::vector<std::string> lines = linesUntilBestmove(engine);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "bestmove b1a1 ");
    // The moves part takes castling in the same form; the start position castles e1h1.
    engine.send("position startpos moves e2e4 e7e5 g1f3 b8c6 f1c4 g8f6 e1h1 f8c5");
    engine.send("debug");
    EXPECT_TRUE(engine.waitFor("History: e2e4 e7e5 g1f3 b8c6 f1c4 g8f6 e1h1 f8c5 "));
    engine.send("quit");
    const session::SessionResult result = engine.finish();
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, "");
}

TEST(Chess960Session, StandardCastlingTextIsAWrongMoveInChess960) {
    // Castling is the king taking its rook: e1g1 names no move of this position.
    const session::SessionResult result = session::runSession(
        "setoption name UCI_Chess960 value true\n"
        "position startpos moves e2e4 e7e5 g1f3 b8c6 f1c4 g8f6 e1g1\n");
    EXPECT_NE(result.exitCode, 0);
    EXPECT_NE(result.err.find("Can not make move (e1g1)!"), std::string::npos) << result.err;
}

TEST(Chess960Session, TheBookIsNotConsulted) {
    if (!session::haveDefaultBook())
        GTEST_SKIP() << QUELMAR_RUN_DIR "/performance.bin has not been built";
    EngineSession engine;
    engine.send("setoption name UCI_Chess960 value true");
    engine.send("position startpos");
    engine.send("go depth 5");
    // A book move would be the only line; the search prints its "info" lines first.
    EXPECT_GT(linesUntilBestmove(engine).size(), 1u);
    engine.send("quit");
    EXPECT_EQ(engine.finish().exitCode, 0);
}
}  // namespace
