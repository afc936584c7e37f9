// SPDX-License-Identifier: GPL-3.0-or-later
// The distances to a zeroing move under the fifty-move rule: positions whose distances are
// known by hand, the verifier, the rule's marks, and the distance files.
#include "external/egbbgen.h"
#include "external/egbbgen_moves.h"
#include "tests/engine_session.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <regex>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace egbb;

Ending ending(const char* name) {
    Ending e;
    EXPECT_TRUE(parseEnding(name, e)) << name;
    return e;
}

// The three-men tables and their distances, generated once per test process; every table has
// its beyond marks.
struct ThreeMen {
    Store store;
    Distances distances[KEY_COUNT];
};

const ThreeMen& threeMen() {
    static const std::unique_ptr<ThreeMen> made = [] {
        auto t = std::make_unique<ThreeMen>();
        for (const Ending& e : endingsUpTo(3)) {
            auto table          = std::make_unique<Table>(generateTable(t->store, e));
            t->distances[e.key] = generateDistances(t->store, *table);
            markBeyond(*table, t->distances[e.key]);
            t->store.tables[e.key] = std::move(table);
        }
        return t;
    }();
    return *made;
}

// The distance of a position: side to move, then the squares in the ending's order (white
// king, black king, the other men).
int distanceOf(const Distances& d, int side, std::vector<int> squares) {
    squares.resize(MAX_MEN, 0);
    return d.plies[std::size_t(side) * d.ending.perSide + positionIndex(d.ending, squares.data())];
}

struct KnownCase {
    const char* what;
    const char* ending;
    int side;
    int squares[MAX_MEN];
    int plies;
};
// Squares: a1 0, b1 1, h1 7, h2 15, a3 16, e5 36, b6 41, e6 44, b7 49, a8 56, e8 60.
constexpr KnownCase KNOWN_CASES[] = {
    {"KQK mate in 1: Qh8", "KQK", 0, {41, 56, 15}, 1},
    {"KQK mated: Qb7 held by Kb6", "KQK", 1, {41, 56, 49}, 0},
    {"KRK mate in 1: Rh8", "KRK", 0, {41, 56, 7}, 1},
    {"KPK promotion b8=Q", "KPK", 0, {1, 16, 49}, 1},
    // Ke6, e5 against Ke8: the pawn waits for the king (1. Kd6, any, 2. e6).
    {"KPK king first, then the pawn", "KPK", 0, {44, 60, 36}, 3},
    {"KBK is drawn: no distance", "KBK", 0, {41, 56, 15}, 0},
};

class KnownDistance : public testing::TestWithParam<KnownCase> {};
TEST_P(KnownDistance, IsTheGenerators) {
    const KnownCase& c = GetParam();
    const Ending e     = ending(c.ending);
    const std::vector<int> squares(c.squares, c.squares + e.pieces + 2);
    EXPECT_EQ(distanceOf(threeMen().distances[e.key], c.side, squares), c.plies) << c.what;
}
INSTANTIATE_TEST_SUITE_P(BitbaseDistances, KnownDistance, testing::ValuesIn(KNOWN_CASES));

// The longest mates, as published: king and queen 10 moves (19 plies, 20 for the side that is
// mated), king and rook 16 (31 and 32); none of the three-men wins is beyond the rule.
TEST(BitbaseDistances, LongestMatesAndTheVerifierAgree) {
    for (const auto& [name, plies] : {std::pair{"KQK", 19}, std::pair{"KRK", 31}}) {
        const Ending e = ending(name);
        DistanceCounts counts;
        EXPECT_EQ(verifyDistances(threeMen().store, *threeMen().store.tables[e.key],
                                  threeMen().distances[e.key], counts),
                  0u);
        EXPECT_EQ(counts.longestWin, plies) << name;
        EXPECT_EQ(counts.longestLoss, plies + 1) << name;
        EXPECT_EQ(counts.cursed[0] + counts.cursed[1] + counts.saved[0] + counts.saved[1], 0u);
    }
}

