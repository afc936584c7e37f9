// SPDX-License-Identifier: GPL-3.0-or-later
// The evaluation's caches of one searching thread: a pawn table and a king-shelter table. The
// search thread uses the process's own; each helper of the parallel search has a set of its
// own, so that no two threads write the same lines of a cache that every evaluation reads.
#pragma once

struct EvalTables;

// A new set, every entry empty; nullptr when the memory cannot be had.
EvalTables* evalTablesCreate();
void evalTablesFree(EvalTables* tables);
// The set the calling thread evaluates with from now on; nullptr: the process's own.
void evalTablesUse(EvalTables* tables);
