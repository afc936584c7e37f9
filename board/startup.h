// SPDX-License-Identifier: GPL-3.0-or-later
// The start-up sequence: every table that is built once, before any other thread exists, in the
// engine's order. It sits above movegen/ and eval/, whose tables it fills, as make-move does;
// the engine's start-up, the bench, the tools, the game files and the tests call it.
#pragma once

typedef struct _GRand GRand;

// Popcount table, keys, attack tables, piece-square tables, in that order.
void initTables(GRand* generator);
// initTables with the keys drawn from a generator seeded with 0, as the engine's start-up draws
// them, so that keys, book look-ups and perft counts agree with the engine's. The first call in
// the process builds the tables, whichever thread makes it; later calls return at once.
void initTablesOnce();
