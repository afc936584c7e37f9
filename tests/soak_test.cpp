// SPDX-License-Identifier: GPL-3.0-or-later
// The short soak: twenty games of two engine processes through "quelmar-tool soak", with the
// option changes, commands during searches and garbage lines of the long run (see the README
// for that one). Any crash, hang, illegal move, loss on time or stray reply fails it.
#include "tests/engine_session.h"

#include <gtest/gtest.h>
#include <string>

namespace {
// ctest gives every test 900 s (TIMEOUT in CMakeLists.txt) and then kills it without a word;
// the soak stops itself a minute earlier, so that a slow run still reports what it has done.
// Twenty games take about a minute on the two-core development machine.
constexpr int SOAK_LIMIT_MS = 840 * 1000;

TEST(DeepSoak, TwentyGamesWithoutAFault) {
    // The late-reply allowance is the self-play driver's, the same as DeepSelfPlay's: the tool's
    // default plus the machine's own stalls during the move.
    const session::SessionResult result = session::runTool(
        {"soak", "20", "20261215", "--engine", QUELMAR_RUN_DIR "/quelmar"}, {}, SOAK_LIMIT_MS);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_NE(result.out.find("\nsoak passed\n"), std::string::npos) << result.out;
    // The summary, for the log.
    const std::size_t summary = result.out.find(" games in ");
    if (summary != std::string::npos)
        std::printf("%s", result.out.substr(result.out.rfind('\n', summary) + 1).c_str());
}
}  // namespace
