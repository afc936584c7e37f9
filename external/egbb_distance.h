// SPDX-License-Identifier: GPL-3.0-or-later
// The distances to a zeroing move under the fifty-move rule, and their files: what the
// generator, the library and the fuzz target share. Nothing here belongs to the engine.
//
// The measure. A game is drawn when 100 plies (RULE_PLIES) pass without a capture or a pawn
// move (a zeroing move), unless the 100th ply mates. For every position that the results call
// won or lost (without the rule), the distance is the number of plies to the next zeroing move
// or mate on the line where the winner hurries and the loser delays, both playing under the
// rule: the winner's zeroing move must lead into a position that is lost for the loser under
// the rule with the count at zero, and a zeroing move of the loser counts only when it leads
// into a position won for the winner under the rule; mate counts as a zeroing move, and a mated
// position has distance 0. The zeroing move itself is counted: a winning capture now is 1.
//
// With the count at c, a position of distance d is won (lost) under the rule exactly when
// c + d <= RULE_PLIES: the distance is the least number of plies in which the winner can force
// the zeroing move whatever the loser does, so no line does better, and along the winner's best
// line the distance falls by one a ply. Where no line reaches a zeroing move within the rule
// (d would exceed RULE_PLIES) the win is a draw under the rule whatever the count, and so is
// the loss (the loser is saved): the value BEYOND_RULE marks both. Draws keep no distance.
#pragma once

#include "external/egbb_core.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace egbb {

constexpr int RULE_PLIES           = 100;
constexpr std::uint8_t BEYOND_RULE = RULE_PLIES + 1;

// The file DIR/<ending>.qdz: the distances of one ending, a byte a position, compressed in
// blocks. The results file tells the draws; their bytes here are any values (those that
// compress best). A version-2 file may hold one side to move only (the generator keeps the
// one that loses more often): a position of the other side has the distance that its moves
// give (see the measure above), which a reader works out from the side held, whose positions
// are its children. The bytes are those of the sides held, each side's perSide positions in
// index order (the index in the order that the header names), White to move first.
//
//   header (DISTANCE_HEADER_BYTES), little-endian u32 fields:
//     magic "QLMRDTZ" and a zero, version, scheme (SCHEME_PAWNLESS or _PAWNS, the index's
//     order above SCHEME_ORDER_SHIFT as in a version-5 results file), the ending's name
//     (eight bytes, zero-padded), perSide, blockBytes, blockCount, the sides held (version 2:
//     SIDE_WHITE, SIDE_BLACK or BOTH_SIDES; version 1, which held both: zero), checksum (of
//     the body), headerChecksum (of the 44 bytes before it), and zeros to the end
//   u32 dictionaryBytes, the dictionary (0 bytes: none)
//   u16 stored[blockCount]: each block's stored size, 1 to its decoded length
//   the stored blocks, one after the other
// A block holds DISTANCE_BLOCK_BYTES positions (the last one the rest). As in the results
// files, a block stored in its decoded length is kept as it is, one of stored size 1 is that
// byte repeated and any other is a magicless zstd frame (with the dictionary when there is
// one); the bytes of numbers that hold no position and of draws are whatever stores least, and
// a reader must not rely on them. A file of another version, size or checksum, or with a field
// not as written here, is not valid.
constexpr char DISTANCE_MAGIC[8]              = {'Q', 'L', 'M', 'R', 'D', 'T', 'Z', 0};
constexpr std::uint32_t DISTANCE_VERSION      = 2;
constexpr std::uint32_t DISTANCE_VERSION_BOTH = 1;  // both sides always; still read
constexpr std::size_t DISTANCE_HEADER_BYTES   = 64;
constexpr std::size_t DISTANCE_HEADER_CHECKED = 44;
constexpr std::uint32_t DISTANCE_BLOCK_BYTES  = 4096;

