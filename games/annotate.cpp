// SPDX-License-Identifier: GPL-3.0-or-later
// The expected-score model, the marks and the annotated PGN writer.
#include "games/annotate.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace games {

// Scores moves and writes the judged game out as PGN text. For each move, judgeMove compares the
// evaluation of the best move with that of the move played, both from the mover's side, stores
// loss and mark in the note and adds them to that side's summary. writeAnnotatedPgn then only
// reads notes and summaries, so the judging has to be finished first. Its output passes through a
// small line wrapper that keeps comments and moves within the line length.
Evaluation negated(Evaluation e) { return {-e.cp, -e.mate, e.isMate}; }

// A logistic curve: 0 centipawns gives 0.5, and the scores of cp and -cp add up to 1. A mate
// bypasses the curve and counts as a certain win or loss, however many moves it takes.
double expectedScore(Evaluation e) {
    if (e.isMate)
        return e.mate > 0 ? 1.0 : 0.0;
    return 1.0 / (1.0 + std::exp(-LOGISTIC_SLOPE * e.cp));
}

// Gives mates and very large scores the same bound, so that one move can lose at most twice
// CLAMP_CENTIPAWNS and cannot swamp the average.
int clampedCentipawns(Evaluation e) {
    if (e.isMate)
        return e.mate > 0 ? CLAMP_CENTIPAWNS : -CLAMP_CENTIPAWNS;
    return std::clamp(e.cp, -CLAMP_CENTIPAWNS, CLAMP_CENTIPAWNS);
}

// The sign is printed apart from the digits because integer division would lose it: -35 / 100 is
// 0, yet the text must be "-0.35". With depth 18 this becomes "-0.35/18"; a depth of 0 or less is
// left out.
std::string evaluationText(Evaluation whiteView, int depth) {
    char text[48];
    if (whiteView.isMate)
        std::snprintf(text, sizeof text, "#%c%d", whiteView.mate >= 0 ? '+' : '-',
                      std::abs(whiteView.mate));
    else
        std::snprintf(text, sizeof text, "%c%d.%02d", whiteView.cp >= 0 ? '+' : '-',
                      std::abs(whiteView.cp) / 100, std::abs(whiteView.cp) % 100);
    if (depth > 0) {
        const std::size_t used = std::strlen(text);
        std::snprintf(text + used, sizeof text - used, "/%d", depth);
    }
    return text;
}

// Tested from the gravest down, so the first threshold reached decides; a loss equal to a
// threshold already earns its mark.
Mark markForLoss(double loss) {
    if (loss >= BLUNDER_LOSS)
        return Mark::BLUNDER;
    if (loss >= MISTAKE_LOSS)
        return Mark::MISTAKE;
    if (loss >= INACCURACY_LOSS)
        return Mark::INACCURACY;
    return Mark::NONE;
}

// Halves for every ACCURACY_HALF_LOSS lost: no loss gives 100, one such loss 50, two 25. A
// negative loss counts as none, which keeps the result from exceeding 100.
double moveAccuracy(double loss) {
    return 100.0 * std::exp2(-std::max(0.0, loss) / ACCURACY_HALF_LOSS);
}

// Indexed by the value of Mark, so the entries here and in symbolOf must stay in the order of its
// enumerators: none, inaccuracy, mistake, blunder.
const char* nagOf(Mark mark) {
    constexpr const char* NAGS[] = {"", "$6", "$2", "$4"};
    return NAGS[int(mark)];
}

const char* symbolOf(Mark mark) {
    constexpr const char* SYMBOLS[] = {"", "?!", "?", "?\?"};
    return SYMBOLS[int(mark)];
}

void judgeMove(MoveNote& note, Evaluation bestForMover, Evaluation afterForMover, bool engineMove,
               SideSummary& summary) {
    // An engine move is the reference itself and loses nothing by definition, yet it still counts
    // as a move of accuracy 100. For others the difference can come out negative when the move
    // played evaluates better than the supposed best, hence the floor at 0. In centipawns, +50
    // before and -30 after is a loss of 80, if the clamp allows both.
    note.loss = engineMove ? 0.0
                           : std::max(0.0, expectedScore(bestForMover) - expectedScore(afterForMover));
    note.centipawnLoss =
        engineMove ? 0
                   : std::max(0, clampedCentipawns(bestForMover) - clampedCentipawns(afterForMover));
    note.mark = markForLoss(note.loss);
    ++summary.marks[int(note.mark)];
    ++summary.moves;
    summary.centipawnLoss += note.centipawnLoss;
    summary.accuracySum += moveAccuracy(note.loss);
}

