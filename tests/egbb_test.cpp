// SPDX-License-Identifier: GPL-3.0-or-later
// The bitbases: the generator against Debian's Gaviota tables and against the verifier, the
// library egbbso.so through its C entry points, and the engine probing it.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "external/egbb_block.h"
#include "external/egbbgen.h"
#include "tests/engine_session.h"
#include "tests/require_programs.h"

#ifdef QUELMAR_HAVE_GAVIOTA
#include <gtb-probe.h>
#endif

namespace {

namespace fs = std::filesystem;
using namespace egbb;

constexpr int NO_ANSWER = 99999;

Ending ending(const char* name) {
    Ending e;
    EXPECT_TRUE(parseEnding(name, e)) << name;
    return e;
}

// A fresh directory, removed at the end.
struct ScratchDirectory {
    fs::path path;
    ScratchDirectory() {
        char name[] = "/tmp/quelmar-egbb-XXXXXX";
        path        = mkdtemp(name);
    }
    ~ScratchDirectory() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

// A table as an uncompressed (version 2) file, as earlier generators wrote it.
void writeRawTable(const fs::path& directory, const Table& t) {
    const FileHeader h =
        makeHeader(t.ending, dataChecksum(t.data.data(), t.data.size()), FILE_VERSION_RAW);
    std::ofstream out(tableFileName(directory.string(), t.ending), std::ios::binary);
    out.write(reinterpret_cast<const char*>(&h), sizeof h);
    out.write(reinterpret_cast<const char*>(t.data.data()), std::streamsize(t.data.size()));
}

// The three-men tables, generated once per test process and read back from their compressed
// files: the tests below check what the files hold.
const Store& threeMen() {
    static const std::unique_ptr<Store> store = [] {
        auto s = std::make_unique<Store>();
        const ScratchDirectory dir;
        for (const Ending& e : endingsUpTo(3)) {
            const Table generated = generateTable(*s, e);
            auto read             = std::make_unique<Table>();
            EXPECT_TRUE(writeTable(dir.path.string(), generated));
            EXPECT_TRUE(readTable(dir.path.string(), e, *read)) << e.name;
            s->tables[e.key] = std::move(read);
        }
        return s;
    }();
    return *store;
}

// Calls f(side, index, squares) for every legal position of a table.
template <class F>
void forEachPosition(const Ending& e, F&& f) {
    int types[MAX_MEN] = {KING, KING}, colours[MAX_MEN] = {0, 1};
    for (int i = 0; i < e.pieces; ++i)
        types[i + 2] = e.type[i], colours[i + 2] = e.colour[i];
    for (int side = 0; side < 2; ++side)
        for (std::uint32_t index = 0; index < e.perSide; ++index) {
            int squares[MAX_MEN] = {};
            indexSquares(e, index, squares);
            bool distinct = true;
            for (int i = 0; i < e.pieces + 2; ++i)
                for (int j = i + 1; j < e.pieces + 2; ++j)
                    distinct = distinct && squares[i] != squares[j];
            if (distinct && positionIndex(e, squares) == index &&
                !squareAttacked(squares, types, colours, e.pieces + 2, squares[side ^ 1], side))
                f(side, index, squares);
        }
}

#ifdef QUELMAR_HAVE_GAVIOTA
TEST(BitbaseGenerator, ThreeMenAgreeWithGaviota) {
    const char** paths = tbpaths_init();
    paths              = tbpaths_add(paths, "/usr/share/gaviotatb/gtb4");
    tb_init(0, 4, paths);
    tbcache_init(8 << 20, 96);
    ASSERT_TRUE(tb_is_initialized());
    for (const char* name : {"KQK", "KRK", "KBK", "KNK", "KPK"}) {
        const Ending e  = ending(name);
        const Table& t  = *threeMen().tables[e.key];
        std::uint64_t checked = 0, differ = 0;
        forEachPosition(e, [&](int side, std::uint32_t index, const int* squares) {
            const unsigned white[3] = {unsigned(squares[0]), unsigned(squares[2]), tb_NOSQUARE};
            const unsigned black[2] = {unsigned(squares[1]), tb_NOSQUARE};
            const unsigned char whitePieces[3] = {tb_KING, (unsigned char)e.type[0], tb_NOPIECE};
            const unsigned char blackPieces[2] = {tb_KING, tb_NOPIECE};
            unsigned info = 0, plies = 0;
            ASSERT_TRUE(tb_probe_hard(unsigned(side), tb_NOSQUARE, tb_NOCASTLE, white, black,
                                      whitePieces, blackPieces, &info, &plies));
            const Result expected = info == tb_DRAW ? DRAW
                                    : (info == tb_WMATE) == (side == 0) ? WIN
                                                                        : LOSS;
            differ += tableResult(t.data.data(), e.perSide, side, index) != expected;
            // Without pawns the only conversions are the loser's captures, which draw: the
            // distance is the distance to mate.
            const unsigned distance = t.data[dataBytes(e) + side * e.perSide + index];
            if (e.type[0] != PAWN && expected != DRAW)
                differ += distance != plies;
            ++checked;
        });
        EXPECT_EQ(differ, 0u) << name;
        EXPECT_GT(checked, 40000u) << name;
    }
    tbcache_done();
    tb_done();
    tbpaths_done(paths);
}
#endif

TEST(BitbaseGenerator, VerifierPassesTheTablesAndCatchesOneWrongResult) {
    for (const Ending& e : endingsUpTo(3)) {
        Counts counts;
        EXPECT_EQ(verifyTable(threeMen(), *threeMen().tables[e.key], counts), 0u) << e.name;
    }
    // King and rook: every position with White to move is won; with Black to move it is lost
    // unless the rook falls or Black is stalemated.
    Counts counts;
    Table krk = *threeMen().tables[ending("KRK").key];
    verifyTable(threeMen(), krk, counts);
    EXPECT_EQ(counts.results[0][DRAW] + counts.results[0][LOSS], 0u);
    EXPECT_GT(counts.results[1][DRAW], 0u);
    EXPECT_EQ(counts.results[1][WIN], 0u);

    // One result turned the other way is found.
    int squares[MAX_MEN] = {4, 60, 0};  // Ke1, Ke8, Ra1, White to move: won
    const std::uint32_t index = positionIndex(krk.ending, squares);
    ASSERT_EQ(tableResult(krk.data.data(), krk.ending.perSide, 0, index), WIN);
    krk.data[index >> 2] = std::uint8_t(krk.data[index >> 2] & ~(3 << ((index & 3) * 2)));
    Counts broken;
    EXPECT_GE(verifyTable(threeMen(), krk, broken), 1u);
}

// A table read back from its compressed file holds the generator's result (and distance) at
// every position, and a version-2 file reads back as it was written; damaged or truncated
// files are refused.
TEST(BitbaseFiles, CompressedFilesReadBackEveryPosition) {
    Store generated;
    const ScratchDirectory dir;
    for (const Ending& e : endingsUpTo(3))
        generated.tables[e.key] = std::make_unique<Table>(generateTable(generated, e));
    // KBK: every block one byte repeated. Versions 4 and 5 keep some blocks in bit planes and
    // some as packed pairs; version 5 in the index order it chooses or in the one it is given
    // (here the piece before the black king).
    int planeBlocks = 0, packedBlocks = 0;
    struct Form {
        std::uint32_t version;
        bool swapped;
    };
    for (const char* name : {"KPK", "KQK", "KRK", "KBK"})
        for (const Form form : {Form{FILE_VERSION_PACKED, false}, Form{FILE_VERSION_PLANES, false},
                                Form{FILE_VERSION, false}, Form{FILE_VERSION, true}}) {
            const std::uint32_t version = form.version;
            const Ending e              = ending(name);
            const Table& t              = *generated.tables[e.key];
            Ending swapped              = e;
            std::swap(swapped.order[0], swapped.order[1]);
            const std::vector<std::uint8_t> file =
                compressTable(t, version, form.swapped ? &swapped : nullptr);
            EXPECT_LT(file.size() * 4, t.data.size()) << name;
            Table read;
            ASSERT_TRUE(decodeTable(e, file.data(), file.size(), read)) << name;
            ASSERT_EQ(read.data.size(), t.data.size());
            std::uint64_t differ = 0;
            forEachPosition(e, [&](int side, std::uint32_t index, const int*) {
                differ += tableResult(read.data.data(), e.perSide, side, index)
                          != tableResult(t.data.data(), e.perSide, side, index);
                if (distanceBytes(e))
                    differ += read.data[dataBytes(e) + side * e.perSide + index]
                              != t.data[dataBytes(e) + side * e.perSide + index];
            });
            EXPECT_EQ(differ, 0u) << name;
            if (version != FILE_VERSION_PACKED) {
                Blocks blocks;
                std::vector<std::uint32_t> groups(groupCount(e));
                ASSERT_TRUE(findBlocks(e, version, file.data() + HEADER_BYTES,
                                       file.size() - HEADER_BYTES, blocks, groups.data()));
                for (std::uint32_t b = 0; b < blockCount(e); ++b) {
                    planeBlocks += inPlanes(e, blocks, b);
                    packedBlocks += markedPacked(blocks, b);
                }
            }
            // Cut short, one bit flipped anywhere, or one byte more: not a table.
            EXPECT_FALSE(decodeTable(e, file.data(), file.size() - 1, read)) << name;
            for (std::size_t at :
                 {std::size_t(9), HEADER_BYTES + 2, file.size() / 2, file.size() - 1}) {
                std::vector<std::uint8_t> bad = file;
                bad[at] ^= 0x20;
                EXPECT_FALSE(decodeTable(e, bad.data(), bad.size(), read))
                    << name << " at " << at;
            }
            std::vector<std::uint8_t> longer = file;
            longer.push_back(0);
            EXPECT_FALSE(decodeTable(e, longer.data(), longer.size(), read)) << name;
        }
    EXPECT_GT(planeBlocks, 0);
    EXPECT_GT(packedBlocks, 0);
    // A version-5 header whose order is not one of the ending's men each once is refused, even
    // with its header checksum made right; the generator's order is a valid one.
    const Table& krk = *generated.tables[ending("KRK").key];
    for (const std::uint32_t order : {0x21u, 0x12u, 0x11u, 0x31u, 0x321u, 0x20u}) {
        std::vector<std::uint8_t> file = compressTable(krk, FILE_VERSION);
        FileHeader h;
        std::memcpy(&h, file.data(), sizeof h);
        h.scheme         = SCHEME_PAWNLESS | order << SCHEME_ORDER_SHIFT;
        h.headerChecksum = dataChecksum(reinterpret_cast<const std::uint8_t*>(&h), HEADER_CHECKED);
        std::memcpy(file.data(), &h, sizeof h);
        Table read;
        EXPECT_EQ(decodeTable(krk.ending, file.data(), file.size(), read),
                  order == 0x21u || order == 0x12u)
            << std::hex << order;
    }
    const Table& kqk = *generated.tables[ending("KQK").key];
    writeRawTable(dir.path, kqk);
    Table read;
    ASSERT_TRUE(readTable(dir.path.string(), kqk.ending, read));
    EXPECT_EQ(read.data, kqk.data);
}

// A distance one ply off is a fault as well; on any number of threads the verifier finds the
// same faults, prints the same first five and gives the same counts.
TEST(BitbaseGenerator, VerifierCatchesWrongDistancesAlikeOnEveryThreadCount) {
    Table kpk           = *threeMen().tables[ending("KPK").key];
    const Ending& e     = kpk.ending;
    std::uint8_t* depth = kpk.data.data() + dataBytes(e);
    int changed         = 0;
    for (std::uint32_t index = 0; index < 2 * e.perSide && changed < 7; index += 997)
        if (depth[index] > 1 && depth[index] < 255)
            ++depth[index], ++changed;
    ASSERT_EQ(changed, 7);
    std::string first;
    Counts counts[2];
    for (unsigned threads : {1u, 3u}) {
        GenerateOptions options;
        options.threads = threads;
        testing::internal::CaptureStderr();
        const std::uint64_t faults = verifyTable(threeMen(), kpk, counts[threads > 1], options);
        const std::string printed  = testing::internal::GetCapturedStderr();
        // A changed distance breaks its own position and may break the positions that lead
        // into it.
        EXPECT_GE(faults, 7u) << threads;
        EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 5) << printed;
        if (threads == 1)
            first = printed;
        EXPECT_EQ(printed, first);
    }
    for (int side = 0; side < 2; ++side) {
        EXPECT_EQ(counts[0].illegal[side], counts[1].illegal[side]);
        for (int r = 0; r < 3; ++r)
            EXPECT_EQ(counts[0].results[side][r], counts[1].results[side][r]);
    }
}

// The longest mates, as published: king and queen 10 moves, king and rook 16 (the plies of
// the side to move that wins, 2 * moves - 1).
TEST(BitbaseGenerator, LongestMatesAreTheKnownOnes) {
    for (const auto& [name, moves] : {std::pair{"KQK", 10}, std::pair{"KRK", 16}}) {
        const Ending e = ending(name);
        const Table& t = *threeMen().tables[e.key];
        int longest    = 0;
        for (std::uint32_t index = 0; index < e.perSide; ++index)
            if (tableResult(t.data.data(), e.perSide, 0, index) == WIN)
                longest = std::max<int>(longest, t.data[dataBytes(e) + index]);
        EXPECT_EQ(longest, 2 * moves - 1) << name;
    }
}

TEST(BitbaseGenerator, EndingsNamesAndSuccessors) {
    EXPECT_EQ(endingsUpTo(3).size(), 5u);
    EXPECT_EQ(endingsUpTo(4).size(), 35u);
    Ending e;
    EXPECT_FALSE(parseEnding("KRKQ", e));  // the stronger side comes first
    EXPECT_FALSE(parseEnding("KQRBKR", e));  // six men
    EXPECT_FALSE(parseEnding("KXK", e));
    EXPECT_FALSE(parseEnding("KPKN", e));  // the knight is the stronger side: KNKP
    ASSERT_TRUE(parseEnding("KRPKR", e));
    EXPECT_STREQ(e.name, "KRPKR");
    std::vector<std::string> names;
    for (const Ending& s : successorEndings(ending("KNKP")))
        names.push_back(s.name);
    // Captures of either man, and the pawn's four promotions, with or without capturing.
    EXPECT_EQ(names, (std::vector<std::string>{"KPK", "KNK", "KQKN", "KQK", "KRKN", "KRK",
                                               "KBKN", "KBK", "KNKN"}));
}

// The backward passes update counters from every thread at once: any number of threads gives
// the same table (distances and the diagonal symmetry in KBNK, pawns in KPK).
TEST(BitbaseGenerator, ThreadsGiveTheSameTable) {
    GenerateOptions threads;
    threads.threads = 3;
    // (The store's tables came back from files, where positions that cannot stand hold their
    // neighbour's value: compare with a table made on one thread instead.)
    for (const char* name : {"KPK", "KBNK"})
        EXPECT_EQ(generateTable(threeMen(), ending(name), threads).data,
                  generateTable(threeMen(), ending(name)).data)
            << name;
}

// The library, loaded from the build directory.
struct Library {
    using Load  = int (*)(const char*, int, int);
    using Probe = int (*)(int, int, int, int, int, int, int, int, int);
    void* handle = nullptr;
    Load load    = nullptr;
    Probe probe  = nullptr;