// The verifier passes every three-men table and finds a distance one too long, one too short,
// a win marked beyond the rule and a loss at a win's distance, on any number of threads, and
// in the side of a file that holds one side to move.
TEST(BitbaseDistances, VerifierCatchesEveryKindOfWrongDistance) {
    for (const Ending& e : endingsUpTo(3)) {
        DistanceCounts counts;
        EXPECT_EQ(verifyDistances(threeMen().store, *threeMen().store.tables[e.key],
                                  threeMen().distances[e.key], counts),
                  0u)
            << e.name;
    }
    const Ending e   = ending("KPK");
    const Table& kpk = *threeMen().store.tables[e.key];
    const auto at    = [&](int side, std::vector<int> squares) {
        squares.resize(MAX_MEN, 0);
        return std::size_t(side) * e.perSide + positionIndex(e, squares.data());
    };
    const std::size_t waits = at(0, {44, 60, 36});  // won in 3
    const std::size_t lost  = at(1, {44, 60, 36});  // Black to move: lost
    ASSERT_EQ(tableResult(kpk.data.data(), e.perSide, 1, std::uint32_t(lost - e.perSide)), LOSS);
    struct Change {
        std::size_t position;
        int plies;
    };
    for (const Change change :
         {Change{waits, 4}, Change{waits, 2}, Change{waits, BEYOND_RULE}, Change{lost, 1}}) {
        Distances broken              = threeMen().distances[e.key];
        broken.plies[change.position] = std::uint8_t(change.plies);
        for (unsigned threads : {1u, 3u}) {
            GenerateOptions options;
            options.threads = threads;
            DistanceCounts counts;
            testing::internal::CaptureStderr();
            EXPECT_GE(verifyDistances(threeMen().store, kpk, broken, counts, options), 1u)
                << change.plies;
            EXPECT_NE(testing::internal::GetCapturedStderr().find("KPK: side"), std::string::npos);
        }
        // In a file that holds the changed side alone, the other side worked out from it takes
        // the fault in, and the verifier finds it two plies down.
        Distances held  = broken;
        const int side  = change.position >= e.perSide;
        held.sides      = side ? SIDE_BLACK : SIDE_WHITE;
        const auto left = held.plies.begin() + std::ptrdiff_t(side ? 0 : e.perSide);
        std::fill(left, left + std::ptrdiff_t(e.perSide), 0);
        EXPECT_EQ(completeDistances(threeMen().store, kpk, held), 0u);
        DistanceCounts counts;
        testing::internal::CaptureStderr();
        EXPECT_GE(verifyDistances(threeMen().store, kpk, held, counts), 1u) << change.plies;
        testing::internal::GetCapturedStderr();
    }
}

// A store whose tables of `cursed` have every win and loss but mate marked beyond the rule,
// as if their conversions all took longer than fifty moves.
std::unique_ptr<Store> storeWithCursed(std::initializer_list<const char*> cursed) {
    auto store = std::make_unique<Store>();
    for (const Ending& e : endingsUpTo(3)) {
        auto table = std::make_unique<Table>(*threeMen().store.tables[e.key]);
        for (const char* name : cursed)
            if (std::strcmp(name, e.name) == 0) {
                Distances far = threeMen().distances[e.key];
                for (std::uint8_t& plies : far.plies)
                    plies = plies == 0 ? 0 : BEYOND_RULE;
                markBeyond(*table, far);
            }
        store->tables[e.key] = std::move(table);
    }
    return store;
}

