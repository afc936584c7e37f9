// SPDX-License-Identifier: GPL-3.0-or-later
// Writing and reading the distance files (layout in egbb_distance.h).
#include "external/egbb_distance.h"
#include "external/egbb_file.h"

#define ZSTD_STATIC_LINKING_ONLY  // the magicless frame format
#include <atomic>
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

// The distances in the index order of `to` (the same ending as `from`), the numbers that hold
// no position given the value of the position before them (the first ones that of the first),
// and the bytes left free: those numbers and the draws, whose values a reader takes from the
// results. Leaving the draws free (each block then filled in whichever of two ways stores less)
// and choosing the index order on the distances store the 3-4 men set in 15.4 MB, against
// 17.7 MB with the draws at 0 in the results' order.
struct Filled {
    std::vector<std::uint8_t> plies;
    std::vector<std::uint64_t> free;
    std::uint64_t losses[2] = {0, 0};  // the lost positions of each side to move
    bool isFree(std::size_t i) const { return free[i / 64] >> (i % 64) & 1; }
};

Filled filledPlies(const Table& table, const Distances& from, const Ending& to) {
    const Ending& e         = from.ending;
    const std::size_t count = std::size_t(e.perSide) * 2;
    const bool same         = std::equal(e.order, e.order + e.pieces + 1, to.order);
    Filled out{std::vector<std::uint8_t>(count, 0),
               std::vector<std::uint64_t>((count + 63) / 64, 0)};
    std::vector<std::uint64_t> legal((count + 63) / 64, 0);
    std::atomic<std::uint64_t> losses[2] = {0, 0};
    inParallel(count, 1 << 16, [&](std::size_t first, std::size_t last) {
        std::uint64_t lost[2] = {0, 0};
        for (std::size_t i = first; i < last; ++i) {
            const int side            = i >= e.perSide;
            const std::uint32_t index = std::uint32_t(i - std::size_t(side) * e.perSide);
            const std::uint64_t mask  = std::uint64_t(1) << (i % 64);
            if (!legalIndex(to, side, index)) {
                out.free[i / 64] |= mask;
                continue;
            }
            legal[i / 64] |= mask;
            std::uint32_t source = index;
            if (!same) {
                int squares[MAX_MEN] = {};
                indexSquares(to, index, squares);
                source = positionIndex(e, squares);
            }
            const Result r = tableResult(table.data.data(), e.perSide, side, source);
            lost[side] += r == LOSS;
            if (r == DRAW)
                out.free[i / 64] |= mask;
            else
                out.plies[i] = from.plies[std::size_t(side) * e.perSide + source];
        }
        losses[0] += lost[0], losses[1] += lost[1];
    });
    out.losses[0] = losses[0], out.losses[1] = losses[1];
    std::size_t first = 0;
    while (first < count && !(legal[first / 64] >> (first % 64) & 1))
        ++first;
    std::uint8_t value = first < count ? out.plies[first] : 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (legal[i / 64] >> (i % 64) & 1)
            value = out.plies[i];
        else
            out.plies[i] = value;
    }
    return out;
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
// bytes of a side the file does not hold are 0.
bool decodeInFileOrder(const Ending& e, const std::uint8_t* file, std::size_t size,
                       Distances& distances) {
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
    distances.plies.assign(std::size_t(e.perSide) * 2, 0);
    std::uint8_t* held         = distances.plies.data() + (sides == SIDE_BLACK ? e.perSide : 0);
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

// The file of the sides `sides` of filled distances (in the index order of e).
std::vector<std::uint8_t> encodeSides(const Ending& e, const Filled& filled, std::uint32_t sides) {
    const std::size_t base = sides == SIDE_BLACK ? e.perSide : 0;
    std::vector<std::uint8_t> plies(filled.plies.begin() + std::ptrdiff_t(base),
                                    filled.plies.begin()
                                        + std::ptrdiff_t(base + heldBytes(e, sides)));
    auto isFree                = [&](std::size_t k) { return filled.isFree(base + k); };
    const std::uint32_t blocks = distanceBlockCount(e, sides);
    // A block whose wins and losses all have one distance is that byte repeated.
    std::vector<char> uniform(blocks);
    for (std::uint32_t b = 0; b < blocks; ++b) {
        const std::size_t start = std::size_t(b) * DISTANCE_BLOCK_BYTES;
        const std::size_t end   = start + distanceBlockLength(e, sides, b);
        std::size_t k           = start;
        while (k < end && isFree(k))
            ++k;
        const std::uint8_t value = k < end ? plies[k] : plies[start];
        uniform[b]               = true;
        for (; k < end && uniform[b]; ++k)
            uniform[b] = isFree(k) || plies[k] == value;
        if (uniform[b])
            std::fill(plies.begin() + std::ptrdiff_t(start), plies.begin() + std::ptrdiff_t(end),
                      value);
    }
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
        std::uint8_t spread[DISTANCE_BLOCK_BYTES];
        std::vector<std::uint8_t> other;
        for (std::size_t b = first; b < last; ++b) {
            const std::uint32_t length = distanceBlockLength(e, sides, std::uint32_t(b));
            const std::size_t start    = b * DISTANCE_BLOCK_BYTES;
            std::uint8_t* data         = plies.data() + start;
            if (uniform[b]) {
                stored[b].assign(data, data + 1);
                continue;
            }
            // The free bytes as they are (draws 0, which often makes long runs) or each the
            // value of the won or lost position before it, whichever stores less.
            compress(data, length, stored[b]);
            std::uint32_t k = 0;
            while (k < length && isFree(start + k))
                ++k;
            std::uint8_t value = k < length ? data[k] : data[0];
            for (k = 0; k < length; ++k) {
                if (!isFree(start + k))
                    value = data[k];
                spread[k] = value;
            }
            compress(spread, length, other);
            if (other.size() < stored[b].size()) {
                stored[b].swap(other);
                std::copy(spread, spread + length, data);
            }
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
    if (!decodeInFileOrder(e, file.data(), file.size(), read)
        || !std::equal(plies.begin(), plies.end(), read.plies.begin() + std::ptrdiff_t(base)))
        return {};
    return file;
}

}  // namespace

std::string distanceFileName(const std::string& directory, const Ending& e) {
    std::string path = directory;
    if (!path.empty() && path.back() != '/')
        path += '/';
    return path + e.name + ".qdz";
}

std::vector<std::uint8_t> compressDistances(const Table& table, const Distances& distances,
                                            const Ending* order, std::uint32_t sides) {
    const Ending& e     = order ? *order : distances.ending;
    const Filled filled = filledPlies(table, distances, e);
    if (sides != 0)
        return encodeSides(e, filled, sides);
    // Either side alone tells the other (its positions are the other's children). The one kept
    // is the side to move that loses more often: its positions are the children of the
    // winner's, so that a root of the winning side, where the distances choose the move, reads
    // them directly and only the loser's roots work a side out. It stores about as little as
    // the other (KRPKR 23.9 MB against 23.0, KQPKQ 31.9 against 31.4, KBNKP 50.2 against 42.3).
    return encodeSides(e, filled, filled.losses[1] >= filled.losses[0] ? SIDE_BLACK : SIDE_WHITE);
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
