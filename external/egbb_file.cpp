// SPDX-License-Identifier: GPL-3.0-or-later
// Writing and reading the bitbase files (layout in egbb_core.h).
#include "external/egbb_file.h"

#include "external/egbb_block.h"
#include "external/egbb_distance.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cstdio>
#include <memory>
#include <thread>
#include <unistd.h>
#include <zdict.h>

namespace egbb {

namespace {

// Measured on KRBKR's bit planes: level 16 with a dictionary of 32 KB trained on the file's
// own blocks stores 7 % less than level 9; levels 19 and 22 store under 1 % less in up to 2.5
// times the time, and dictionaries of 8, 16 or 64 KB store more.
constexpr int COMPRESSION_LEVEL          = 16;
// A block's literals are Huffman-coded only where that stores this many bytes less than
// leaving them as they are: the Huffman-coded block is the slower to decode. Measured through
// the library on KRBKR and KBPKN: with every block's literals as they are the files are 3 to
// 9 % larger and a random probe takes 1.3 to 1.5 us; with this choice 1.7 to 2.0 us; Huffman
// wherever it is smaller saves under 1 % more.
constexpr std::size_t HUFFMAN_SAVING     = 16;
constexpr std::size_t DICTIONARY_BYTES   = 32 << 10;
constexpr std::size_t DICTIONARY_SAMPLES = 5000;  // blocks, spread over the file
// The choice of the index order: blocks sampled, and the quick level they are compressed at
// (without a dictionary). A rough judge, measured against the files' own compression of every
// order over a quarter (KRBKR) or an eighth (KBPKN) of their blocks: for KRBKR it picks the
// best of the 24 (5.7 MB; the generator's order 10.5 MB), for KBPKN one about 15 % larger than
// the best (30.0 MB; 41.2 MB in the generator's order). Judging at level 16 picks the same.
constexpr std::uint32_t ORDER_SAMPLES = 1024;
constexpr int ORDER_TRIAL_LEVEL       = 3;

// The results and distances with every number that holds no position set to the value of the
// position before it (the first ones to that of the first position).
std::vector<std::uint8_t> filledBody(const Table& table) {
    const Ending& e         = table.ending;
    const std::size_t count = std::size_t(e.perSide) * 2;
    const std::size_t chunk = 1 << 16;  // a multiple of 64: whole words of the map
    std::vector<std::uint64_t> legal((count + 63) / 64, 0);
    inParallel(count, chunk, [&](std::size_t first, std::size_t last) {
        for (std::size_t i = first; i < last; ++i) {
            const int side = i >= e.perSide;
            if (legalIndex(e, side, std::uint32_t(i - std::size_t(side) * e.perSide)))
                legal[i / 64] |= std::uint64_t(1) << (i % 64);
        }
    });
    auto isLegal                   = [&](std::size_t i) { return legal[i / 64] >> (i % 64) & 1; };
    std::vector<std::uint8_t> body = table.data;
    const std::uint8_t* results    = table.data.data();
    std::size_t first              = 0;
    while (first < count && !isLegal(first))
        ++first;
    const bool distances   = distanceBytes(e) != 0;
    std::uint8_t* distance = body.data() + dataBytes(e);
    int value              = first < count ? results[first >> 2] >> ((first & 3) * 2) & 3 : DRAW;
    std::uint8_t plies     = first < count && distances ? distance[first] : 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (isLegal(i)) {
            value = results[i >> 2] >> ((i & 3) * 2) & 3;
            if (distances)
                plies = distance[i];
            continue;
        }
        std::uint8_t& byte = body[i >> 2];
        byte               = std::uint8_t((byte & ~(3 << ((i & 3) * 2))) | value << ((i & 3) * 2));
        if (distances)
            distance[i] = plies;
    }
    return body;
}

// A full results block's packed pairs as two bit planes (see egbb_core.h), and back.
void toPlanes(const std::uint8_t* packed, std::uint8_t* planes) {
    std::uint8_t out[BLOCK_BYTES] = {};
    for (std::uint32_t k = 0; k < 4 * BLOCK_BYTES; ++k) {
        const int r = packed[k >> 2] >> ((k & 3) * 2) & 3;
        out[k >> 3] |= std::uint8_t((r & 1) << (k & 7));
        out[PLANE_BYTES + (k >> 3)] |= std::uint8_t((r >> 1) << (k & 7));
    }
    std::memcpy(planes, out, BLOCK_BYTES);
}

void fromPlanes(const std::uint8_t* planes, std::uint8_t* packed) {
    std::uint8_t out[BLOCK_BYTES] = {};
    for (std::uint32_t k = 0; k < 4 * BLOCK_BYTES; ++k) {
        const int win  = planes[k >> 3] >> (k & 7) & 1;
        const int loss = planes[PLANE_BYTES + (k >> 3)] >> (k & 7) & 1;
        out[k >> 2] |= std::uint8_t((win | loss << 1) << ((k & 3) * 2));
    }
    std::memcpy(packed, out, BLOCK_BYTES);
}

bool sameBytes(const std::uint8_t* data, std::size_t length) {
    return std::all_of(data, data + length, [&](std::uint8_t b) { return b == data[0]; });
}

// The squares of number `index`, and whether it is the number of a position: men on distinct
// squares, and the index its own (not a reflection's or one of men of a kind out of order).
bool ownIndex(const Ending& e, std::uint32_t index, int* squares) {
    indexSquares(e, index, squares);
    const int men = e.pieces + 2;
    for (int i = 0; i < men; ++i)
        for (int j = i + 1; j < men; ++j)
            if (squares[i] == squares[j])
                return false;
    return positionIndex(e, squares) == index;
}

// The table `from` in the index order of `to` (the same ending): each number of `to` takes
// the value of its position in `from`. Numbers of `to` that hold no position take some value
// of `from`, none in particular.
Table reordered(const Table& from, const Ending& to) {
    const Ending& e              = from.ending;
    const std::size_t perSide    = e.perSide;
    const std::size_t resultsEnd = dataBytes(e);  // where the distances start
    const bool distances         = distanceBytes(e) != 0;
    Table out;
    out.ending = to;
    out.data.assign(from.data.size(), 0);
    const std::uint8_t* in = from.data.data();
    std::uint8_t* written  = out.data.data();
    inParallel(perSide * 2, 1 << 16, [&](std::size_t first, std::size_t last) {
        for (std::size_t i = first; i < last; ++i) {
            const int side            = i >= perSide;
            const std::uint32_t index = std::uint32_t(i - side * perSide);
            int squares[MAX_MEN]      = {};
            indexSquares(to, index, squares);
            const std::size_t j = side * perSide + positionIndex(e, squares);
            const int result    = in[j >> 2] >> ((j & 3) * 2) & 3;
            written[i >> 2] |= std::uint8_t(result << ((i & 3) * 2));
            if (distances)
                written[resultsEnd + i] = in[resultsEnd + j];
        }
    });
    return out;
}

}  // namespace

