// SPDX-License-Identifier: GPL-3.0-or-later
// Writing and reading the distance files (layout in egbb_distance.h).
#include "external/egbb_distance.h"
#include "external/egbb_file.h"

#define ZSTD_STATIC_LINKING_ONLY  // the magicless frame format
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <zdict.h>
#include <zstd.h>

namespace egbb {

namespace {

// As the results files: level 16 with a dictionary trained on the file's own blocks.
constexpr int COMPRESSION_LEVEL          = 16;
constexpr std::size_t DICTIONARY_BYTES   = 32 << 10;
constexpr std::size_t DICTIONARY_SAMPLES = 5000;
// The blocks of a side that chooseDistanceLayout compares in each order, and the share of the
// losing side's bytes under which the winning side is kept instead.
constexpr std::uint32_t LAYOUT_SAMPLES = 512;
constexpr double WINNING_SIDE_SHARE   = 0.75;

// The distances of the sides `sides` in the index order of `to` (the same ending as `from`),
// and the bytes left free: the numbers that hold no position and the draws, whose values a
// reader takes from the results.
struct Filled {
    std::vector<std::uint8_t> plies;
    std::vector<std::uint64_t> free;
    bool isFree(std::size_t i) const { return free[i / 64] >> (i % 64) & 1; }
};

// Fills the free bytes of a block as a file stores them: each the value of the won or lost
// position before it (the first one's where none is before it, 0 where the block has none).
// True when the block is then one byte repeated.
template <class Free>
bool spreadBlock(std::uint8_t* data, std::uint32_t length, Free isFree) {
    std::uint32_t k = 0;
    while (k < length && isFree(k))
        ++k;
    std::uint8_t value = k < length ? data[k] : 0;
    bool same          = true;
    for (k = 0; k < length; ++k) {
        if (!isFree(k))
            same = same && data[k] == value, value = data[k];
        data[k] = value;
    }
    return same;
}

// The byte of position (side, index) of the order of `to` (`same`: the order of `from` too);
// false when it is free.
inline bool heldValue(const Table& table, const Distances& from, const Ending& to, bool same,
                      int side, std::uint32_t index, std::uint8_t& value) {
    const Ending& e = from.ending;
    if (!legalIndex(to, side, index))
        return false;
    std::uint32_t source = index;
    if (!same) {
        int squares[MAX_MEN] = {};
        indexSquares(to, index, squares);
        source = positionIndex(e, squares);
    }
    if (tableResult(table.data.data(), e.perSide, side, source) == DRAW)
        return false;
    value = from.plies[std::size_t(side) * e.perSide + source];
    return true;
}

bool sameOrder(const Ending& a, const Ending& b) {
    return std::equal(a.order, a.order + a.pieces + 1, b.order);
}

Filled filledPlies(const Table& table, const Distances& from, const Ending& to,
                   std::uint32_t sides) {
    const Ending& e         = from.ending;
    const std::size_t count = heldBytes(to, sides);
    const std::size_t base  = sides == SIDE_BLACK ? e.perSide : 0;
    const bool same         = sameOrder(e, to);
    Filled out{std::vector<std::uint8_t>(count, 0),
               std::vector<std::uint64_t>((count + 63) / 64, 0)};
    inParallel(count, 1 << 16, [&](std::size_t first, std::size_t last) {
        for (std::size_t k = first; k < last; ++k) {
            const std::size_t i = base + k;
            const int side      = i >= e.perSide;
            if (!heldValue(table, from, to, same, side,
                           std::uint32_t(i - std::size_t(side) * e.perSide), out.plies[k]))
                out.free[k / 64] |= std::uint64_t(1) << (k % 64);
        }
    });
    return out;
}

// The bytes that a sample of the blocks of one side to move store, each block filled as
// encodeSides fills it and compressed alone: to compare the sides.
std::size_t sampledSide(const Table& table, const Distances& from, const Ending& to, int side,
                        std::uint32_t samples) {
    const std::uint32_t sides  = side ? SIDE_BLACK : SIDE_WHITE;
    const std::uint32_t blocks = distanceBlockCount(to, sides);
    const std::uint32_t step   = std::max<std::uint32_t>(1, blocks / samples);
    const bool same            = sameOrder(from.ending, to);
    std::atomic<std::size_t> total{0};
    inParallel((blocks + step - 1) / step, 16, [&](std::size_t first, std::size_t last) {
        std::unique_ptr<ZSTD_CCtx, decltype(&ZSTD_freeCCtx)> context(ZSTD_createCCtx(),
                                                                     &ZSTD_freeCCtx);
        std::vector<std::uint8_t> buffer(ZSTD_compressBound(DISTANCE_BLOCK_BYTES));
        std::uint8_t block[DISTANCE_BLOCK_BYTES];
        bool free[DISTANCE_BLOCK_BYTES];
        std::size_t here = 0;
        for (std::size_t n = first; n < last; ++n) {
            const std::uint32_t b      = std::uint32_t(n) * step;
            const std::uint32_t length = distanceBlockLength(to, sides, b);
            for (std::uint32_t k = 0; k < length; ++k)
                free[k] = !heldValue(table, from, to, same, side, b * DISTANCE_BLOCK_BYTES + k,
                                     block[k]);
            if (spreadBlock(block, length, [&](std::uint32_t k) { return free[k]; })) {
                ++here;
                continue;
            }
            const std::size_t size = ZSTD_compressCCtx(context.get(), buffer.data(), buffer.size(),
                                                       block, length, COMPRESSION_LEVEL);
            here += ZSTD_isError(size) ? length : std::min<std::size_t>(size, length);
        }
        total += here;
    });
    return total;
}

// The side to move that loses more often (counted over legal positions): SIDE_WHITE or
// SIDE_BLACK.
std::uint32_t losingSide(const Table& table) {
    const Ending& e                      = table.ending;
    std::atomic<std::uint64_t> losses[2] = {0, 0};
    inParallel(std::size_t(e.perSide) * 2, 1 << 16, [&](std::size_t first, std::size_t last) {
        std::uint64_t lost[2] = {0, 0};
        for (std::size_t i = first; i < last; ++i) {
            const int side            = i >= e.perSide;
            const std::uint32_t index = std::uint32_t(i - std::size_t(side) * e.perSide);
            lost[side] += tableResult(table.data.data(), e.perSide, side, index) == LOSS
                          && legalIndex(e, side, index);
        }
        losses[0] += lost[0], losses[1] += lost[1];
    });
    return losses[1] >= losses[0] ? SIDE_BLACK : SIDE_WHITE;
}

std::vector<std::uint8_t> trainDictionary(const Ending& e, std::uint32_t sides,
                                          const std::uint8_t* plies,
                                          const std::vector<char>& uniform) {
    std::vector<std::uint8_t> samples;
    std::vector<std::size_t> sizes;
    const std::uint32_t blocks = distanceBlockCount(e, sides);
    const std::uint32_t step   = std::max<std::uint32_t>(1, blocks / DICTIONARY_SAMPLES);
    for (std::uint32_t b = 0; b < blocks; b += step) {
        if (uniform[b])
            continue;
        const std::uint8_t* data = plies + std::size_t(b) * DISTANCE_BLOCK_BYTES;
        samples.insert(samples.end(), data, data + distanceBlockLength(e, sides, b));
        sizes.push_back(distanceBlockLength(e, sides, b));
    }
    if (sizes.size() < 100)
        return {};
    std::vector<std::uint8_t> dictionary(DICTIONARY_BYTES);
    const std::size_t size = ZDICT_trainFromBuffer(
        dictionary.data(), dictionary.size(), samples.data(), sizes.data(), unsigned(sizes.size()));
    if (ZDICT_isError(size))
        return {};
    dictionary.resize(size);
    return dictionary;
}

std::uint32_t readU32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16
           | std::uint32_t(p[3]) << 24;
}

// Decodes a whole file into the file's own index order (the order in distances.ending); the
// bytes of a side the file does not hold are 0, or with `heldOnly` not there at all.
bool decodeInFileOrder(const Ending& e, const std::uint8_t* file, std::size_t size,
                       Distances& distances, bool heldOnly = false) {
    DistanceHeader h{};
    if (size < DISTANCE_HEADER_BYTES + 4)
        return false;
    std::memcpy(&h, file, sizeof h);
    const std::uint8_t* body   = file + DISTANCE_HEADER_BYTES;
    const std::size_t bodySize = size - DISTANCE_HEADER_BYTES;
    Ending layout;
    std::uint32_t sides = 0;
    if (!distanceHeaderMatches(h, e, layout, sides) || dataChecksum(body, bodySize) != h.checksum)
        return false;
    const std::uint64_t dictionaryBytes = readU32(body);
    const std::uint32_t blocks          = distanceBlockCount(e, sides);
    const std::uint64_t head            = 4 + dictionaryBytes + std::uint64_t(blocks) * 2;
    if (head > bodySize)
        return false;
    const std::uint8_t* sizes = body + 4 + dictionaryBytes;
    auto storedSize           = [&](std::uint32_t b) {
        return std::uint32_t(sizes[2 * b]) | std::uint32_t(sizes[2 * b + 1]) << 8;
    };
    std::uint64_t total = 0;
    for (std::uint32_t b = 0; b < blocks; ++b) {
        const std::uint32_t stored = storedSize(b);
        if (stored == 0 || stored > distanceBlockLength(e, sides, b))
            return false;
        total += stored;
    }
    if (head + total != bodySize)
        return false;
    std::unique_ptr<ZSTD_DCtx, decltype(&ZSTD_freeDCtx)> context(ZSTD_createDCtx(), &ZSTD_freeDCtx);
    std::unique_ptr<ZSTD_DDict, decltype(&ZSTD_freeDDict)> dictionary(
        dictionaryBytes ? ZSTD_createDDict(body + 4, dictionaryBytes) : nullptr, &ZSTD_freeDDict);
    if (!context || (dictionaryBytes && !dictionary)
        || ZSTD_isError(
            ZSTD_DCtx_setParameter(context.get(), ZSTD_d_format, ZSTD_f_zstd1_magicless)))
        return false;
    distances.ending = layout;
    distances.sides  = sides;
    distances.plies.assign(heldOnly ? heldBytes(e, sides) : std::size_t(e.perSide) * 2, 0);
    std::uint8_t* held =
        distances.plies.data() + (sides == SIDE_BLACK && !heldOnly ? e.perSide : 0);
    const std::uint8_t* stored = body + head;
    for (std::uint32_t b = 0; b < blocks; ++b) {
        const std::uint32_t bytes  = storedSize(b);
        const std::uint32_t length = distanceBlockLength(e, sides, b);
        std::uint8_t* out          = held + std::size_t(b) * DISTANCE_BLOCK_BYTES;
        if (bytes == length)
            std::memcpy(out, stored, length);
        else if (bytes == 1)
            std::memset(out, stored[0], length);
        else if (ZSTD_decompress_usingDDict(context.get(), out, length, stored, bytes,
                                            dictionary.get())
                 != length)
            return false;
        stored += bytes;
    }
    return true;
}

// The file of the sides `sides` of filled distances (in the index order of e). Every free
// byte takes the value of the won or lost position before it in its block (the first one's
// where none is before it): long runs, and a block whose wins and losses all have one distance
// is that byte repeated. Leaving the draws free and choosing the index order on the distances
// store the 3-4 men set in 15.4 MB (both sides), against 17.7 MB with the draws at 0 in the
// results' order; keeping the draws at 0 where that stores less gains nothing (0.005 % on
// KQNKB, KRNKN and KRPKR) for twice the compression time.
std::vector<std::uint8_t> encodeSides(const Ending& e, Filled filled, std::uint32_t sides) {
    std::vector<std::uint8_t> plies = std::move(filled.plies);
    const std::uint32_t blocks      = distanceBlockCount(e, sides);
    std::vector<char> uniform(blocks);
    inParallel(blocks, 256, [&](std::size_t first, std::size_t last) {
        for (std::size_t b = first; b < last; ++b) {
            const std::size_t start = b * DISTANCE_BLOCK_BYTES;
            uniform[b] = spreadBlock(plies.data() + start, distanceBlockLength(e, sides, b),
                                     [&](std::uint32_t k) { return filled.isFree(start + k); });
        }
    });
    const std::vector<std::uint8_t> dictionary = trainDictionary(e, sides, plies.data(), uniform);
    std::unique_ptr<ZSTD_CDict, decltype(&ZSTD_freeCDict)> digested(
        dictionary.empty()
            ? nullptr
            : ZSTD_createCDict(dictionary.data(), dictionary.size(), COMPRESSION_LEVEL),
        &ZSTD_freeCDict);
    std::vector<std::vector<std::uint8_t>> stored(blocks);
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
        std::vector<std::uint8_t> buffer(ZSTD_compressBound(DISTANCE_BLOCK_BYTES));
        auto compress = [&](const std::uint8_t* data, std::uint32_t length,
                            std::vector<std::uint8_t>& out) {
            const std::size_t size = ZSTD_compress2(c, buffer.data(), buffer.size(), data, length);
            if (ZSTD_isError(size) || size >= length || size == 1)
                out.assign(data, data + length);
            else
                out.assign(buffer.data(), buffer.data() + size);
        };
        for (std::size_t b = first; b < last; ++b) {
            const std::uint8_t* data = plies.data() + b * DISTANCE_BLOCK_BYTES;
            if (uniform[b])
                stored[b].assign(data, data + 1);
            else
                compress(data, distanceBlockLength(e, sides, std::uint32_t(b)), stored[b]);
        }
    });
    std::size_t size = DISTANCE_HEADER_BYTES + 4 + dictionary.size() + std::size_t(blocks) * 2;
    for (const auto& block : stored)
        size += block.size();
    std::vector<std::uint8_t> file(size);
    std::uint8_t* out = file.data() + DISTANCE_HEADER_BYTES;
    for (int i = 0; i < 4; ++i)
        *out++ = std::uint8_t(dictionary.size() >> (8 * i));
    out = std::copy(dictionary.begin(), dictionary.end(), out);
    for (const auto& block : stored) {
        *out++ = std::uint8_t(block.size());
        *out++ = std::uint8_t(block.size() >> 8);
    }
    for (const auto& block : stored)
        out = std::copy(block.begin(), block.end(), out);
    const DistanceHeader h = makeDistanceHeader(
        e, sides,
        dataChecksum(file.data() + DISTANCE_HEADER_BYTES, file.size() - DISTANCE_HEADER_BYTES));
    std::memcpy(file.data(), &h, sizeof h);
    // Read back: the bytes held must be what was stored.
    Distances read;
    if (!decodeInFileOrder(e, file.data(), file.size(), read, true) || read.plies != plies)
        return {};
    return file;
}

