// SPDX-License-Identifier: GPL-3.0-or-later
// The game-file layer of "analyse" and "epd": SAN both ways on the engine's move generator, the
// FEN check, the PGN reader on good and bad files, the EPD line reader, and the expected-score
// model with its marks and the annotated PGN writer.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "games/annotate.h"
#include "games/pgn.h"
#include "games/san.h"
#include "tests/board_support.h"
#include "tests/engine_session.h"

namespace {
// Builds a position that the caller owns. The tables are set up before the position is filled. The
// FEN check is an EXPECT, so a refused FEN marks the test as failed but still goes on to setFen:
// pass strings for which fenProblem answers with an empty text.
std::unique_ptr<Position> positionOf(const std::string& fen) {
    support::initTablesOnce();
    auto pos = std::make_unique<Position>();
    EXPECT_EQ(games::fenProblem(fen), "") << fen;
    games::setFen(*pos, fen);
    return pos;
}

// Every legal move of a position reads back from its own SAN, and SANs are unique.
TEST(San, EveryLegalMoveRoundTrips) {
    // The board with four knights needs both short forms of disambiguation. Square b4 is in reach
    // of d5 and d3, which share a file, so the rank has to be written; e3 is in reach of d5 and
    // f5, which share a rank, so the file has to be. The last board adds an en passant capture on
    // f6.
    for (const char* fen :
         {support::START_FEN,
          "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
          "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
          "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
          "1k6/8/8/3N1N2/8/3N1N2/8/1K6 w - - 0 1", "4k3/1P6/8/8/8/8/8/4K3 w - - 0 1",
          "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3"}) {
        auto pos = positionOf(fen);
        std::set<std::string> seen;
        for (Move move : games::legalMoves(*pos)) {
            const std::string san = games::moveToSan(*pos, move);
            std::string error;
            // Comparing with the move that produced the text also catches a SAN that reads back as
            // a legal but different move.
            EXPECT_EQ(games::sanToMove(*pos, san, error), move) << fen << " " << san << error;
            EXPECT_TRUE(seen.insert(san).second) << fen << " twice " << san;
        }
    }
}

// Feeds `written` to sanToMove on the row's board. A row with a uci text expects that move, which
// is then written back as SAN; a row with an empty uci expects 0 and a reason in `error`.
TEST(San, WritesAndReadsAsPlayersDo) {
    struct Case {
        const char* fen;
        const char* written;  // as read
        const char* uci;      // empty: refused
        const char* san;      // as written back, or the error's start
    };
    // Knights on d5, f5 and d1 all reach e3. The one on d5 shares its file with d1 and its rank
    // with f5, so Nde3 and N5e3 stay ambiguous and the full Nd5e3 is needed, while Nfe3 and N1e3
    // are enough for the other two. Check and mate signs are written from the board, not copied:
    // "O-O-O+" comes back without its plus, as the rook on d8 gives no check, and "Ra8!!" comes
    // back as "Ra8#".
    const Case cases[] = {
        {"1k6/8/8/3N1N2/8/8/8/1K1N4 w - - 0 1", "Nd5e3", "d5e3", "Nd5e3"},
        {"1k6/8/8/3N1N2/8/8/8/1K1N4 w - - 0 1", "N1e3", "d1e3", "N1e3"},
        {"1k6/8/8/3N1N2/8/8/8/1K1N4 w - - 0 1", "Nfe3", "f5e3", "Nfe3"},
        {"1k6/8/8/3N1N2/8/8/8/1K1N4 w - - 0 1", "Ne3", "", "ambiguous move Ne3"},
        {"1k6/8/8/3N1N2/8/8/8/1K1N4 w - - 0 1", "Nde3", "", "ambiguous move Nde3"},
        {"1k6/8/8/3N1N2/8/8/8/1K1N4 w - - 0 1", "N5e3", "", "ambiguous move N5e3"},
        {"1k6/8/8/3N1N2/8/8/8/1K1N4 w - - 0 1", "Nb4", "d5b4", "Nb4"},
        {"1k6/8/8/8/8/8/R7/RK6 w - - 0 1", "R2a3", "a2a3", "Ra3"},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "0-0", "e1g1", "O-O"},
        {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", "O-O-O+", "e8c8", "O-O-O"},
        {"4k3/1P6/8/8/8/8/8/4K3 w - - 0 1", "b8Q+", "b7b8q", "b8=Q+"},
        {"4k3/1P6/8/8/8/8/8/4K3 w - - 0 1", "b8=n", "b7b8n", "b8=N"},
        {"4k3/1P6/8/8/8/8/8/4K3 w - - 0 1", "b8", "", "illegal move b8"},
        {"rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3", "exf6e.p.", "e5f6", "exf6"},
        {"6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1", "Ra8!!", "a1a8", "Ra8#"},
        {support::START_FEN, "Pe4?!", "e2e4", "e4"},
        {support::START_FEN, "Ke2", "", "illegal move Ke2"},
        {support::START_FEN, "g1f3", "g1f3", "Nf3"},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1g1", "e1g1", "O-O"},
        {support::START_FEN, "Nf3xx", "", "unreadable move Nf3xx"},
        {support::START_FEN, "", "", "unreadable move"},
        {support::START_FEN, "Zz9", "", "unreadable move Zz9"},
    };
    for (const Case& c : cases) {
        auto pos = positionOf(c.fen);
        std::string error;
        const Move move = games::sanToMove(*pos, c.written, error);
        if (*c.uci) {
            // An ASSERT, so that a refused move ends the test here and 0 is not handed on to
            // moveToUci and moveToSan.
            ASSERT_NE(move, 0u) << c.written << ": " << error;
            EXPECT_EQ(games::moveToUci(move), c.uci) << c.written;
            EXPECT_EQ(games::moveToSan(*pos, move), c.san) << c.written;
        } else {
            EXPECT_EQ(move, 0u) << c.written;
            // rfind with position 0 can match at the very start and nowhere else, so this is a
            // prefix test: the row gives the start of the reason and whatever follows it is free.
            EXPECT_EQ(error.rfind(c.san, 0), 0u) << c.written << ": " << error;
        }
    }
}

TEST(Fen, RefusesWhatTheEngineCannotTake) {
    // Pairs of a FEN and the whole reason expected, with an empty reason for a FEN that is
    // accepted. The reason depends on where reading stops: a last rank of seven squares (5 + K +
    // 1) is reported as missing ranks, a ninth rank as a wrong length. Kings alone are a valid
    // board, and a stray byte after the move counters is let through. In the last row the reason
    // quotes just the first byte of a two-byte letter.
    const std::pair<const char*, const char*> cases[] = {
        {support::START_FEN, ""},
        {"6k1/8/8/8/8/8/8/6K1 b - - 0 1", ""},
        {"6k1/8/8/8/8/8/8/6K1", "FEN without a side to move"},
        {"6k1/8/8/8/8/8/8/6K1 x - - 0 1", "FEN with a wrong side to move"},
        {"6k1/8/8/8/8/8/8/5K1 w - - 0 1", "FEN without eight ranks"},
        {"6k1/9/8/8/8/8/8/6K1 w - - 0 1", "FEN with a wrong character 9"},
        {"6k1/8/8/8/8/8/8/6K1/8 w - - 0 1", "FEN rank of the wrong length"},
        {"6k1/8/8/8/8/8/8/6KK w - - 0 1", "FEN without one king for each side"},
        {"6k1/8/8/8/8/8/8/5KK1 w - - 0 1", "FEN without one king for each side"},
        {"6k1/8/8/8/8/8/8/P5K1 w - - 0 1", "FEN with a pawn on the first or last rank"},
        {"6k1/8/8/8/8/8/8/6K1 w K - 0 1", "FEN castling right K without king and rook"},
        {"6k1/8/8/8/8/8/8/6K1 w X - 0 1", "FEN with a wrong castling right X"},
        {"6k1/8/8/8/8/8/8/6K1 w - e3 0 1", "FEN with a wrong en passant square"},
        {"R5k1/8/8/8/8/8/8/6K1 w - - 0 1", "FEN where the side not to move is in check"},
        {"6k1/8/8/8/8/8/8/6K1 w - - 0 1 \xff", ""},
        {"\xc3\xa9/8/8/8/8/8/8/8 w - -", "FEN with a wrong character \xc3"},
    };
    for (const auto& [fen, problem] : cases)
        EXPECT_EQ(games::fenProblem(fen), problem) << fen;
}

// A raw string, so the backslashes reach the reader as typed. The movetext holds several traps: a
// comment with an opening bracket and a semicolon in it, a variation inside a variation, a result
// inside a rest-of-line comment that must not end the game, and a line starting with a percent
// sign that must be skipped.
const char* const GOOD_GAME = R"([Event "Caf\u00e9 \"open\" \\ 2024"]
[White "Müller, Jörg"]
[Black "Ørsted"]
[Mystery "unknown tags are kept"]
[Result "1-0"]