std::vector<Ending> everyOrder(const Ending& e) {
    std::vector<Ending> orders{e};
    const int dims = e.pieces + 1;
    for (int code = 0; code < 256; ++code) {
        std::uint8_t men[MAX_MEN - 1];
        std::uint32_t seen    = 0;
        bool valid            = true;
        std::uint8_t previous = 0;
        for (int d = 0; d < MAX_MEN - 1; ++d) {
            men[d] = std::uint8_t((code >> (2 * d) & 3) + 1);
            valid  = valid && !(seen >> men[d] & 1) && (d < dims ? men[d] <= dims : men[d] > dims)
                    && (d <= dims || men[d] > previous);
            seen |= 1u << men[d];
            previous = men[d];
        }
        if (valid && !std::equal(men, men + dims, e.order)) {
            orders.push_back(e);
            std::copy(men, men + MAX_MEN - 1, orders.back().order);
        }
    }
    return orders;
}

// The index order of the smallest file, judged on a sample of the results' blocks compressed
// quickly in both forms with the unused numbers filled as in the file. The order changes the
// size a great deal (KRBKR in the generator's order 10.2 MB, in the best of its 24 orders 5.6
// MB), and the best order differs from ending to ending.
Ending chooseOrder(const Table& table) {
    const Ending& e                  = table.ending;
    const std::vector<Ending> orders = everyOrder(e);
    // Full results blocks spread over the table, a little off any regular stride.
    const std::uint32_t full = dataBytes(e) / BLOCK_BYTES;
    const std::uint32_t step = std::max<std::uint32_t>(1, full / ORDER_SAMPLES);
    std::vector<std::uint32_t> sample;
    for (std::uint32_t b = 0; b + step <= full; b += step)
        sample.push_back(b + std::uint32_t(std::uint64_t(b) * 2654435761u % step));
    std::vector<std::size_t> sizes(orders.size(), 0);
    inParallel(orders.size(), 1, [&](std::size_t first, std::size_t last) {
        std::unique_ptr<ZSTD_CCtx, decltype(&ZSTD_freeCCtx)> context(ZSTD_createCCtx(),
                                                                     &ZSTD_freeCCtx);
        std::vector<std::uint8_t> buffer(ZSTD_compressBound(BLOCK_BYTES));
        for (std::size_t o = first; o < last; ++o) {
            const Ending& to = orders[o];
            for (const std::uint32_t b : sample) {
                std::uint8_t block[BLOCK_BYTES] = {}, planes[BLOCK_BYTES];
                int value                       = DRAW;
                for (std::uint32_t k = 0; k < 4 * BLOCK_BYTES; ++k) {
                    const std::size_t i       = std::size_t(b) * 4 * BLOCK_BYTES + k;
                    const int side            = i >= e.perSide;
                    const std::uint32_t index = std::uint32_t(i - std::size_t(side) * e.perSide);
                    // A position with the side not to move in check keeps whatever the table
                    // holds for it (the file fills it from the position before): cheaper than
                    // testing for check, and close enough for a judge.
                    int squares[MAX_MEN] = {};
                    if (ownIndex(to, index, squares))
                        value = tableResult(table.data.data(), e.perSide, side,
                                            positionIndex(e, squares));
                    block[k >> 2] |= std::uint8_t(value << ((k & 3) * 2));
                }
                toPlanes(block, planes);
                std::size_t best = BLOCK_BYTES;
                for (const std::uint8_t* data : {block, planes}) {
                    const std::size_t size = ZSTD_compressCCtx(context.get(), buffer.data(),
                                                               buffer.size(), data, BLOCK_BYTES,
                                                               ORDER_TRIAL_LEVEL);
                    if (!ZSTD_isError(size))
                        best = std::min(best, size);
                }
                sizes[o] += best;
            }
        }
    });
    return orders[std::min_element(sizes.begin(), sizes.end()) - sizes.begin()];
}