// Either side alone tells the other (its positions are the other's children). The side to move
// that loses more often is kept unless the other stores much less: its positions are the
// children of the winner's, so that a root of the winning side, where the distances choose the
// move, reads them directly and only the loser's roots work a side out; with the winner's side
// kept that root works out every child (about five times slower). Most endings store about as
// much either way (KRPKR 23.0 MB against 23.0, KQPKQ 31.9 against 31.4); those of a lone minor
// piece against a queen and a piece do not (KQRKB 16.4 against 5.6).
std::uint32_t keptSide(std::uint32_t losing, std::size_t losingBytes, std::size_t winningBytes) {
    return double(winningBytes) < WINNING_SIDE_SHARE * double(losingBytes) ? losing ^ BOTH_SIDES
                                                                           : losing;
}

}  // namespace

// The order changes the size a great deal (KRBK's distances 815 kB in the results' best order,
// 622 kB in the best for them; KRPKR's losing side 27.1 MB in the order that a trial on both
// sides at a fast level chose, 23.9 MB in another), so each order is tried on each side, on
// sampled blocks filled and compressed as the file's.
DistanceLayout chooseDistanceLayout(const Table& table, const Distances& distances) {
    const std::vector<Ending> orders = everyOrder(table.ending);
    const std::uint32_t losing       = losingSide(table);
    std::size_t best[2]              = {0, 0};  // losing, winning
    std::size_t bytes[2]             = {SIZE_MAX, SIZE_MAX};
    for (std::size_t o = 0; o < orders.size(); ++o)
        for (int k = 0; k < 2; ++k) {
            const std::uint32_t sides = k ? losing ^ BOTH_SIDES : losing;
            const std::size_t size =
                sampledSide(table, distances, orders[o], sides == SIDE_BLACK, LAYOUT_SAMPLES);
            if (size < bytes[k])
                bytes[k] = size, best[k] = o;
        }
    const std::uint32_t sides = keptSide(losing, bytes[0], bytes[1]);
    return {orders[best[sides != losing]], sides};
}