std::string summaryText(const SideSummary& side, const char* name) {
    char text[200];
    auto plural = [](int n, const char* word) {
        return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
    };
    // The backslash in "?\?" breaks up what would be the trigraph for "]" before the closing
    // bracket. The strings made by plural live until the end of this statement, so their c_str()
    // pointers hold during the call.
    std::snprintf(text, sizeof text,
                  "%s: %s (?!), %s (?), %s (?\?), average loss %.0f cp, accuracy %.1f in %d move%s",
                  name, plural(side.marks[1], "inaccuracy").c_str(),
                  plural(side.marks[2], "mistake").c_str(),
                  plural(side.marks[3], "blunder").c_str(), side.averageLoss(), side.accuracy(),
                  side.moves, side.moves == 1 ? "" : "s");
    std::string result = text;
    // plural only appends an "s", so 0 or 2 inaccuracies come out as "inaccuracys" and are mended
    // here; 11 is that word's length. With exactly 1 there is nothing to find.
    const std::size_t y = result.find("inaccuracys");
    if (y != std::string::npos)
        result.replace(y, 11, "inaccuracies");
    return result;
}

namespace {
// Words wrapped into lines of at most 79 characters (a longer word stands on its own line).
struct Wrapper {
    // text holds the finished lines with their newlines, line the one still being filled.
    std::string text, line;
    void add(const std::string& word) {
        // The 1 is the joining space: after 75 characters a word of 3 still fits (79), one of 4
        // does not (80). Testing for an empty line avoids a blank line before an overlong word.
        if (!line.empty() && line.size() + 1 + word.size() > 79) {
            text += line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
    }
    // A comment, split into words so that it wraps too; '}' cannot stand inside one.
    void comment(std::string body) {
        // A PGN brace comment ends at the first '}', so one in the body would spill the rest into
        // the moves.
        std::replace(body.begin(), body.end(), '}', ')');
        std::replace(body.begin(), body.end(), '\n', ' ');
        std::vector<std::string> words;
        std::string word;
        // The added space closes the last word, which would otherwise never be pushed.
        for (char c : body + " ") {
            if (c != ' ') {
                word += c;
            } else if (!word.empty()) {
                words.push_back(word);
                word.clear();
            }
        }
        // Guarantees a first and last word to carry the braces; an empty body becomes "{}". With a
        // single word both braces land on it.
        if (words.empty())
            words.push_back("");
        words.front().insert(0, 1, '{');
        words.back() += "}";
        for (const std::string& each : words)
            add(each);
    }
    std::string finish() { return text + line + "\n"; }
};

// White's moves always carry their number ("12."). Black's carry one ("12...") only where a
// comment or the start of a variation interrupts the moves.
std::string moveNumber(const MoveNote& note, bool afterBreak) {
    if (note.whiteMoved)
        return std::to_string(note.number) + ".";
    return afterBreak ? std::to_string(note.number) + "..." : "";
}
}  // namespace

std::string writeAnnotatedPgn(const AnnotatedGame& annotated) {
    const PgnGame& game = *annotated.game;
    std::string text;
    // The seven tags of the roster first, in their order, then the others as read.
    const char* roster[] = {"Event", "Site", "Date", "Round", "White", "Black", "Result"};
    for (const char* name : roster) {
        // Taken from game.result, which also ends the move text below, so the tag and the closing
        // marker agree.
        std::string value = name == std::string("Result") ? game.result : tagValue(game, name);
        if (value.empty())
            value = name == std::string("Date") ? "????.??.??" : "?";
        text += std::string("[") + name + " \"" + escapeTag(value) + "\"]\n";
    }
    for (const auto& [name, value] : game.tags) {
        // An existing Annotator tag is treated as already written and dropped, because a new one
        // follows; annotating a file twice does not pile them up.
        bool inRoster = name == "Annotator";
        for (const char* rosterName : roster)
            inRoster |= name == rosterName;
        if (!inRoster)
            text += "[" + name + " \"" + escapeTag(value) + "\"]\n";
    }
    text += "[Annotator \"quelmar-tool analyse\"]\n\n";
    Wrapper out;
    out.comment(summaryText(annotated.sides[0], "White") + "; "
                + summaryText(annotated.sides[1], "Black"));
    bool afterBreak = true;
    for (const MoveNote& note : annotated.notes) {
        if (const std::string number = moveNumber(note, afterBreak); !number.empty())
            out.add(number);
        out.add(note.san);
        if (note.mark != Mark::NONE)
            out.add(nagOf(note.mark));
        // A note with an ending text shows that text in place of an evaluation.
        out.comment(note.ending.empty() ? evaluationText(note.after, note.depth) : note.ending);
        if (!note.better.empty()) {
            out.add("(");
            // The better line replaces the move just written, so a copy of the note supplies its
            // number and side and is then advanced move by move. If Black erred on move 12, the
            // first better move gets "12...", the next, White's, gets "13.", and the note itself
            // stays unchanged.
            MoveNote line = note;
            for (std::size_t i = 0; i < note.better.size(); ++i) {
                if (const std::string number = moveNumber(line, i == 0); !number.empty())
                    out.add(number);
                out.add(note.better[i]);
                if (i == 0)
                    out.comment(evaluationText(note.betterEvaluation, note.betterDepth));
                if (!line.whiteMoved)
                    ++line.number;
                line.whiteMoved = !line.whiteMoved;
            }
            out.add(")");
        }
        afterBreak = true;  // every move has its comment after it
    }
    // The result marker closes the game's move text, and the blank line after it lets several
    // games be joined into one file.
    out.add(game.result);
    return text + out.finish() + "\n";
}

}  // namespace games
