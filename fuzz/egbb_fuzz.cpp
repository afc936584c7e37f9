// SPDX-License-Identifier: GPL-3.0-or-later
// The compressed bitbase files' reading from any bytes: the input as one stored block of several
// decoded lengths (with and without a dictionary), as the body of a KRK file of version 3 or 5
// (whose blocks read as version 4's), whose layout is checked and whose every block is then
// decoded, and as a KRK header, whose index order, when the header is taken, places every
// position within the table. A refusal is a normal outcome; reading out of bounds, a crash or a
// hang is a finding.
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "external/egbb_block.h"

using namespace egbb;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    static ZSTD_DCtx* const context = makeBlockDecoder();
    // A raw-content dictionary (no zstd dictionary header): any bytes serve.
    static const unsigned char words[] = "UUUUUUUUUUUUUUUU\x55\x15\x45\x51\x00\x00\x00\x00\xaa\xaa";
    static ZSTD_DDict* const dictionary = ZSTD_createDDict(words, sizeof words);
    static std::uint8_t out[BLOCK_BYTES];
    static Ending krk;
    static const bool parsed = parseEnding("KRK", krk);
    if (!context || !dictionary || !parsed || size == 0)
        return 0;
    for (const std::size_t length : {std::size_t(BLOCK_BYTES), std::size_t(1), std::size_t(37)}) {
        decodeBlock(context, nullptr, data, size < length ? size : length, out, length);
        decodeBlock(context, dictionary, data, size < length ? size : length, out, length);
    }
    FileHeader h;
    Ending layout;
    if (size >= sizeof h) {
        std::memcpy(&h, data, sizeof h);
        if (headerMatches(h, krk, layout))
            for (int square = 0; square < 64; ++square) {
                const int squares[MAX_MEN] = {square, 63 - square, (square * 7) % 64};
                if (positionIndex(layout, squares) >= layout.perSide)
                    __builtin_trap();
            }
    }
    for (const std::uint32_t version : {FILE_VERSION_PACKED, FILE_VERSION}) {
        Blocks blocks;
        std::uint32_t groups[64];
        if (groupCount(krk) > 64 || !findBlocks(krk, version, data, size, blocks, groups))
            continue;
        ZSTD_DDict* own = blocks.dictionaryBytes
                              ? ZSTD_createDDict(blocks.dictionary, blocks.dictionaryBytes)
                              : nullptr;
        for (std::uint32_t b = 0; b < blockCount(krk); ++b)
            if (blockStart(blocks, groups, b) + storedSize(blocks, b) >
                    size - std::size_t(blocks.stored - data) ||
                !decodeBlock(context, own, blocks.stored + blockStart(blocks, groups, b),
                             storedSize(blocks, b), out, blockLength(krk, b)))
                break;
        ZSTD_freeDDict(own);
    }
    return 0;
}
