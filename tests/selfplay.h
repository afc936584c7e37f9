// SPDX-License-Identifier: GPL-3.0-or-later
// The one self-play driver: games between engine processes through UCI, as a GUI plays them.
// The self-play tests, the parallel session test and "quelmar-tool soak" all play through it.
//
//   selfplay::MoveOracle oracle;                      // Stockfish when present, else our own
//   selfplay::StallWatch stalls;                      // the machine's own pauses
//   EngineSession white, black;                       // set their options as you like
//   selfplay::Game game(selfplay::TimeControl::clock(2000));
//   selfplay::Outcome out = selfplay::play(game, oracle,
//       {selfplay::engineMover(white), selfplay::engineMover(black)}, &stalls);
//   // out.failure: a fault (crash, hang, illegal move); out.result: "1-0 mate", "0-1 on time",
//   // "1/2 repetition" ... (the first three characters are the score)
//
// Every move is checked against the engine's own legal moves (perft proves the generator) and,
// when Stockfish is installed, against its "go perft 1" as well. A timed reply that comes later
// than the clock allows by more than lateReplyAllowance() plus the longest stall of the machine
// during that move loses on time. Header-only and free of GoogleTest: the companion tool uses it.
#pragma once

#include "board/fen.h"
#include "tests/board_support.h"
#include "tests/engine_session.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>

