// SPDX-License-Identifier: GPL-3.0-or-later
// The root moves under the bitbase library's distances: the fifty-move count at the root turns
// wins into draws and saves losses, an ending without valid distances is played with the
// results alone, and (Deep) the one move of a KRPKR position that keeps the win under the count.
#include "bitbase/bitbase.h"
#include "bitbase/settings.h"
#include "board/fen.h"
#include "board/position.h"
#include "engine/options.h"
#include "movegen/movelist.h"
#include "movegen/picker.h"
#include "search/clock.h"
#include "search/root_distance.h"
#include "search/search.h"
#include "search/settings.h"
#include "search/transtable.h"
#include "tests/board_support.h"
#include "tests/engine_session.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using support::moveText;

struct ScratchDirectory {
    fs::path path;
    ScratchDirectory() {
        char name[] = "/tmp/quelmar-root-XXXXXX";
        path        = mkdtemp(name);
    }
    ~ScratchDirectory() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

// The library, the results and the distances of `endings` (and of every ending they lead
// into) in a directory, made by the generator (with its further options `more`).
void makeBitbases(const fs::path& directory, const std::string& endings,
                  const std::vector<std::string>& more = {}) {
    fs::copy_file(QUELMAR_EGBB_LIBRARY, directory / "egbbso.so");
    session::SessionOptions options;
    options.binary    = QUELMAR_EGBBGEN_PATH;
    options.arguments = {"--distances", "--dir", directory.string(), endings};
    options.arguments.insert(options.arguments.end(), more.begin(), more.end());
    const auto generated = session::runSession("", options, 3600 * 1000);
    ASSERT_EQ(generated.exitCode, 0) << generated.out << generated.err;
}

struct Searched {
    std::string score;  // "cp N" or "mate N" of the last info line with a score
    std::string best;   // the bestmove
    std::string out;    // everything printed
};

struct RootDistanceFixture : testing::Test {
    std::unique_ptr<Position> pos      = std::make_unique<Position>();
    std::unique_ptr<RootMoveList> list = std::make_unique<RootMoveList>();
    std::string savedPath;

