// SPDX-License-Identifier: GPL-3.0-or-later
// The opening book in the Polyglot format: the book key of a position, the reading of the book
// file, and the weighted choice of a book move. Used by the root search and the option handler.
#pragma once

#include <cstdint>
#include <cstdio>

#include "board/move.h"
#include "board/types.h"

struct Position;

// The format's 781 random numbers: 64 * kind + square for the pieces, then 768..771 castling
// rights, 772..779 en-passant files, 780 white to move.
constexpr int POLYGLOT_RANDOM_COUNT = 781;
extern const std::uint64_t polyglotRandom64[POLYGLOT_RANDOM_COUNT];

// One 16-byte entry of the book file, every number big-endian in the file.
struct BookEntry {
    std::uint64_t key;
    std::uint16_t move;  // to-square bits 0-5, from-square 6-11, promotion piece 12-14
    std::uint16_t weight;
    std::uint16_t learn[2];  // read and not used
};

// (Re)opens "Book File" (a relative name missing from the working directory is looked for
// beside the engine and in its installed data directory); prints "info book (%s) loaded" or
// "... not loaded" with the name tried, not flushed.
void bookOpen();
// Closes the book, if one is open, and releases its random generator.
void bookClose();
// "OwnBook" is on and a book is open.
bool bookUsable();
// A legal move from the book for the position, or 0. The position is unchanged afterwards.
Move bookMove(Position& pos);

// The position's key in the book format; not the engine's own hash key.
HashKey bookKey(const Position& pos);
// Reads entry number index of the open book. A seek or read failure is fatal.
void readEntry(BookEntry& entry, long index);
// The next bytes (1 to 8) of file as a big-endian number. End of file or a read error is fatal.
std::uint64_t readInteger(std::FILE* file, int bytes);