// The sides to move that a file holds, a bit each.
constexpr std::uint32_t SIDE_WHITE = 1, SIDE_BLACK = 2, BOTH_SIDES = 3;
inline bool holdsSide(std::uint32_t sides, int side) { return sides >> side & 1; }
inline int sidesHeld(std::uint32_t sides) { return int(sides & 1) + int(sides >> 1 & 1); }
// Where position (side, index) of a held side is among the bytes of a file.
inline std::uint64_t heldByte(const Ending& e, std::uint32_t sides, int side, std::uint32_t index) {
    return (sides == BOTH_SIDES ? std::uint64_t(side) * e.perSide : 0) + index;
}

struct DistanceHeader {
    char magic[8];
    std::uint32_t version;
    std::uint32_t scheme;
    char ending[8];
    std::uint32_t perSide;
    std::uint32_t blockBytes;
    std::uint32_t blockCount;
    std::uint32_t sides;
    std::uint32_t checksum;
    std::uint32_t headerChecksum;
    std::uint8_t reserved[16];
};
static_assert(sizeof(DistanceHeader) == DISTANCE_HEADER_BYTES);
static_assert(offsetof(DistanceHeader, headerChecksum) == DISTANCE_HEADER_CHECKED);

inline std::uint64_t heldBytes(const Ending& e, std::uint32_t sides) {
    return std::uint64_t(e.perSide) * std::uint64_t(sidesHeld(sides));
}
inline std::uint32_t distanceBlockCount(const Ending& e, std::uint32_t sides) {
    return std::uint32_t((heldBytes(e, sides) + DISTANCE_BLOCK_BYTES - 1) / DISTANCE_BLOCK_BYTES);
}
inline std::uint32_t distanceBlockLength(const Ending& e, std::uint32_t sides, std::uint32_t b) {
    const std::uint64_t rest = heldBytes(e, sides) - std::uint64_t(b) * DISTANCE_BLOCK_BYTES;
    return rest < DISTANCE_BLOCK_BYTES ? std::uint32_t(rest) : DISTANCE_BLOCK_BYTES;
}

inline DistanceHeader makeDistanceHeader(const Ending& e, std::uint32_t sides,
                                         std::uint32_t checksum,
                                         std::uint32_t version = DISTANCE_VERSION) {
    DistanceHeader h{};
    std::memcpy(h.magic, DISTANCE_MAGIC, sizeof h.magic);
    h.version = version;
    h.scheme  = (e.pawns ? SCHEME_PAWNS : SCHEME_PAWNLESS) | orderCode(e) << SCHEME_ORDER_SHIFT;
    std::memcpy(h.ending, e.name, std::strlen(e.name));
    h.perSide    = e.perSide;
    h.blockBytes = DISTANCE_BLOCK_BYTES;
    h.blockCount = distanceBlockCount(e, sides);
    h.sides      = version == DISTANCE_VERSION_BOTH ? 0 : sides;
    h.checksum   = checksum;
    h.headerChecksum =
        dataChecksum(reinterpret_cast<const std::uint8_t*>(&h), DISTANCE_HEADER_CHECKED);
    return h;
}

// True when a header read from a file belongs to this ending and a version read here and says
// the body has the given checksum; `layout` is then the ending in the order of the file's
// index and `sides` the sides to move the file holds.
inline bool distanceHeaderMatches(const DistanceHeader& h, const Ending& e, Ending& layout,
                                  std::uint32_t& sides) {
    if (std::memcmp(h.magic, DISTANCE_MAGIC, sizeof h.magic) != 0)
        return false;
    if (h.version == DISTANCE_VERSION_BOTH)
        sides = BOTH_SIDES;
    else if (h.version == DISTANCE_VERSION && h.sides >= SIDE_WHITE && h.sides <= BOTH_SIDES)
        sides = h.sides;
    else
        return false;
    layout             = e;
    std::uint32_t seen = 0;
    for (int d = 0; d <= e.pieces; ++d) {
        const std::uint32_t man = h.scheme >> (SCHEME_ORDER_SHIFT + 4 * d) & 15;
        if (man < 1 || man > std::uint32_t(e.pieces + 1) || (seen >> man & 1))
            return false;
        seen |= 1u << man;
        layout.order[d] = std::uint8_t(man);
    }
    const DistanceHeader expected = makeDistanceHeader(layout, sides, h.checksum, h.version);
    return std::memcmp(&h, &expected, sizeof h) == 0;
}

}  // namespace egbb
