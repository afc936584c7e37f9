// SPDX-License-Identifier: GPL-3.0-or-later
// Playing the move texts of a "position ... moves" command: each word is matched against the
// texts of the legal moves of the moment, and only a move the engine generates itself is made.
#include "board/play.h"

#include "board/fatal.h"
#include "board/makemove.h"
#include "board/position.h"
#include "board/text.h"
#include "movegen/picker.h"

#include <cstring>

namespace {
bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool endsLine(char c) { return c == '\0' || c == '\n' || c == '\r'; }

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// The word is not NUL-terminated: it ends after `length` characters.
bool sameText(const char* word, int length, const char* moveText) {
    for (int i = 0; i < length; ++i)
        if (moveText[i] == '\0' || lowerAscii(word[i]) != moveText[i])
            return false;
    return moveText[length] == '\0';
}

// Keeps the game below GAME_HISTORY_LIMIT by forgetting the entries that no repetition count
// can reach any more: the count looks back at most `staticMoves` plies.
void makeRoomForGameMove(Position& pos) {
    if (pos.ply < GAME_HISTORY_LIMIT)
        return;
    const int keep =
        pos.staticMoves < GAME_HISTORY_LIMIT ? pos.staticMoves : GAME_HISTORY_LIMIT - 1;
    std::memmove(pos.history, pos.history + (pos.ply - keep), sizeof(HistoryEntry) * keep);
    pos.ply = keep;
}
}  // namespace

void playMoves(Position& pos, const char* text) {
    RootMoveList legal;
    for (;;) {
        while (isBlank(*text))
            ++text;
        if (endsLine(*text))
            return;
        const char* word = text;
        while (!isBlank(*text) && !endsLine(*text))
            ++text;
        // A word can be of any length; the messages quote all of it.
        const int length = int(text - word);

        makeRoomForGameMove(pos);
        buildLegalMoves(pos, legal);
        int found = -1;
        for (int i = 0; i < legal.count && found < 0; ++i) {
            char moveText[6];
            moveToText(legal.entries[i].move, moveText);
            if (sameText(word, length, moveText))
                found = i;
        }
        if (found < 0) {
            printPosition(pos);
            fatalError("Can not make move (%.*s)!\n", length, word);
        }
        if (!makeMove(pos, legal.entries[found].move)) {
            printPosition(pos);
            fatalError("Wrong move:%.*s\n", length, word);
        }
    }
}
