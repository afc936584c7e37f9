// SPDX-License-Identifier: GPL-3.0-or-later
// The searches on real positions: mates at their depth and for either side, draws by repetition,
// stalemate and the fifty-move rule, the quiescence search's contract, the history bonus, the
// principal variation read back from the table, and a game that fills the history stack.
#include <gtest/gtest.h>

#include <glib.h>

#include <cstdlib>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "board/fen.h"
#include "board/makemove.h"
#include "board/play.h"
#include "board/position.h"
#include "board/tables.h"
#include "board/text.h"
#include "engine/options.h"
#include "eval/evaluate.h"
#include "eval/pawn_table.h"
#include "movegen/history.h"
#include "movegen/movelist.h"
#include "movegen/picker.h"
#include "search/clock.h"
#include "search/search.h"
#include "search/transtable.h"
#include "tests/board_support.h"

namespace {
using support::moveText;

struct SearchFixture : testing::Test {
    std::unique_ptr<Position> pos      = std::make_unique<Position>();
    std::unique_ptr<RootMoveList> list = std::make_unique<RootMoveList>();

    static void SetUpTestSuite() { support::prepareSearchTables(); }
    void SetUp() override {
        multiPv = 1, threadCount = 1, ownBook = 0;
        stopFlag = 0, abortFlag = 0;
        transTableClear();
        clearHistory();
        searchClockReset();
    }
    void TearDown() override { stopFlag = 0; }

    void setFen(const char* fen, const char* moves = nullptr) {
        setPositionFromFen(*pos, fen);
        if (moves)
            playMoves(*pos, moves);
    }
    // What thinkPosition does up to its last iteration, without the "bestmove" line; returns
    // the best entry.
    const RootMove& searchToDepth(int depth) {
        buildLegalMoves(*pos, *list);
        transTableClear();
        clearHistory();
        nodeCount = 0, selDepth = 0;
        testing::internal::CaptureStdout();
        for (int d = 1; d <= depth; ++d)
            searchRoot(*pos, *list, d);
        testing::internal::GetCapturedStdout();
        return list->entries[0];
    }
    Move findMove(const std::string& text) {
        buildLegalMoves(*pos, *list);
        for (int k = 0; k < list->count; ++k)
            if (moveText(list->entries[k].move) == text)
                return list->entries[k].move;
        ADD_FAILURE() << "no legal move " << text;
        return 0;
    }
};
using Search = SearchFixture;

struct MateCase {
    const char* fen;
    int depth;
    int score;
    const char* best;  // "" when several moves mate as fast
};
// A mate in n is found at depth 2n - 1 and scores MATE - 2(n - 1) for the side that gives it.
constexpr MateCase MATE_CASES[] = {
    {"6k1/5ppp/8/8/8/8/8/R5K1 w - -", 1, 30000, "a1a8"},
    {"6rk/6pp/8/6N1/8/8/8/6RK w - -", 1, 30000, "g5f7"},  // smothered
    {"r5k1/8/8/8/8/8/5PPP/6K1 b - -", 1, 30000, "a8a1"},
    {"k7/8/2K5/8/8/8/8/7R w - -", 3, 29998, "c6b6"},
    {"3k4/8/8/8/8/8/8/RR4K1 w - -", 5, 29996, ""},
    // Black cannot avoid a mate in one: every root move scores being mated at ply 1.
    {"k7/8/1K6/8/8/p7/8/6R1 b - -", 2, -29999, ""},
};

TEST_F(Search, FindsMatesAtTheirDepth) {
    for (const MateCase& c : MATE_CASES) {
        setFen(c.fen);
        const RootMove& best = searchToDepth(c.depth);
        EXPECT_EQ(best.score, c.score) << c.fen;
        if (*c.best) {
            EXPECT_EQ(moveText(best.move), c.best) << c.fen;
        }
    }
}

// Black is lost by a queen and a rook, but the knight's return repeats the position for the
// third time.
TEST_F(Search, ThirdOccurrenceIsADraw) {
    setFen("1n4k1/5ppp/8/8/8/8/5PPP/R2Q2K1 w - -", "a1a2 b8c6 a2a1 c6b8 a1a2 b8c6 a2a1");
    ASSERT_EQ(repetitionCount(*pos), 1);
    const RootMove& best = searchToDepth(4);
    EXPECT_EQ(moveText(best.move), "c6b8");
    EXPECT_EQ(best.score, 0);
}

// A quiet mate in one that would be the hundredth reversible half-move is a draw first.
TEST_F(Search, FiftyMoveRuleComesBeforeMate) {
    setFen("6k1/5ppp/8/8/8/8/8/R5K1 w - -");
    pos->staticMoves = 99;
    EXPECT_EQ(searchToDepth(3).score, 0);
    pos->staticMoves = 98;
    EXPECT_EQ(searchToDepth(3).score, 30000);
}

struct RepetitionCase {
    const char* moves;
    int count;
};
// Only positions with the same side to move and no irreversible move since count; after a match
// the next candidate lies four plies further back.
constexpr RepetitionCase REPETITION_CASES[] = {
    {"", 0},
    {"g1f3 g8f6 f3g1", 0},
    {"g1f3 g8f6 f3g1 f6g8", 1},
    {"g1f3 g8f6 f3g1 f6g8 g1f3", 1},
    {"g1f3 g8f6 f3g1 f6g8 g1f3 g8f6 f3g1 f6g8", 2},
    {"g1f3 g8f6 f3g1 f6g8 g1f3 g8f6 f3g1 f6g8 g1f3 g8f6 f3g1 f6g8", 3},
    {"g1f3 g8f6 f3g1 f6g8 e2e4", 0},            // a pawn move starts afresh
    {"e2e4 e7e5 g1f3 g8f6 f3g1 f6g8", 1},       // back to the position after e7e5
    {"g1f3 g8f6 b1c3 b8c6 c3b1 c6b8 f3g1 f6g8", 1},  // the start again, eight plies back
};

TEST_F(Search, RepetitionCountExamples) {
    for (const RepetitionCase& c : REPETITION_CASES) {
        setFen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", c.moves);
        EXPECT_EQ(repetitionCount(*pos), c.count) << c.moves;
    }
}

struct NodeCase {
    const char* fen;
    const char* moves;
    int staticMoves;  // -1: as the moves leave it
    int ply;
    int expected;
};
constexpr NodeCase NODE_CASES[] = {
    {"6k1/5ppp/8/8/8/8/8/R5K1 w - -", "a1a8", -1, 0, -30000},  // mated right after the root
    {"6k1/5ppp/8/8/8/8/8/R5K1 w - -", "a1a8", -1, 2, -29998},  // two plies later: worth 2 less
    {"6k1/5ppp/8/8/8/8/8/R5K1 w - -", "a1a8", 100, 0, 0},      // fifty moves beat mate
    {"7k/5Q2/6K1/8/8/8/8/8 b - -", nullptr, -1, 0, 0},         // stalemate
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -",
     "g1f3 g8f6 f3g1 f6g8 g1f3 g8f6 f3g1 f6g8", -1, 0, 0},  // the third occurrence
};

