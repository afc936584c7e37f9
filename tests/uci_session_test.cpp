// SPDX-License-Identifier: GPL-3.0-or-later
// UCI sessions with the built engine as a child process: the exact replies, the "debug"
// printout, the command dispatch, and how input errors and the end of input end the process.
#include "tests/engine_session.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <ostream>
#include <regex>
#include <string>

namespace {

using session::runSession;
using session::SessionResult;

// The start position's key with the keys drawn from seed 0 (the key tests derive it from scratch).
constexpr const char* START_KEY = "17873311148582399063";

// Lines that start-up writes before the first reply, when the bitbase library or the book
// has something to say ("info ..."), are not part of any reply.
std::string withoutLeadingInfo(const std::string& out) {
    std::size_t start = 0;
    while (out.compare(start, 5, "info ") == 0) {
        const std::size_t end = out.find('\n', start);
        start                 = end == std::string::npos ? out.size() : end + 1;
    }
    return out.substr(start);
}

// A run that must end normally: status 0 and nothing on standard error.
std::string cleanRun(const std::string& input) {
    const SessionResult result = runSession(input);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    return withoutLeadingInfo(result.out);
}

std::string debugTail(const char* key) { return std::string("Key:") + key + "\nHistory: \n"; }

constexpr const char* START_PRINTOUT = "rnbqkbnr\n"
                                       "pppppppp\n"
                                       "# # # # \n"
                                       " # # # #\n"
                                       "# # # # \n"
                                       " # # # #\n"
                                       "PPPPPPPP\n"
                                       "RNBQKBNR\n"
                                       "\n"
                                       "Player: White\n"
                                       "Ply:0\n"
                                       "En passant:0\n"
                                       "Capture:X\n"
                                       "Castling:15\n"
                                       "Check:0\n"
                                       "Static moves:0\n"
                                       "Repeat:0\n"
                                       "Material:0\n"
                                       "Phase:24\n"
                                       "PVT(opening/endgame):0/0\n";

TEST(UciSession, UciReplyIsExact) {
    EXPECT_EQ(cleanRun("uci\nquit\n"),
              "id name Quelmar 1.2a Lin32\n"
              "id author Idrevan\n"
              "option name MultiPV type spin default 1 min 1 max 20\n"
              "option name Threads type spin default 1 min 1 max 16\n"
              "option name Hash type spin default 64 min 1 max 4096\n"
              "option name OwnBook type check default true\n"
              "option name Book File type string default ./performance.bin\n"
              "option name Bitbases Path type string default ./egbb/\n"
              "option name Bitbases Cache Size type spin default 16 min 1 max 256\n"
              "option name Clear Hash type button\n"
              "option name UCI_EngineAbout type string default http://www.quelmar.org/\n"
              "option name Ponder type check default false\n"
              "option name UCI_Chess960 type check default false\n"
              "option name UCI_LimitStrength type check default false\n"
              "option name UCI_Elo type spin default 1600 min 1200 max 2000\n"
              "option name Move Overhead type spin default 0 min 0 max 5000\n"
              "uciok\n");
}

// The README's table of the options, one "option" line a row as "uci" prints it: the table
// (which the manual page is made from) lists every option, in the engine's order, with its
// type, default and range.
std::string optionLinesOfTheReadme() {
    std::ifstream readme(QUELMAR_SOURCE_DIR "/README.md");
    const std::regex row(
        R"(^\| `([^`]+)` \| (\w+) \| *`?([^|`]*?)`? *\| *(([0-9]+)\.\.([0-9]+))? *\|.*)");
    std::string lines;
    bool inTable = false;
    for (std::string line; std::getline(readme, line);) {
        if (line == "| option | type | default | range | effect |")
            inTable = true;
        else if (line.rfind('|', 0) != 0)
            inTable = false;
        std::smatch match;
        if (!inTable || !std::regex_match(line, match, row))
            continue;
        lines += "option name " + match[1].str() + " type " + match[2].str();
        if (match[2] != "button")
            lines += " default " + match[3].str();
        if (match[4].matched)
            lines += " min " + match[5].str() + " max " + match[6].str();
        lines += "\n";
    }
    return lines;
}

TEST(UciSession, OptionsAreTheReadmeTable) {
    const std::string out = cleanRun("uci\nquit\n");
    std::string printed;
    for (const std::string& line : session::splitLines(out))
        if (line.rfind("option ", 0) == 0)
            printed += line + "\n";
    EXPECT_NE(printed, "");
    EXPECT_EQ(optionLinesOfTheReadme(), printed);
}

TEST(UciSession, DebugPrintsTheStartPosition) {
    EXPECT_EQ(cleanRun("debug\n"), START_PRINTOUT + debugTail(START_KEY));
}

// Both set-ups of the start position give the same printout, key included, in every run.
TEST(UciSession, StartposAndStartFenAgree) {
    const std::string startpos = cleanRun("position startpos\ndebug\nquit\n");
    const std::string fen      = cleanRun(
             "position fen rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1\ndebug\nquit\n");
    EXPECT_EQ(startpos, START_PRINTOUT + debugTail(START_KEY));
    EXPECT_EQ(fen, startpos);
}

struct DebugCase {
    const char* name;
    const char* fen;
    const char* printout;  // everything before the "Key:" line
};

// The expected boards and sums are worked out by hand from the piece-square rules, not copied
// from a run.
const DebugCase DEBUG_CASES[] = {
    {"BlackToMoveWithEnPassant", "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1",
     "rnbqkbnr\npppppppp\n# # # # \n # # # #\n# # P # \n # # # #\nPPPP#PPP\nRNBQKBNR\n\n"
     "Player: Black\nPly:0\nEn passant:20\nCapture:X\nCastling:15\nCheck:0\nStatic moves:0\n"
     "Repeat:0\nMaterial:0\nPhase:24\nPVT(opening/endgame):20/0\n"},
    {"CastlingSubset", "r3k2r/8/8/8/8/8/8/R3K2R w Kq - 0 1",
     "r # k #r\n # # # #\n# # # # \n # # # #\n# # # # \n # # # #\n# # # # \nR# #K# R\n\n"
     "Player: White\nPly:0\nEn passant:0\nCapture:X\nCastling:9\nCheck:0\nStatic moves:0\n"
     "Repeat:0\nMaterial:0\nPhase:8\nPVT(opening/endgame):0/0\n"},
    {"WhiteInCheckClocksIgnored", "4k3/8/8/8/8/8/4q3/4K3 w - - 57 99",
     "# # k # \n # # # #\n# # # # \n # # # #\n# # # # \n # # # #\n# # q # \n # #K# #\n\n"
     "Player: White\nPly:0\nEn passant:0\nCapture:X\nCastling:0\nCheck:1\nStatic moves:0\n"
     "Repeat:0\nMaterial:-975\nPhase:4\nPVT(opening/endgame):0/0\n"},
    {"BlackInCheckByKnightNoClocks", "4k3/8/3N4/8/8/8/8/4K3 b - -",
     "# # k # \n # # # #\n# #N# # \n # # # #\n# # # # \n # # # #\n# # # # \n # #K# #\n\n"
     "Player: Black\nPly:0\nEn passant:0\nCapture:X\nCastling:0\nCheck:1\nStatic moves:0\n"
     "Repeat:0\nMaterial:300\nPhase:1\nPVT(opening/endgame):20/5\n"},
    {"WhiteInCheckByPawn", "4k3/8/8/8/8/8/3p4/4K3 w - -",
     "# # k # \n # # # #\n# # # # \n # # # #\n# # # # \n # # # #\n# #p# # \n # #K# #\n\n"
     "Player: White\nPly:0\nEn passant:0\nCapture:X\nCastling:0\nCheck:1\nStatic moves:0\n"
     "Repeat:0\nMaterial:-90\nPhase:0\nPVT(opening/endgame):-5/0\n"},
};

// Test names carry the case name, not a dump of the record's bytes.
void PrintTo(const DebugCase& row, std::ostream* out) { *out << row.name; }

class UciDebug : public testing::TestWithParam<DebugCase> {};

TEST_P(UciDebug, PrintsTheFenPosition) {
    const std::string input = std::string("position fen ") + GetParam().fen + "\ndebug\n";
    const std::string out   = cleanRun(input);
    const std::string head  = GetParam().printout;
    ASSERT_EQ(out.substr(0, head.size()), head);
    // The key is derived from scratch in the key tests; here it must be a number that every run
    // reproduces.
    const std::string tail = out.substr(head.size());
    EXPECT_TRUE(tail.starts_with("Key:")) << tail;
    EXPECT_TRUE(tail.ends_with("\nHistory: \n")) << tail;
    EXPECT_EQ(cleanRun(input), out);
}

INSTANTIATE_TEST_SUITE_P(Fens, UciDebug, testing::ValuesIn(DEBUG_CASES),
                         [](const auto& row) { return std::string(row.param.name); });

// The value of one "Name:value" line of a "debug" printout.
std::string printoutField(const std::string& out, const std::string& name) {
    const std::size_t start = out.find("\n" + name + ":");
    if (start == std::string::npos)
        return "<no " + name + ">";
    const std::size_t value = start + name.size() + 2;
    return out.substr(value, out.find('\n', value) - value);
}

// Knights out and back: the start position again, one repetition, its key, four reversible moves.
TEST(UciSession, DebugCountsARepetition) {
    const std::string out = cleanRun("position startpos moves g1f3 g8f6 f3g1 f6g8\ndebug\n");
    EXPECT_EQ(printoutField(out, "Repeat"), "1");
    EXPECT_EQ(printoutField(out, "Static moves"), "4");
    EXPECT_EQ(printoutField(out, "Ply"), "4");
    EXPECT_EQ(printoutField(out, "Key"), START_KEY);
    EXPECT_TRUE(out.ends_with("\nHistory: g1f3 g8f6 f3g1 f6g8 \n")) << out;
}

// Double steps with no enemy pawn beside them set no en-passant square, so the played position
// and its FEN with "-" have one key; the FEN with e6 differs.
TEST(UciSession, DoubleStepsWithoutNeighbourKeepTheKey) {
    const std::string played = cleanRun("position startpos moves e2e4 e7e5\ndebug\n");
    const std::string fen    = "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq ";
    const std::string plain  = cleanRun("position fen " + fen + "- 0 2\ndebug\n");
    const std::string withEp = cleanRun("position fen " + fen + "e6 0 2\ndebug\n");
    EXPECT_EQ(printoutField(played, "En passant"), "0");
    EXPECT_EQ(printoutField(played, "Key"), printoutField(plain, "Key"));
    EXPECT_NE(printoutField(withEp, "Key"), printoutField(plain, "Key"));
    EXPECT_EQ(printoutField(withEp, "En passant"), "44");
}

// Commands match whatever their case; a further word after "debug" is ignored.
TEST(UciSession, CommandsIgnoreCase) {
    const std::string out = cleanRun("IsReady\nUCI\nUciNewGame\nDeBuG with extra words\nQUIT\n");
    EXPECT_TRUE(out.starts_with("readyok\nid name Quelmar 1.2a Lin32\n")) << out;
    EXPECT_TRUE(out.ends_with("uciok\n" + std::string(START_PRINTOUT) + debugTail(START_KEY)));
}

// Unknown words are named (the first word only, however long) and the engine goes on; blank
// lines of every kind are ignored without a word.
TEST(UciSession, UnknownCommandsAndBlankLines) {
    const std::string longWord(40, 'z');
    const std::string out = cleanRun("foo bar baz\n" + longWord + " tail\n" + "uciok\n"
                                     + "\n   \n\t\t\n\r\n \r\n" + "isreadyy\nisready\n");
    EXPECT_EQ(out, "Unknown uci command:foo\n"
                   "Unknown uci command:"
                       + longWord
                       + "\n"
                         "Unknown uci command:uciok\n"
                         "Unknown uci command:isreadyy\n"
                         "readyok\n");
}

// "position" with no word, an unknown word or an over-long word leaves the position alone.
TEST(UciSession, PositionWithoutKnownKeywordChangesNothing) {
    const std::string fen       = "position fen 4k3/8/8/8/8/8/8/4K3 w - -\n";
    const std::string reference = cleanRun(fen + "debug\n");
    EXPECT_EQ(cleanRun(fen + "position\nposition foo\nposition " + std::string(30, 's')
                       + "tartpos\nposition startposs\ndebug\n"),
              reference);
}

// A FEN that ends early leaves what it did not reach at its default: an empty rest of the board,
// white to move, no rights.
TEST(UciSession, ShortFenSetsWhatItHas) {
    const std::string out = cleanRun("position fen 4k3/8\ndebug\n");
    EXPECT_TRUE(out.starts_with("# # k # \n # # # #\n# # # # \n")) << out;
    EXPECT_NE(out.find("Player: White\n"), std::string::npos);
    EXPECT_NE(out.find("Castling:0\n"), std::string::npos);
}

struct FatalCase {
    const char* name;
    const char* fen;
    const char* message;
};

const FatalCase FATAL_CASES[] = {
    {"BadPieceLetter", "rnbqkbnr/ppppZppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
     "Wrong char (Z)!\n"},
    {"PlaceholderLetter", "4k3/8/8/8/8/8/8/X3K3 w - -", "Wrong char (X)!\n"},
    {"UpperCaseEnPassantFile", "4k3/8/8/8/8/8/8/4K3 w - E3", "Wrong char (E)!\n"},
    {"EnPassantRankOffBoard", "4k3/8/8/8/8/8/8/4K3 w - e9", "Wrong char (9)!\n"},
    {"EnPassantCutShort", "4k3/8/8/8/8/8/8/4K3 w - e", "Wrong char (\n)!\n"},
    {"PieceBeyondHFile", "rnbqkbnrp/8/8/8/8/8/8/4K3 w - -", "Wrong char (p)!\n"},
    {"DigitBeyondHFile", "4k4/8/8/8/8/8/8/4K3 w - -", "Wrong char (4)!\n"},
    {"NineEmptySquares", "9/8/8/8/8/8/8/4K3 w - -", "Wrong char (9)!\n"},
    {"NineRanks", "4k3/8/8/8/8/8/8/8/4K3 w - -", "Wrong char (/)!\n"},
};

void PrintTo(const FatalCase& row, std::ostream* out) { *out << row.name; }

class UciFatal : public testing::TestWithParam<FatalCase> {};

// The message goes to standard error, what came before is still delivered, nothing after runs.
TEST_P(UciFatal, StopsWithWrongChar) {
    const SessionResult result =
        runSession(std::string("isready\nposition fen ") + GetParam().fen + "\nisready\n");
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, EXIT_FAILURE);
    EXPECT_EQ(result.err, GetParam().message);
    EXPECT_EQ(withoutLeadingInfo(result.out), "readyok\n");
}

