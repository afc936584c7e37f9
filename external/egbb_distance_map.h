// SPDX-License-Identifier: GPL-3.0-or-later
// A distance file (egbb_distance.h) read in place: its parts found and checked, and one byte
// looked up by decoding its block. Shared by the library and the fuzz target.
#pragma once

#include "external/egbb_block.h"
#include "external/egbb_distance.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace egbb {

// The groups of a file of ending e at most (one that holds both sides).
inline std::uint32_t distanceGroupCount(const Ending& e) {
    return (distanceBlockCount(e, BOTH_SIDES) + GROUP_BLOCKS - 1) / GROUP_BLOCKS;
}

// The parts of a distance file, as findDistanceBlocks finds them.
struct DistanceBlocks {
    Ending layout;  // the ending in the order of the file's index
    const std::uint8_t* dictionary = nullptr;
    std::uint32_t dictionaryBytes  = 0;
    const std::uint8_t* sizes      = nullptr;  // u16 each
    const std::uint8_t* stored     = nullptr;  // the first block
    std::uint32_t count            = 0;
    std::uint32_t sides            = 0;  // the sides to move held (egbb_distance.h)
};

inline std::uint32_t distanceStoredSize(const DistanceBlocks& blocks, std::uint32_t b) {
    return std::uint32_t(blocks.sizes[2 * b]) | std::uint32_t(blocks.sizes[2 * b + 1]) << 8;
}

// Checks a whole file of `size` bytes for ending e and fills `blocks` and groupStarts
// (room for distanceGroupCount(e) entries, offsets from the first block): false unless the header
// is this ending's and this version's, the body's checksum is right, every block has a size from 1
// to its decoded length, and the parts fill the file exactly. Block contents are checked when they
// are decoded.
inline bool findDistanceBlocks(const Ending& e, const std::uint8_t* file, std::size_t size,
                               DistanceBlocks& blocks, std::uint32_t* groupStarts) {
    if (size < DISTANCE_HEADER_BYTES + 4)
        return false;
    DistanceHeader h;
    std::memcpy(&h, file, sizeof h);
    const std::uint8_t* body   = file + DISTANCE_HEADER_BYTES;
    const std::size_t bodySize = size - DISTANCE_HEADER_BYTES;
    if (!distanceHeaderMatches(h, e, blocks.layout, blocks.sides)
        || dataChecksum(body, bodySize) != h.checksum)
        return false;
    const std::uint64_t dictionaryBytes = std::uint64_t(body[0]) | std::uint64_t(body[1]) << 8
                                          | std::uint64_t(body[2]) << 16
                                          | std::uint64_t(body[3]) << 24;
    const std::uint32_t count = distanceBlockCount(e, blocks.sides);
    const std::uint64_t head  = 4 + dictionaryBytes + std::uint64_t(count) * 2;
    if (head > bodySize)
        return false;
    blocks.dictionary      = body + 4;
    blocks.dictionaryBytes = std::uint32_t(dictionaryBytes);
    blocks.sizes           = body + 4 + dictionaryBytes;
    blocks.stored          = body + head;
    blocks.count           = count;
    std::uint64_t offset   = 0;
    for (std::uint32_t b = 0; b < count; ++b) {
        if (b % GROUP_BLOCKS == 0) {
            if (offset > 0xffffffffu)
                return false;
            groupStarts[b / GROUP_BLOCKS] = std::uint32_t(offset);
        }
        const std::uint32_t stored = distanceStoredSize(blocks, b);
        if (stored == 0 || stored > distanceBlockLength(e, blocks.sides, b))
            return false;
        offset += stored;
    }
    return head + offset == bodySize;
}

// Where block b is stored, from the first block.
inline std::uint32_t distanceBlockStart(const DistanceBlocks& blocks,
                                        const std::uint32_t* groupStarts, std::uint32_t b) {
    std::uint32_t offset = groupStarts[b / GROUP_BLOCKS];
    for (std::uint32_t k = b - b % GROUP_BLOCKS; k < b; ++k)
        offset += distanceStoredSize(blocks, k);
    return offset;
}

// Decodes block b (b < blocks.count) into out (DISTANCE_BLOCK_BYTES bytes); false when its
// bytes are not a block of its decoded length.
inline bool decodeDistanceBlock(ZSTD_DCtx* context, const ZSTD_DDict* dictionary,
                                const DistanceBlocks& blocks, const std::uint32_t* groupStarts,
                                std::uint32_t b, std::uint8_t* out) {
    return decodeBlock(
        context, dictionary, blocks.stored + distanceBlockStart(blocks, groupStarts, b),
        distanceStoredSize(blocks, b), out, distanceBlockLength(blocks.layout, blocks.sides, b));
}

}  // namespace egbb