// The rule's marks on a constructed case: with the queen's wins drawn by the rule, king and
// pawn still wins by promoting to a rook; with the rook's drawn too, nearly every win of king
// and pawn is a draw under the rule and every such loss is saved, and the verifier agrees.
TEST(BitbaseDistances, RuleMarksFollowTheEndingsAMoveLeadsInto) {
    const Ending e        = ending("KPK");
    const Table& kpk      = *threeMen().store.tables[e.key];
    const auto queenOnly  = storeWithCursed({"KQK"});
    const Distances rooks = generateDistances(*queenOnly, kpk);
    EXPECT_EQ(distanceOf(rooks, 0, {1, 16, 49}), 1);  // b8=R
    DistanceCounts counts;
    EXPECT_EQ(verifyDistances(*queenOnly, kpk, rooks, counts), 0u);

    const auto both        = storeWithCursed({"KQK", "KRK"});
    const Distances cursed = generateDistances(*both, kpk);
    EXPECT_EQ(distanceOf(cursed, 0, {1, 16, 49}), BEYOND_RULE);
    EXPECT_EQ(distanceOf(cursed, 0, {44, 60, 36}), BEYOND_RULE);
    EXPECT_EQ(distanceOf(cursed, 1, {44, 60, 36}), BEYOND_RULE);
    DistanceCounts marks;
    EXPECT_EQ(verifyDistances(*both, kpk, cursed, marks), 0u);
    EXPECT_GT(marks.cursed[0], 0u);
    EXPECT_GT(marks.saved[1], 0u);
    // What the rule leaves are the few wins that end in a promotion that mates (mate is mate
    // whatever the count): 106 of them, none longer than a few plies.
    EXPECT_LT(100 * (marks.won[0] + marks.lost[1]), marks.cursed[0] + marks.saved[1]);
    EXPECT_LT(marks.longestWin, 10);
    // The marks a later ending reads: exactly the wins and losses beyond the rule, a bit a
    // position where they are many, their numbers where they are few.
    auto marked = [&](const Distances& d, std::vector<std::uint64_t>& at) {
        Table t = kpk;
        markBeyond(t, d);
        at.clear();
        for (std::uint64_t i = 0; i < std::uint64_t(e.perSide) * 2; ++i)
            if (moves::beyondRule(t, i))
                at.push_back(i);
        return t;
    };
    std::vector<std::uint64_t> at;
    const Table many = marked(cursed, at);
    EXPECT_TRUE(many.beyondFew.empty());
    EXPECT_EQ(at.size(), marks.cursed[0] + marks.cursed[1] + marks.saved[0] + marks.saved[1]);
    Distances three = cursed;
    std::vector<std::uint64_t> chosen;
    for (std::uint64_t i = 0; i < three.plies.size(); ++i) {
        if (three.plies[i] == BEYOND_RULE && chosen.size() < 3 && i % 1000 == 7)
            chosen.push_back(i);
        else
            three.plies[i] = three.plies[i] == BEYOND_RULE ? 1 : three.plies[i];
    }
    ASSERT_EQ(chosen.size(), 3u);
    const Table few = marked(three, at);
    EXPECT_TRUE(few.beyond.empty());
    EXPECT_EQ(at, chosen);
    three.plies.assign(three.plies.size(), 1);
    const Table none = marked(three, at);
    EXPECT_TRUE(none.ruled && none.beyond.empty() && none.beyondFew.empty() && at.empty());
}

