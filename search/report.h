// SPDX-License-Identifier: GPL-3.0-or-later
// What the root search reports to the front end: its "info" lines and its one "bestmove" line.
// Declared here so that the search needs nothing from the front end's headers; the UCI front end
// (engine/output.cpp, engine/search_thread.cpp) defines them. Each printer writes whole lines and
// flushes; only the search thread calls them.
#pragma once

#include <cstdint>

#include "board/move.h"

struct Position;
struct RootMove;
struct RootMoveList;

// "bestmove " + move text + " " + line feed. reply is the move expected in answer (0: none
// known); the front end adds "ponder " + its text + " " before the line feed when its "Ponder"
// option is on.
void printBestMove(Move move, Move reply = 0);
// The answer to a position without a legal move: "info depth 0 score mate 0" when the side to
// move is mated, "info depth 0 score cp 0" when it is stalemated ...
void printInfoGameOver(bool mated);
// ... and then "bestmove 0000", the null move of the protocol.
void printNoBestMove();
// "info depth %d" before an iteration deeper than 4.
void printInfoDepth(int depth);
// "info time %u nodes %llu nps %u hashfull %u " after an iteration deeper than 4.
void printInfoTime(int depth, std::uint64_t nodes);
// "info currmovenumber %d currmove %s" from depth 10 on; index counts from 0.
void printInfoCurrMove(int depth, int index, const RootMoveList& list);
// The principal-variation lines of the first lineCount entries, from depth 5 on. pos is the
// position after the root move, so its side to move is the root's opponent.
void printInfoPv(const Position& pos, int depth, int lineCount, const RootMoveList& list);
// The line of the move played, once before "bestmove", in the same format without "multipv"
// and at any depth: for the searches whose own lines may not show it (a strength level's
// chosen move, a search that ended below depth 5). pos as for printInfoPv.
void printInfoPlayed(const Position& pos, const RootMove& entry);

// Truncates a node rate to what the unsigned 32-bit "nps" field can hold.
unsigned nodesPerSecond(double nodes, double seconds);

// Called before "bestmove": an infinite search ("go infinite") never ends by itself, so its
// answer waits here until "stop", "quit" or the next "go" arrives; so does a pondering search
// until "ponderhit", and a mate search without other limits unless mateProven (it has proven
// the mate it was asked for). Any other search, and a search outside the search thread, goes on
// at once.
void holdBestMoveUntilStop(bool mateProven = false);
