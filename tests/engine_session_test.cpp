// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the child-process driver that the session tests rely on, with /bin/sh as the child:
// a driver that hangs or loses output would make every session test meaningless.
#include "tests/engine_session.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

namespace {

session::SessionOptions shell(const char* script, const char* directory = "/") {
    session::SessionOptions options;
    options.binary    = "/bin/sh";
    options.arguments = {"-c", script};
    options.directory = directory;
    return options;
}

TEST(EngineSession, CollectsOutputErrorsAndExitCode) {
    const session::SessionResult result =
        session::runSession("a\nb", shell("cat; echo oops >&2; exit 3"));
    EXPECT_EQ(result.out, "a\nb");
    EXPECT_EQ(result.err, "oops\n");
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_FALSE(result.timedOut);
}

TEST(EngineSession, RunsInTheGivenDirectory) {
    EXPECT_EQ(session::runSession("", shell("pwd", "/tmp")).out, "/tmp\n");
}

TEST(EngineSession, ReadsLinesAndWaitsForAPrefix) {
    session::EngineSession child(shell("while read line; do echo \"got $line\"; done"));
    ASSERT_TRUE(child.started());
    ASSERT_TRUE(child.send("one"));
    EXPECT_EQ(child.readLine(), "got one");
    ASSERT_TRUE(child.send("two"));
    ASSERT_TRUE(child.send("three"));
    EXPECT_EQ(child.waitFor("got th"), "got three");
    EXPECT_EQ(child.finish().exitCode, 0);
    EXPECT_EQ(child.out(), "got one\ngot two\ngot three\n");
}

// A long session lets go of what it has read; the lines not yet read stay, in order.
TEST(EngineSession, ForgetsOnlyTheLinesAlreadyRead) {
    // One write, so "two" has arrived once "one" is read.
    session::EngineSession child(shell("printf 'one\\ntwo\\n'; cat >/dev/null"));
    ASSERT_TRUE(child.started());
    EXPECT_EQ(child.readLine(), "one");
    child.forgetReadLines();
    EXPECT_EQ(child.out(), "two\n");
    EXPECT_EQ(child.readLine(), "two");
    child.forgetReadLines();
    EXPECT_EQ(child.out(), "");
    EXPECT_EQ(child.finish().exitCode, 0);
}

TEST(EngineSession, KillsAHungChildAndTimesOutReads) {
    session::EngineSession child(shell("echo started; exec sleep 100"));
    EXPECT_EQ(child.readLine(), "started");
    EXPECT_EQ(child.readLine(200), std::nullopt);
    const session::ExitStatus status = child.wait(200);
    EXPECT_TRUE(status.timedOut);
    EXPECT_EQ(status.exitCode, -1);
}

TEST(EngineSession, ReportsSignalsAndLastLineWithoutNewline) {
    session::EngineSession child(shell("printf 'last'; kill -9 $$"));
    EXPECT_EQ(child.readLine(), "last");
    EXPECT_EQ(child.readLine(), std::nullopt);
    EXPECT_EQ(child.wait().exitCode, 128 + 9);
}

// A child that does not read its input must not block the sender: the writes are bounded.
TEST(EngineSession, SendingToAChildThatEndedFails) {
    session::EngineSession child(shell("exit 0"));
    EXPECT_EQ(child.wait().exitCode, 0);
    EXPECT_FALSE(child.sendRaw(std::string(1 << 20, 'x'), 2000));
}

// Large output on both streams while the input is still being written must not deadlock.
TEST(EngineSession, HandlesLargeTrafficBothWays) {
    const std::string input(1 << 20, 'y');
    const session::SessionResult result =
        session::runSession(input, shell("tee /dev/stderr; head -c 300000 /dev/zero >&2"));
    EXPECT_EQ(result.out.size(), input.size());
    EXPECT_EQ(result.err.size(), input.size() + 300000);
    EXPECT_EQ(result.exitCode, 0);
}

TEST(EngineSession, ScalesDefaultTimeoutsFromTheEnvironment) {
    const char* saved          = std::getenv("QUELMAR_TIMEOUT_SCALE");
    const std::string previous = saved ? saved : "";
    setenv("QUELMAR_TIMEOUT_SCALE", "3", 1);
    EXPECT_EQ(session::lineTimeout(), 3 * session::LINE_TIMEOUT_MS);
    setenv("QUELMAR_TIMEOUT_SCALE", "nonsense", 1);
    EXPECT_EQ(session::exitTimeout(), session::EXIT_TIMEOUT_MS);
    if (saved)
        setenv("QUELMAR_TIMEOUT_SCALE", previous.c_str(), 1);
    else
        unsetenv("QUELMAR_TIMEOUT_SCALE");
}

TEST(EngineSession, ReportsAMissingBinary) {
    session::SessionOptions options;
    options.binary = "/nonexistent/binary";
    session::EngineSession child(options);
    EXPECT_FALSE(child.started());
    EXPECT_EQ(child.wait().exitCode, 127);
}

}  // namespace