1. e4 e5 2. Qh5?! {a comment with ( and ; inside} Nc6 (2... g6 3. Qf3 (3. Qe5+ Qe7)) 3. Bc4 $2
Nf6?? ; a rest-of-line comment 1-0
% an escaped line
4.Qxf7# 1-0
)";

TEST(Pgn, ReadsGamesAsGuisWriteThem) {
    const std::vector<games::PgnGame> read = games::readPgn(GOOD_GAME);
    ASSERT_EQ(read.size(), 1u);
    const games::PgnGame& game = read[0];
    EXPECT_EQ(game.error, "");
    EXPECT_EQ(game.result, "1-0");
    // An escaped quote and an escaped backslash each lose one backslash. The backslash before
    // u00e9 escapes neither, so it stays, and the six characters are not turned into a letter.
    EXPECT_EQ(games::tagValue(game, "Event"), "Caf\\u00e9 \"open\" \\ 2024");
    // The expected value is spelled in UTF-8 bytes: names have to pass through the reader
    // unaltered.
    EXPECT_EQ(games::tagValue(game, "White"), "M\xc3\xbcller, J\xc3\xb6rg");
    EXPECT_EQ(games::tagValue(game, "Mystery"), "unknown tags are kept");
    const std::vector<std::string> sans = {"e4", "e5", "Qh5", "Nc6", "Bc4", "Nf6", "Qxf7#"};
    EXPECT_EQ(game.sans, sans);

    // A game that starts from its own FEN with Black to move. It needs the "30..." form, a move
    // number with no space after it, and legality judged from that board instead of the usual
    // starting position.
    const std::vector<games::PgnGame> fromFen = games::readPgn(
        "[SetUp \"1\"]\n[FEN \"6k1/5ppp/8/8/8/8/5PPP/R5K1 b - - 3 30\"]\n\n30... h6 31.Ra8+ Kh7 *\n");
    ASSERT_EQ(fromFen.size(), 1u);
    EXPECT_EQ(fromFen[0].error, "");
    EXPECT_EQ(fromFen[0].sans, (std::vector<std::string>{"h6", "Ra8+", "Kh7"}));
    EXPECT_EQ(fromFen[0].startFen, "6k1/5ppp/8/8/8/8/5PPP/R5K1 b - - 3 30");
}

