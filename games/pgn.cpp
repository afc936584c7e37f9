// SPDX-License-Identifier: GPL-3.0-or-later
// The PGN reader and the EPD line reader.
#include "games/pgn.h"

#include <cctype>
#include <memory>

#include "board/position.h"
#include "board/startup.h"
#include "games/san.h"

namespace games {
namespace {
// A game deeper than this many plies is set up anew from its FEN, so that the history stack of
// the position never fills whatever the length of the game.
constexpr int RESET_PLY = 400;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The cursor over the text. The line count stays right because next() is the one step that counts
// newlines, so code that skips over text must go through it. The text is a view and has to outlive
// the reader.
struct Reader {
    std::string_view text;
    std::size_t at = 0;
    int line       = 1;

    bool done() const { return at >= text.size(); }
    // The end reads as '\0', which is neither a blank, a digit nor a letter, so loops that skip
    // one of these stop there by themselves. Loops that wait for a closing character must ask
    // done() as well.
    char peek() const { return done() ? '\0' : text[at]; }
    bool atLineStart() const { return at == 0 || text[at - 1] == '\n'; }
    void next() {
        if (!done() && text[at++] == '\n')
            ++line;
    }
    void skipLine() {
        while (!done() && peek() != '\n')
            next();
        // Steps over the newline itself; at the end of the text it does nothing.
        next();
    }
    // Blanks, "%" escape lines and ";" comments.
    void skipBlanks() {
        for (;;) {
            if (isBlank(peek()))
                next();
            else if (peek() == ';' || (peek() == '%' && atLineStart()))
                skipLine();
            else
                return;
        }
    }
    // On to the next line that starts with '[', where the next game's tags begin.
    void skipToNextGame() {
        // An error can leave the reader in the middle of a line. A '[' it already stands on at a
        // line start is kept, as when an open comment ran into the next game's tags.
        if (!done() && !(atLineStart() && peek() == '['))
            skipLine();
        while (!done() && !(peek() == '[' && atLineStart()))
            skipLine();
    }
    // A '[' at the start of a line followed by a tag name and a quote: the next game's tags.
    bool atTagLine() const {
        if (!atLineStart() || peek() != '[')
            return false;
        // Looks ahead without moving the cursor. In [Event "x"] the scan passes the name and the
        // blank and finds the quote; a clock note such as [%clk 0:01:00] stops at '%' with an
        // empty name and so does not count as a tag.
        std::size_t i = at + 1;
        while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '_'))
            ++i;
        while (i < text.size() && text[i] == ' ')
            ++i;
        return i > at + 1 && i < text.size() && text[i] == '"';
    }
};

void fail(PgnGame& game, const Reader& reader, std::string reason) {
    // The first error stays, with the line the reader has reached; a later call changes nothing.
    if (game.error.empty()) {
        game.error     = std::move(reason);
        game.errorLine = reader.line;
    }
}

// [Name "value"]: false (with the game's error set) when the tag is broken.
bool readTag(Reader& reader, PgnGame& game) {
    reader.next();  // '['
    while (reader.peek() == ' ')
        reader.next();
    std::string name;
    // The cast matters because isalnum is undefined for negative values, which bytes above 127
    // have where char is signed.
    while (std::isalnum(static_cast<unsigned char>(reader.peek())) || reader.peek() == '_') {
        name += reader.peek();
        reader.next();
    }
    while (reader.peek() == ' ')
        reader.next();
    if (name.empty() || reader.peek() != '"') {
        fail(game, reader, "broken tag");
        return false;
    }
    reader.next();
    std::string value;
    for (;;) {
        const char c = reader.peek();
        // Tested before the step, so an open quote ends with its own line and does not swallow the
        // tags below it.
        if (reader.done() || c == '\n') {
            fail(game, reader, "tag value not closed");
            return false;
        }
        reader.next();
        if (c == '"')
            break;
        if (c == '\\' && (reader.peek() == '"' || reader.peek() == '\\')) {
            value += reader.peek();
            reader.next();
        } else
            value += c;
    }
    while (reader.peek() == ' ')
        reader.next();
    if (reader.peek() != ']') {
        fail(game, reader, "tag without ']'");
        return false;
    }
    reader.next();
    game.tags.emplace_back(name, value);
    return true;
}

bool isResult(std::string_view token) {
    return token == "1-0" || token == "0-1" || token == "1/2-1/2" || token == "*";
}