// A text that ends where the en-passant rank is due names the NUL, and the message stays whole.
TEST(UciSession, FenEndingInsideASquareNamesTheEnd) {
    const SessionResult result = runSession("position fen 4k3/8/8/8/8/8/8/4K3 w - e");
    EXPECT_EQ(result.exitCode, EXIT_FAILURE);
    EXPECT_EQ(result.err, std::string("Wrong char (\0)!\n", 16));
}

INSTANTIATE_TEST_SUITE_P(Fens, UciFatal, testing::ValuesIn(FATAL_CASES),
                         [](const auto& row) { return std::string(row.param.name); });

// "quit" ends at once with status 0; so does the end of input, with or without a final newline,
// and with no input at all.
TEST(UciSession, QuitAndEndOfInputExitCleanly) {
    EXPECT_EQ(cleanRun("isready\nquit\nisready\n"), "readyok\n");
    EXPECT_EQ(cleanRun("quit"), "");
    EXPECT_EQ(cleanRun("isready\n"), "readyok\n");
    EXPECT_EQ(cleanRun("isready"), "readyok\n");
    EXPECT_EQ(cleanRun(""), "");
}

// A GUI keeps the pipe open between commands: replies must come without the end of input.
TEST(UciSession, RepliesWhileInputStaysOpen) {
    session::EngineSession engine;
    ASSERT_TRUE(engine.started()) << engine.err();
    ASSERT_TRUE(engine.send("uci"));
    EXPECT_TRUE(engine.waitFor("uciok").has_value()) << engine.out();
    ASSERT_TRUE(engine.send("isready"));
    EXPECT_EQ(engine.readLine(), "readyok");
    ASSERT_TRUE(engine.send("quit"));
    const session::ExitStatus status = engine.wait();
    EXPECT_FALSE(status.timedOut);
    EXPECT_EQ(status.exitCode, 0);
}

}  // namespace

