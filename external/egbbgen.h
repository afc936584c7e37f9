// SPDX-License-Identifier: GPL-3.0-or-later
// The bitbase generator: exact win/draw/loss of every position of an ending by retrograde
// analysis, the files it writes, and a verifier that checks a finished table move by move.
// A program of its own (quelmar-egbbgen); it shares nothing with the engine.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "external/egbb_core.h"
#include "external/egbb_distance.h"
#include "external/egbb_file.h"  // Table and the files

namespace egbb {

// The tables known to one run, by ending key. Tables are added between the generation waves and
// only read during a wave.
struct Store {
    std::unique_ptr<Table> tables[KEY_COUNT];
};

struct Counts {
    std::uint64_t results[2][3] = {};  // [side to move][DRAW, WIN, LOSS] over legal positions
    std::uint64_t illegal[2]    = {};  // numbers of the range with no legal position
};

// The result for the side to move of any position with a table in the store (bare kings:
// a draw). A missing table is an internal fault.
Result storeResult(const Store& store, int side, int men, const int* squares, const int* types,
                   const int* colours);

// Every ending that a capture or a promotion of e leads into (kings alone left out).
std::vector<Ending> successorEndings(const Ending& e);
// Every ending with up to `men` men (3 or 4 and so on), in an order that puts the endings an
// ending leads into before it.
std::vector<Ending> endingsUpTo(int men);
// e and every ending it leads into, in that order.
std::vector<Ending> endingsFor(const Ending& e);

struct GenerateOptions {
    unsigned threads              = 1;
    std::atomic<double>* progress = nullptr;  // when set: the share done, 0 to 1, as it goes
};

// Generates the table of e; every ending it leads into must be in the store.
Table generateTable(const Store& store, const Ending& e, const GenerateOptions& options = {});
// Checks every position of a table against its moves: a win has a move into a loss of the
// opponent (mate included), a loss is mate or has only moves into wins of the opponent, a draw
// is stalemate or has no move into a loss and one not into a win; where the file holds distances,
// each agrees with the nearest (win) or farthest (loss) child. Returns the number of positions
// that break these conditions, adds to the counts and prints the first five faults (in the order
// of side and number, whatever the threads). Uses options.threads and options.progress.
std::uint64_t verifyTable(const Store& store, const Table& table, Counts& counts,
                          const GenerateOptions& options = {});

struct DistanceCounts {
    std::uint64_t won[2] = {}, cursed[2] = {};  // [side to move]: wins the rule keeps, draws
    std::uint64_t lost[2] = {}, saved[2] = {};  // losses the rule keeps, and those it saves
    int longestWin = 0, longestLoss = 0;        // the largest distances the rule keeps
};

// The distances of a table (in the generator's index order). Every ending it leads into must
// be in the store with its beyond marks (Table::ruled). Pawn moves lead into the same ending,
// so its positions are worked out by their pawns' advance, the most advanced first.
Distances generateDistances(const Store& store, const Table& table,
                            const GenerateOptions& options = {});
// Sets table.beyond and table.ruled from the table's distances.
void markBeyond(Table& table, const Distances& distances);
// Checks every won or lost position's distance against its moves: a win's is one more than its
// nearest child's that is a loss under the rule (1 for a zeroing move into such a loss), a
// loss's is one more than its farthest child's (1 for a zeroing move), 0 when mated, and
// BEYOND_RULE where such a win exceeds the rule or the loser has a move into a child that is not
// a win under the rule. Children in other endings are judged by their tables' beyond marks, those
// in the ending by the distances themselves. Returns the number of positions that break this,
// adds to the counts and prints the first five faults. Uses options.threads and options.progress.
std::uint64_t verifyDistances(const Store& store, const Table& table, const Distances& distances,
                              DistanceCounts& counts, const GenerateOptions& options = {});

// Works out the side to move that distances read from a file do not hold (distances.sides)
// from the side they hold: every position of one side has its children in the other side or in
// the endings it leads into (which must be in the store with their beyond marks). Afterwards
// both sides are known. Returns the number of positions whose moves cannot give a distance (a
// stalemate held as a loss: a fault of the results), 0 for sound tables.
std::uint64_t completeDistances(const Store& store, const Table& table, Distances& distances,
                                const GenerateOptions& options = {});

// Memory that generating e takes beyond the tables it reads: a byte and two bits a position per
// side, a byte more where the file keeps distances.
std::uint64_t generationBytes(const Ending& e);

}  // namespace egbb