    Library() {
        handle = dlopen(QUELMAR_EGBB_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            return;
        load  = reinterpret_cast<Load>(dlsym(handle, "load_egbb_5men"));
        probe = reinterpret_cast<Probe>(dlsym(handle, "probe_egbb_5men"));
    }
    ~Library() {
        if (handle)
            dlclose(handle);
    }
};

// A fresh directory with the three-men files (compressed).
struct TableDirectory : ScratchDirectory {
    TableDirectory() {
        for (const Ending& e : endingsUpTo(3))
            EXPECT_TRUE(writeTable(path.string(), *threeMen().tables[e.key]));
    }
};

// A second run keeps the valid files and makes again those that are missing, cut short,
// damaged or only left half-written under the temporary name.
TEST(BitbaseGenerator, ARunKeepsValidFilesAndRedoesTheOthers) {
    TableDirectory dir;
    const std::string directory = dir.path.string();
    const Ending krk = ending("KRK"), kqk = ending("KQK"), kbk = ending("KBK");
    fs::resize_file(tableFileName(directory, krk),
                    fs::file_size(tableFileName(directory, krk)) / 2);
    fs::rename(tableFileName(directory, kqk), tableFileName(directory, kqk) + ".part");
    {
        std::fstream f(tableFileName(directory, kbk),
                       std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(HEADER_BYTES + 100);
        f.put('\x55');
    }
    session::SessionOptions options;
    options.binary    = QUELMAR_EGBBGEN_PATH;
    options.arguments = {"--dir", directory, "all3"};
    const auto run    = session::runSession("", options, 60 * 1000);
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    for (const auto& [name, what] : {std::pair{"KRK", "generated"}, std::pair{"KQK", "generated"},
                                     std::pair{"KBK", "generated"}, std::pair{"KNK", "present"},
                                     std::pair{"KPK", "present"}}) {
        EXPECT_TRUE(
            std::regex_search(run.out, std::regex(std::string("(^|\\n)") + name + " .* " + what)))
            << name << "\n"
            << run.out;
        Table t;
        ASSERT_TRUE(readTable(directory, ending(name), t)) << name;
        EXPECT_EQ(t.data, threeMen().tables[ending(name).key]->data) << name;
    }
    EXPECT_NE(run.out.find("5 endings, 3 generated"), std::string::npos) << run.out;
}

// The output directory is made, parents and all, when it is not there yet; one that cannot be
// made (a file stands in the way) fails the run with the reason and writes nothing.
TEST(BitbaseGenerator, MakesAMissingDirectoryOrSaysWhyItCannot) {
    const ScratchDirectory dir;
    std::ofstream(dir.path / "file") << "not a directory";
    for (const auto& [where, made] : {std::pair{"new/egbb", true}, std::pair{"file/egbb", false}}) {
        const fs::path directory = dir.path / where;
        session::SessionOptions options;
        options.binary    = QUELMAR_EGBBGEN_PATH;
        options.arguments = {"--dir", directory.string(), "KNK"};
        const auto run    = session::runSession("", options, 60 * 1000);
        EXPECT_EQ(run.exitCode, made ? 0 : 1) << where << "\n" << run.out << run.err;
        EXPECT_EQ(fs::exists(tableFileName(directory.string(), ending("KNK"))), made) << where;
        if (!made) {
            EXPECT_NE(run.err.find("cannot make the directory " + directory.string() + ": "),
                      std::string::npos)
                << run.err;
        }
    }
}

enum Expect { NONE, DRAWN, WON, LOST };
Expect classify(int score) {
    if (score == NO_ANSWER)
        return NONE;
    if (score == 0)
        return DRAWN;
    if (score >= 12000 && score < 20000)
        return WON;
    if (score <= -12000 && score > -20000)
        return LOST;
    ADD_FAILURE() << "score out of the scale: " << score;
    return NONE;
}

TEST(BitbaseLibrary, AnswersThroughTheCallInterface) {
    Library lib;
    ASSERT_TRUE(lib.load && lib.probe) << dlerror();
    TableDirectory dir;
    EXPECT_EQ(lib.load((dir.path.string() + "/").c_str(), 16 << 20, 2), 5);
    struct Case {
        const char* what;
        int args[9];
        Expect expected;
    };
    // Squares: a1 0, e1 4, h1 7, b6 41, e5 36, e6 44, e7 52, c8 58, a8 56, e8 60, h7 55, h8 63.
    const Case cases[] = {
        {"KRK, White to move", {0, 4, 60, 3, 0, 0, 0, 0, 0}, WON},
        {"the same with colours swapped: black rook, Black to move", {1, 4, 60, 9, 56, 0, 0, 0, 0}, WON},
        {"KRK, Black mated", {1, 41, 56, 3, 63, 0, 0, 0, 0}, LOST},
        {"KRK, Black takes the rook", {1, 4, 60, 3, 52, 0, 0, 0, 0}, DRAWN},
        {"KRK, Black stalemated", {1, 58, 56, 3, 55, 0, 0, 0, 0}, DRAWN},
        {"KPK, king in front on the sixth, Black to move", {1, 44, 60, 6, 36, 0, 0, 0, 0}, LOST},
        {"KPK, the same, White to move", {0, 44, 60, 6, 36, 0, 0, 0, 0}, WON},
        {"the same with colours swapped", {0, 4, 20, 12, 28, 0, 0, 0, 0}, LOST},
        {"KBK", {0, 4, 60, 4, 10, 0, 0, 0, 0}, DRAWN},
        {"KQKR: no table here", {0, 4, 60, 2, 10, 9, 20, 0, 0}, NONE},
        {"bare kings: no table", {0, 4, 60, 0, 0, 0, 0, 0, 0}, NONE},
        {"side to move 2", {2, 4, 60, 3, 0, 0, 0, 0, 0}, NONE},
        {"square 64", {0, 4, 60, 3, 64, 0, 0, 0, 0}, NONE},
        {"king square -1", {0, -1, 60, 3, 0, 0, 0, 0, 0}, NONE},
        {"king square 64", {0, 4, 64, 3, 0, 0, 0, 0, 0}, NONE},
        {"piece code 1", {0, 4, 60, 1, 0, 0, 0, 0, 0}, NONE},
        {"piece code 7", {0, 4, 60, 7, 0, 0, 0, 0, 0}, NONE},
        {"piece code 13", {0, 4, 60, 13, 0, 0, 0, 0, 0}, NONE},
        {"piece code -3", {0, 4, 60, -3, 0, 0, 0, 0, 0}, NONE},
        {"a piece on a king's square", {0, 4, 60, 3, 4, 0, 0, 0, 0}, NONE},
        {"kings on one square", {0, 4, 4, 3, 0, 0, 0, 0, 0}, NONE},
        {"two pieces on one square", {0, 4, 60, 3, 20, 10, 20, 0, 0}, NONE},
        {"three pieces, two on one square", {0, 4, 60, 3, 20, 10, 10, 5, 20}, NONE},
        {"a piece after an empty slot", {0, 4, 60, 0, 0, 3, 0, 0, 0}, WON},
        {"a piece in the last slot", {1, 41, 56, 0, 0, 0, 0, 3, 63}, LOST},
        {"an empty slot with a square", {0, 4, 60, 3, 0, 0, 5, 0, 0}, NONE},
        {"pawn on the first rank", {0, 4, 60, 6, 3, 0, 0, 0, 0}, NONE},
        {"pawn on the last rank", {0, 4, 60, 12, 58, 0, 0, 0, 0}, NONE},
        {"Black in check with White to move", {0, 4, 60, 3, 56, 0, 0, 0, 0}, NONE},
        {"kings side by side", {0, 4, 12, 3, 0, 0, 0, 0, 0}, NONE},
    };
    for (const Case& c : cases) {
        const int* a = c.args;
        EXPECT_EQ(classify(lib.probe(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8])),
                  c.expected)
            << c.what;
    }
}

TEST(BitbaseLibrary, LeavesOutFilesThatAreNotValid) {
    Library lib;
    ASSERT_TRUE(lib.load && lib.probe) << dlerror();
    TableDirectory dir;
    auto damage = [&](const char* name, auto&& change) {
        const fs::path file = dir.path / (std::string(name) + ".qbb");
        std::string bytes;
        {
            std::ifstream in(file, std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(in), {});
        }
        change(bytes);
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    };
    damage("KRK", [](std::string& b) { b.resize(b.size() - 1); });         // truncated
    damage("KQK", [](std::string& b) { b[8] = char(FILE_VERSION + 1); });  // another version
    damage("KPK", [](std::string& b) { b[b.size() - 100] ^= 0x10; });      // bad checksum
    damage("KBK", [](std::string& b) { b += '\0'; });                      // too long
    // A compressed body under a version-2 header (its header checksum made right).
    damage("KNK", [](std::string& b) {
        b[8] = char(FILE_VERSION_RAW);
        const std::uint32_t sum =
            dataChecksum(reinterpret_cast<const std::uint8_t*>(b.data()), HEADER_CHECKED);
        std::memcpy(b.data() + HEADER_CHECKED, &sum, 4);
    });
    // Only a file of the right size whose header and data check out is used.
    EXPECT_EQ(lib.load(dir.path.c_str(), 16 << 20, 2), 0);
    EXPECT_EQ(lib.probe(0, 4, 60, 3, 0, 0, 0, 0, 0), NO_ANSWER);
    EXPECT_EQ(lib.probe(0, 4, 60, 2, 0, 0, 0, 0, 0), NO_ANSWER);
    EXPECT_EQ(lib.probe(0, 44, 60, 6, 36, 0, 0, 0, 0), NO_ANSWER);
    EXPECT_EQ(lib.probe(0, 4, 60, 5, 10, 0, 0, 0, 0), NO_ANSWER);
    // Missing files are left out too; an uncompressed (version 2) file is read.
    fs::remove(dir.path / "KNK.qbb");
    writeRawTable(dir.path, *threeMen().tables[ending("KQK").key]);
    EXPECT_EQ(lib.load(dir.path.c_str(), 16 << 20, 2), 1);
    EXPECT_EQ(classify(lib.probe(0, 4, 60, 2, 0, 0, 0, 0, 0)), WON);
    EXPECT_EQ(classify(lib.probe(1, 4, 60, 2, 52, 0, 0, 0, 0)), DRAWN);
    EXPECT_EQ(lib.probe(0, 4, 60, 3, 0, 0, 0, 0, 0), NO_ANSWER);
    EXPECT_EQ(lib.load("/nonexistent/", 16 << 20, 2), 0);
    EXPECT_EQ(lib.load(nullptr, 16 << 20, 2), 0);
}

// The library answers alike from every version of a file: uncompressed, compressed four
// positions a byte, compressed in bit planes, and in another order of the men in the index
// (results and distances, every position).
TEST(BitbaseLibrary, EveryVersionOfAFileGivesTheSameScores) {
    Library lib;
    ASSERT_TRUE(lib.load && lib.probe) << dlerror();
    std::vector<std::vector<int>> scores;
    // Version 5 twice: in the order it chooses and with the piece before the black king.
    for (const std::uint32_t version : {FILE_VERSION_RAW, FILE_VERSION_PACKED,
                                        FILE_VERSION_PLANES, FILE_VERSION, FILE_VERSION + 1}) {
        const ScratchDirectory dir;
        for (const char* name : {"KPK", "KRK"}) {
            const Table& t = *threeMen().tables[ending(name).key];
            if (version == FILE_VERSION_RAW) {
                writeRawTable(dir.path, t);
                continue;
            }
            Ending swapped = t.ending;
            std::swap(swapped.order[0], swapped.order[1]);
            const std::vector<std::uint8_t> file =
                version > FILE_VERSION ? compressTable(t, FILE_VERSION, &swapped)
                                       : compressTable(t, version);
            std::ofstream(tableFileName(dir.path.string(), t.ending), std::ios::binary)
                .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
        }
        ASSERT_EQ(lib.load(dir.path.c_str(), 1 << 20, 2), 2) << version;
        std::vector<int>& got = scores.emplace_back();
        for (const char* name : {"KPK", "KRK"}) {
            const Ending e = ending(name);
            const int code = e.type[0] == PAWN ? 6 : 3;
            forEachPosition(e, [&](int side, std::uint32_t, const int* sq) {
                got.push_back(lib.probe(side, sq[0], sq[1], code, sq[2], 0, 0, 0, 0));
            });
        }
    }
    EXPECT_GT(scores[0].size(), 100000u);
    EXPECT_EQ(std::count(scores[0].begin(), scores[0].end(), NO_ANSWER), 0);
    for (std::size_t v = 1; v < scores.size(); ++v)
        EXPECT_TRUE(scores[v] == scores[0]) << v;
}

// Every position of KPK and KRK, with White's and with Black's pawn or rook, through the
// library from four threads at once, against the generator's own results. The cache is the
// smallest, so that the threads keep replacing each other's blocks.
TEST(BitbaseLibrary, EveryThreadGetsTheGeneratorsAnswer) {
    Library lib;
    ASSERT_TRUE(lib.load && lib.probe) << dlerror();
    TableDirectory dir;
    ASSERT_EQ(lib.load(dir.path.c_str(), 1, 2), 5);
    struct Probe {
        int args[9];
        Result expected;
    };
    std::vector<Probe> probes;
    for (const char* name : {"KPK", "KRK"}) {
        const Ending e = ending(name);
        const int code = e.type[0] == PAWN ? 6 : 3;
        forEachPosition(e, [&](int side, std::uint32_t index, const int* sq) {
            const Result r =
                tableResult(threeMen().tables[e.key]->data.data(), e.perSide, side, index);
            probes.push_back({{side, sq[0], sq[1], code, sq[2], 0, 0, 0, 0}, r});
            probes.push_back(
                {{side ^ 1, sq[1] ^ 56, sq[0] ^ 56, code + 6, sq[2] ^ 56, 0, 0, 0, 0}, r});
        });
    }
    std::atomic<int> wrong{0};
    auto work = [&](int offset) {
        for (std::size_t i = 0; i < probes.size(); ++i) {
            const Probe& p = probes[(i + std::size_t(offset) * 7919) % probes.size()];
            const int* a   = p.args;
            const int score = lib.probe(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8]);
            const Result got = score == 0 ? DRAW : score > 0 && score < 20000 ? WIN
                               : score < 0 && score > -20000                  ? LOSS
                                                                              : Result(3);
            wrong += got != p.expected;
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(work, t);
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_GT(probes.size(), 200000u);
}

// Wins score more the nearer mate or conversion is (these endings keep distances), and a loss
// scores the winner's score negated: the search is drawn towards mate and promotion.
TEST(BitbaseLibrary, WinsScoreProgress) {
    Library lib;
    ASSERT_TRUE(lib.load && lib.probe) << dlerror();
    TableDirectory dir;
    ASSERT_EQ(lib.load(dir.path.c_str(), 16 << 20, 2), 5);
    // KRK, White to move, rook h1 (7): mate in one with Ka6/Kb6 against Ka8 (Rh8), and a king
    // in the centre.
    const int mateInOne = lib.probe(0, 41, 56, 3, 7, 0, 0, 0, 0);
    const int centre    = lib.probe(0, 19, 35, 3, 7, 0, 0, 0, 0);
    EXPECT_EQ(mateInOne, 12000 + 500 + 4 * (127 - 1));
    EXPECT_GT(centre, 12000);
    EXPECT_LT(centre, mateInOne);
    EXPECT_EQ(lib.probe(1, 19, 56, 3, 7, 0, 0, 0, 0) < 0, true);
    // Mated: no plies left, the winner's material.
    EXPECT_EQ(lib.probe(1, 41, 56, 3, 63, 0, 0, 0, 0), -(12000 + 500 + 4 * 127));
    // KPK: the same kings, the pawn one rank further.
    EXPECT_GT(lib.probe(0, 44, 60, 6, 36, 0, 0, 0, 0), lib.probe(0, 44, 60, 6, 28, 0, 0, 0, 0));
}

// The engine with the library and the three-men files: its searches probe, count the hits in
// "bbhits" and report the library's scores.
TEST(BitbaseSession, SearchProbesAndCountsHits) {
    TableDirectory dir;
    fs::copy_file(QUELMAR_EGBB_LIBRARY, dir.path / "egbbso.so");
    session::EngineSession engine;
    ASSERT_TRUE(engine.started());
    engine.send("setoption name Bitbases Path value " + dir.path.string() + "/");
    engine.send("position fen 8/8/8/3k4/8/3K4/8/7R w - - 0 1");
    engine.send("go depth 6");
    const std::regex hits("score cp ([0-9]+) bbhits ([0-9]+) depth");
    bool probed = false;
    for (;;) {
        const auto line = engine.readLine();
        ASSERT_TRUE(line) << "no bestmove";
        std::smatch m;
        if (std::regex_search(*line, m, hits)) {
            EXPECT_GT(std::stoi(m[1]), 12000) << *line;
            probed = probed || std::stoi(m[2]) > 0;
        }
        if (line->rfind("bestmove", 0) == 0)
            break;
    }
    EXPECT_TRUE(probed);
    engine.send("quit");
}

// Generates every four-men ending (or keeps the valid files of an earlier run) and checks
// every position of every table against its moves, with the generator's own tool.
TEST(DeepBitbases, EveryFourMenTablePassesTheVerifier) {
    const std::string directory = QUELMAR_EGBB_TEST_DIR;
    fs::create_directories(directory);
    session::SessionOptions options;
    options.binary    = QUELMAR_EGBBGEN_PATH;
    options.arguments = {"--dir", directory, "all4"};
    const auto generated = session::runSession("", options, 1800 * 1000);
    ASSERT_EQ(generated.exitCode, 0) << generated.out << generated.err;
    options.arguments = {"--verify", "--dir", directory, "all4"};
    const auto verified = session::runSession("", options, 1800 * 1000);
    EXPECT_EQ(verified.exitCode, 0) << verified.out << verified.err;
    EXPECT_NE(verified.out.find("verified: 0 positions that break the conditions"),
              std::string::npos)
        << verified.out;
    EXPECT_NE(verified.out.find("35 endings"), std::string::npos) << verified.out;
    // The longest mates with bishop and knight (33 moves) and with two bishops (19).
    for (const auto& [name, moves] : {std::pair{"KBNK", 33}, std::pair{"KBBK", 19}}) {
        const Ending e = ending(name);
        Table t;
        ASSERT_TRUE(readTable(directory, e, t)) << name;
        int longest = 0;
        for (std::uint32_t index = 0; index < e.perSide; ++index)
            if (tableResult(t.data.data(), e.perSide, 0, index) == WIN)
                longest = std::max<int>(longest, t.data[dataBytes(e) + index]);
        EXPECT_EQ(longest, 2 * moves - 1) << name;
    }

    // One five-men ending (pawnless, both cores: well under a minute) for the probes below.
    options.arguments = {"--dir", directory, "KRBKR"};
    const auto fiveMen = session::runSession("", options, 1800 * 1000);
    ASSERT_EQ(fiveMen.exitCode, 0) << fiveMen.out << fiveMen.err;

    // Another caller lists the men in its own order (Toga II: White's first, then by kind):
    // every order of the three slots, empty ones included, gets the same answer.
    Library lib;
    ASSERT_TRUE(lib.load && lib.probe) << dlerror();
    ASSERT_GT(lib.load((directory + "/").c_str(), 16 << 20, 2), 30);
    // White king, black king, then up to three men; squares: e1 4, e8 60, d1 3, a7 48, c3 18,
    // f6 45, b2 9, h3 23.
    struct Men {
        const char* what;
        int side, whiteKing, blackKing, men[3][2];
    };
    const Men positions[] = {
        {"KQKR", 0, 4, 60, {{2, 3}, {9, 48}, {0, 0}}},
        {"KRKP", 1, 4, 60, {{3, 18}, {12, 45}, {0, 0}}},
        {"KBNK", 0, 4, 60, {{4, 9}, {5, 23}, {0, 0}}},
        {"KRBKR", 0, 4, 60, {{3, 3}, {4, 18}, {9, 45}}},
    };
    int order[3] = {0, 1, 2};
    for (const Men& p : positions) {
        std::sort(order, order + 3);
        const int reference = lib.probe(p.side, p.whiteKing, p.blackKing, p.men[0][0],
                                        p.men[0][1], p.men[1][0], p.men[1][1], p.men[2][0],
                                        p.men[2][1]);
        EXPECT_NE(reference, NO_ANSWER) << p.what;
        do {
            const auto& a = p.men[order[0]];
            const auto& b = p.men[order[1]];
            const auto& c = p.men[order[2]];
            EXPECT_EQ(lib.probe(p.side, p.whiteKing, p.blackKing, a[0], a[1], b[0], b[1], c[0],
                                c[1]),
                      reference)
                << p.what << " in slot order " << order[0] << order[1] << order[2];
        } while (std::next_permutation(order, order + 3));
    }

    // A real client: Debian's Toga II loads the library from its "Bitbases Path" and passes the
    // men in its own order. At depth 2 it scores won positions as wins, drawn ones as draws;
    // without the library it only evaluates.
    const char* toga = "/usr/games/toga2";
    REQUIRE_PROGRAMS(toga);
    fs::copy_file(QUELMAR_EGBB_LIBRARY, fs::path(directory) / "egbbso.so",
                  fs::copy_options::overwrite_existing);
    const TableDirectory withoutLibrary;  // three-men files but no egbbso.so
    auto togaScore = [&](const std::string& path, const char* fen) {
        session::SessionOptions togaOptions;
        togaOptions.binary = toga;
        session::EngineSession client(togaOptions);
        client.send("uci");
        client.waitFor("uciok");
        client.send("setoption name Bitbases Path value " + path + "/");
        client.send("isready");
        client.waitFor("readyok");
        client.send(std::string("position fen ") + fen);
        client.send("go depth 2");
        int score = 0;
        for (std::optional<std::string> line; (line = client.readLine());) {
            std::smatch match;
            if (std::regex_search(*line, match, std::regex(" score cp (-?[0-9]+)")))
                score = std::stoi(match[1]);
            if (line->rfind("bestmove", 0) == 0)
                break;
        }
        client.send("quit");
        client.wait();
        return score;
    };
    enum Kind { TOGA_WON, TOGA_DRAWN, TOGA_LOST };
    const std::pair<const char*, Kind> samples[] = {
        {"8/8/8/4k3/8/8/8/R3K3 w - - 0 1", TOGA_WON},        // KRK
        {"4k3/8/8/8/8/2B5/1N6/4K3 w - - 0 1", TOGA_WON},     // KBNK, a long win
        {"4k3/8/8/8/8/8/1q6/4K2R w - - 0 1", TOGA_LOST},     // KRKQ
        {"4k3/8/8/3n4/8/8/8/4K2Q b - - 0 1", TOGA_LOST},     // KQKN, the knight's side to move
        {"8/8/4k3/8/8/3K4/8/4B2b w - - 0 1", TOGA_DRAWN},    // KBKB
        {"8/5k2/8/8/2r5/8/4K3/R7 w - - 0 1", TOGA_DRAWN},    // KRKR
        {"8/5Kr1/8/8/6R1/8/k2B4/8 w - - 0 1", TOGA_WON},     // KRBKR
        {"8/8/8/8/5B2/3R2k1/2K5/1r6 b - - 0 1", TOGA_LOST},  // KRBKR, the rook's side to move
        {"8/2R5/1K6/8/8/3k4/1r6/6B1 w - - 0 1", TOGA_DRAWN},  // KRBKR
    };
    for (const auto& [fen, kind] : samples) {
        const int score = togaScore(directory, fen);
        if (kind == TOGA_WON)
            EXPECT_GT(score, 5000) << fen;
        else if (kind == TOGA_LOST)
            EXPECT_LT(score, -5000) << fen;
        else
            EXPECT_EQ(score, 0) << fen;
    }
    EXPECT_LT(togaScore(withoutLibrary.path.string(), samples[1].first), 5000);
}

}  // namespace