// A bad game is reported with its line and reason; the games after it are still read.
TEST(Pgn, ReportsABadGameAndReadsOn) {
    // Appended to each bad text. Its leading newline leaves a blank line before the tag, which
    // counts in the line numbers expected below.
    const std::string next = "\n[Event \"next\"]\n1. d4 d5 1/2-1/2\n";
    struct Case {
        const char* text;
        const char* error;  // start of the reason; empty: read (maybe with a warning)
        int line;
        const char* warning;
    };
    const Case cases[] = {
        {"[Event \"a\"]\n1. e4 e5 2. Ke3 Nf6 *\n", "illegal move Ke3", 2, ""},
        {"[FEN \"1k6/8/8/3N1N2/8/3N1N2/8/1K6 w - - 0 1\"]\n1. Ne3 *\n", "ambiguous move Ne3", 2, ""},
        {"[Event \"a\"]\n1. e4 {never closed\n2. d4 *\n", "comment opened on line 2 not closed", 5, ""},
        {"[Event \"a\"]\n1. e4 (1. d4 d5 *\n", "variation not closed at the result", 2, ""},
        {"[Event \"a\"]\n1. e4 (1. d4 d5\n", "variation not closed before the next game", 4, ""},
        {"[Event \"a\"]\n1. e4 e5) *\n", "')' without '('", 2, ""},
        {"[Event \"a\n1. e4 *\n", "tag value not closed", 1, ""},
        {"[Event a]\n1. e4 *\n", "broken tag", 1, ""},
        {"[FEN \"8/8/8/8/8/8/8/8 w - - 0 1\"]\n1. e4 *\n", "FEN without one king", 1, ""},
        {"[Event \"a\"]\n1. e4 -- 2. d4 *\n", "null move --", 2, ""},
        {"[Event \"a\"]\n1. e4 \xc3\xa9 *\n", "unreadable move \xc3\xa9", 2, ""},
        {"[Event \"a\"]\n1. e4 e5 2. Nf3\n", "", 0, "no result: the game is cut short"},
        {"[Event \"a\"]\n1. e4 e5 2. Nf3 $1 $14 !? *\n", "", 0, ""},
    };
    for (const Case& c : cases) {
        const std::vector<games::PgnGame> read = games::readPgn(std::string(c.text) + next);
        // Exactly two records: the bad game must neither swallow the good one nor fall apart into
        // several. It is an ASSERT because read[1] is used below.
        ASSERT_EQ(read.size(), 2u) << c.text;
        EXPECT_EQ(read[0].error.rfind(c.error, 0), 0u) << c.text << ": " << read[0].error;
        // Rows without an expected error carry 0 as a filler, so their line is not compared.
        if (*c.error) {
            EXPECT_EQ(read[0].errorLine, c.line) << c.text;
        }
        EXPECT_EQ(read[0].warning, c.warning) << c.text;
        EXPECT_EQ(read[1].error, "") << c.text;
        EXPECT_EQ(games::tagValue(read[1], "Event"), "next") << c.text;
        EXPECT_EQ(read[1].sans.size(), 2u) << c.text;
    }
    // A truncated last game, an empty file and stray bytes never hang or crash.
    EXPECT_EQ(games::readPgn("[Event \"a\"]\n1. e4 e5 2. N").back().error, "unreadable move N");
    // Empty text gives no record, whereas stray bytes give at least one, so the caller can see
    // that something was there.
    EXPECT_TRUE(games::readPgn("").empty());
    EXPECT_FALSE(games::readPgn("]]]\x01\xff{").empty());
}

