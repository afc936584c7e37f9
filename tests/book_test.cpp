// SPDX-License-Identifier: GPL-3.0-or-later
// The opening book: book keys, reading the file, the weighted choice, the matching of castling
// and promotion entries, the messages and the fatal errors, and the default book.
#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "board/fen.h"
#include "board/play.h"
#include "board/position.h"
#include "board/tables.h"
#include "board/text.h"
#include "book/book.h"
#include "engine/options.h"
#include "movegen/picker.h"
#include "tests/board_support.h"

namespace {
constexpr HashKey START_KEY = 0x463B96181691FC9CULL;
using support::initTablesOnce;
using support::START_FEN;

// A book move word: to-square, from-square << 6, promotion piece << 12.
std::uint16_t bookWord(const char* from, const char* to, int promotion = 0) {
    return std::uint16_t(squareFromText(to) | squareFromText(from) << 6 | promotion << 12);
}

std::string moveText(Move m) {
    char text[8];
    moveToText(m, text);
    return m ? text : "none";
}

struct BookFixture : testing::Test {
    Position* pos = nullptr;
    std::string path;

    void SetUp() override {
        initTablesOnce();
        pos     = newPosition();
        ownBook = 1;
        path    = testing::TempDir() + "quelmar_book_"
             + testing::UnitTest::GetInstance()->current_test_info()->name() + ".bin";
    }
    void TearDown() override {
        bookClose();
        freePosition(pos);
        std::remove(path.c_str());
    }

