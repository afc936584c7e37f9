// SPDX-License-Identifier: GPL-3.0-or-later
// The book through UCI, with the default book of the ready-to-run directory: a book move is
// played at once without a search, castling comes from the book too, "OwnBook" false searches,
// and a missing book is reported with the next flushed output.
#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include "tests/engine_session.h"

namespace {
using session::EngineSession;

using session::haveDefaultBook;
using session::linesUntilBestmove;

TEST(BookSession, BookMovesAnswerAtOnceAndCastle) {
    if (!haveDefaultBook())
        GTEST_SKIP() << QUELMAR_RUN_DIR "/performance.bin has not been built";
    EngineSession engine;
    engine.send("uci");
    EXPECT_TRUE(engine.waitFor("info book (./performance.bin) loaded"));
    EXPECT_TRUE(engine.waitFor("uciok"));
    // Depth 30 would take far longer than the test: only the book answers at once.
    engine.send("position startpos");
    engine.send("go depth 30");
    std::vector<std::string> lines = linesUntilBestmove(engine);
    ASSERT_EQ(lines.size(), 1u) << lines.front();
    EXPECT_TRUE(std::regex_match(lines[0], std::regex("bestmove [a-h][27][a-h][34] |bestmove "
                                                      "[bg]1[a-h]3 ")))
        << lines[0];

    // The Spanish after 4...Nf6: most named lines castle here.
    engine.send("position startpos moves e2e4 e7e5 g1f3 b8c6 f1b5 a7a6 b5a4 g8f6");
    bool castled = false;
    for (int i = 0; i < 100 && !castled; ++i) {
        engine.send("go depth 30");
        lines   = linesUntilBestmove(engine);
        castled = lines.size() == 1 && lines[0] == "bestmove e1g1 ";
    }
    EXPECT_TRUE(castled);

    // Without the book the engine searches (it prints "info" lines from depth 5 on).
    engine.send("setoption name OwnBook value false");
    engine.send("position startpos");
    engine.send("go depth 5");
    lines = linesUntilBestmove(engine);
    EXPECT_GT(lines.size(), 1u);
    engine.send("quit");
    EXPECT_EQ(engine.finish().exitCode, 0);
}

TEST(BookSession, MissingBookIsReportedAndTheEngineSearches) {
    EngineSession engine;
    engine.send("setoption name Book File value ./no-such.bin");
    engine.send("isready");
    EXPECT_TRUE(engine.waitFor("info book (./no-such.bin) not loaded"));
    EXPECT_TRUE(engine.waitFor("readyok"));
    engine.send("go depth 5");
    EXPECT_GT(linesUntilBestmove(engine).size(), 1u);
    engine.send("quit");
    const session::SessionResult result = engine.finish();
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, "");
}
}  // namespace
