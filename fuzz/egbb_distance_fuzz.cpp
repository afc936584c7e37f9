// SPDX-License-Identifier: GPL-3.0-or-later
// The library's reading of a distance file from any bytes: the input as a whole KBK distance
// file, once as it is and once with its checksums made right (so that the layout behind them
// is reached), whose parts are then found and every block decoded, and whose index order, when
// the header is taken, places every position of a side it holds within the file. A refusal is
// a normal outcome; reading out of bounds, a crash or a hang is a finding.
#include "external/egbb_distance_map.h"

#include <cstdint>
#include <cstring>
#include <vector>

using namespace egbb;

namespace {

// The bytes with the body's and the header's checksums set to what they should be.
std::vector<std::uint8_t> withChecksums(const unsigned char* data, std::size_t size) {
    std::vector<std::uint8_t> file(data, data + size);
    if (size < DISTANCE_HEADER_BYTES)
        return file;
    const std::uint32_t body =
        dataChecksum(file.data() + DISTANCE_HEADER_BYTES, size - DISTANCE_HEADER_BYTES);
    std::memcpy(file.data() + offsetof(DistanceHeader, checksum), &body, 4);
    const std::uint32_t header = dataChecksum(file.data(), DISTANCE_HEADER_CHECKED);
    std::memcpy(file.data() + offsetof(DistanceHeader, headerChecksum), &header, 4);
    return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    static ZSTD_DCtx* const context = makeBlockDecoder();
    static Ending kbk;
    static const bool parsed = parseEnding("KBK", kbk);
    if (!context || !parsed)
        return 0;
    std::vector<std::uint32_t> groups(distanceGroupCount(kbk));
    static std::uint8_t out[DISTANCE_BLOCK_BYTES];
    for (const std::vector<std::uint8_t>& file :
         {std::vector<std::uint8_t>(data, data + size), withChecksums(data, size)}) {
        DistanceBlocks blocks;
        if (!findDistanceBlocks(kbk, file.data(), file.size(), blocks, groups.data()))
            continue;
        for (int square = 0; square < 64; ++square) {
            const int squares[MAX_MEN] = {square, 63 - square, (square * 7) % 64};
            const std::uint32_t index  = positionIndex(blocks.layout, squares);
            if (index >= blocks.layout.perSide)
                __builtin_trap();
            // A side the file holds has its byte within the blocks.
            for (int side = 0; side < 2; ++side)
                if (holdsSide(blocks.sides, side)
                    && heldByte(blocks.layout, blocks.sides, side, index)
                           >= std::uint64_t(blocks.count) * DISTANCE_BLOCK_BYTES)
                    __builtin_trap();
        }
        ZSTD_DDict* dictionary = blocks.dictionaryBytes
                                     ? ZSTD_createDDict(blocks.dictionary, blocks.dictionaryBytes)
                                     : nullptr;
        for (std::uint32_t b = 0; b < blocks.count; ++b) {
            if (distanceBlockStart(blocks, groups.data(), b) + distanceStoredSize(blocks, b)
                > file.size() - std::size_t(blocks.stored - file.data()))
                __builtin_trap();  // the layout check lets no block pass the end
            decodeDistanceBlock(context, dictionary, blocks, groups.data(), b, out);
        }
        ZSTD_freeDDict(dictionary);
    }
    return 0;
}