namespace {

// Where block b starts in the decoded body.
std::size_t blockOffset(const Ending& e, std::uint32_t b) {
    return b < resultBlocks(e) ? std::size_t(b) * BLOCK_BYTES
                               : dataBytes(e) + std::size_t(b - resultBlocks(e)) * BLOCK_BYTES;
}

// A dictionary for the blocks of a body that are not one byte repeated (in both forms where
// versions 4 and 5 may keep either), or none (training fails on small tables).
std::vector<std::uint8_t> trainDictionary(const Ending& e, std::uint32_t version,
                                          const std::vector<std::uint8_t>& body,
                                          const std::vector<char>& uniform) {
    std::vector<std::uint8_t> samples;
    std::vector<std::size_t> sizes;
    std::size_t sampled        = 0;  // blocks
    const std::uint32_t blocks = blockCount(e);
    const std::uint32_t step   = std::max<std::uint32_t>(1, blocks / DICTIONARY_SAMPLES);
    for (std::uint32_t b = 0; b < blocks; b += step) {
        const std::uint8_t* data = body.data() + blockOffset(e, b);
        if (uniform[b])
            continue;
        ++sampled;
        samples.insert(samples.end(), data, data + blockLength(e, b));
        sizes.push_back(blockLength(e, b));
        if (planeBlock(e, version, b)) {  // either form may be kept
            std::uint8_t planes[BLOCK_BYTES];
            toPlanes(data, planes);
            samples.insert(samples.end(), planes, planes + BLOCK_BYTES);
            sizes.push_back(BLOCK_BYTES);
        }
    }
    std::vector<std::uint8_t> dictionary(DICTIONARY_BYTES);
    if (sampled < 100)
        return {};
    const std::size_t size = ZDICT_trainFromBuffer(
        dictionary.data(), dictionary.size(), samples.data(), sizes.data(), unsigned(sizes.size()));
    if (ZDICT_isError(size))
        return {};
    dictionary.resize(size);
    return dictionary;
}

// Decodes a version-3 or version-4 body into table.data.
bool decodeBody(const Ending& e, std::uint32_t version, const std::uint8_t* body, std::size_t size,
                Table& table) {
    Blocks blocks;
    std::vector<std::uint32_t> groups(groupCount(e));
    if (!findBlocks(e, version, body, size, blocks, groups.data()))
        return false;
    std::unique_ptr<ZSTD_DCtx, decltype(&ZSTD_freeDCtx)> context(makeBlockDecoder(),
                                                                 &ZSTD_freeDCtx);
    std::unique_ptr<ZSTD_DDict, decltype(&ZSTD_freeDDict)> dictionary(
        blocks.dictionaryBytes ? ZSTD_createDDict(blocks.dictionary, blocks.dictionaryBytes)
                               : nullptr,
        &ZSTD_freeDDict);
    if (!context || (blocks.dictionaryBytes && !dictionary))
        return false;
    table.data.assign(std::size_t(dataBytes(e)) + distanceBytes(e), 0);
    const std::uint8_t* stored = blocks.stored;
    for (std::uint32_t b = 0; b < blockCount(e); ++b) {
        const std::uint32_t bytes = storedSize(blocks, b);
        std::uint8_t* out = table.data.data() + blockOffset(e, b);
        if (!decodeBlock(context.get(), dictionary.get(), stored, bytes, out, blockLength(e, b)))
            return false;
        if (inPlanes(e, blocks, b))
            fromPlanes(out, out);
        stored += bytes;
    }
    return true;
}

// Reads a whole file of any version into a table in the file's own index order (the
// ending's order in table.ending).
bool decodeFile(const Ending& e, const std::uint8_t* file, std::size_t size, Table& table) {
    FileHeader h{};
    if (size < HEADER_BYTES)
        return false;
    std::memcpy(&h, file, sizeof h);
    const std::uint8_t* body   = file + HEADER_BYTES;
    const std::size_t bodySize = size - HEADER_BYTES;
    Ending layout;
    if (!headerMatches(h, e, layout) || dataChecksum(body, bodySize) != h.checksum)
        return false;
    table.ending = layout;
    if (h.version != FILE_VERSION_RAW)
        return decodeBody(e, h.version, body, bodySize, table);
    if (bodySize != std::size_t(dataBytes(e)) + distanceBytes(e))
        return false;
    table.data.assign(body, body + bodySize);
    return true;
}

}  // namespace