TEST_F(Search, NodesWithoutSearchScoreAtOnce) {
    for (const NodeCase& c : NODE_CASES) {
        transTableClear();  // mate scores in the table do not depend on the ply they were stored at
        setFen(c.fen, c.moves);
        if (c.staticMoves >= 0)
            pos->staticMoves = c.staticMoves;
        EXPECT_EQ(search(*pos, -30001, 30001, 3, c.ply, 1), c.expected) << c.fen;
        // The result is stored as exact, so the table answers the next visit.
        const TransProbe probe = transTableProbe(pos->key);
        ASSERT_TRUE(probe.hit) << c.fen;
        EXPECT_EQ(entryBound(probe.dataLow), BOUND_EXACT);
        EXPECT_EQ(entryScore(probe.dataHigh), c.expected);
    }
}

TEST_F(Search, StoppedSearchesReturnAtOnce) {
    setFen("r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq -");
    stopFlag = 1;
    nodeCount = 0;
    EXPECT_EQ(search(*pos, -30001, 30001, 5, 0, 1), 0);
    EXPECT_EQ(quiesce(*pos, -30001, 30001, 0), -30000);
    stopFlag = 0, abortFlag = 1;
    EXPECT_EQ(search(*pos, -30001, 30001, 5, 0, 1), 0);
    EXPECT_EQ(quiesce(*pos, -30001, 30001, 0), -30000);
    EXPECT_EQ(nodeCount, 0u);
    abortFlag = 0;
}

TEST_F(Search, QuiescenceStandsPatOrResolvesCaptures) {
    setFen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -");
    const int e = evaluate(*pos);
    nodeCount   = 0;
    EXPECT_EQ(quiesce(*pos, e - 10, e, 0), e);  // already at beta: no move is looked at
    EXPECT_EQ(nodeCount, 1u);
    EXPECT_EQ(quiesce(*pos, -30001, 30001, 0), e);         // no capture: the evaluation
    EXPECT_EQ(quiesce(*pos, e + 50, e + 60, 0), e + 50);   // ... or alpha when that is higher

    // A free knight is taken, and selDepth records the child's ply.
    setFen("4k3/8/8/8/3n4/8/8/3RK3 w - -");
    selDepth = 0;
    EXPECT_GT(quiesce(*pos, -30001, 30001, 4), evaluate(*pos) + 200);
    EXPECT_EQ(selDepth, 5);

    // A promotion without capture is searched too (the evaluation already counts the pawn as
    // nearly a queen, so the gain is small but real).
    setFen("8/4P1k1/8/8/8/8/8/K7 w - -");
    nodeCount = 0;
    EXPECT_GT(quiesce(*pos, -30001, 30001, 0), evaluate(*pos));
    EXPECT_GT(nodeCount, 1u);
}