namespace {
// The 32-bit program announces the same "Hash" range as the 64-bit one, but 4096 MB is its whole
// address space: setting it is the fatal allocation error, as for any table the system cannot
// give, and nothing after it is answered.
TEST(UciSession, HashBeyondThe32BitAddressSpaceIsFatal) {
    if (sizeof(void*) != 4)
        GTEST_SKIP() << "a 64-bit program can hold 4096 MB";
    const SessionResult result =
        runSession("isready\nsetoption name Hash value 4096\nisready\n");
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, EXIT_FAILURE);
    EXPECT_EQ(result.err, "Out of memory for the hash table (4096 MB)!\n");
    EXPECT_EQ(withoutLeadingInfo(result.out), "readyok\n");
}
}  // namespace

namespace {
// A new "Hash" larger than the part every search counts on: "readyok" comes, and so does the
// answer of a search right after it, of one during which the table grows, and of one that
// follows another "Hash" without "isready".
TEST(UciSession, SearchesRightAfterANewHash) {
    session::EngineSession engine;
    ASSERT_TRUE(engine.started()) << engine.err();
    ASSERT_TRUE(engine.send("setoption name Hash value 160"));
    ASSERT_TRUE(engine.send("isready"));
    EXPECT_TRUE(engine.waitFor("readyok").has_value()) << engine.out();
    for (const char* go : {"go depth 4", "go movetime 50", "go depth 4"}) {
        ASSERT_TRUE(engine.send(go));
        EXPECT_TRUE(engine.waitFor("bestmove").has_value()) << go << engine.out();
    }
    ASSERT_TRUE(engine.send("setoption name Hash value 96"));
    ASSERT_TRUE(engine.send("go depth 4"));
    EXPECT_TRUE(engine.waitFor("bestmove").has_value()) << engine.out();
    ASSERT_TRUE(engine.send("quit"));
    const session::ExitStatus status = engine.wait();
    EXPECT_FALSE(status.timedOut);
    EXPECT_EQ(status.exitCode, 0);
}
}  // namespace
