// SPDX-License-Identifier: GPL-3.0-or-later
// The bitbase files of the generator: writing a table compressed (version 5) and reading
// any version back into the table of two bits a position.
#pragma once

#include "external/egbb_core.h"

#include <cstdint>
#include <string>
#include <vector>

namespace egbb {

struct Table {
    Ending ending;
    std::vector<std::uint8_t> data;  // the results, then the distances: as in a version-2 body
    // Once the ending's distances to a zeroing move are known (`ruled`): the positions, a bit
    // each at side * perSide + index, whose win or loss the fifty-move rule turns into a draw;
    // empty when there are none.
    std::vector<std::uint64_t> beyond;
    bool ruled = false;
};

std::string tableFileName(const std::string& directory, const Ending& e);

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

// True when the number `index` of side's table is a position (distinct squares, the index its
// own, the side not to move not in check).
bool legalIndex(const Ending& e, int side, std::uint32_t index);

}  // namespace egbb