std::string distanceFileName(const std::string& directory, const Ending& e) {
    std::string path = directory;
    if (!path.empty() && path.back() != '/')
        path += '/';
    return path + e.name + ".qdz";
}

std::vector<std::uint8_t> compressDistances(const Table& table, const Distances& distances,
                                            const Ending* order, std::uint32_t sides) {
    const Ending& e = order ? *order : distances.ending;
    if (sides == 0) {
        const std::uint32_t losing = losingSide(table);
        sides =
            keptSide(losing, sampledSide(table, distances, e, losing == SIDE_BLACK, LAYOUT_SAMPLES),
                     sampledSide(table, distances, e, losing != SIDE_BLACK, LAYOUT_SAMPLES));
    }
    return encodeSides(e, filledPlies(table, distances, e, sides), sides);
}

bool writeDistances(const std::string& directory, const Table& table, const Distances& distances,
                    const Ending* order, std::uint32_t sides) {
    return writeWholeFile(distanceFileName(directory, distances.ending),
                          compressDistances(table, distances, order, sides));
}

bool decodeDistances(const Ending& e, const std::uint8_t* file, std::size_t size,
                     Distances& distances) {
    Distances read;
    if (!decodeInFileOrder(e, file, size, read))
        return false;
    if (std::equal(e.order, e.order + e.pieces + 1, read.ending.order)) {
        distances = std::move(read);
        return true;
    }
    // Back into the order of e: each number takes the value of its position in the file.
    Distances out{e, std::vector<std::uint8_t>(read.plies.size(), 0), read.sides};
    inParallel(out.plies.size(), 1 << 16, [&](std::size_t first, std::size_t last) {
        for (std::size_t i = first; i < last; ++i) {
            const int side            = i >= e.perSide;
            const std::uint32_t index = std::uint32_t(i - std::size_t(side) * e.perSide);
            int squares[MAX_MEN]      = {};
            indexSquares(e, index, squares);
            // Numbers that hold no position may have no number in the file's order.
            const std::uint32_t j = positionIndex(read.ending, squares);
            out.plies[i] = j < e.perSide ? read.plies[std::size_t(side) * e.perSide + j] : 0;
        }
    });
    distances = std::move(out);
    return true;
}

bool readDistances(const std::string& directory, const Ending& e, Distances& distances) {
    std::vector<std::uint8_t> file;
    return readWholeFile(distanceFileName(directory, e), DISTANCE_HEADER_BYTES, file)
           && decodeDistances(e, file.data(), file.size(), distances);
}

}  // namespace egbb