    static void SetUpTestSuite() { support::prepareSearchTables(); }
    void SetUp() override {
        multiPv = 1, threadCount = 1, ownBook = 0;
        stopFlag = 0, abortFlag = 0;
        savedPath = bitbasesPath;
    }
    void TearDown() override {
        bitbaseUnload();
        bitbasesPath = savedPath;
        stopFlag     = 0;
    }
    void useBitbases(const fs::path& directory) {
        bitbasesPath = directory.string() + "/";
        bitbaseLoad();
        ASSERT_TRUE(bitbasesAvailable());
    }
    // The position, with the fifty-move count a game would have brought (a FEN's is not read).
    void setFen(const char* fen, int count) {
        setPositionFromFen(*pos, fen);
        pos->staticMoves = count;
    }
    int distanceAnswer() {
        int pieces[3] = {0, 0, 0}, squares[3] = {0, 0, 0}, count = 0;
        for (int s = 0; s < 64; ++s)
            if (pos->board[s] && pos->board[s] != WHITE_KING && pos->board[s] != BLACK_KING) {
                pieces[count] = BITBASE_PIECE[pos->board[s]], squares[count++] = s;
            }
        return bitbaseDistanceProbe(pos->player, lowestSquare(pos->bitboards[WHITE_KING]),
                                    lowestSquare(pos->bitboards[BLACK_KING]), pieces[0], squares[0],
                                    pieces[1], squares[1], pieces[2], squares[2]);
    }
    // A search to `depth` (info lines appear from depth 5 on).
    Searched think(unsigned depth) {
        searchClockReset();
        testing::internal::CaptureStdout();
        thinkPosition(*pos, UINT64_MAX, depth);
        Searched s{"", "", testing::internal::GetCapturedStdout()};
        const std::regex score(" score ((cp|mate) -?[0-9]+) "), best("bestmove (\\S+)");
        std::istringstream lines(s.out);
        for (std::string line; std::getline(lines, line);) {
            std::smatch m;
            if (std::regex_search(line, m, score))
                s.score = m[1];
            if (std::regex_search(line, m, best))
                s.best = m[1];
        }
        return s;
    }
};
using RootDistances = RootDistanceFixture;

const ScratchDirectory& threeMen() {
    static const std::unique_ptr<ScratchDirectory> made = [] {
        auto dir = std::make_unique<ScratchDirectory>();
        makeBitbases(dir->path, "all3");
        return dir;
    }();
    return *made;
}

// KRK, the rook on a1 and the kings on e1 and e5, either side to move. With d plies to go the
// win stands under the rule from the count 100 - d on, and is drawn from 101 - d; the loss
// likewise is saved from 101 - d.
struct CountCase {
    const char* what;
    const char* fen;
    int beyondLimit;  // the count: 100 - d + beyondLimit
    const char* score;
};
constexpr CountCase COUNT_CASES[] = {
    {"a win at the limit stands", "8/8/8/4k3/8/8/8/R3K3 w - -", 0, "win"},
    {"a win one ply beyond it is drawn", "8/8/8/4k3/8/8/8/R3K3 w - -", 1, "cp 0"},
    {"a loss at the limit stands", "8/8/8/4k3/8/8/8/R3K3 b - -", 0, "loss"},
    {"a loss one ply beyond it is saved", "8/8/8/4k3/8/8/8/R3K3 b - -", 1, "cp 0"},
};

class RootCount : public RootDistanceFixture, public testing::WithParamInterface<CountCase> {};
TEST_P(RootCount, ScoresTheOutcomeTheRuleAllows) {
    const CountCase& c = GetParam();
    useBitbases(threeMen().path);
    setFen(c.fen, 0);
    const int answer = distanceAnswer();
    ASSERT_GT(answer < 0 ? -answer : answer, BITBASE_DISTANCE_WIN) << answer;
    const int plies = (answer < 0 ? -answer : answer) - BITBASE_DISTANCE_WIN;
    ASSERT_LT(plies, BITBASE_BEYOND_RULE);
    pos->staticMoves = 100 - plies + c.beyondLimit;
    const Searched s = think(6);
    if (std::string(c.score) == "win")
        EXPECT_TRUE(std::regex_match(s.score, std::regex("cp 1[2-9][0-9]{3}|mate [0-9]+")))
            << c.what << ": " << s.score;
    else if (std::string(c.score) == "loss")
        EXPECT_TRUE(std::regex_match(s.score, std::regex("cp -1[2-9][0-9]{3}|mate -[0-9]+")))
            << c.what << ": " << s.score;
    else
        EXPECT_EQ(s.score, c.score) << c.what;
    EXPECT_FALSE(s.best.empty()) << s.out;
}
INSTANTIATE_TEST_SUITE_P(Search, RootCount, testing::ValuesIn(COUNT_CASES));

// The winning moves of a KRK position at its limit are those one ply nearer mate, and no other
// win is searched; a draw leaves every drawing move, the wins that the rule draws first.
TEST_F(RootDistances, WinsAtTheLimitKeepOnlyTheQuickestMoves) {
    useBitbases(threeMen().path);
    setFen("8/8/8/4k3/8/8/8/R3K3 w - -", 0);
    const int plies  = distanceAnswer() - BITBASE_DISTANCE_WIN;
    pos->staticMoves = 100 - plies;
    buildLegalMoves(*pos, *list);
    const int legal = list->count;
    ASSERT_EQ(rootDistanceFilter(*pos, *list), RuleOutcome::WIN);
    ASSERT_GT(list->count, 0);
    EXPECT_LT(list->count, legal);
    const int count = pos->staticMoves;
    for (int k = 0; k < list->count; ++k) {
        ASSERT_TRUE(makeMove(*pos, list->entries[k].move));
        EXPECT_EQ(-distanceAnswer(), BITBASE_DISTANCE_WIN + plies - 1)
            << moveText(list->entries[k].move);
        unmakeMove(*pos);
    }
    EXPECT_EQ(pos->staticMoves, count);

    pos->staticMoves = 101 - plies;
    buildLegalMoves(*pos, *list);
    ASSERT_EQ(rootDistanceFilter(*pos, *list), RuleOutcome::DRAW);
    // Every move draws now, those that leave the rook to the king too, and the results' wins
    // come first.
    EXPECT_EQ(list->count, legal);
    ASSERT_TRUE(makeMove(*pos, list->entries[0].move));
    EXPECT_LT(distanceAnswer(), 0) << moveText(list->entries[0].move);
    unmakeMove(*pos);
}

// A distance file that is missing, cut short, damaged or of another version leaves the ending
// to the results, and nothing is printed: the win beyond the limit scores as a win again.
TEST_F(RootDistances, WithoutValidDistancesTheResultsAlonePlay) {
    ScratchDirectory dir;
    for (const auto& file : fs::directory_iterator(threeMen().path))
        fs::copy_file(file.path(), dir.path / file.path().filename());
    const fs::path krk = dir.path / "KRK.qdz";
    std::ifstream in(krk, std::ios::binary);
    const std::string good((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    useBitbases(dir.path);
    setFen("8/8/8/4k3/8/8/8/R3K3 w - -", 0);
    const int plies = distanceAnswer() - BITBASE_DISTANCE_WIN;
    ASSERT_GT(plies, 0);
    auto damaged = [&](std::size_t at) {
        std::string bytes = good;
        bytes[at] ^= 0x20;
        return bytes;
    };
    const std::pair<const char*, std::string> files[] = {
        {"missing", ""},
        {"cut short", good.substr(0, good.size() - 1)},
        {"a body byte damaged", damaged(good.size() - 3)},
        {"another version", damaged(8)},
    };
    for (const auto& [what, bytes] : files) {
        fs::remove(krk);
        if (!bytes.empty())
            std::ofstream(krk, std::ios::binary) << bytes;
        useBitbases(dir.path);
        setFen("8/8/8/4k3/8/8/8/R3K3 w - -", 101 - plies);
        EXPECT_EQ(distanceAnswer(), BITBASE_NO_ANSWER) << what;
        const Searched s = think(6);
        EXPECT_TRUE(std::regex_match(s.score, std::regex("cp 1[2-9][0-9]{3}|mate [0-9]+")))
            << what << ": " << s.score;
        EXPECT_TRUE(std::regex_search(s.out, std::regex("(^|\n)[^ib]")) == false)
            << what << ": " << s.out;
    }
}

// Distance files that hold one side to move (the generator's choice) answer every position of
// both sides as files that hold both: KPK (pawn moves, promotions) and KQKR (captures into
// endings whose files also hold one side), every position of KPK and random ones of KQKR.
TEST_F(RootDistances, OneSideFilesAnswerAsFilesOfBothSides) {
    ScratchDirectory one, both;
    makeBitbases(one.path, "KQKR", {"KPK"});
    makeBitbases(both.path, "KQKR", {"KPK", "--both-sides"});
    auto answers = [&](const fs::path& directory) {
        useBitbases(directory);
        std::vector<int> out;
        for (int side = 0; side < 2; ++side)
            for (int wk = 0; wk < 64; ++wk)
                for (int bk = 0; bk < 64; ++bk)
                    for (int p = 8; p < 56; ++p)
                        out.push_back(bitbaseDistanceProbe(side, wk, bk, 6, p, 0, 0, 0, 0));
        std::uint64_t seed = 2027;
        for (int k = 0; k < 100000; ++k) {
            seed         = seed * 6364136223846793005ull + 1442695040888963407ull;
            const auto r = [&](int shift) { return int(seed >> shift & 63); };
            out.push_back(
                bitbaseDistanceProbe(int(seed >> 60 & 1), r(10), r(16), 2, r(22), 9, r(28), 0, 0));
        }
        bitbaseUnload();
        return out;
    };
    const std::vector<int> fromOne = answers(one.path), fromBoth = answers(both.path);
    ASSERT_EQ(fromOne.size(), fromBoth.size());
    int differ = 0, answered = 0;
    for (std::size_t i = 0; i < fromOne.size(); ++i) {
        differ += fromOne[i] != fromBoth[i];
        answered += fromBoth[i] != BITBASE_NO_ANSWER && fromBoth[i] != 0;
    }
    EXPECT_EQ(differ, 0);
    EXPECT_GT(answered, 100000);
    // Each file holds one side only.
    for (const char* name : {"KPK.qdz", "KQKR.qdz", "KQK.qdz"})
        EXPECT_LT(fs::file_size(one.path / name), fs::file_size(both.path / name)) << name;
}

// KRPKR with a rook's pawn, 15 plies from its next zeroing move and the count at 85: of the six
// moves that win by the results, only Re8+ wins under the rule (without the distances the
// engine plays Kb2 at depth 10). The files of KRPKR and the endings it leads into are made
// once, in the shared test directory, and kept.
using DeepRootDistances = RootDistanceFixture;
TEST_F(DeepRootDistances, KrpkrOnlyMoveWithinTheRuleIsPlayed) {
    const fs::path shared = QUELMAR_EGBB_TEST_DIR;
    fs::create_directories(shared);
    session::SessionOptions options;
    options.binary       = QUELMAR_EGBBGEN_PATH;
    options.arguments    = {"--distances", "--dir", shared.string(), "KRPKR"};
    const auto generated = session::runSession("", options, 7200 * 1000);
    ASSERT_EQ(generated.exitCode, 0) << generated.out << generated.err;
    ScratchDirectory dir;
    fs::copy_file(QUELMAR_EGBB_LIBRARY, dir.path / "egbbso.so");
    for (const auto& file : fs::directory_iterator(shared))
        if (file.path().extension() == ".qbb" || file.path().extension() == ".qdz")
            fs::create_symlink(file.path(), dir.path / file.path().filename());
    useBitbases(dir.path);
    setFen("7k/8/P7/8/8/6r1/8/K3R3 w - -", 0);
    EXPECT_EQ(distanceAnswer(), BITBASE_DISTANCE_WIN + 15);
    pos->staticMoves = 85;
    buildLegalMoves(*pos, *list);
    EXPECT_EQ(rootDistanceFilter(*pos, *list), RuleOutcome::WIN);
    ASSERT_EQ(list->count, 1);
    EXPECT_EQ(moveText(list->entries[0].move), "e1e8");
    const Searched s = think(8);
    EXPECT_EQ(s.best, "e1e8") << s.out;
}

}  // namespace