std::string tableFileName(const std::string& directory, const Ending& e) {
    std::string path = directory;
    if (!path.empty() && path.back() != '/')
        path += '/';
    return path + e.name + ".qbb";
}

bool legalIndex(const Ending& e, int side, std::uint32_t index) {
    int squares[MAX_MEN] = {};
    if (!ownIndex(e, index, squares))
        return false;
    const int men      = e.pieces + 2;
    int types[MAX_MEN] = {KING, KING}, colours[MAX_MEN] = {0, 1};
    for (int i = 0; i < e.pieces; ++i)
        types[i + 2] = e.type[i], colours[i + 2] = e.colour[i];
    return !squareAttacked(squares, types, colours, men, squares[side ^ 1], side);
}

std::vector<std::uint8_t> compressTable(const Table& source, std::uint32_t version,
                                        const Ending* order) {
    // Version 5 keeps the table in the index order that stores least; the others in the
    // generator's.
    Table ordered;
    if (version == FILE_VERSION)
        ordered = reordered(source, order ? *order : chooseOrder(source));
    const Table& table                   = version == FILE_VERSION ? ordered : source;
    const Ending& e                      = table.ending;
    const std::vector<std::uint8_t> body = filledBody(table);  // what the file must read back as
    const std::uint32_t blocks           = blockCount(e);
    // Blocks of one byte repeated are stored as that byte; the other results blocks of versions
    // 4 and 5 as bit planes or as packed pairs, whichever stores less.
    std::vector<char> uniform(blocks);
    inParallel(blocks, 256, [&](std::size_t first, std::size_t last) {
        for (std::size_t b = first; b < last; ++b)
            uniform[b] = sameBytes(body.data() + blockOffset(e, std::uint32_t(b)),
                                   blockLength(e, std::uint32_t(b)));
    });
    const std::vector<std::uint8_t> dictionary = trainDictionary(e, version, body, uniform);
    struct Stored {
        std::vector<std::uint8_t> bytes;
        bool packed = false;  // a results block of version 4 or 5 kept as packed pairs
    };
    std::vector<Stored> stored(blocks);
    // The dictionary digested once for every block (loading it per block costs more than the
    // block).
    std::unique_ptr<ZSTD_CDict, decltype(&ZSTD_freeCDict)> digested(
        dictionary.empty() ? nullptr
                           : ZSTD_createCDict(dictionary.data(), dictionary.size(),
                                              COMPRESSION_LEVEL),
        &ZSTD_freeCDict);
    inParallel(blocks, 64, [&](std::size_t first, std::size_t last) {
        std::unique_ptr<ZSTD_CCtx, decltype(&ZSTD_freeCCtx)> context(ZSTD_createCCtx(),
                                                                     &ZSTD_freeCCtx);
        ZSTD_CCtx* c = context.get();
        ZSTD_CCtx_setParameter(c, ZSTD_c_compressionLevel, COMPRESSION_LEVEL);
        ZSTD_CCtx_setParameter(c, ZSTD_c_format, ZSTD_f_zstd1_magicless);
        ZSTD_CCtx_setParameter(c, ZSTD_c_contentSizeFlag, 0);
        ZSTD_CCtx_setParameter(c, ZSTD_c_checksumFlag, 0);
        ZSTD_CCtx_setParameter(c, ZSTD_c_dictIDFlag, 0);
        if (digested)
            ZSTD_CCtx_refCDict(c, digested.get());
        std::vector<std::uint8_t> buffer(ZSTD_compressBound(BLOCK_BYTES));
        std::uint8_t planes[BLOCK_BYTES];
        // The block as a frame (literals Huffman-coded or not), or as it is when that is no
        // larger.
        auto compress = [&](const std::uint8_t* data, std::uint32_t length, bool huffman,
                            std::vector<std::uint8_t>& out) {
            ZSTD_CCtx_setParameter(c, ZSTD_c_literalCompressionMode,
                                   huffman ? ZSTD_ps_enable : ZSTD_ps_disable);
            const std::size_t size = ZSTD_compress2(c, buffer.data(), buffer.size(), data, length);
            if (ZSTD_isError(size) || size >= length || size == 1)
                out.assign(data, data + length);
            else
                out.assign(buffer.data(), buffer.data() + size);
        };
        std::vector<std::uint8_t> other;
        for (std::size_t b = first; b < last; ++b) {
            const std::uint32_t length = blockLength(e, std::uint32_t(b));
            const std::uint8_t* data   = body.data() + blockOffset(e, std::uint32_t(b));
            Stored& out                = stored[b];
            if (uniform[b]) {
                out.bytes.assign(data, data + 1);
                continue;
            }
            // Literals as they are, in the form that stores less; then Huffman-coded literals
            // where they save enough to pay for the slower decoding.
            compress(data, length, false, out.bytes);
            if (planeBlock(e, version, std::uint32_t(b))) {
                out.packed = true;
                toPlanes(data, planes);
                compress(planes, length, false, other);
                if (other.size() <= out.bytes.size()) {
                    out.bytes.swap(other);
                    out.packed = false;
                    data       = planes;
                }
            }
            compress(data, length, true, other);
            if (other.size() + HUFFMAN_SAVING < out.bytes.size())
                out.bytes.swap(other);
        }
    });
    std::size_t size = HEADER_BYTES + 4 + dictionary.size() + std::size_t(blocks) * 2;
    for (const Stored& block : stored)
        size += block.bytes.size();
    std::vector<std::uint8_t> file(size);
    std::uint8_t* out = file.data() + HEADER_BYTES;
    for (int i = 0; i < 4; ++i)
        *out++ = std::uint8_t(dictionary.size() >> (8 * i));
    out = std::copy(dictionary.begin(), dictionary.end(), out);
    for (const Stored& block : stored) {
        const std::size_t mark = block.packed ? PACKED_MARK : 0;
        *out++                 = std::uint8_t(block.bytes.size());
        *out++                 = std::uint8_t((block.bytes.size() | mark) >> 8);
    }
    for (const Stored& block : stored)
        out = std::copy(block.bytes.begin(), block.bytes.end(), out);
    const FileHeader h = makeHeader(
        e, dataChecksum(file.data() + HEADER_BYTES, file.size() - HEADER_BYTES), version);
    std::memcpy(file.data(), &h, sizeof h);
    // Read back before it is kept: a file that does not decode to every byte it was made from
    // is never written.
    Table read;
    if (!decodeFile(source.ending, file.data(), file.size(), read) || read.data != body)
        return {};
    return file;
}