TEST(HistoryBonus, GrowsWithDepthAndStaysInRange) {
    clearHistory();
    const Move move = encodeMove(QUIET, 6, 21);
    addHistoryBonus(move, 5);
    EXPECT_EQ(historyScore(6, 21), 32);
    addHistoryBonus(move, 0);
    EXPECT_EQ(historyScore(6, 21), 33);
    clearHistory();
    addHistoryBonus(move, 31);  // 1 << 31 does not fit an int
    addHistoryBonus(move, 200);
    EXPECT_EQ(historyScore(6, 21), 2 << HISTORY_BONUS_SHIFT);

    // Counters that keep growing are halved together: order kept, range never left.
    clearHistory();
    const Move other = encodeMove(QUIET, 1, 18);
    addHistoryBonus(other, 3);
    for (int i = 0; i < 1000; ++i) {
        addHistoryBonus(move, 40);
        ASSERT_GT(historyScore(6, 21), 0);
        ASSERT_LE(historyScore(6, 21), HISTORY_LIMIT);
    }
    EXPECT_GT(historyScore(6, 21), historyScore(1, 18));
    EXPECT_LT(historyScore(1, 18), 8);  // halved at least once
    clearHistory();
}

namespace {
// The lengths of the lines read back from the table, with each line's last move.
std::pair<int, std::string> pvOf(Position& pos) {
    Move pv[PV_SIZE];
    transTablePv(pos, pv);
    int length = 0;
    while (pv[length] != 0)
        ++length;
    return {length, length > 0 ? moveText(pv[length - 1]) : ""};
}
}  // namespace

TEST_F(Search, PrincipalVariationStopsAtMissZeroMoveDrawOrThirteenMoves) {
    // Each move of the line stored as the move of the position it is played in; the position
    // is back where it was afterwards.
    auto storeLine = [this](const std::vector<const char*>& moves) {
        for (const char* text : moves) {
            const Move move = findMove(text);
            transTableStoreRoot(pos->key, 1, 0, move);
            ASSERT_TRUE(makeMove(*pos, move));
        }
        for (std::size_t i = 0; i < moves.size(); ++i)
            unmakeMove(*pos);
    };
    setFen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -");
    const char* line[] = {"g1f3", "g8f6", "f3g1", "f6g8"};
    // The knights' round trip brings back the start: every position of the cycle has its move.
    storeLine({line[0], line[1], line[2], line[3]});
    const HashKey key = pos->key;
    const int ply     = pos->ply;
    // The line ends with the move that brings the start back for the third time ...
    EXPECT_EQ(pvOf(*pos), std::make_pair(8, std::string("f6g8")));
    EXPECT_EQ(pos->key, key);
    EXPECT_EQ(pos->ply, ply);
    // ... counting the occurrences in the game before the root: after one round trip played,
    // the start comes back for the third time after four moves of the line.
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(makeMove(*pos, findMove(line[i])));
    EXPECT_EQ(pvOf(*pos), std::make_pair(4, std::string("f6g8")));
    // After two round trips the game is drawn: no line at all.
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(makeMove(*pos, findMove(line[i])));
    EXPECT_EQ(pvOf(*pos).first, 0);
    for (int i = 0; i < 8; ++i)
        unmakeMove(*pos);

    // A line without repetitions is read to thirteen moves.
    setFen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -");
    storeLine({"a2a3", "a7a6", "b2b3", "b7b6", "c2c3", "c7c6", "d2d3", "d7d6", "e2e3", "e7e6",
               "f2f3", "f7f6", "g2g3", "g7g6", "h2h3", "h7h6"});
    EXPECT_EQ(pvOf(*pos), std::make_pair(13, std::string("g2g3")));
    setFen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -");

    // A zero move ends it, and so does a position that is not in the table.
    ASSERT_TRUE(makeMove(*pos, findMove("e2e4")));
    EXPECT_EQ(pvOf(*pos).first, 0);
    unmakeMove(*pos);
    transTableStoreRoot(key, 1, 0, 0);
    EXPECT_EQ(pvOf(*pos).first, 0);

    // The fifty-move count: the move that makes it a hundred plies ends the line (a FEN's
    // clock is not read, so the count is set as a game would have brought it).
    setFen("k7/8/8/8/8/8/8/R6K w - -");
    pos->staticMoves = 98;
    storeLine({"a1b1", "a8a7", "h1g1", "a7a8"});
    EXPECT_EQ(pvOf(*pos), std::make_pair(2, std::string("a8a7")));
}

