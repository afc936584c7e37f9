// SPDX-License-Identifier: GPL-3.0-or-later
// One search of a position by the engine through UCI, for "analyse" and "epd": the engine is
// started and driven with the session driver that match and soak use, and the info lines of the
// search are read into its evaluation, depth and line.
#pragma once

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/engine_session.h"

namespace uci_search {

struct Info {
    int depth = 0, time = 0;
    bool hasScore = false, isMate = false;
    int score = 0;  // centipawns or moves to mate, from the side to move
    std::vector<std::string> pv;
};

struct Result {
    bool ok = false;  // the engine answered with a bestmove
    std::string bestMove;
    Info last;                // the last info line with a score and a line
    std::vector<Info> lines;  // every info line with a line, in order
};

// Reads "info ... depth D ... time T ... score cp|mate N ... pv M M ..."; fields in any order.
inline Info parseInfo(const std::string& line) {
    Info info;
    std::istringstream words(line);
    std::string word;
    words >> word;  // "info"
    while (words >> word) {
        if (word == "depth")
            words >> info.depth;
        else if (word == "time")
            words >> info.time;
        else if (word == "score") {
            std::string kind;
            words >> kind >> info.score;
            info.hasScore = kind == "cp" || kind == "mate";
            info.isMate   = kind == "mate";
        } else if (word == "pv") {
            while (words >> word)
                info.pv.push_back(word);
        }
    }
    return info;
}

// The engine with OwnBook off and the given thread count; nothing when it cannot start.
inline std::unique_ptr<session::EngineSession> startEngine(const std::string& binary, int threads) {
    session::SessionOptions settings;
    settings.binary     = binary;
    const std::size_t slash = binary.rfind('/');
    settings.directory  = slash == std::string::npos ? "." : slash == 0 ? "/" : binary.substr(0, slash);
    auto engine         = std::make_unique<session::EngineSession>(settings);
    if (!engine->started())
        return nullptr;
    engine->send("uci");
    if (!engine->waitFor("uciok"))
        return nullptr;
    engine->send("setoption name OwnBook value false");
    engine->send("setoption name Threads value " + std::to_string(threads));
    engine->send("isready");
    if (!engine->waitFor("readyok"))
        return nullptr;
    return engine;
}

// Searches "position <position>" with "go <limit>" and waits for the bestmove (at most the
// limit's own time plus a minute: a silent engine is a failed search, not a hang). With
// stopAtMate the first line that reports a mate, for either side, is the result: the search is
// stopped there, and its later lines and move are not read into the result, so that the same
// search gives the same result however soon the stop arrives.
inline Result search(session::EngineSession& engine, const std::string& position,
                     const std::string& limit, int waitMs, bool stopAtMate = false) {
    Result result;
    bool mateFound = false;
    engine.forgetReadLines();
    engine.send("position " + position);
    engine.send("go " + limit);
    for (;;) {
        std::optional<std::string> line = engine.readLine(waitMs);
        if (!line)
            return result;
        if (line->rfind("bestmove", 0) == 0) {
            std::istringstream words(*line);
            std::string word;
            words >> word >> result.bestMove;
            result.ok = !result.bestMove.empty();
            if (mateFound)
                result.bestMove = result.last.pv[0];
            return result;
        }
        if (mateFound || line->rfind("info ", 0) != 0)
            continue;
        Info info = parseInfo(*line);
        if (info.hasScore && !info.pv.empty()) {
            result.lines.push_back(info);
            result.last = info;
            if (stopAtMate && info.isMate) {
                mateFound = true;
                engine.send("stop");
            }
        }
    }
}

}  // namespace uci_search