TEST(Epd, ReadsSuitesAsTheyAreWritten) {
    // The semicolon inside the quoted id does not end the operation, and the "bm" inside the
    // quoted c0 text must not add a best move. Both moves after the real bm are kept in order,
    // read without their signs.
    const games::EpdRecord record = games::readEpdLine(
        "6k1/5ppp/8/8/8/8/5PPP/RR4K1 w - - id \"two; mates\"; c0 \"bm Kf1\"; bm Ra8#! Rb8+; am h3;", 3);
    EXPECT_EQ(record.error, "");
    EXPECT_EQ(record.id, "two; mates");
    ASSERT_EQ(record.best.size(), 2u);
    EXPECT_EQ(games::moveToUci(record.best[1]), "b1b8");
    ASSERT_EQ(record.avoid.size(), 1u);
    EXPECT_EQ(games::readEpdLine("6k1/5ppp/8/8/8/8/5PPP/RR4K1 w - - bm Rc8;", 1).error,
              "illegal move Rc8");
    // The en passant field is left out, so "bm" stands in its place. That has to give an error,
    // but the wording is left open.
    EXPECT_EQ(games::readEpdLine("6k1/5ppp/8/8/8/8/5PPP/RR4K1 w - bm Ra8;", 1).error.empty(), false);
    EXPECT_EQ(games::readEpdLine("6k1/5ppp/8/9/8/8/5PPP/RR4K1 w - - bm Ra8;", 1).error,
              "FEN with a wrong character 9");
    // Unlike an empty game file, which yields nothing, an empty EPD line yields a record with an
    // error.
    EXPECT_EQ(games::readEpdLine("", 1).error.empty(), false);
}

