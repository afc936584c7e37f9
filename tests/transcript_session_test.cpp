// SPDX-License-Identifier: GPL-3.0-or-later
// A fixed session against its recorded output: with every option that came later at its
// default, the engine prints what it printed before those options existed.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/engine_session.h"

namespace {
using session::EngineSession;

std::vector<std::string> readLines(const std::string& path) {
    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);)
        lines.push_back(line);
    return lines;
}

// Runs the commands one by one, waiting for each reply that ends a step ("uciok", "readyok",
// the "bestmove" of a search), so that no search is cut short by the next command. A search
// that holds its answer ("go infinite") is waited for at its "stop".
std::vector<std::string> runTranscript(const std::vector<std::string>& commands) {
    EngineSession engine;
    bool held = false;
    for (const std::string& command : commands) {
        engine.send(command);
        std::istringstream words(command);
        std::string word;
        words >> word;
        std::optional<std::string> reply = "";
        if (word == "uci")
            reply = engine.waitFor("uciok");
        else if (word == "isready")
            reply = engine.waitFor("readyok");
        else if (word == "go" && command.find("infinite") != std::string::npos)
            held = true;
        else if (word == "go" || (word == "stop" && held)) {
            reply = engine.waitFor("bestmove");
            held  = false;
        }
        EXPECT_TRUE(reply) << "no reply to " << command;
        if (!reply)
            break;
    }
    const session::SessionResult result = engine.finish();
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, "");
    return session::splitLines(result.out);
}

// What start-up prints before the first reply depends on the files found; times and rates
// depend on the machine. Both are left out.
std::vector<std::string> comparable(const std::vector<std::string>& lines) {
    const std::regex machineFields("\\b(time|nps) [0-9]+");
    std::vector<std::string> kept;
    for (const std::string& line : lines) {
        if (kept.empty() && line.rfind("info ", 0) == 0)
            continue;
        kept.push_back(std::regex_replace(line, machineFields, "$1 #"));
    }
    return kept;
}

std::string optionName(const std::string& line) {
    if (line.rfind("option name ", 0) != 0)
        return "";
    const std::size_t end = line.find(" type ");
    return line.substr(12, end == std::string::npos ? std::string::npos : end - 12);
}

TEST(TranscriptSession, DefaultsPrintWhatTheEngineAlwaysPrinted) {
    const std::vector<std::string> commands =
        readLines(QUELMAR_TEST_DATA "/uci_transcript.in");
    const std::vector<std::string> expected =
        comparable(readLines(QUELMAR_TEST_DATA "/uci_transcript.out"));
    ASSERT_FALSE(commands.empty());
    ASSERT_FALSE(expected.empty());
    std::set<std::string> recordedOptions;
    for (const std::string& line : expected)
        if (!optionName(line).empty())
            recordedOptions.insert(optionName(line));
    // Options added since the recording are listed after the recorded ones; they are left out
    // here, and the recorded ones must keep their lines and their order.
    std::vector<std::string> actual;
    for (const std::string& line : comparable(runTranscript(commands)))
        if (optionName(line).empty() || recordedOptions.count(optionName(line)))
            actual.push_back(line);
    const std::size_t common = std::min(actual.size(), expected.size());
    for (std::size_t i = 0; i < common; ++i)
        ASSERT_EQ(actual[i], expected[i]) << "line " << i + 1;
    EXPECT_EQ(actual.size(), expected.size());
}
}  // namespace