namespace selfplay {
using Clock = std::chrono::steady_clock;

inline constexpr const char* STOCKFISH = "/usr/games/stockfish";

inline long millisecondsSince(Clock::time_point start) {
    return long(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// What pipes and scheduling may add to a timed reply, beyond the machine's measured stalls,
// before it counts as a loss on time. Measured with DeepSoak and DeepSelfPlay side by side on
// the two-core machine while it was shared (load about 11): of some 13,700 timed replies the
// latest came 51 ms after its clock ran out, and the machine itself stalled for 30 ms at most.
// 100 ms keeps a margin over that and still catches an engine that overruns its clock.
// Scaled like every timeout.
inline constexpr int LATE_REPLY_MS = 100;
inline long lateReplyAllowance() { return session::scaledTimeout(LATE_REPLY_MS); }

// The machine's own stalls: a thread sleeps 2 ms at a time and notes by how much it overslept.
// A shared or throttled machine now and then stops every process for tens or hundreds of
// milliseconds; a reply that came late while the driver itself could not run was held up by the
// machine, not by the engine.
class StallWatch {
  public:
    StallWatch() : thread_([this] { run(); }) {}
    StallWatch(const StallWatch&)            = delete;
    StallWatch& operator=(const StallWatch&) = delete;
    ~StallWatch() {
        done_.store(true);
        thread_.join();
    }
    void reset() { worstMs_.store(0); }
    long worstMs() const { return worstMs_.load(); }  // since the last reset

  private:
    void run() {
        constexpr long TICK_MS = 2;
        while (!done_.load()) {
            const auto before = Clock::now();
            std::this_thread::sleep_for(std::chrono::milliseconds(TICK_MS));
            const long overslept = millisecondsSince(before) - TICK_MS;
            long worst           = worstMs_.load();
            while (overslept > worst && !worstMs_.compare_exchange_weak(worst, overslept)) {
            }
        }
    }
    std::atomic<long> worstMs_{0};
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// How a game is timed: a fixed depth, a fixed time per move, or a clock (sudden death, with an
// increment, or so many moves per period).
struct TimeControl {
    int depth       = 0;
    long moveTimeMs = 0;
    long baseMs = 0, incrementMs = 0;
    int movesPerPeriod = 0;  // 0: sudden death

    static TimeControl fixedDepth(int depth) { return {depth, 0, 0, 0, 0}; }
    static TimeControl moveTime(long ms) { return {0, ms, 0, 0, 0}; }
    static TimeControl clock(long baseMs, long incrementMs = 0, int movesPerPeriod = 0) {
        return {0, 0, baseMs, incrementMs, movesPerPeriod};
    }
    bool timed() const { return depth == 0; }
    std::string describe() const {
        if (depth)
            return "depth " + std::to_string(depth);
        if (moveTimeMs)
            return "movetime " + std::to_string(moveTimeMs);
        std::string text = std::to_string(baseMs) + " ms";
        if (movesPerPeriod)
            text += " per " + std::to_string(movesPerPeriod) + " moves";
        if (incrementMs)
            text += " + " + std::to_string(incrementMs) + " ms";
        return text;
    }
};

// A game in progress: the position, the moves so far and the clocks.
struct Game {
    std::unique_ptr<Position> pos = std::make_unique<Position>();
    std::string fen;    // the start, as "position fen" sends it; empty: "position startpos"
    std::string moves;  // every move so far, each followed by a blank
    TimeControl control;
    long clock[2]     = {0, 0};  // by colour: WHITE, BLACK
    long base[2]      = {0, 0};  // by colour: the control's, unless a side was given odds
    long increment[2] = {0, 0};
    int movesMade[2]  = {0, 0};
    int ply           = 0;  // plies played in this game

    // With chess960 the start is read as Chess960 (the engines must have UCI_Chess960 set).
    explicit Game(const TimeControl& timeControl, const std::string& startFen = "",
                  bool chess960 = false)
        : fen(startFen), control(timeControl) {
        support::initTablesOnce();
        setPositionFromFen(*pos, fen.empty() ? support::START_FEN : fen.c_str(), chess960);
        clock[0] = clock[1] = base[0] = base[1] = control.baseMs;
        increment[0] = increment[1] = control.incrementMs;
    }

    // Time odds: the side of that colour plays on a clock of its own, the control's kind (sudden
    // death or periods) kept. Before the first move.
    void setClock(int colour, long baseMs, long incrementMs) {
        clock[colour] = base[colour] = baseMs;
        increment[colour]            = incrementMs;
    }

    int side() const { return pos->player; }  // the colour to move

    std::string positionLine() const {
        const std::string start = fen.empty() ? "position startpos" : "position fen " + fen;
        return moves.empty() ? start : start + " moves " + moves;
    }

    std::string goLine() const {
        if (control.depth)
            return "go depth " + std::to_string(control.depth);
        if (control.moveTimeMs)
            return "go movetime " + std::to_string(control.moveTimeMs);
        std::string line =
            "go wtime " + std::to_string(clock[0]) + " btime " + std::to_string(clock[1]);
        if (increment[0] || increment[1])
            line +=
                " winc " + std::to_string(increment[0]) + " binc " + std::to_string(increment[1]);
        if (control.movesPerPeriod)
            line += " movestogo "
                    + std::to_string(control.movesPerPeriod
                                     - movesMade[side()] % control.movesPerPeriod);
        return line;
    }

    // What the side to move may use: its clock, or the move time; 0 when untimed.
    long timeLeft() const {
        return control.depth ? 0 : control.moveTimeMs ? control.moveTimeMs : clock[side()];
    }

    // The end of the game by the rules or by adjudication after maxPlies, or nothing.
    std::optional<std::string> over(const std::set<std::string>& legal, int maxPlies) const {
        const bool whiteToMove = side() == WHITE;
        if (legal.empty())
            return pos->check ? (whiteToMove ? "0-1 mate" : "1-0 mate") : "1/2 stalemate";
        if (repetitionCount(*pos) >= 2)
            return "1/2 repetition";
        if (pos->staticMoves > 99)
            return "1/2 fifty moves";
        if (ply >= maxPlies)
            return "1/2 adjudicated";
        return std::nullopt;
    }

    // Charges a move's time and applies increment and period. An overrun that the allowance
    // forgave does not carry over as a negative clock.
    void charge(long usedMs) {
        if (!control.timed() || control.moveTimeMs)
            return;
        const int s = side();
        clock[s]    = std::max(0L, clock[s] - usedMs) + increment[s];
        if (control.movesPerPeriod && ++movesMade[s] % control.movesPerPeriod == 0)
            clock[s] += base[s];
    }

    void play(const std::string& move) {
        moves += move + " ";
        playMoves(*pos, (move + "\n").c_str());
        ++ply;
    }
};

// The legal moves after a game's moves: the engine's own generator, and Stockfish's
// "go perft 1" when it is installed; the two must agree.
class MoveOracle {
  public:
    // An empty path (or one that cannot run) leaves the engine's own generator alone.
    explicit MoveOracle(const std::string& stockfish = STOCKFISH) {
        if (stockfish.empty() || access(stockfish.c_str(), X_OK) != 0)
            return;
        session::SessionOptions options;
        options.binary    = stockfish;
        options.directory = "/";
        stockfish_        = std::make_unique<session::EngineSession>(options);
        if (!stockfish_->started())
            stockfish_.reset();
    }
    bool hasStockfish() const { return bool(stockfish_); }
    // Chess960 games: Stockfish reads their castling fields and moves as the engines do.
    void setChess960() {
        if (stockfish_)
            stockfish_->send("setoption name UCI_Chess960 value true");
    }

    // The legal moves of the game's position; an error text when the sources disagree.
    std::string legalMoves(Game& game, std::set<std::string>& legal) {
        legal = support::legalMoveTexts(*game.pos);
        if (!stockfish_)
            return "";
        stockfish_->forgetReadLines();  // a long run would keep every line otherwise
        stockfish_->send(game.positionLine());
        stockfish_->send("go perft 1");
        std::set<std::string> theirs;
        for (;;) {
            const std::optional<std::string> line = stockfish_->readLine();
            if (!line)
                return "the move oracle stopped answering";
            if (line->rfind("Nodes searched", 0) == 0)
                break;
            const std::size_t colon = line->find(':');
            if (colon == 4 || colon == 5)
                theirs.insert(line->substr(0, colon));
        }
        if (theirs != legal)
            return "Stockfish and the engine's own generator disagree after: "
                   + game.positionLine();
        return "";
    }

  private:
    std::unique_ptr<session::EngineSession> stockfish_;
};

// A player's answer for one move: the move and, for a timed reply, the milliseconds from the
// "go" it answers to the "bestmove" (what a GUI charges to the clock). `failure` names a fault.
struct Reply {
    std::string move;
    long usedMs = -1;     // -1: not timed (a move the driver chose itself)
    std::string account;  // shown with a loss on time: when the replies came, for example
    std::string failure;
};

// Plays the side to move of a game whose legal moves are given.
using Mover = std::function<Reply(const Game&, const std::set<std::string>& legal)>;

// The plain way: "position", "go" and the "bestmove" reply.
inline Mover engineMover(session::EngineSession& engine) {
    return [&engine](const Game& game, const std::set<std::string>&) {
        Reply reply;
        engine.forgetReadLines();
        engine.send(game.positionLine());
        const auto start = Clock::now();
        engine.send(game.goLine());
        const int hangMs                      = session::lineTimeout() + int(game.timeLeft());
        const std::optional<std::string> line = engine.waitFor("bestmove ", hangMs);
        reply.usedMs                          = millisecondsSince(start);
        if (!line) {
            reply.failure = "no bestmove after " + game.positionLine() + ": " + engine.err();
            return reply;
        }
        // The move alone: another program's reply may go on with " ponder <move>".
        reply.move = line->substr(9);
        reply.move = reply.move.substr(0, reply.move.find(' '));
        return reply;
    };
}

// What one timed move came to; for drivers that keep figures.
struct MoveRecord {
    long usedMs, leftMs, lateMs, stallMs;
    bool lostOnTime;
};

struct Options {
    int maxPlies   = 150;  // then adjudicated as a draw
    long allowance = lateReplyAllowance();
    std::function<void(const Game&, const Reply&, const MoveRecord&)> onTimedMove;
};

struct Outcome {
    std::string result;    // "1-0 mate", "0-1 on time", "1/2 stalemate" ...; empty after a fault
    std::string failure;   // a fault: an illegal move, no reply, a disagreeing oracle
    std::string timeLoss;  // how the loss on time came about
};

// Plays the game to its end; movers[WHITE] plays White. `stalls` (may be null) excuses replies
// that were late by no more than the machine's own stall.
inline Outcome play(Game& game, MoveOracle& oracle, const std::array<Mover, 2>& movers,
                    StallWatch* stalls = nullptr, const Options& options = {}) {
    Outcome outcome;
    for (;;) {
        std::set<std::string> legal;
        if (std::string error = oracle.legalMoves(game, legal); !error.empty()) {
            outcome.failure = error;
            return outcome;
        }
        if (std::optional<std::string> end = game.over(legal, options.maxPlies)) {
            outcome.result = *end;
            return outcome;
        }
        if (stalls)
            stalls->reset();
        const Reply reply = movers[game.side()](game, legal);
        if (!reply.failure.empty()) {
            outcome.failure = reply.failure;
            return outcome;
        }
        if (!legal.count(reply.move)) {
            outcome.failure =
                "illegal \"bestmove " + reply.move + "\" after " + game.positionLine();
            return outcome;
        }
        if (reply.usedMs >= 0 && game.control.timed()) {
            MoveRecord record;
            record.usedMs     = reply.usedMs;
            record.leftMs     = game.timeLeft();
            record.lateMs     = reply.usedMs - record.leftMs;
            record.stallMs    = stalls ? stalls->worstMs() : 0;
            record.lostOnTime = record.lateMs > options.allowance + record.stallMs;
            if (options.onTimedMove)
                options.onTimedMove(game, reply, record);
            if (record.lostOnTime) {
                outcome.result = game.side() == WHITE ? "0-1 on time" : "1-0 on time";
                outcome.timeLoss =
                    "at ply " + std::to_string(game.ply) + ": " + std::to_string(record.usedMs)
                    + " ms used, " + std::to_string(record.leftMs) + " ms on the clock, "
                    + game.goLine() + "; the machine stalled for " + std::to_string(record.stallMs)
                    + " ms at most meanwhile; replies at ms:" + reply.account;
                return outcome;
            }
            game.charge(reply.usedMs);
        }
        game.play(reply.move);
    }
}

}  // namespace selfplay