// A fresh directory, removed at the end.
struct ScratchDirectory {
    fs::path path;
    ScratchDirectory() {
        char name[] = "/tmp/quelmar-dtz-XXXXXX";
        path        = mkdtemp(name);
    }
    ~ScratchDirectory() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

// True when two sets of distances agree at every position that is won or lost (the files
// leave the draws' bytes free).
// b as read from a file: the side it leaves out is worked out first.
bool samePositions(const Ending& e, const Distances& a, Distances b) {
    const Table& table = *threeMen().store.tables[e.key];
    if (completeDistances(threeMen().store, table, b) != 0 || b.sides != BOTH_SIDES)
        return false;
    for (int side = 0; side < 2; ++side)
        for (std::uint32_t index = 0; index < e.perSide; ++index)
            if (legalIndex(e, side, index)
                && tableResult(table.data.data(), e.perSide, side, index) != DRAW
                && a.plies[std::size_t(side) * e.perSide + index]
                       != b.plies[std::size_t(side) * e.perSide + index])
                return false;
    return true;
}

// A file reads back every position's distance, in the generator's order or another, holding
// one side to move (the other worked out from it) or both, and a file of the first version
// (both sides) still reads; one that is cut short, damaged, of another version or not a
// distance file is refused and nothing is printed.
TEST(BitbaseDistanceFiles, ReadBackOrAreRefusedSilently) {
    const ScratchDirectory dir;
    const std::string directory = dir.path.string();
    for (const char* name : {"KQK", "KRK", "KPK"}) {
        const Ending e         = ending(name);
        const Distances& made  = threeMen().distances[e.key];
        const Table& table     = *threeMen().store.tables[e.key];
        Ending reversedOrder   = e;  // the pieces outermost, then the black king
        reversedOrder.order[0] = 2;
        reversedOrder.order[1] = 1;
        const Ending* reversed = &reversedOrder;
        for (const Ending* order : {static_cast<const Ending*>(nullptr), reversed})
            for (const std::uint32_t sides : {0u, SIDE_WHITE, SIDE_BLACK, BOTH_SIDES}) {
                ASSERT_TRUE(writeDistances(directory, table, made, order, sides)) << name;
                Distances read;
                ASSERT_TRUE(readDistances(directory, e, read)) << name;
                EXPECT_EQ(read.sides, sides ? sides : read.sides) << name;
                EXPECT_NE(read.sides, sides ? 0u : BOTH_SIDES) << name;  // 0: one side
                EXPECT_TRUE(samePositions(e, made, read)) << name << " " << sides;
            }
        std::vector<std::uint8_t> first = compressDistances(table, made, nullptr, BOTH_SIDES);
        ASSERT_FALSE(first.empty());
        DistanceHeader h;
        std::memcpy(&h, first.data(), sizeof h);
        h.version = DISTANCE_VERSION_BOTH;
        h.sides   = 0;
        h.headerChecksum =
            dataChecksum(reinterpret_cast<const std::uint8_t*>(&h), DISTANCE_HEADER_CHECKED);
        std::memcpy(first.data(), &h, sizeof h);
        Distances read;
        ASSERT_TRUE(decodeDistances(e, first.data(), first.size(), read)) << name;
        EXPECT_EQ(read.sides, BOTH_SIDES);
        EXPECT_TRUE(samePositions(e, made, read)) << name;
    }
    const Ending e = ending("KQK");
    const std::vector<std::uint8_t> file =
        compressDistances(*threeMen().store.tables[e.key], threeMen().distances[e.key]);
    ASSERT_FALSE(file.empty());
    auto withByte = [&](std::size_t at, std::uint8_t value) {
        std::vector<std::uint8_t> f = file;
        f[at]                       = value;
        return f;
    };
    // Another version with a header that is otherwise sound.
    std::vector<std::uint8_t> otherVersion = file;
    DistanceHeader h;
    std::memcpy(&h, file.data(), sizeof h);
    h.version = DISTANCE_VERSION + 1;
    h.headerChecksum =
        dataChecksum(reinterpret_cast<const std::uint8_t*>(&h), DISTANCE_HEADER_CHECKED);
    std::memcpy(otherVersion.data(), &h, sizeof h);
    // The sides held: none, or a bit beyond the two.
    auto withSides = [&](std::uint32_t sides) {
        std::vector<std::uint8_t> f = file;
        DistanceHeader held;
        std::memcpy(&held, f.data(), sizeof held);
        held.sides = sides;
        held.headerChecksum =
            dataChecksum(reinterpret_cast<const std::uint8_t*>(&held), DISTANCE_HEADER_CHECKED);
        std::memcpy(f.data(), &held, sizeof held);
        return f;
    };
    const std::vector<std::uint8_t> bad[] = {
        {},
        std::vector<std::uint8_t>(file.begin(), file.begin() + DISTANCE_HEADER_BYTES),
        std::vector<std::uint8_t>(file.begin(), file.end() - 1),
        std::vector<std::uint8_t>(file.begin(), file.begin() + file.size() / 2),
        withByte(file.size() - 10, std::uint8_t(file[file.size() - 10] ^ 0x40)),
        withByte(20, 'X'),  // the ending's name
        otherVersion,
        withSides(0),
        withSides(4),
        withSides(BOTH_SIDES),  // the blocks are those of one side
    };
    for (const auto& f : bad) {
        const std::string path = distanceFileName(directory, e);
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(f.data()), std::streamsize(f.size()));
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        Distances read;
        EXPECT_FALSE(readDistances(directory, e, read)) << f.size();
        EXPECT_EQ(testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr(),
                  "");
    }
    Distances none;
    EXPECT_FALSE(readDistances(directory, ending("KBK"), none));  // missing
}

