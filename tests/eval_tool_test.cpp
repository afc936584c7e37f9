// SPDX-License-Identifier: GPL-3.0-or-later
// The eval command of the companion tool: the trace table, its last line, and the list mode.
#include "tests/eval_fixture.h"

#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {
// Status is the tool's exit code, or -1 when the pipe could not be opened or the process did not
// exit normally. The lines are its standard output without their newlines.
struct RunResult {
    int status;
    std::vector<std::string> lines;
};

// The arguments go into a shell command as they stand, so the caller does any quoting. An empty
// input adds no redirection, and the tool then inherits the test's standard input.
RunResult runTool(const std::string& arguments, const std::string& input = "") {
    std::string command = std::string(QUELMAR_TOOL_PATH) + " eval " + arguments;
    if (!input.empty()) {
        // One file per process: ctest runs the tests of this file side by side.
        const std::string path =
            testing::TempDir() + "eval_tool_input_" + std::to_string(getpid()) + ".txt";
        // The temporary stream is closed at the end of this statement, so the text is in the file
        // before the shell opens it. A later call in the same process overwrites the file.
        std::ofstream(path) << input;
        command += " < " + path;
    }
    FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
    RunResult result{-1, {}};
    if (!pipe)
        return result;
    // A line longer than 511 characters would arrive in pieces and be stored as several entries.
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) {
        std::string line(buffer);
        if (!line.empty() && line.back() == '\n')
            line.pop_back();
        result.lines.push_back(line);
    }
    // pclose waits for the child and returns a wait status, which has to be decoded to get the
    // exit code.
    const int status = pclose(pipe);
    result.status    = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// The table's rows of numbers (a name in 24 columns, then opening and endgame), from the first
// term to the total.
std::vector<std::pair<int, int>> termRows(const std::vector<std::string>& lines) {
    std::vector<std::pair<int, int>> rows;
    for (const std::string& line : lines) {
        int opening = 0, endgame = 0;
        // The length check keeps the offset inside the string. It also drops the last line: "Final
        // evaluation: 20" has only 20 characters.
        if (line.size() > 24 && std::sscanf(line.c_str() + 24, "%d %d", &opening, &endgame) == 2)
            rows.emplace_back(opening, endgame);
    }
    return rows;
}

TEST(EvalTool, TraceOfTheStartPositionEndsWithTheScore) {
    // Without quotes the shell passes the FEN as six separate arguments.
    const RunResult run = runTool("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1");
    ASSERT_EQ(run.status, 0);
    ASSERT_FALSE(run.lines.empty());
    EXPECT_EQ(run.lines.back(), "Final evaluation: 20");
}

TEST(EvalTool, TraceRowsAddUpToTheEngineScore) {
    const char* fen     = "r1bq1r1k/ppp2ppp/2np1n2/2b1p3/2B1P1p1/2NP1N2/PPP2PP1/R1BQ1RK1 w - - 0 1";
    const RunResult run = runTool(std::string("'") + fen + "'");
    ASSERT_EQ(run.status, 0);
    const auto rows = termRows(run.lines);
    // This must stop the test on a mismatch, because the loop below indexes rows by term.
    ASSERT_EQ(rows.size(), std::size_t(TERM_COUNT) + 1);  // the terms and their total
    int opening = 0, endgame = 0;
    for (int term = 0; term < TERM_COUNT; ++term) {
        opening += rows[term].first;
        endgame += rows[term].second;
    }
    EXPECT_EQ(rows.back(), std::make_pair(opening, endgame));
    const int score = evaluate(*positionFrom(fen));
    EXPECT_EQ(run.lines.back(), "Final evaluation: " + std::to_string(score));
    EXPECT_NE(score, 20);  // something beyond the side to move is scored
}

TEST(EvalTool, UnquotedFenAndRecogniserAnswer) {
    // White has the extra rook and Black is to move, so the expected score is negative.
    const RunResult run = runTool("7k/5K2/8/8/8/8/8/R7 b - -");
    ASSERT_EQ(run.status, 0);
    bool recogniserUsed = false;
    for (const std::string& line : run.lines)
        recogniserUsed |= line == "Recogniser answer: used";
    EXPECT_TRUE(recogniserUsed);
    EXPECT_EQ(run.lines.back(), "Final evaluation: -1057");
}

TEST(EvalTool, ListModeGivesTheEngineValueForEveryLine) {
    std::ostringstream input;
    std::vector<int> expected;
    for (const std::string& fen : fixedPositions()) {
        input << fen << '\n';
        expected.push_back(evaluate(*positionFrom(fen)));
    }
    const RunResult run = runTool("-", input.str());
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(run.lines.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(run.lines[i], std::to_string(expected[i])) << i;
}

TEST(EvalTool, PositionWithoutAKingIsRefused) {
    // The first board lacks a white king. In the list, the second line lacks a black one, and that
    // single line makes the whole run exit with 1.
    EXPECT_EQ(runTool("'8/8/8/4k3/8/8/8/8 w - -'").status, 1);
    EXPECT_EQ(runTool("-", "8/8/8/4k3/8/8/8/4K3 w - -\n8/8/8/8/8/8/8/4K3 w - -\n").status, 1);
}
}  // namespace
