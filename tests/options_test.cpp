// SPDX-License-Identifier: GPL-3.0-or-later
// The option table and "setoption": defaults, parsing of names and values, and the messages.
#include <gtest/gtest.h>

#include <string>

#include "engine/options.h"
#include "engine/search_thread.h"

namespace {
// Puts the option globals into a known state, registers them, then feeds setOptionCommand() the
// rest of a "setoption" line and checks the variables and the printed text. Three outcomes are
// told apart: a good value is stored without output, an unknown name gives an info line and the
// call returns, and a bad value ends the process with a message on stderr. The two aliases below
// give this one fixture two suite names, so the cases that end the process are listed apart from
// the rest.
struct OptionsFixture : testing::Test {
    void SetUp() override {
        // The globals outlive a test, so they are assigned again here. This has to come before
        // registerOptions(): the values held at registration are the ones printOptions() is
        // expected to show as defaults.
        multiPv = 1, threadCount = 1, hashMegabytes = 64, ownBook = 1, ponderEnabled = 0;
        bookFile = "./performance.bin", bitbaseCacheMegabytes = 16;
        bitbasesPath = QUELMAR_RUN_DIR "/egbb/";
        limitStrength = 0, strengthElo = 1600;
        registerOptions();
    }
    // Returns what the command printed, so an empty string means it was accepted silently. The
    // flush moves text still in the stdio buffer into the capture. Not usable for values that end
    // the process, since the test run would end with it.
    static std::string setOption(const char* text) {
        testing::internal::CaptureStdout();
        setOptionCommand(text);
        std::fflush(stdout);
        return testing::internal::GetCapturedStdout();
    }
};

using Options = OptionsFixture;
using OptionsDeath = OptionsFixture;

TEST_F(Options, PrintsStartValuesInRegistrationOrder) {
    setOption(" name Hash value 128\n");
    setOption(" name MultiPV value 3\n");
    testing::internal::CaptureStdout();
    printOptions();
    // The whole text is compared, so order, blanks and line ends all count. A new option, or a
    // changed range, needs its line here at the position where it is registered.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "option name MultiPV type spin default 1 min 1 max 20\n"
              "option name Threads type spin default 1 min 1 max 16\n"
              "option name Hash type spin default 64 min 1 max 4096\n"
              "option name OwnBook type check default true\n"
              "option name Book File type string default ./performance.bin\n"
              "option name Bitbases Path type string default " QUELMAR_RUN_DIR "/egbb/\n"
              "option name Bitbases Cache Size type spin default 16 min 1 max 256\n"
              "option name Clear Hash type button\n"
              "option name UCI_EngineAbout type string default http://www.quelmar.org/\n"
              "option name Ponder type check default false\n"
              "option name UCI_Chess960 type check default false\n"

              "option name UCI_LimitStrength type check default false\n"
              "option name UCI_Elo type spin default 1600 min 1200 max 2000\n"
              "option name Move Overhead type spin default 0 min 0 max 5000\n");
    EXPECT_EQ(hashMegabytes, 128);  // the variable changed, the printed default did not
    EXPECT_EQ(multiPv, 3);
}

// Check options are kept as int 0 or 1, so one pointer type serves spin and check options alike.
struct SetCase {
    const char* text;
    int* variable;
    int expected;
};

// The cases run in sequence without a reset. OwnBook starts at 1 and goes to 0 and back, Ponder
// starts at 0 and goes to 1 and back, so each step is a real change. Values such as Hash 1, Cache
// Size 256 and UCI_Elo 1200 and 2000 lie on the ends of their ranges, which are inclusive. SetUp()
// does not assign moveOverhead; the last case leaves it at 0.
TEST_F(Options, SetsEveryTypeWithAnyCaseAndSpacing) {
    const SetCase cases[] = {
        {" name multipv value 7\n", &multiPv, 7},
        {" name HASH value 1\n", &hashMegabytes, 1},
        {"   name   Bitbases    Cache   Size   value 256", &bitbaseCacheMegabytes, 256},
        {" name OwnBook value FALSE\n", &ownBook, 0},
        {" name ownbook value True\n", &ownBook, 1},
        {" name Hash value 12abc\n", &hashMegabytes, 12},  // digits first, like "%d"
        {" name ponder value TRUE\n", &ponderEnabled, 1},
        {" name Ponder value false\n", &ponderEnabled, 0},
        {" name UCI_LimitStrength value true\n", &limitStrength, 1},
        {" name uci_elo value 1200\n", &strengthElo, 1200},
        {" name UCI_Elo value 2000\n", &strengthElo, 2000},
        {" name move overhead value 5000\n", &moveOverhead, 5000},
        {" name Move Overhead value 0\n", &moveOverhead, 0},
    };
    for (const SetCase& c : cases) {
        EXPECT_EQ(setOption(c.text), "") << c.text;
        EXPECT_EQ(*c.variable, c.expected) << c.text;
    }
}

