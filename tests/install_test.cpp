// SPDX-License-Identifier: GPL-3.0-or-later
// The engine away from its build tree: the book and the bitbases found from the executable's
// place (beside it, then the installed data directories), the command line ("bench",
// "--version", "--help"), and, in the Deep suites, the build installed with cmake --install,
// the Debian package and the top-level Makefile from a fresh clone.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <string>
#include <vector>

#include "system/data_path.h"
#include "tests/engine_session.h"
#include "tests/install_support.h"
#include "tests/require_programs.h"

namespace {

namespace fs = std::filesystem;
using install::TemporaryDirectory;
using session::EngineSession;

void writeFile(const fs::path& path, const std::string& bytes = "x") {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// A book of one entry: 1.e4 from the start position (key, move e2e4, weight, learn).
std::string oneMoveBook() {
    const std::uint64_t key = 0x463b96181691fc9cULL;
    std::string bytes;
    for (int shift = 56; shift >= 0; shift -= 8)
        bytes += char((key >> shift) & 0xff);
    const unsigned move = (12u << 6) | 28u;
    bytes += {char(move >> 8), char(move & 0xff), 0, 1, 0, 0, 0, 0};
    return bytes;
}

TEST(DataPath, FindsTheFirstPlaceThatHasTheFile) {
    TemporaryDirectory root;
    const fs::path prefix    = root.path / "p";
    const std::string engine = (prefix / "games/quelmar").string();
    writeFile(engine);
    writeFile(prefix / "games/beside.bin");
    writeFile(prefix / "share/quelmar/beside.bin");
    writeFile(prefix / "share/quelmar/book.bin");
    writeFile(prefix / "lib/quelmar/egbb/egbbso.so");
    writeFile(prefix / "games/egbb-empty/readme");
    fs::create_directories(prefix / "games/folder.bin");
    writeFile(root.path / "here.bin");
    const std::string p       = prefix.string();
    const std::string tooLong = std::string(5000, 'a') + ".bin";
    struct Case {
        std::string name;
        const char* installed;
        const char* inside;
        std::string expected;
    } cases[] = {
        {"./book.bin", INSTALLED_BOOK_DIRECTORY, "", p + "/share/quelmar/book.bin"},
        {"beside.bin", INSTALLED_BOOK_DIRECTORY, "", p + "/games/beside.bin"},
        {"./egbb/", INSTALLED_BITBASES_DIRECTORY, "egbbso.so", p + "/lib/quelmar/egbb/"},
        // A directory without the library does not count; nor does a directory as a book.
        {"egbb-empty/", INSTALLED_BITBASES_DIRECTORY, "egbbso.so", "egbb-empty/"},
        {"folder.bin", INSTALLED_BOOK_DIRECTORY, "", "folder.bin"},
        {"./here.bin", INSTALLED_BOOK_DIRECTORY, "", "./here.bin"},
        {"./missing.bin", INSTALLED_BOOK_DIRECTORY, "", "./missing.bin"},
        {p + "/nothing.bin", INSTALLED_BOOK_DIRECTORY, "", p + "/nothing.bin"},
        {"", INSTALLED_BOOK_DIRECTORY, "", ""},
        {tooLong, INSTALLED_BOOK_DIRECTORY, "", tooLong},
    };
    const fs::path before = fs::current_path();
    fs::current_path(root.path);
    for (const Case& c : cases)
        EXPECT_EQ(findDataPath(c.name, c.installed, c.inside, engine), c.expected)
            << c.name.substr(0, 40);
    // Without the executable's place only the working directory counts.
    EXPECT_EQ(findDataPath("./book.bin", INSTALLED_BOOK_DIRECTORY, "", ""), "./book.bin");
    fs::current_path(before);
    // The test binary's own path, as the kernel gives it.
    EXPECT_EQ(fs::path(executablePath()).filename(), "quelmar_tests");
}

// The engine copied into a prefix P laid out as an installation would be: P/games/quelmar,
// optionally the book in P/share/quelmar/ and the library with the KRK table in
// P/lib/quelmar/egbb/. It is started from P/../elsewhere.
struct FakeInstall {
    TemporaryDirectory root;
    fs::path prefix, elsewhere;

    FakeInstall(bool book, bool bitbases) {
        prefix    = fs::canonical(root.path) / "prefix";
        elsewhere = root.path / "elsewhere";
        fs::create_directories(prefix / "games");
        fs::create_directories(elsewhere);
        fs::copy_file(QUELMAR_ENGINE_PATH, engine());
        if (book)
            writeFile(prefix / "share/quelmar/performance.bin", oneMoveBook());
        if (bitbases)
            addBitbases(prefix / "lib/quelmar/egbb");
    }
    std::string engine() const { return (prefix / "games/quelmar").string(); }

    static void addBitbases(const fs::path& directory) {
        fs::create_directories(directory);
        fs::copy_file(QUELMAR_EGBB_LIBRARY, directory / "egbbso.so");
        session::SessionOptions options;
        options.binary    = QUELMAR_EGBBGEN_PATH;
        options.arguments = {"--dir", directory.string(), "KRK"};
        EXPECT_EQ(session::runSession("", options).exitCode, 0);
    }
};

// The lines the engine prints at start-up (up to "readyok").
std::vector<std::string> startUpLines(EngineSession& engine) {
    std::vector<std::string> lines;
    engine.send("isready");
    while (const auto line = engine.readLine()) {
        if (*line == "readyok")
            return lines;
        lines.push_back(*line);
    }
    ADD_FAILURE() << "no readyok";
    return lines;
}

bool hasLine(const std::vector<std::string>& lines, const std::string& text) {
    for (const std::string& line : lines)
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

// From the start position: the book's move, played without a search.
void expectBookMove(EngineSession& engine, const std::string& move) {
    engine.send("position startpos");
    engine.send("go depth 5");
    const auto line = engine.waitFor("bestmove");
    ASSERT_TRUE(line);
    EXPECT_EQ(*line, "bestmove " + move + " ");
    EXPECT_EQ(engine.out().find("info depth"), std::string::npos) << engine.out();
}

// A search of rook and king against king whose probes of the library answer.
void expectBitbaseHits(EngineSession& engine) {
    engine.send("position fen 8/8/8/3k4/8/3K4/8/7R w - - 0 1");
    engine.send("go depth 6");
    ASSERT_TRUE(engine.waitFor("bestmove"));
    EXPECT_TRUE(std::regex_search(engine.out(), std::regex("bbhits [1-9]"))) << engine.out();
}

session::SessionOptions startIn(const std::string& binary, const fs::path& directory) {
    session::SessionOptions options;
    options.binary    = binary;
    options.directory = directory.string();
    return options;
}

TEST(InstalledLayout, FindsBookAndBitbasesFromAnotherDirectory) {
    FakeInstall tree(true, true);
    EngineSession engine(startIn(tree.engine(), tree.elsewhere));
    ASSERT_TRUE(engine.started());
    const auto lines = startUpLines(engine);
    EXPECT_TRUE(hasLine(lines, "info book (" + (tree.prefix / "share/quelmar/performance.bin").string() +
                                   ") loaded"))
        << engine.out();
    EXPECT_FALSE(hasLine(lines, "egbbso.so")) << engine.out();
    expectBookMove(engine, "e2e4");
    expectBitbaseHits(engine);
    engine.send("quit");
    EXPECT_EQ(engine.wait().exitCode, 0);
}

// Beside the executable (as in the build's run/ directory) comes before the installed
// directories; an executable reached through a symbolic link finds its data by its real place.
TEST(InstalledLayout, BesideTheExecutableAndThroughASymlink) {
    FakeInstall tree(true, false);
    writeFile(tree.prefix / "games/performance.bin", oneMoveBook());
    FakeInstall::addBitbases(tree.prefix / "games/egbb");
    const fs::path link = tree.root.path / "bin/quelmar";
    fs::create_directories(link.parent_path());
    fs::create_symlink(tree.engine(), link);
    EngineSession engine(startIn(link.string(), tree.elsewhere));
    ASSERT_TRUE(engine.started());
    const auto lines = startUpLines(engine);
    EXPECT_TRUE(hasLine(lines, "info book (" + (tree.prefix / "games/performance.bin").string() +
                                   ") loaded"))
        << engine.out();
    EXPECT_FALSE(hasLine(lines, "egbbso.so")) << engine.out();
    expectBitbaseHits(engine);
    engine.send("quit");
    EXPECT_EQ(engine.wait().exitCode, 0);
}

// Data in the working directory is taken as it stands, under the name the option gives, as in
// the build's run/ directory.
TEST(InstalledLayout, TheWorkingDirectoryComesFirst) {
    FakeInstall tree(true, false);
    writeFile(tree.elsewhere / "performance.bin", oneMoveBook());
    EngineSession engine(startIn(tree.engine(), tree.elsewhere));
    ASSERT_TRUE(engine.started());
    EXPECT_TRUE(hasLine(startUpLines(engine), "info book (./performance.bin) loaded"))
        << engine.out();
    engine.send("quit");
    EXPECT_EQ(engine.wait().exitCode, 0);
}

// Nothing anywhere, or names longer than the system allows: the "not loaded" reports under the
// names given, and the engine goes on searching.
TEST(InstalledLayout, MissingDataAndOverlongNamesAreReportedAndTheEngineGoesOn) {
    FakeInstall tree(false, false);
    fs::create_directories(tree.prefix / "share/quelmar");
    fs::create_directories(tree.prefix / "lib/quelmar/egbb");
    EngineSession engine(startIn(tree.engine(), tree.elsewhere));
    ASSERT_TRUE(engine.started());
    const auto lines = startUpLines(engine);
    EXPECT_TRUE(hasLine(lines, "info book (./performance.bin) not loaded")) << engine.out();
    EXPECT_TRUE(hasLine(lines, "info ./egbb/egbbso.so")) << engine.out();
    const std::string longBook = std::string(5000, 'b') + ".bin";
    const std::string longPath = std::string(5000, 'e') + "/";
    engine.send("setoption name Book File value " + longBook);
    engine.send("setoption name Bitbases Path value " + longPath);
    const auto again = startUpLines(engine);
    EXPECT_TRUE(hasLine(again, "info book (" + longBook + ") not loaded")) << engine.out();
    EXPECT_TRUE(hasLine(again, "info " + longPath)) << engine.out();
    engine.send("position startpos");
    engine.send("go depth 3");
    EXPECT_TRUE(engine.waitFor("bestmove"));
    engine.send("quit");
    EXPECT_EQ(engine.wait().exitCode, 0);
}

TEST(CommandLine, VersionHelpAndUnknownArguments) {
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        std::string out, err;
    } cases[] = {
        {{"--version"}, 0, "Quelmar 1.2a Lin32\n", ""},
        {{"--help"}, 0, "usage: quelmar ", ""},
        {{"--bogus"}, 2, "", "quelmar: unknown argument '--bogus'\nusage: quelmar "},
        {{"bench", "9"}, 2, "", "quelmar: unknown argument '9'\n"},
        {{"--version", "x"}, 2, "", "quelmar: unknown argument 'x'\n"},
        {{""}, 2, "", "quelmar: unknown argument ''\n"},
    };
    for (const Case& c : cases) {
        session::SessionOptions options;
        options.arguments = c.arguments;
        const auto result = session::runSession("", options);
        SCOPED_TRACE(c.arguments[0]);
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_EQ(result.out.rfind(c.out, 0), 0u) << result.out;
        EXPECT_EQ(result.err.rfind(c.err, 0), 0u) << result.err;
        if (c.exitCode != 0) {
            EXPECT_EQ(result.out, "");
        }
    }
}

// --- The build installed, packaged and built by the Makefile (slow: the Deep suites) ---

session::SessionResult shell(const std::string& script, const std::vector<std::string>& arguments,
                             const fs::path& directory, int timeoutMs) {
    session::SessionOptions options;
    options.binary    = "/bin/sh";
    options.arguments = {"-c", script, "sh"};
    options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
    options.directory = directory.string();
    return session::runSession("", options, timeoutMs);
}

// cmake --install into a temporary prefix: the tree, then the installed engine started in
// another directory finds the installed book and bitbases.
TEST(DeepInstall, InstalledEngineWorksFromAnotherDirectory) {
    install::InstalledTree tree;
    ASSERT_TRUE(tree.installed()) << tree.result.out << tree.result.err;
    const fs::path prefix = fs::canonical(tree.prefix);
    for (const char* file :
         {"games/quelmar", "games/quelmar-tool", "games/quelmar-egbbgen",
          "share/quelmar/performance.bin", "lib/quelmar/egbb/egbbso.so", "lib/quelmar/egbb/KRK.qbb",
          "lib/quelmar/egbb/KQKR.qbb", "share/man/man6/quelmar.6", "share/man/man6/quelmar-tool.6",
          "share/doc/quelmar/README.md", "share/doc/quelmar/copyright"})
        EXPECT_TRUE(fs::exists(prefix / file)) << file;
    int tables = 0;
    for (const auto& entry : fs::directory_iterator(prefix / "lib/quelmar/egbb"))
        tables += entry.path().extension() == ".qbb";
    EXPECT_EQ(tables, 35);

    TemporaryDirectory elsewhere;
    EngineSession engine(startIn((prefix / "games/quelmar").string(), elsewhere.path));
    ASSERT_TRUE(engine.started());
    const auto lines = startUpLines(engine);
    EXPECT_TRUE(hasLine(lines, "info book (" + (prefix / "share/quelmar/performance.bin").string() +
                                   ") loaded"))
        << engine.out();
    EXPECT_FALSE(hasLine(lines, "egbbso.so")) << engine.out();
    engine.send("position startpos");
    engine.send("go depth 5");
    EXPECT_TRUE(engine.waitFor("bestmove"));
    EXPECT_EQ(engine.out().find("info depth"), std::string::npos) << "no book move" << engine.out();
    engine.forgetReadLines();
    expectBitbaseHits(engine);
    engine.send("quit");
    EXPECT_EQ(engine.wait().exitCode, 0);
}

// The Debian package of the build: its name, its layout, its dependencies, and lintian.
TEST(DeepInstall, DebianPackage) {
    REQUIRE_PROGRAMS("/usr/bin/cpack", "/usr/bin/dpkg-deb", "/usr/bin/lintian");
    TemporaryDirectory out;
    const auto packed = shell("cpack --config \"$1/CPackConfig.cmake\" -B \"$2\"",
                              {install::buildDirectory(), out.path.string()}, out.path,
                              1800 * 1000);
    ASSERT_EQ(packed.exitCode, 0) << packed.out << packed.err;
    const std::string arch = sizeof(void*) == 4 ? "i386" : "amd64";
    const fs::path deb     = out.path / ("quelmar_1.2a_" + arch + ".deb");
    ASSERT_TRUE(fs::exists(deb)) << packed.out;

    const auto contents = shell("dpkg-deb --contents \"$1\"", {deb.string()}, out.path, 60000);
    ASSERT_EQ(contents.exitCode, 0) << contents.err;
    std::cout << contents.out.substr(0, 4000);
    for (const char* file :
         {" ./usr/games/quelmar\n", " ./usr/games/quelmar-tool\n", " ./usr/games/quelmar-egbbgen\n",
          " ./usr/share/quelmar/performance.bin\n", " ./usr/lib/quelmar/egbb/egbbso.so\n",
          " ./usr/lib/quelmar/egbb/KQKR.qbb\n", " ./usr/share/man/man6/quelmar.6.gz\n",
          " ./usr/share/doc/quelmar/copyright\n", " ./usr/share/doc/quelmar/changelog.gz\n"})
        EXPECT_NE(contents.out.find(file), std::string::npos) << file;
    EXPECT_TRUE(std::regex_search(contents.out, std::regex("root/root .* ./usr/games/quelmar\n")));

    const auto fields = shell("dpkg-deb -f \"$1\" Package Version Architecture Depends",
                              {deb.string()}, out.path, 60000);
    std::cout << fields.out;
    EXPECT_NE(fields.out.find("Version: 1.2a\n"), std::string::npos) << fields.out;
    EXPECT_NE(fields.out.find("Architecture: " + arch + "\n"), std::string::npos) << fields.out;
    EXPECT_TRUE(std::regex_search(fields.out, std::regex("Depends: .*libglib2\\.0-0")))
        << fields.out;
    // The 32-bit build's C++ library is the i386 system's, not the 64-bit system's lib32 copy.
    EXPECT_EQ(fields.out.find("lib32"), std::string::npos) << fields.out;

    const auto lint = shell("lintian --tag-display-limit 0 \"$1\"", {deb.string()}, out.path,
                            600 * 1000);
    std::cout << "lintian (exit " << lint.exitCode << "):\n" << lint.out << lint.err;
    EXPECT_FALSE(std::regex_search(lint.out, std::regex("(^|\n)E: "))) << lint.out;
}

// What an engine-testing framework does: a fresh clone, `make -j EXE=NAME`, then two benches
// at once; each ends with the bench signature and a speed.
TEST(DeepMakefile, FreshCloneBuildsAndBenchesTwiceAtOnce) {
    REQUIRE_PROGRAMS("/usr/bin/git", "/usr/bin/make");
    const auto result = shell("sh \"$1/tools/makefile_check.sh\" \"$1\"", {QUELMAR_TEST_DATA "/../.."},
                              ".", 1800 * 1000);
    std::cout << result.out << result.err;
    EXPECT_EQ(result.exitCode, 0);
}

}  // namespace
