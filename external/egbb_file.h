// SPDX-License-Identifier: GPL-3.0-or-later
// The bitbase files of the generator: writing a table compressed (version 5) and reading
// any version back into the table of two bits a position.
#pragma once

#include "external/egbb_core.h"
#include "external/egbb_distance.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace egbb {

struct Table {
    Ending ending;
    std::vector<std::uint8_t> data;  // the results, then the distances: as in a version-2 body
    // Once the ending's distances to a zeroing move are known (`ruled`): the positions whose
    // win or loss the fifty-move rule turns into a draw, a bit each at side * perSide + index,
    // or, where they take fewer words so, those numbers in ascending order (`beyondFew`); both
    // empty when there are none. Use beyondRule (egbbgen_moves.h).
    std::vector<std::uint64_t> beyond;
    std::vector<std::uint64_t> beyondFew;
    bool ruled = false;
};

// The distances of a table under the fifty-move rule (the measure is in egbb_distance.h): a
// byte a position at side * perSide + index, 0 to RULE_PLIES for the wins and losses the rule
// leaves, BEYOND_RULE for those it draws, 0 for draws and numbers that hold no position.
// Read from a file that holds one side to move, the other side's bytes are 0 until
// completeDistances (egbbgen.h) works them out; `sides` tells which are known.
struct Distances {
    Ending ending;
    std::vector<std::uint8_t> plies;
    std::uint32_t sides = BOTH_SIDES;
};

// Runs work(first, last) over [0, count) in chunks on every core (at most eight).
template <class F>
void inParallel(std::size_t count, std::size_t chunk, F&& work) {
    const unsigned threads = std::max(1u, std::min(std::thread::hardware_concurrency(), 8u));
    std::atomic<std::size_t> next{0};
    auto worker = [&] {
        for (std::size_t first; (first = next.fetch_add(chunk)) < count;)
            work(first, std::min(count, first + chunk));
    };
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < threads && chunk < count; ++t)
        pool.emplace_back(worker);
    worker();
    for (auto& t : pool)
        t.join();
}

std::string tableFileName(const std::string& directory, const Ending& e);

// Writes a whole file (false when it is empty) through PATH.part, which takes the name only
// when it is complete: an interrupted run leaves nothing under the name.
bool writeWholeFile(const std::string& path, const std::vector<std::uint8_t>& file);
// Reads a whole file of at least `minimum` bytes; false when it is missing, shorter or unread.
bool readWholeFile(const std::string& path, std::size_t minimum, std::vector<std::uint8_t>& file);

// The whole file of a table in a compressed version (5, or 4 or 3 as earlier generators wrote
// it), header included, read back once before it is returned (empty if it does not read back).
// Version 5 keeps the men in the order in the index that stores least, or in that of `order`
// (an ending with the order wanted) when it is given. The numbers of the range without a
// position are written as the position before them (see egbb_core.h), so the table read back
// differs from this one there and only there.
std::vector<std::uint8_t> compressTable(const Table& table, std::uint32_t version = FILE_VERSION,
                                        const Ending* order = nullptr);
// Writes DIR/<ending>.qbb in version 5 through a temporary file that takes the name only when
// it is complete: an interrupted run leaves no file under the ending's name.
bool writeTable(const std::string& directory, const Table& table);
// Reads a file of version 2, 3, 4 or 5 into the generator's index order and checks header,
// size and checksum; false when it is missing or not valid.
bool readTable(const std::string& directory, const Ending& e, Table& table);
// The same for a whole file in memory.
bool decodeTable(const Ending& e, const std::uint8_t* file, std::size_t size, Table& table);

// The index order that stores a table's results least, judged on a sample of its blocks.
Ending chooseOrder(const Table& table);
// Every order of the ending's men (the entries past them left ascending), the generator's
// first.
std::vector<Ending> everyOrder(const Ending& e);

// The distance files (layout in egbb_distance.h): DIR/<ending>.qdz.
std::string distanceFileName(const std::string& directory, const Ending& e);
// The whole distance file of a table's distances (both sides known), header included, its
// index in the order of `order` (an ending with the order wanted; the generator's when null),
// holding the sides `sides` (SIDE_WHITE, SIDE_BLACK, BOTH_SIDES; 0: as chooseDistanceLayout
// says in that order), read back once before it is returned (empty if it does not read back). The
// draws' bytes are left to the file (see filledPlies): a reader takes the draws from the results.
std::vector<std::uint8_t> compressDistances(const Table& table, const Distances& distances,
                                            const Ending* order = nullptr, std::uint32_t sides = 0);
// The index order and the side to move of the smallest distance file of these distances (both
// sides known), the side that loses more often kept unless the other stores much less.
struct DistanceLayout {
    Ending order;
    std::uint32_t sides;
};
DistanceLayout chooseDistanceLayout(const Table& table, const Distances& distances);
// Writes DIR/<ending>.qdz through a temporary file, as writeTable does.
bool writeDistances(const std::string& directory, const Table& table, const Distances& distances,
                    const Ending* order = nullptr, std::uint32_t sides = 0);
// Reads a distance file into the generator's index order and checks header, size and
// checksum; false, with nothing printed, when it is missing or not valid. The bytes of draws
// and of numbers that hold no position are any values, and so are those of a side the file
// does not hold (distances.sides says which it holds).
bool readDistances(const std::string& directory, const Ending& e, Distances& distances);
// The same for a whole file in memory.
bool decodeDistances(const Ending& e, const std::uint8_t* file, std::size_t size,
                     Distances& distances);

// True when the number `index` of side's table is a position (distinct squares, the index its
// own, the side not to move not in check).
bool legalIndex(const Ending& e, int side, std::uint32_t index);

}  // namespace egbb