// The three values of an Evaluation are centipawns, a signed mate distance, and a flag saying that
// the mate distance counts. With the flag set the expected score is exactly 1 or 0 by the sign of
// the distance, whatever the centipawns are.
TEST(Annotate, ExpectedScoreModelAndMarks) {
    using games::Evaluation;
    EXPECT_DOUBLE_EQ(games::expectedScore({0, 0, false}), 0.5);
    EXPECT_NEAR(games::expectedScore({100, 0, false}), 0.591, 0.001);
    EXPECT_NEAR(games::expectedScore({300, 0, false}) + games::expectedScore({-300, 0, false}), 1.0, 1e-12);
    EXPECT_EQ(games::expectedScore({0, 3, true}), 1.0);
    EXPECT_EQ(games::expectedScore({0, -1, true}), 0.0);
    // Each limit belongs to the heavier mark: 0.05 is already an inaccuracy, 0.10 a mistake and
    // 0.15 a blunder.
    EXPECT_EQ(games::markForLoss(0.049), games::Mark::NONE);
    EXPECT_EQ(games::markForLoss(0.05), games::Mark::INACCURACY);
    EXPECT_EQ(games::markForLoss(0.10), games::Mark::MISTAKE);
    EXPECT_EQ(games::markForLoss(0.15), games::Mark::BLUNDER);
    EXPECT_EQ(games::evaluationText({35, 0, false}, 14), "+0.35/14");
    EXPECT_EQ(games::evaluationText({-120, 0, false}, 9), "-1.20/9");
    // -5 / 100 is 0 in integers, so the sign has to be written separately or this would read as a
    // plus. A depth of 0 leaves out the slash and the number.
    EXPECT_EQ(games::evaluationText({-5, 0, false}, 0), "-0.05");
    EXPECT_EQ(games::evaluationText({0, 3, true}, 12), "#+3/12");
    EXPECT_EQ(games::evaluationText({0, -2, true}, 12), "#-2/12");

    // Equal at 0 after a best of +300: a blunder; +900 to +700 is small at that height; the
    // engine's own move loses nothing whatever the evaluations say; a missed mate is a blunder.
    struct Case {
        Evaluation best, after;
        bool engineMove;
        games::Mark mark;
        int centipawns;
    };
    // Marks follow the expected score, not the centipawns: 100 lost from +300 is marked, 200 lost
    // from +900 is not. A mate counts as 1000 centipawns in the loss, so mate against +150 costs
    // 850. A move that turns out better than the best, -100 to -50, loses 0 and not -50.
    const Case cases[] = {{{300, 0, false}, {0, 0, false}, false, games::Mark::BLUNDER, 300},
                          {{300, 0, false}, {200, 0, false}, false, games::Mark::INACCURACY, 100},
                          {{900, 0, false}, {700, 0, false}, false, games::Mark::NONE, 200},
                          {{50, 0, false}, {-40, 0, false}, false, games::Mark::INACCURACY, 90},
                          {{50, 0, false}, {-200, 0, false}, true, games::Mark::NONE, 0},
                          {{0, 2, true}, {150, 0, false}, false, games::Mark::BLUNDER, 850},
                          {{-100, 0, false}, {-50, 0, false}, false, games::Mark::NONE, 0}};
    // One summary for the whole table: judgeMove adds every row to it, while the note is new for
    // each row.
    games::SideSummary summary;
    for (const Case& c : cases) {
        games::MoveNote note;
        games::judgeMove(note, c.best, c.after, c.engineMove, summary);
        EXPECT_EQ(note.mark, c.mark) << c.best.cp << " " << c.after.cp;
        EXPECT_EQ(note.centipawnLoss, c.centipawns) << c.best.cp << " " << c.after.cp;
    }
    EXPECT_EQ(summary.moves, 7);
    EXPECT_EQ(summary.marks[int(games::Mark::BLUNDER)], 2);
    // The losses 300, 100, 200, 90, 0, 850 and 0 add up to 1540, and 1540 / 7 is 220. The escaped
    // question mark keeps the compiler from reading the two marks and the bracket as a trigraph.
    EXPECT_EQ(games::summaryText(summary, "White"),
              "White: 2 inaccuracies (?!), 0 mistakes (?), 2 blunders (?\?), average loss 220 cp, "
              "accuracy 67.7 in 7 moves");
}