bool writeWholeFile(const std::string& path, const std::vector<std::uint8_t>& file) {
    if (file.empty())
        return false;
    const std::string temporary = path + ".part";
    std::FILE* f                = std::fopen(temporary.c_str(), "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(file.data(), 1, file.size(), f) == file.size() && std::fflush(f) == 0
              && fsync(fileno(f)) == 0;
    ok = std::fclose(f) == 0 && ok;
    ok = ok && std::rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok)
        std::remove(temporary.c_str());
    return ok;
}

bool readWholeFile(const std::string& path, std::size_t minimum, std::vector<std::uint8_t>& file) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    bool ok         = std::fseek(f, 0, SEEK_END) == 0;
    const long size = ok ? std::ftell(f) : -1;
    ok              = ok && size >= long(minimum) && std::fseek(f, 0, SEEK_SET) == 0;
    if (ok) {
        file.resize(std::size_t(size));
        ok = std::fread(file.data(), 1, file.size(), f) == file.size();
    }
    std::fclose(f);
    return ok;
}

bool writeTable(const std::string& directory, const Table& table) {
    return writeWholeFile(tableFileName(directory, table.ending), compressTable(table));
}

bool decodeTable(const Ending& e, const std::uint8_t* file, std::size_t size, Table& table) {
    if (!decodeFile(e, file, size, table))
        return false;
    if (!std::equal(e.order, e.order + e.pieces + 1, table.ending.order))
        table = reordered(table, e);
    return true;
}

bool readTable(const std::string& directory, const Ending& e, Table& table) {
    std::vector<std::uint8_t> file;
    return readWholeFile(tableFileName(directory, e), HEADER_BYTES, file)
           && decodeTable(e, file.data(), file.size(), table);
}

}  // namespace egbb