// The generator's tool: a run with --distances writes a distance file after each ending, a
// second run keeps the valid ones and makes again a damaged one, and --verify --distances
// checks them all.
TEST(BitbaseDistanceFiles, ARunKeepsValidFilesAndTheVerifierPassesThem) {
    const ScratchDirectory dir;
    const std::string directory = dir.path.string();
    session::SessionOptions options;
    options.binary    = QUELMAR_EGBBGEN_PATH;
    options.arguments = {"--distances", "--threads", "2", "--dir", directory, "all3"};
    const auto first  = session::runSession("", options, 60 * 1000);
    ASSERT_EQ(first.exitCode, 0) << first.out << first.err;
    EXPECT_TRUE(std::regex_search(first.out, std::regex("KPK +distances .* generated")))
        << first.out;
    const Ending krk = ending("KRK");
    {
        std::fstream f(distanceFileName(directory, krk),
                       std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(DISTANCE_HEADER_BYTES + 200);
        f.put('\x55');
    }
    const auto second = session::runSession("", options, 60 * 1000);
    ASSERT_EQ(second.exitCode, 0) << second.out << second.err;
    EXPECT_TRUE(std::regex_search(second.out, std::regex("KRK +distances .* generated")))
        << second.out;
    EXPECT_TRUE(std::regex_search(second.out, std::regex("KQK +distances .* present")))
        << second.out;
    Distances read;
    ASSERT_TRUE(readDistances(directory, krk, read));
    EXPECT_TRUE(samePositions(krk, threeMen().distances[krk.key], read));

    options.arguments   = {"--verify", "--distances", "--dir", directory, "all3"};
    const auto verified = session::runSession("", options, 60 * 1000);
    EXPECT_EQ(verified.exitCode, 0) << verified.out << verified.err;
    EXPECT_NE(verified.out.find("verified: 0 positions that break the conditions"),
              std::string::npos)
        << verified.out;
}

// Files of both sides to move compressed again by --recompress: each then holds one side, in
// fewer bytes, with the same distances; a second pass leaves them as they are.
TEST(BitbaseDistanceFiles, RecompressKeepsTheDistancesInFewerBytes) {
    const ScratchDirectory dir;
    const std::string directory = dir.path.string();
    session::SessionOptions options;
    options.binary    = QUELMAR_EGBBGEN_PATH;
    options.arguments = {"--distances", "--both-sides", "--dir", directory, "all3"};
    const auto both   = session::runSession("", options, 60 * 1000);
    ASSERT_EQ(both.exitCode, 0) << both.out << both.err;
    const std::vector<const char*> names = {"KQK", "KRK", "KPK"};
    std::vector<std::uintmax_t> before;
    for (const char* name : names)
        before.push_back(fs::file_size(distanceFileName(directory, ending(name))));
    options.arguments = {"--distances", "--recompress", "--dir", directory, "all3"};
    std::vector<std::uintmax_t> once(names.size());
    for (int pass = 0; pass < 2; ++pass) {
        const auto again = session::runSession("", options, 60 * 1000);
        ASSERT_EQ(again.exitCode, 0) << again.out << again.err;
        for (std::size_t k = 0; k < names.size(); ++k) {
            const Ending e = ending(names[k]);
            Distances read;
            ASSERT_TRUE(readDistances(directory, e, read)) << names[k];
            EXPECT_NE(read.sides, BOTH_SIDES) << names[k];
            const std::uintmax_t size = fs::file_size(distanceFileName(directory, e));
            EXPECT_LT(size, before[k]) << names[k];
            if (pass == 0)
                once[k] = size;
            EXPECT_EQ(size, once[k]) << names[k];
            EXPECT_TRUE(samePositions(e, threeMen().distances[e.key], read)) << names[k];
        }
    }
}

// Every four-men ending's distances (generated, or the valid files of an earlier run kept)
// pass the verifier, and all of them together stay within 30 MB.
TEST(DeepBitbaseDistances, EveryFourMenEndingPassesTheVerifier) {
    const std::string directory = QUELMAR_EGBB_TEST_DIR;
    fs::create_directories(directory);
    session::SessionOptions options;
    options.binary       = QUELMAR_EGBBGEN_PATH;
    options.arguments    = {"--distances", "--dir", directory, "all4"};
    const auto generated = session::runSession("", options, 3600 * 1000);
    ASSERT_EQ(generated.exitCode, 0) << generated.out << generated.err;
    options.arguments   = {"--verify", "--distances", "--dir", directory, "all4"};
    const auto verified = session::runSession("", options, 3600 * 1000);
    EXPECT_EQ(verified.exitCode, 0) << verified.out << verified.err;
    EXPECT_NE(verified.out.find("verified: 0 positions that break the conditions"),
              std::string::npos)
        << verified.out;
    std::uintmax_t bytes = 0;
    for (const Ending& e : endingsUpTo(4))
        bytes += fs::file_size(distanceFileName(directory, e));
    EXPECT_LE(bytes, 30u << 20);
}

}  // namespace
