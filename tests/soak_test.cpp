// The short soak: twenty games of two engine processes through "quelmar-tool soak", with the
// option changes, commands during searches and garbage lines of the long run (see the README
// for that one). Any crash, hang, illegal move, loss on time or stray reply fails it.
#include "tests/engine_session.h"

#include <gtest/gtest.h>
#include <string>

namespace {
TEST(DeepSoak, TwentyGamesWithoutAFault) {
    // ctest runs this beside the other deep tests on a two-core machine, so replies can be late
    // by a scheduler's whim; a second catches a time-handling fault, not a busy machine. The long
    // run keeps the tool's tighter default.
    const std::string latency           = std::to_string(session::scaledTimeout(1000));
    const session::SessionResult result = session::runTool(
        {"soak", "20", "20261215", "--engine", QUELMAR_RUN_DIR "/quelmar", "--latency", latency},
        {}, session::scaledTimeout(20 * 60 * 1000));
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_NE(result.out.find("\nsoak passed\n"), std::string::npos) << result.out;
    // The summary, for the log.
    const std::size_t summary = result.out.find(" games in ");
    if (summary != std::string::npos)
        std::printf("%s", result.out.substr(result.out.rfind('\n', summary) + 1).c_str());
}
}  // namespace