// The movetext up to the result; false on an error.
bool readMoves(Reader& reader, PgnGame& game, Position& pos) {
    // Tokens inside a variation are still split off, so that comments and nested brackets are
    // followed, but they are not played.
    int depth = 0;  // of variations
    for (;;) {
        reader.skipBlanks();
        if (reader.done()) {
            if (depth > 0) {
                fail(game, reader, "variation not closed at the end of the file");
                return false;
            }
            game.warning = "no result: the game is cut short";
            return true;
        }
        const char c = reader.peek();
        // The reader stays on the '[' so that the next call of readGame starts with that tag. The
        // moves read so far are kept and the result remains "*".
        if (c == '[' && reader.atLineStart()) {
            if (depth > 0) {
                fail(game, reader, "variation not closed before the next game");
                return false;
            }
            game.warning = "no result: the game is cut short";
            return true;
        }
        if (c == '{') {
            // The message names the line where the comment began, while errorLine gets the line
            // where the reader gave up, which may be far below.
            const int opened = reader.line;
            reader.next();
            while (!reader.done() && reader.peek() != '}') {
                // Without this test one missing '}' would swallow the following games up to the
                // next brace.
                if (reader.atTagLine()) {
                    fail(game, reader, "comment opened on line " + std::to_string(opened) + " not closed");
                    return false;
                }
                reader.next();
            }
            if (reader.done()) {
                fail(game, reader, "comment opened on line " + std::to_string(opened) + " not closed");
                return false;
            }
            reader.next();
            continue;
        }
        if (c == '(' || c == ')') {
            if (c == ')' && depth == 0) {
                fail(game, reader, "')' without '('");
                return false;
            }
            depth += c == '(' ? 1 : -1;
            reader.next();
            continue;
        }
        if (c == '$') {
            reader.next();
            while (std::isdigit(static_cast<unsigned char>(reader.peek())))
                reader.next();
            continue;
        }
        // A symbol: a move number, a move, a result or suffix marks.
        std::string token;
        // A token also ends at a bracket, brace, ';' or '$', so "e4{good}" and "Nf3$1" split
        // without a blank between them.
        while (!reader.done() && !isBlank(reader.peek())
               && std::string_view("{}()[];$").find(reader.peek()) == std::string_view::npos) {
            token += reader.peek();
            reader.next();
        }
        // Reached with a stray '}' or ']', or a '[' inside a line: these end a token before it
        // begins and no branch above takes them. Going on would loop without moving.
        if (token.empty()) {
            fail(game, reader, std::string("unexpected character '") + c + "'");
            return false;
        }
        // Comes before the number is cut off, because "1-0" starts with a digit and would
        // otherwise be tried as a move.
        if (isResult(token)) {
            if (depth > 0) {
                fail(game, reader, "variation not closed at the result");
                return false;
            }
            game.result = token;
            return true;
        }
        // "12." and "12..." before a move, possibly glued to it ("12.e4").
        std::size_t digits = 0;
        while (digits < token.size() && std::isdigit(static_cast<unsigned char>(token[digits])))
            ++digits;
        // "12...e5" has two digits, then the dots move the count to 5 and "e5" is left; "12."
        // leaves nothing and is dropped below. "0-0" has no dot after its digit and stays whole as
        // castling.
        if (digits > 0 && digits < token.size() && token[digits] == '.') {
            while (digits < token.size() && token[digits] == '.')
                ++digits;
            token.erase(0, digits);
        } else if (digits == token.size())
            continue;  // a move number without its dot
        // Drops an emptied number, marks standing alone such as "!?", and whatever belongs to a
        // variation, whose moves are therefore not checked for legality.
        if (token.find_first_not_of("!?") == std::string::npos || depth > 0)
            continue;
        if (token == "--" || token == "Z0") {
            fail(game, reader, "null move " + token);
            return false;
        }
        std::string error;
        const Move move = sanToMove(pos, token, error);
        if (!move) {
            fail(game, reader, error);
            return false;
        }
        // The SAN is written anew from the move, so "g1f3" in the file is stored as "Nf3". This
        // has to happen before playMove, since moveToSan needs the position the move is made from.
        game.sans.push_back(moveToSan(pos, move));
        game.moves.push_back(move);
        playMove(pos, move);
        if (pos.ply >= RESET_PLY) {
            // The counters 0 and 1 can stand in for the real ones: reading further moves needs the
            // board, the side to move, the castling rights and the en passant square.
            const std::string fen = positionToFen(pos, 0, 1);
            setFen(pos, fen);
        }
    }
}