// A new generation in place of a written clear must leave every search as it was: a sequence of
// searches (the positions of a game coming back, a "Clear Hash" and a change of "Hash" in
// between) prints the same lines, node counts and fill rates included, whether every clear
// writes the table, the generation numbers wrap every few searches, or they never do.
TEST_F(Search, GenerationsSearchLikeWrittenClears) {
    struct Step {
        const char* fen;
        const char* moves;
    };
    static constexpr Step steps[] = {
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", nullptr},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", "e2e4"},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", "e2e4 e7e5"},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", "e2e4 e7e5 g1f3"},
        {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -", nullptr},
        {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -", nullptr},
        {"6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - -", nullptr},  // mate in one
        {"8/8/8/8/8/5k2/6p1/6K1 w - -", nullptr},       // one legal move: no clear
    };
    const std::regex clockFields(" (time|nps) [0-9]+");
    auto run = [&](std::uint32_t lastGeneration) {
        transTableFree();
        hashMegabytes = 1;
        transTableAllocate();
        transTable.lastGeneration = lastGeneration;
        std::string lines;
        for (int i = 0; i < 40; ++i) {
            if (i == 13)
                transTableClear();  // "Clear Hash"
            if (i == 27) {
                transTableFree();  // "Hash" 2
                hashMegabytes = 2;
                transTableAllocate();
                transTable.lastGeneration = lastGeneration;
            }
            const Step& step = steps[i % 8];
            setFen(step.fen, step.moves);
            testing::internal::CaptureStdout();
            thinkPosition(*pos, UINT64_MAX, unsigned(5 + i % 2));
            lines += std::regex_replace(testing::internal::GetCapturedStdout(), clockFields, "");
            lines += "nodes " + std::to_string(nodeCount.load()) + "\n";
        }
        return lines;
    };
    const std::string written = run(1);
    EXPECT_EQ(run(3), written);
    EXPECT_EQ(run(LAST_GENERATION), written);
    transTable.lastGeneration = LAST_GENERATION;
    transTableFree();
    hashMegabytes = 64;
    transTableAllocate();
}

// A game of 480 half-moves, built move by move past the limit that "position" keeps to, leaves
// the search 20 entries of the history stack: it must stay inside them.
TEST_F(Search, GameNearlyFillingTheHistoryStack) {
    setFen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -");
    std::set<HashKey> seen = {pos->key};
    std::uint32_t random   = 12345;
    while (pos->ply < 480) {
        buildLegalMoves(*pos, *list);
        ASSERT_GT(list->count, 0);
        // A pseudo-random move to a position not seen before (no repetition) that neither
        // checks nor stalemates. Pawn moves and captures are saved for when the fifty-move
        // counter runs high, so that the pawns last the whole game.
        const bool wantReset = pos->staticMoves > 90;
        Move chosen          = 0;
        random               = random * 1103515245 + 12345;
        for (int pass = 0; pass < 2 && !chosen; ++pass)
            for (int k = 0; k < list->count && !chosen; ++k) {
                const Move m     = list->entries[(k + random / 65536) % list->count].move;
                const bool reset = pieceType(pos->board[moveFrom(m)]) == PAWN
                                || moveType(m) != QUIET;
                if (pass == 0 && reset != wantReset)
                    continue;
                ASSERT_TRUE(makeMove(*pos, m));
                RootMoveList replies;
                buildLegalMoves(*pos, replies);
                if (!seen.count(pos->key) && replies.count > 0 && !pos->check)
                    chosen = m;
                unmakeMove(*pos);
            }
        ASSERT_NE(chosen, 0u) << "stuck at ply " << pos->ply;
        ASSERT_TRUE(makeMove(*pos, chosen));
        seen.insert(pos->key);
    }
    ASSERT_LE(pos->staticMoves, 99);
    testing::internal::CaptureStdout();
    thinkPosition(*pos, UINT64_MAX, 7);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::size_t at = out.rfind("bestmove ");
    ASSERT_NE(at, std::string::npos);
    buildLegalMoves(*pos, *list);
    bool legal = false;
    for (int k = 0; k < list->count; ++k)
        legal |= out.compare(at + 9, moveText(list->entries[k].move).size() + 2,
                             moveText(list->entries[k].move) + " \n")
              == 0;
    EXPECT_TRUE(legal) << out.substr(at);

    // One entry left: the root move fills the stack and the node below has no room at all.
    pos->ply = HISTORY_SIZE - 1;
    EXPECT_LT(std::abs(search(*pos, -30001, 30001, 6, 0, 1)), 29000);
    pos->ply = HISTORY_SIZE;
    EXPECT_EQ(search(*pos, -30001, 30001, 6, 0, 1), evaluate(*pos));
}
}  // namespace