// A string option without a recognised value keeps its old text, whereas a spin option in the same
// situation ends the process (see RefusesBadValues).
TEST_F(Options, StringValuesOfAnyLength) {
    const std::string longPath(5000, 'p');
    setOption((" name UCI_EngineAbout value " + longPath + "\n").c_str());
    EXPECT_EQ(engineAbout, longPath);
    setOption(" name UCI_EngineAbout\n");  // no value: unchanged
    EXPECT_EQ(engineAbout, longPath);
    setOption(" name UCI_EngineAbout VALUE other\n");  // the value keyword is case-sensitive
    EXPECT_EQ(engineAbout, longPath);
}

// "Pondering" and "Clear Hashes" begin with the real names "Ponder" and "Clear Hash", so a match
// on the prefix alone would fail here. The report shows the name with its inner blanks reduced to
// one, and empty parentheses when no name was given.
TEST_F(Options, UnknownNamesAreReportedAndChangeNothing) {
    EXPECT_EQ(setOption(" name Pondering value true\n"),
              "info wrong uci option name (Pondering)\n");
    EXPECT_EQ(setOption(" value 5\n"), "info wrong uci option name ()\n");
    EXPECT_EQ(setOption(""), "info wrong uci option name ()\n");
    EXPECT_EQ(setOption(" name Clear  Hashes\n"), "info wrong uci option name (Clear Hashes)\n");
    const std::string longName(3000, 'n');
    EXPECT_EQ(setOption((" name " + longName).c_str()),
              "info wrong uci option name (" + longName + ")\n");
    EXPECT_EQ(hashMegabytes, 64);
}

TEST_F(Options, ButtonNeedsNoValue) { EXPECT_EQ(setOption(" name clear hash\n"), ""); }

// The message is a regular expression searched for in stderr, hence the escaped parentheses in the
// cases.
struct FatalCase {
    const char* text;
    const char* message;
};

// The report uses the registered spelling, so "hash" comes back as "Hash". A number too large for
// int is held at 2147483647 instead of wrapping round into the valid range, and -1400 is refused
// although 1400 would be valid. Check options accept only the words true and false, so even 1 is
// an error.
TEST_F(OptionsDeath, RefusesBadValues) {
    const FatalCase cases[] = {
        {" name Hash value 0\n", "Wrong uci option value \\(Hash:0\\)"},
        {" name hash value 4097\n", "Wrong uci option value \\(Hash:4097\\)"},
        {" name Threads value 17\n", "Wrong uci option value \\(Threads:17\\)"},
        {" name Hash value 99999999999\n", "Wrong uci option value \\(Hash:2147483647\\)"},
        {" name Hash value -5\n", "Wrong uci option value \\(Hash:-5\\)"},
        {" name Hash value many\n", "Wrong uci option value \\(Hash:many\\)"},
        {" name Hash VALUE 32\n", "Wrong uci option value \\(Hash:32\\)"},
        {" name Hash\n", "Wrong uci option value \\(Hash:\\)"},
        {" name OwnBook value yes\n", "Wrong value yes!"},
        {" name UCI_Elo value 1199\n", "Wrong uci option value \\(UCI_Elo:1199\\)"},
        {" name UCI_Elo value 2001\n", "Wrong uci option value \\(UCI_Elo:2001\\)"},
        {" name UCI_Elo value -1400\n", "Wrong uci option value \\(UCI_Elo:-1400\\)"},
        {" name UCI_LimitStrength value 1\n", "Wrong value 1!"},
        {" name Move Overhead value -1\n", "Wrong uci option value \\(Move Overhead:-1\\)"},
        {" name Move Overhead value 5001\n", "Wrong uci option value \\(Move Overhead:5001\\)"},
        {" name OwnBook\n", "Wrong value !"},
    };
    // EXPECT_EXIT runs each command in a child process, so the loop goes on after an exit and the
    // globals of the test itself stay as they were.
    for (const FatalCase& c : cases)
        EXPECT_EXIT(setOptionCommand(c.text), testing::ExitedWithCode(EXIT_FAILURE), c.message)
            << c.text;
}
}  // namespace