    // Writes the entries as they come (the test keeps them sorted), every number big-endian.
    void writeBook(const std::vector<BookEntry>& entries, const std::string& tail = "") {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        for (const BookEntry& e : entries) {
            const std::uint64_t fields[] = {e.key, e.move, e.weight, e.learn[0], e.learn[1]};
            const int widths[]           = {8, 2, 2, 2, 2};
            for (int f = 0; f < 5; ++f)
                for (int byte = widths[f] - 1; byte >= 0; --byte)
                    std::fputc(int(fields[f] >> (8 * byte) & 0xFF), file);
        }
        std::fputs(tail.c_str(), file);
        std::fclose(file);
    }
    static std::string openBook(const std::string& name) {
        bookFile = name;
        testing::internal::CaptureStdout();
        bookOpen();
        return testing::internal::GetCapturedStdout();
    }
    void setFen(const char* fen) { setPositionFromFen(*pos, fen); }
    // How often each move text comes out of the book in a number of draws.
    std::vector<std::pair<std::string, int>> draws(int count) {
        std::vector<std::pair<std::string, int>> seen;
        for (int i = 0; i < count; ++i) {
            const std::string text = moveText(bookMove(*pos));
            bool found = false;
            for (auto& [move, n] : seen)
                if (move == text)
                    ++n, found = true;
            if (!found)
                seen.push_back({text, 1});
        }
        return seen;
    }
};

using Book      = BookFixture;
using BookDeath = BookFixture;

struct KeyCase {
    const char* fen;
    HashKey key;
};

// The format's published keys. The en-passant fields name the square after every double step,
// as GUIs write them; the key counts it only when a pawn of the side to move could take.
constexpr KeyCase PUBLISHED_KEYS[] = {
    {START_FEN, START_KEY},
    {"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1", 0x823C9B50FD114196ULL},
    {"rnbqkbnr/ppp1pppp/8/3p4/4P3/8/PPPP1PPP/RNBQKBNR w KQkq d6 0 2", 0x0756B94461C50FB0ULL},
    {"rnbqkbnr/ppp1pppp/8/3pP3/8/8/PPPP1PPP/RNBQKBNR b KQkq - 0 2", 0x662FAFB965DB29D4ULL},
    {"rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3", 0x22A48B5A8E47FF78ULL},
    {"rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPPKPPP/RNBQ1BNR b kq - 0 3", 0x652A607CA3F242C1ULL},
    {"rnbq1bnr/ppp1pkpp/8/3pPp2/8/8/PPPPKPPP/RNBQ1BNR w - - 0 4", 0x00FDD303C946BDD9ULL},
    {"rnbqkbnr/p1pppppp/8/8/PpP4P/8/1P1PPPP1/RNBQKBNR b KQkq c3 0 3", 0x3C8123EA7B067637ULL},
    {"rnbqkbnr/p1pppppp/8/8/P6P/R1p5/1P1PPPP1/1NBQKBNR b Kkq - 0 4", 0x5C3F9B829B279560ULL},
};

TEST_F(Book, KeysOfPublishedPositions) {
    for (const KeyCase& c : PUBLISHED_KEYS) {
        setFen(c.fen);
        EXPECT_EQ(bookKey(*pos), c.key) << c.fen;
    }
}

TEST_F(Book, KeysAlongPublishedGames) {
    // The same positions reached by moves: a double step sets the engine's en-passant square
    // only when an enemy pawn stands beside it.
    const struct {
        const char* moves;
        int keyIndex;
    } cases[] = {
        {"", 0},
        {"e2e4", 1},
        {"e2e4 d7d5", 2},
        {"e2e4 d7d5 e4e5", 3},
        {"e2e4 d7d5 e4e5 f7f5", 4},
        {"e2e4 d7d5 e4e5 f7f5 e1e2", 5},
        {"e2e4 d7d5 e4e5 f7f5 e1e2 e8f7", 6},
        {"a2a4 b7b5 h2h4 b5b4 c2c4", 7},
        {"a2a4 b7b5 h2h4 b5b4 c2c4 b4c3 a1a3", 8},
    };
    for (const auto& c : cases) {
        setInitialPosition(*pos);
        playMoves(*pos, c.moves);
        EXPECT_EQ(bookKey(*pos), PUBLISHED_KEYS[c.keyIndex].key) << c.moves;
    }
}

TEST_F(Book, EnPassantSquareWithoutATakerLeavesTheKey) {
    // Same placement with and without the square: a taker beside the pawn, none, or a square
    // that a FEN text puts where no double step can have been made.
    const struct {
        const char* withSquare;
        const char* without;
        bool differs;
    } cases[] = {
        {"4k3/8/8/3pP3/8/8/8/4K3 w - d6", "4k3/8/8/3pP3/8/8/8/4K3 w - -", true},
        {"4k3/8/8/3p3P/8/8/8/4K3 w - d6", "4k3/8/8/3p3P/8/8/8/4K3 w - -", false},
        {"4k3/8/8/8/Pp6/8/8/4K3 b - a3", "4k3/8/8/8/Pp6/8/8/4K3 b - -", true},
        {"4k3/8/8/8/PP6/8/8/4K3 b - b3", "4k3/8/8/8/PP6/8/8/4K3 b - -", false},  // no black pawn
        {"4k3/8/8/8/8/8/8/4K2P w - h1", "4k3/8/8/8/8/8/8/4K2P w - -", false},
        {"p3k3/8/8/8/8/8/8/4K3 b - h8", "p3k3/8/8/8/8/8/8/4K3 b - -", false},
    };
    for (const auto& c : cases) {
        setFen(c.withSquare);
        const HashKey with = bookKey(*pos);
        setFen(c.without);
        EXPECT_EQ(with != bookKey(*pos), c.differs) << c.withSquare;
    }
}

TEST_F(Book, LoneEntryIsAlwaysPlayed) {
    writeBook({{START_KEY, bookWord("e2", "e4"), 1, {0, 0}}});
    EXPECT_EQ(openBook(path), "info book (" + path + ") loaded\n");
    EXPECT_TRUE(bookUsable());
    setFen(START_FEN);
    EXPECT_EQ(draws(500), (std::vector<std::pair<std::string, int>>{{"e2e4", 500}}));
}

TEST_F(Book, WeightsShareTheDraws) {
    writeBook({{START_KEY, bookWord("e2", "e4"), 3, {0, 0}},
               {START_KEY, bookWord("d2", "d4"), 1, {0, 0}}});
    openBook(path);
    setFen(START_FEN);
    const auto seen = draws(4000);
    ASSERT_EQ(seen.size(), 2u);
    for (const auto& [move, n] : seen) {
        if (move == "e2e4") {  // three in four; seven standard deviations either side
            EXPECT_TRUE(n > 2800 && n < 3200) << n;
        }
    }
}

TEST_F(Book, WeightZeroIsNeverChosen) {
    writeBook({{START_KEY, bookWord("e2", "e4"), 0, {0, 0}},
               {START_KEY, bookWord("d2", "d4"), 2, {0, 0}},
               {START_KEY, bookWord("c2", "c4"), 0, {0, 0}}});
    openBook(path);
    setFen(START_FEN);
    EXPECT_EQ(draws(300), (std::vector<std::pair<std::string, int>>{{"d2d4", 300}}));

    writeBook({{START_KEY, bookWord("e2", "e4"), 0, {0, 0}}});
    openBook(path);
    EXPECT_EQ(bookMove(*pos), 0u);
}

TEST_F(Book, BinarySearchFindsTheFirstEntryOfTheRun) {
    // Other keys on both sides, and a run whose only playable entry is its first: landing
    // anywhere else in the run would give no move. A trailing partial entry is ignored.
    std::vector<BookEntry> entries;
    GRand* generator = g_rand_new_with_seed(7);
    for (int i = 0; i < 300; ++i) {
        const std::uint64_t key = std::uint64_t(g_rand_int(generator)) << 32 | g_rand_int(generator);
        entries.push_back({key, bookWord("a2", "a3"), 1, {0, 0}});
    }
    g_rand_free(generator);
    const std::uint16_t run[] = {bookWord("e2", "e4"), bookWord("d2", "d4"), bookWord("c2", "c4")};
    for (int copy = 0; copy < 3; ++copy)
        for (const std::uint16_t word : run)
            entries.push_back({START_KEY, word, std::uint16_t(copy == 0 && word == run[0]), {0, 0}});
    std::stable_sort(entries.begin(), entries.end(),
                     [](const BookEntry& a, const BookEntry& b) { return a.key < b.key; });
    writeBook(entries, "partial");
    openBook(path);
    setFen(START_FEN);
    EXPECT_EQ(draws(50), (std::vector<std::pair<std::string, int>>{{"e2e4", 50}}));
    setFen("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1");
    EXPECT_EQ(bookMove(*pos), 0u);  // not in the book

    // The last full entry before the partial one.
    writeBook({{1, bookWord("a2", "a3"), 1, {0, 0}}, {START_KEY, bookWord("e2", "e4"), 1, {0, 0}}},
              "0123456789");
    openBook(path);
    setFen(START_FEN);
    EXPECT_EQ(moveText(bookMove(*pos)), "e2e4");
}

struct EntryCase {
    const char* fen;
    std::uint16_t word;
    Move expected;  // 0: the entry names no legal move
};

TEST_F(Book, CastlingAndPromotionEntriesArePlayed) {
    const char* castles    = "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1";
    const char* castlesB   = "r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1";
    const char* promotes   = "1n5k/P7/8/8/8/8/8/K7 w - - 0 1";
    const char* promotesB  = "k7/8/8/8/8/8/p7/6NK b - - 0 1";
    const EntryCase cases[] = {
        {castles, bookWord("e1", "h1"), encodeMove(CASTLE, E1, G1)},
        {castles, bookWord("e1", "a1"), encodeMove(CASTLE, E1, C1)},
        {castlesB, bookWord("e8", "h8"), encodeMove(CASTLE, E8, G8)},
        {castlesB, bookWord("e8", "a8"), encodeMove(CASTLE, E8, C8)},
        {castles, bookWord("e1", "f1"), encodeMove(QUIET, E1, F1)},
        {castles, bookWord("h1", "h8"), encodeMove(CAPTURE, H1, H8)},
        {castles, bookWord("e1", "g1"), 0},  // the engine's own castling word is not the format's
        {promotes, bookWord("a7", "a8", 4), encodeMove(PROMOTE_QUEEN, 48, A8)},
        {promotes, bookWord("a7", "a8", 1), encodeMove(PROMOTE_KNIGHT, 48, A8)},
        {promotes, bookWord("a7", "b8", 3), encodeMove(PROMOTE_ROOK, 48, B8)},
        {promotes, bookWord("a7", "b8", 2), encodeMove(PROMOTE_BISHOP, 48, B8)},
        {promotes, bookWord("a7", "a8"), 0},     // a promotion must name its piece
        {promotes, bookWord("a7", "a8", 5), 0},  // no such piece
        {promotes, bookWord("a1", "a2", 4), 0},  // nor may another move carry one
        {promotesB, bookWord("a2", "a1", 4), encodeMove(PROMOTE_QUEEN, 8, A1)},
        {promotesB, bookWord("a2", "a1", 2), encodeMove(PROMOTE_BISHOP, 8, A1)},
    };
    for (const EntryCase& c : cases) {
        setFen(c.fen);
        writeBook({{bookKey(*pos), c.word, 1, {0, 0}}});
        openBook(path);
        EXPECT_EQ(moveText(bookMove(*pos)), moveText(c.expected)) << c.fen << " word " << c.word;
    }
}

TEST_F(Book, EmptyFileIsLoadedAndGivesNoMove) {
    writeBook({});
    EXPECT_EQ(openBook(path), "info book (" + path + ") loaded\n");
    EXPECT_TRUE(bookUsable());
    setFen(START_FEN);
    EXPECT_EQ(bookMove(*pos), 0u);
}

TEST_F(Book, MissingFileOrDirectoryIsNotLoaded) {
    for (const std::string& name : {path + ".missing", testing::TempDir()}) {
        EXPECT_EQ(openBook(name), "info book (" + name + ") not loaded\n");
        EXPECT_FALSE(bookUsable());
        setFen(START_FEN);
        EXPECT_EQ(bookMove(*pos), 0u);
    }
}

TEST_F(Book, OwnBookFalseKeepsTheBookOpenButUnused) {
    writeBook({{START_KEY, bookWord("e2", "e4"), 1, {0, 0}}});
    registerOptions();
    testing::internal::CaptureStdout();
    setOptionCommand((" name Book File value " + path).c_str());
    setOptionCommand(" name OwnBook value false");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "info book (" + path + ") loaded\n");
    EXPECT_FALSE(bookUsable());
    ownBook = 1;
    EXPECT_TRUE(bookUsable());
    // A new file name re-opens: the old book is closed even when the new one is missing.
    testing::internal::CaptureStdout();
    setOptionCommand(" name book file value ./no-such-book.bin");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "info book (./no-such-book.bin) not loaded\n");
    EXPECT_FALSE(bookUsable());
    bookFile = "./performance.bin";
}