// Expects the reader on the first character that is not blank. Problems are left in game.error,
// and what was read before them stays in the game.
void readGame(Reader& reader, PgnGame& game) {
    game.line = reader.line;
    while (reader.peek() == '[') {
        if (!readTag(reader, game))
            return;
        reader.skipBlanks();
    }
    auto pos = std::make_unique<Position>();
    const std::string fen = tagValue(game, "FEN");
    if (!fen.empty()) {
        // The FEN is checked before setFen gets it, and startFen is filled only when it is sound.
        if (std::string problem = fenProblem(fen); !problem.empty()) {
            fail(game, reader, problem);
            // The reader is already past the tags here, so the error is moved to the game's first
            // line.
            game.errorLine = game.line;
            return;
        }
        game.startFen = fen;
        setFen(*pos, fen);
    } else
        setInitialPosition(*pos);
    // The returned flag can be dropped, since a failure has already been recorded in the game.
    readMoves(reader, game, *pos);
}
}  // namespace

std::vector<PgnGame> readPgn(std::string_view text) {
    initTablesOnce();
    std::vector<PgnGame> games;
    Reader reader{text};
    // A UTF-8 byte order mark before the first tag.
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        reader.at = 3;
    for (;;) {
        reader.skipBlanks();
        if (reader.done())
            break;
        const std::size_t start = reader.at;
        PgnGame game;
        readGame(reader, game);
        // A game with an error is skipped to the next tag line but still returned, in its place
        // among the others.
        if (!game.error.empty())
            reader.skipToNextGame();
        // A round has to consume at least one character, or this loop would not end.
        if (reader.at == start)
            reader.next();
        games.push_back(std::move(game));
    }
    return games;
}

std::string tagValue(const PgnGame& game, std::string_view name) {
    // When a tag is given twice the first one counts. A missing tag and one with an empty value
    // look the same to the caller.
    for (const auto& [tag, value] : game.tags)
        if (tag == name)
            return value;
    return "";
}

std::string escapeTag(std::string_view value) {
    std::string text;
    for (char c : value) {
        if (c == '"' || c == '\\')
            text += '\\';
        // Line breaks and tabs become blanks because readTag refuses a value that runs over its
        // line. A value a"b\c comes out as a\"b\\c.
        text += (c == '\n' || c == '\r' || c == '\t') ? ' ' : c;
    }
    return text;
}

EpdRecord readEpdLine(std::string_view line, int lineNumber) {
    EpdRecord record;
    record.line = lineNumber;
    std::size_t at = 0;
    std::string fields[4];
    for (std::string& field : fields) {
        // A line that ends early leaves the remaining fields empty, and the test of the fourth
        // field below then reports an error.
        while (at < line.size() && isBlank(line[at]))
            ++at;
        while (at < line.size() && !isBlank(line[at]))
            field += line[at++];
    }
    record.fen = fields[0] + " " + fields[1] + " " + fields[2] + " " + fields[3] + " 0 1";
    if (std::string problem = fenProblem(record.fen); !problem.empty() || fields[3].empty()) {
        record.error = problem.empty() ? "EPD record without four FEN fields" : problem;
        return record;
    }
    auto pos = std::make_unique<Position>();
    setFen(*pos, record.fen);
    // Operations: an opcode and its operands up to ';', quoted operands may hold ';'.
    while (at < line.size()) {
        std::vector<std::string> words;
        std::string word;
        // The flag any tells an empty quoted operand, which is a word, from no word at all. In id
        // "a;b"; the quotes are dropped and the words are id and a;b.
        bool quoted = false, any = false;
        for (; at < line.size(); ++at) {
            const char c = line[at];
            if (c == '"') {
                quoted = !quoted;
                any    = true;
            } else if (!quoted && c == ';') {
                // The break skips the loop's own step, so the ';' is passed here.
                ++at;
                break;
            } else if (!quoted && isBlank(c)) {
                if (any)
                    words.push_back(word);
                word.clear();
                any = false;
            } else {
                word += c;
                any = true;
            }
        }
        if (any)
            words.push_back(word);
        if (words.empty())
            continue;
        if (words[0] == "id" && words.size() > 1)
            record.id = words[1];
        if (words[0] != "bm" && words[0] != "am")
            continue;
        // The position is never advanced, so "bm Nf3 e4" gives two alternatives from the same
        // position. An unreadable one ends the record with its error, keeping the moves found
        // before it.
        for (std::size_t i = 1; i < words.size(); ++i) {
            std::string error;
            const Move move = sanToMove(*pos, words[i], error);
            if (!move) {
                record.error = error;
                return record;
            }
            (words[0] == "bm" ? record.best : record.avoid).push_back(move);
            (words[0] == "bm" ? record.bestText : record.avoidText).push_back(words[i]);
        }
    }
    return record;
}

}  // namespace games
