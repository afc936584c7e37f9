// SPDX-License-Identifier: GPL-3.0-or-later
// The blocks of a compressed (version 3 to 5) bitbase file: finding them in the body and decoding
// one. Shared by the library, the generator's reader and the fuzz target; see egbb_core.h for
// the layout.
#pragma once

#define ZSTD_STATIC_LINKING_ONLY  // the magicless frame format
#include "external/egbb_core.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <zstd.h>

namespace egbb {

// The stored blocks are found through the start of every GROUP_BLOCKS-th block, which the
// reader works out once from the size table; a block's start adds the sizes before it in its
// group.
constexpr std::uint32_t GROUP_BLOCKS = 32;

inline std::uint32_t groupCount(const Ending& e) {
    return (blockCount(e) + GROUP_BLOCKS - 1) / GROUP_BLOCKS;
}

// The parts of a compressed body, as findBlocks finds them.
struct Blocks {
    const std::uint8_t* dictionary = nullptr;
    std::uint32_t dictionaryBytes  = 0;
    const std::uint8_t* sizes      = nullptr;  // u16 each
    const std::uint8_t* stored     = nullptr;  // the first block
    std::uint32_t version          = 0;
};

// Version 4 marks a full results block kept as packed pairs with the size's top bit.
constexpr std::uint32_t PACKED_MARK = 0x8000;

inline std::uint32_t storedSize(const Blocks& blocks, std::uint32_t b) {
    const std::uint32_t size =
        std::uint32_t(blocks.sizes[2 * b]) | std::uint32_t(blocks.sizes[2 * b + 1]) << 8;
    return planeVersion(blocks.version) ? size & ~PACKED_MARK : size;
}

inline bool markedPacked(const Blocks& blocks, std::uint32_t b) {
    return planeVersion(blocks.version) && (blocks.sizes[2 * b + 1] << 8 & PACKED_MARK);
}

// True when block b decodes to bit planes (see egbb_core.h): a full results block of version
// 4 or 5, neither one byte repeated nor marked as kept packed.
inline bool inPlanes(const Ending& e, const Blocks& blocks, std::uint32_t b) {
    return planeBlock(e, blocks.version, b) && storedSize(blocks, b) != 1
           && !markedPacked(blocks, b);
}

// Checks a body of `size` bytes of a compressed version and fills `blocks` and groupStarts
// (groupCount(e) entries, offsets from the first block): false unless every block has a size
// from 1 to its decoded length, only full results blocks of versions 4 and 5 are marked, and
// the parts fill the body exactly.
inline bool findBlocks(const Ending& e, std::uint32_t version, const std::uint8_t* body,
                       std::size_t size, Blocks& blocks, std::uint32_t* groupStarts) {
    if (size < 4)
        return false;
    const std::uint64_t dictionaryBytes = std::uint64_t(body[0]) | std::uint64_t(body[1]) << 8
                                          | std::uint64_t(body[2]) << 16
                                          | std::uint64_t(body[3]) << 24;
    const std::uint32_t count = blockCount(e);
    const std::uint64_t head  = 4 + dictionaryBytes + std::uint64_t(count) * 2;
    if (head > size)
        return false;
    blocks.dictionary      = body + 4;
    blocks.dictionaryBytes = std::uint32_t(dictionaryBytes);
    blocks.sizes           = body + 4 + dictionaryBytes;
    blocks.stored          = body + head;
    blocks.version         = version;
    std::uint64_t offset   = 0;
    for (std::uint32_t b = 0; b < count; ++b) {
        if (b % GROUP_BLOCKS == 0) {
            if (offset > 0xffffffffu)
                return false;
            groupStarts[b / GROUP_BLOCKS] = std::uint32_t(offset);
        }
        const std::uint32_t stored = storedSize(blocks, b);
        if (stored == 0 || stored > blockLength(e, b)
            || (markedPacked(blocks, b) && (!planeBlock(e, version, b) || stored == 1)))
            return false;
        offset += stored;
    }
    return head + offset == size;
}

// Where block b is stored, from the first block.
inline std::uint32_t blockStart(const Blocks& blocks, const std::uint32_t* groupStarts,
                                std::uint32_t b) {
    std::uint32_t offset = groupStarts[b / GROUP_BLOCKS];
    for (std::uint32_t k = b - b % GROUP_BLOCKS; k < b; ++k)
        offset += storedSize(blocks, k);
    return offset;
}

// A decompression context for the blocks' frames. Decoding a block into a buffer of its
// decoded length in one call allocates nothing further.
inline ZSTD_DCtx* makeBlockDecoder() {
    ZSTD_DCtx* context = ZSTD_createDCtx();
    if (context
        && ZSTD_isError(ZSTD_DCtx_setParameter(context, ZSTD_d_format, ZSTD_f_zstd1_magicless))) {
        ZSTD_freeDCtx(context);
        return nullptr;
    }
    return context;
}

// Decodes a stored block of `stored` bytes into `length` bytes with the file's dictionary
// (null when it has none); false when the bytes are not a block of that decoded length.
inline bool decodeBlock(ZSTD_DCtx* context, const ZSTD_DDict* dictionary, const std::uint8_t* block,
                        std::size_t stored, std::uint8_t* out, std::size_t length) {
    if (stored == length) {
        std::memcpy(out, block, length);
        return true;
    }
    if (stored == 1) {
        std::memset(out, block[0], length);
        return true;
    }
    if (stored == 0 || stored > length)
        return false;
    return ZSTD_decompress_usingDDict(context, out, length, block, stored, dictionary) == length;
}

}  // namespace egbb