TEST_F(BookDeath, ReadAndSeekFailuresAreFatal) {
    writeBook({}, "0123456789");
    EXPECT_EXIT(
        {
            std::FILE* file = std::fopen(path.c_str(), "rb");
            readInteger(file, 8);
            readInteger(file, 8);
        },
        testing::ExitedWithCode(EXIT_FAILURE), "^readInteger\\(\\): fgetc\\(\\): EOF reached\n$");
    EXPECT_EXIT(readInteger(std::fopen(testing::TempDir().c_str(), "rb"), 1),
                testing::ExitedWithCode(EXIT_FAILURE),
                "^readInteger\\(\\): fgetc\\(\\): Is a directory\n$");
    EXPECT_EXIT(
        {
            openBook(path);
            BookEntry entry;
            readEntry(entry, -1);
        },
        testing::ExitedWithCode(EXIT_FAILURE), "^readEntry\\(\\): fseek\\(\\): Invalid argument\n$");
    // A pipe opens like a file but cannot seek.
    EXPECT_EXIT(
        {
            int ends[2];
            if (pipe(ends) != 0)
                std::exit(0);
            openBook("/proc/self/fd/" + std::to_string(ends[0]));
        },
        testing::ExitedWithCode(EXIT_FAILURE), "bookOpen\\(\\): fseek\\(\\): Illegal seek\n$");
}

TEST_F(Book, DefaultBookAnswersAndCastles) {
    const std::string name = QUELMAR_RUN_DIR "/performance.bin";
    if (access(name.c_str(), R_OK) != 0)
        GTEST_SKIP() << name << " has not been built (needs polyglot and scid-data)";
    EXPECT_EQ(openBook(name), "info book (" + name + ") loaded\n");
    setFen(START_FEN);
    RootMoveList* legal = new RootMoveList;
    buildLegalMoves(*pos, *legal);
    for (int i = 0; i < 20; ++i) {
        const Move m = bookMove(*pos);
        bool isLegal = false;
        for (int k = 0; k < legal->count; ++k)
            isLegal |= legal->entries[k].move == m;
        EXPECT_TRUE(isLegal) << moveText(m);
    }
    delete legal;
    // The Spanish main line castles here in most named lines.
    setFen("r1bqkb1r/1ppp1ppp/p1n2n2/4p3/B3P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 5");
    bool castled = false;
    for (int i = 0; i < 200 && !castled; ++i)
        castled = bookMove(*pos) == encodeMove(CASTLE, E1, G1);
    EXPECT_TRUE(castled);
}
}  // namespace
