// SPDX-License-Identifier: GPL-3.0-or-later
// quelmar-tool epd SUITE.epd [--movetime MS] [--threads N] [--engine PATH]: a test suite of EPD
// records run through the engine over UCI. A record with "bm" (best moves) or "am" (moves to
// avoid) is solved when the engine's move is one of the best moves and none of the moves to
// avoid. Each solve is printed with the time from which the engine's line kept a right first
// move up to the end of the search (from its info lines), each miss with the move played, and
// the total as "solved N of M". A record with a bad FEN or an unreadable move is reported with
// its line and skipped.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "games/pgn.h"
#include "games/san.h"
#include "tests/board_support.h"
#include "tools/commands.h"
#include "tools/uci_search.h"

namespace {
int usage() {
    std::fprintf(stderr, "usage: quelmar-tool epd SUITE.epd [--movetime MS] [--threads N] "
                         "[--engine PATH]\n");
    return 2;
}

std::string joinedTexts(const std::vector<std::string>& texts) {
    std::string text;
    for (const std::string& each : texts)
        text += (text.empty() ? "" : " ") + each;
    return text;
}
}  // namespace

int epdCommand(int argc, char** argv) {
    std::string suite, engineBinary = toolDirectory() + "/run/quelmar";
    long movetime = 1000;
    int threads   = 1;
    for (int i = 0; i < argc; ++i) {
        const std::string argument = argv[i];
        const bool hasValue        = i + 1 < argc;
        if (argument == "--movetime" && hasValue)
            movetime = std::atol(argv[++i]);
        else if (argument == "--threads" && hasValue)
            threads = std::atoi(argv[++i]);
        else if (argument == "--engine" && hasValue)
            engineBinary = argv[++i];
        else if (suite.empty() && !argument.empty() && argument[0] != '-')
            suite = argument;
        else
            return usage();
    }
    if (suite.empty() || movetime < 1 || movetime > 3600000 || threads < 1 || threads > 256)
        return usage();
    std::ifstream file(suite, std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "cannot read %s\n", suite.c_str());
        return 1;
    }
    support::initTablesOnce();
    auto engine = uci_search::startEngine(engineBinary, threads);
    if (!engine) {
        std::fprintf(stderr, "cannot start %s\n", engineBinary.c_str());
        return 1;
    }
    const int waitMs = session::scaledTimeout(int(movetime) + 60000);
    int solved = 0, total = 0, lineNumber = 0, skipped = 0;
    long solveTimes = 0;
    std::string line;
    while (std::getline(file, line)) {
        ++lineNumber;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.find_first_not_of(" \t") == std::string::npos || line[0] == '#')
            continue;
        const games::EpdRecord record = games::readEpdLine(line, lineNumber);
        const std::string name =
            record.id.empty() ? "line " + std::to_string(lineNumber) : record.id;
        if (!record.error.empty()) {
            std::printf("%s:%d: skipped: %s\n", suite.c_str(), lineNumber, record.error.c_str());
            ++skipped;
            continue;
        }
        if (record.best.empty() && record.avoid.empty())
            continue;
        auto pos = std::make_unique<Position>();
        games::setFen(*pos, record.fen);
        std::vector<std::string> best, avoid;
        for (Move move : record.best)
            best.push_back(games::moveToUci(move));
        for (Move move : record.avoid)
            avoid.push_back(games::moveToUci(move));
        auto right = [&](const std::string& move) {
            return (best.empty() || std::count(best.begin(), best.end(), move))
                && !std::count(avoid.begin(), avoid.end(), move);
        };
        engine->send("ucinewgame");
        const uci_search::Result result = uci_search::search(
            *engine, "fen " + games::positionToFen(*pos, 0, 1), "movetime " + std::to_string(movetime),
            waitMs);
        ++total;
        if (!result.ok) {
            std::printf("%s: the engine gave no move\n", name.c_str());
            break;
        }
        const Move played = games::uciToMove(*pos, result.bestMove);
        const std::string playedText = played ? games::moveToSan(*pos, played) : result.bestMove;
        std::string wanted = best.empty() ? "" : "bm " + joinedTexts(record.bestText);
        if (!avoid.empty())
            wanted += (wanted.empty() ? "am " : "; am ") + joinedTexts(record.avoidText);
        if (right(result.bestMove)) {
            // The start of the last run of info lines whose first move was a right one.
            int settled = 0;
            for (const uci_search::Info& info : result.lines)
                if (!right(info.pv[0]))
                    settled = -1;
                else if (settled < 0)
                    settled = info.time;
            settled = std::max(settled, 0);
            ++solved;
            solveTimes += settled;
            std::printf("solved %-28s %-8s at %d ms\n", name.c_str(), playedText.c_str(), settled);
        } else
            std::printf("missed %-28s %-8s (%s) %s\n", name.c_str(), playedText.c_str(),
                        wanted.c_str(), record.fen.c_str());
        std::fflush(stdout);
    }
    engine->send("quit");
    engine->finish();
    std::printf("solved %d of %d", solved, total);
    if (solved)
        std::printf(", on average settled at %ld ms", solveTimes / solved);
    if (skipped)
        std::printf(" (%d records skipped)", skipped);
    std::printf("\n");
    return 0;
}