// A move's accuracy halves with every blunder's worth of lost expected score, and a side without
// a move stands at 100 (the mean over a side's moves: the summary of the test above).
TEST(Annotate, AccuracyFromLosses) {
    struct Case {
        double loss, accuracy;
    };
    // The value is 100 * 0.5^(loss / 0.15): a loss of 0.05 is a third of a halving, 100 * 0.7937 =
    // 79.37. A negative loss is held at 100.
    constexpr Case CASES[] = {{0.0, 100.0}, {-0.02, 100.0}, {0.05, 79.37}, {0.10, 63.00},
                              {0.15, 50.0}, {0.30, 25.0},   {1.0, 0.98}};
    for (const Case& c : CASES)
        EXPECT_NEAR(games::moveAccuracy(c.loss), c.accuracy, 0.005) << c.loss;
    EXPECT_EQ(games::SideSummary{}.accuracy(), 100.0);
}

// The annotated game reads back as the same game: tags escaped, comments closed, variations
// balanced and legal.
TEST(Annotate, WrittenGameReadsBack) {
    std::vector<games::PgnGame> read = games::readPgn(GOOD_GAME);
    ASSERT_EQ(read.size(), 1u);
    games::AnnotatedGame annotated;
    // Points into `read`, which must therefore outlive `annotated` and not grow while it is in
    // use.
    annotated.game = &read[0];
    for (std::size_t i = 0; i < read[0].sans.size(); ++i) {
        games::MoveNote note;
        note.san        = read[0].sans[i];
        // Even indexes are White's moves. Index 5 is Black's third: 5 / 2 + 1 = 3, with 5 * 37 -
        // 100 = 85 centipawns, the +0.85 looked for below.
        note.whiteMoved = i % 2 == 0;
        note.number     = int(i / 2) + 1;
        note.after      = {int(i) * 37 - 100, 0, false};
        note.depth      = 7;
        if (i == 5) {
            note.mark   = games::Mark::BLUNDER;
            // The better line replaces the move of this note, so it starts with a move for Black
            // and is written as a variation after Nf6, numbered from 3 again.
            note.better = {"g6", "Qf3", "Nf6"};
            note.betterEvaluation = {-20, 0, false};
        }
        annotated.notes.push_back(note);
    }
    // A closing brace ends a PGN comment, so copying this text unchanged would spill the rest into
    // the moves and spoil the second reading.
    annotated.notes.back().ending = "checkmate} {";
    const std::string text = games::writeAnnotatedPgn(annotated);
    EXPECT_NE(text.find("[Event \"Caf\\\\u00e9 \\\"open\\\" \\\\ 2024\"]"), std::string::npos) << text;
    // Line breaks can fall between any two words of the passage, so they are turned into spaces
    // before the search.
    std::string flat = text;
    std::replace(flat.begin(), flat.end(), '\n', ' ');
    EXPECT_NE(flat.find("3... Nf6 $4 {+0.85/7} ( 3... g6 {-0.20} 4. Qf3 Nf6 )"), std::string::npos)
        << text;
    for (const std::string& line : session::splitLines(text))
        EXPECT_LE(line.size(), 79u) << line;
    // Two copies in a row also check that the first one ends properly and the second is recognised
    // as a new game.
    const std::vector<games::PgnGame> again = games::readPgn(text + text);
    ASSERT_EQ(again.size(), 2u);
    for (const games::PgnGame& game : again) {
        EXPECT_EQ(game.error, "");
        EXPECT_EQ(game.sans, read[0].sans);
        EXPECT_EQ(games::tagValue(game, "Event"), games::tagValue(read[0], "Event"));
        EXPECT_EQ(games::tagValue(game, "Mystery"), "unknown tags are kept");
    }
}
}  // namespace
