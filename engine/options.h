// SPDX-License-Identifier: GPL-3.0-or-later
// The UCI options: one record per option, bound to a process-wide variable that the rest of the
// engine reads, and the "setoption" handler that writes them.
#pragma once

#include <string>

#include "bitbase/settings.h"
#include "book/settings.h"
#include "search/settings.h"

// The option variables, with their start values as the defaults that "uci" prints. Those that
// a lower room reads are declared in its own settings header: the search's ("MultiPV",
// "Threads", "Hash", the strength levels) in search/settings.h, the book's ("OwnBook", "Book
// File") in book/settings.h, the bitbase library's ("Bitbases Path", "Bitbases Cache Size") in
// bitbase/settings.h.
extern std::string engineAbout;  // "UCI_EngineAbout"
// "Ponder", 1 = true: the GUI may let the engine ponder, and "bestmove" names the expected reply.
extern int ponderEnabled;
// "UCI_Chess960", 1 = true: the next "position" command sets up Chess960 (castling fields in
// Shredder-FEN or X-FEN, castling moves written king takes rook) and the book stays closed.
extern int uciChess960;

// Builds the option list, capturing each variable's value as the default that "uci" prints.
void registerOptions();
void freeOptions();
// One "option name ..." line per option, in registration order.
void printOptions();
// The handler of "setoption"; text is everything after the command word.
void setOptionCommand(const char* text);
