// SPDX-License-Identifier: GPL-3.0-or-later
// What the bitbase generator and the bitbase library share: endings, the index of a position
// within its ending's table, the file header and the checksum. Nothing here belongs to the
// engine; the generator and the library are programs of their own.
//
// Squares a1 = 0 ... h8 = 63. A table holds one ending with White as the stronger side (KRK,
// never KKR); a position with the colours the other way round is flipped (colours swapped,
// ranks mirrored, the other side to move) before the look-up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace egbb {

// Piece types, as in the file names: P N B R Q K.
enum PieceType : int { NO_TYPE = 0, PAWN = 1, KNIGHT = 2, BISHOP = 3, ROOK = 4, QUEEN = 5, KING = 6 };
constexpr int MAX_MEN    = 5;  // kings included
constexpr int MAX_PIECES = MAX_MEN - 2;

// Results for the side to move, two bits each in the files.
enum Result : std::uint8_t { DRAW = 0, WIN = 1, LOSS = 2 };

constexpr int fileOf(int s) { return s & 7; }
constexpr int rankOf(int s) { return s >> 3; }
constexpr int flipDiagonal(int s) { return (s & 7) << 3 | s >> 3; }

// The order of pieces in an ending: White's before Black's, queens first, pawns last. A small
// positive code per (colour, type): white Q 1, R 2, B 3, N 4, P 5, black Q 6 ... P 10.
constexpr int manCode(int colour, int type) { return colour * 5 + (QUEEN - type) + 1; }
constexpr int codeColour(int code) { return (code - 1) / 5; }
constexpr int codeType(int code) { return QUEEN - (code - 1) % 5; }

// Up to three codes in ascending order, zeros after the last: a number below 11^3.
constexpr int KEY_COUNT = 11 * 11 * 11;
constexpr int endingKey(const int* codes, int count) {
    int key = 0;
    for (int i = 0; i < MAX_PIECES; ++i)
        key = key * 11 + (i < count ? codes[i] : 0);
    return key;
}

struct Ending {
    char name[MAX_MEN + 2] = {};  // "KRPKR": white king, White's pieces, black king, Black's
    int pieces             = 0;   // men besides the two kings
    int type[MAX_PIECES]   = {};
    int colour[MAX_PIECES] = {};
    int code[MAX_PIECES]   = {};
    bool pawns             = false;
    std::uint32_t perSide  = 0;  // positions for one side to move
    int key                = 0;
    // The men of the index after the white king, the outermost first (1 the black king, 2 and
    // up the pieces): the first pieces + 1 entries are a permutation of 1 ... pieces + 1. The
    // generator's tables keep this order; a version-5 file names its own (see orderCode).
    std::uint8_t order[MAX_MEN - 1] = {1, 2, 3, 4};
};

// The weight of one side's pieces in the choice of the stronger side: more pieces first, then
// the stronger pieces (queens before rooks and so on).
inline std::uint32_t sideStrength(const int* types, int count) {
    int sorted[MAX_PIECES] = {};
    for (int i = 0; i < count; ++i)
        sorted[i] = types[i];
    for (int i = 1; i < count; ++i)
        for (int j = i; j > 0 && sorted[j] > sorted[j - 1]; --j) {
            const int t   = sorted[j];
            sorted[j]     = sorted[j - 1];
            sorted[j - 1] = t;
        }
    std::uint32_t strength = std::uint32_t(count);
    for (int i = 0; i < MAX_PIECES; ++i)
        strength = strength * 8 + std::uint32_t(sorted[i]);
    return strength;
}

// The ending of White's and Black's piece types (kings left out), in canonical colours. Returns
// false when the colours have to be swapped first (Black is the stronger side).
inline bool makeEnding(const int* whiteTypes, int whiteCount, const int* blackTypes,
                       int blackCount, Ending& e) {
    if (whiteCount + blackCount > MAX_PIECES)
        return false;
    if (sideStrength(whiteTypes, whiteCount) < sideStrength(blackTypes, blackCount))
        return false;
    e        = Ending{};
    e.pieces = whiteCount + blackCount;
    for (int i = 0; i < whiteCount; ++i)
        e.code[i] = manCode(0, whiteTypes[i]);
    for (int i = 0; i < blackCount; ++i)
        e.code[whiteCount + i] = manCode(1, blackTypes[i]);
    for (int i = 1; i < e.pieces; ++i)
        for (int j = i; j > 0 && e.code[j] < e.code[j - 1]; --j) {
            const int t   = e.code[j];
            e.code[j]     = e.code[j - 1];
            e.code[j - 1] = t;
        }
    int length       = 0;
    e.name[length++] = 'K';
    for (int colour = 0; colour < 2; ++colour) {
        if (colour == 1)
            e.name[length++] = 'K';
        for (int i = 0; i < e.pieces; ++i)
            if (codeColour(e.code[i]) == colour)
                e.name[length++] = " PNBRQ"[codeType(e.code[i])];
    }
    e.perSide = 10 * 64;
    for (int i = 0; i < e.pieces; ++i) {
        e.type[i]   = codeType(e.code[i]);
        e.colour[i] = codeColour(e.code[i]);
        e.pawns     = e.pawns || e.type[i] == PAWN;
    }
    if (e.pawns)
        e.perSide = 32 * 64;
    for (int i = 0; i < e.pieces; ++i)
        e.perSide *= e.type[i] == PAWN ? 48 : 64;
    e.key = endingKey(e.code, e.pieces);
    return true;
}

// "KRPKR" (letters KQRBNP, one king per side, the stronger side first) to an ending.
inline bool parseEnding(const char* name, Ending& e) {
    int types[2][MAX_MEN] = {};
    int counts[2]         = {0, 0};
    int side              = -1;
    for (const char* c = name; *c; ++c) {
        if (*c == 'K') {
            if (++side > 1)
                return false;
            continue;
        }
        const char* letters = " PNBRQ";
        const char* found   = *c ? std::strchr(letters + 1, *c) : nullptr;
        if (side < 0 || !found || counts[side] >= MAX_PIECES)
            return false;
        types[side][counts[side]++] = int(found - letters);
    }
    return side == 1 && makeEnding(types[0], counts[0], types[1], counts[1], e);
}

// The index of a position within its side's table, after the board's symmetries: the white
// king on files a-d (pawns), or in the triangle a1-d1-d4 (no pawns; on its diagonal the smaller
// of the two reflections counts). Men of one kind are ordered by square. The white king's
// place is the outermost digit of the number, then come the other men in the ending's order
// (Ending::order: the generator's is the black king, then the pieces). Every position of an
// ending has exactly one index; the other numbers of the range are unused.
//
// squares: [0] white king, [1] black king, [2..] the ending's pieces in its order. Pawns stand
// on ranks 2 to 7 (the caller checks).
namespace detail {
constexpr int triangleSlot[64] = {
    0,  1,  2,  3,  -1, -1, -1, -1,  //
    -1, 4,  5,  6,  -1, -1, -1, -1,  //
    -1, -1, 7,  8,  -1, -1, -1, -1,  //
    -1, -1, -1, 9,  -1, -1, -1, -1,  //
    -1, -1, -1, -1, -1, -1, -1, -1,  //
    -1, -1, -1, -1, -1, -1, -1, -1,  //
    -1, -1, -1, -1, -1, -1, -1, -1,  //
    -1, -1, -1, -1, -1, -1, -1, -1};
constexpr int triangleSquare[10] = {0, 1, 2, 3, 9, 10, 11, 18, 19, 27};

// True when man (0 the white king, 1 the black king, 2 and up the pieces) is a pawn: a digit
// of 48 squares in the index, not 64.
inline bool pawnMan(const Ending& e, int man) { return man > 1 && e.type[man - 2] == PAWN; }

inline std::uint32_t rawIndex(const Ending& e, const int* squares) {
    int s[MAX_MEN] = {};
    for (int i = 0; i < e.pieces + 2; ++i)
        s[i] = squares[i];
    // Men of one kind in ascending square order.
    for (int i = 3; i < e.pieces + 2; ++i)
        for (int j = i; j > 2 && e.code[j - 2] == e.code[j - 3] && s[j] < s[j - 1]; --j) {
            const int t = s[j];
            s[j]        = s[j - 1];
            s[j - 1]    = t;
        }
    std::uint32_t index = e.pawns ? std::uint32_t(rankOf(s[0]) * 4 + fileOf(s[0]))
                                  : std::uint32_t(triangleSlot[s[0]]);
    for (int d = 0; d <= e.pieces; ++d) {
        const int man = e.order[d];
        index = pawnMan(e, man) ? index * 48 + std::uint32_t(s[man] - 8)
                                : index * 64 + std::uint32_t(s[man]);
    }
    return index;
}
}  // namespace detail

inline std::uint32_t positionIndex(const Ending& e, const int* squares) {
    const int men = e.pieces + 2;
    int s[MAX_MEN] = {};
    for (int i = 0; i < men; ++i)
        s[i] = squares[i];
    if (fileOf(s[0]) > 3)
        for (int i = 0; i < men; ++i)
            s[i] ^= 7;
    if (e.pawns)
        return detail::rawIndex(e, s);
    if (rankOf(s[0]) > 3)
        for (int i = 0; i < men; ++i)
            s[i] ^= 56;
    if (rankOf(s[0]) > fileOf(s[0]))
        for (int i = 0; i < men; ++i)
            s[i] = flipDiagonal(s[i]);
    const std::uint32_t index = detail::rawIndex(e, s);
    if (rankOf(s[0]) != fileOf(s[0]))
        return index;
    for (int i = 0; i < men; ++i)
        s[i] = flipDiagonal(s[i]);
    const std::uint32_t reflected = detail::rawIndex(e, s);
    return reflected < index ? reflected : index;
}

// The squares of an index (the inverse of rawIndex; the caller checks that the position's
// index is the same number, else the number is unused).
inline void indexSquares(const Ending& e, std::uint32_t index, int* squares) {
    for (int d = e.pieces; d >= 0; --d) {
        const int man = e.order[d];
        if (detail::pawnMan(e, man)) {
            squares[man] = int(index % 48) + 8;
            index /= 48;
        } else {
            squares[man] = int(index % 64);
            index /= 64;
        }
    }
    squares[0] = e.pawns ? int(index / 4) * 8 + int(index % 4) : detail::triangleSquare[index];
}

// Files: "<ending>.qbb" in the bitbase directory, a 64-byte header and then the body. All
// numbers little-endian.
//
// The results: the table of White to move, then that of Black to move, perSide positions each,
// four positions a byte (position i in bits 2*(i%4) and up of byte i/4), each a Result. Some
// endings (see distanceEnding) also keep a distance section: one byte a position in the same
// order, the plies to mate or to a capture or promotion (the winner's shortest way, the loser's
// longest), 255 for 255 or more, 0 for draws.
//
// Version 2 (uncompressed): the body is the results followed by the distance section.
//
// Version 3 (compressed): the results and the distance section are cut into blocks of
// BLOCK_BYTES decoded bytes (the last block of each shorter), the results' blocks first. The
// body is
//   u32 dictionaryBytes      0 or the size of a zstd dictionary for the file's blocks
//   the dictionary
//   u16 stored[blockCount]   the stored size of each block, 1 to its decoded length
//   the stored blocks, one after the other, in the same order.
// A block of stored size equal to its decoded length is kept as it is; one of stored size 1
// (and a longer decoded length) is that byte repeated; any other is a zstd frame without magic
// number, content size or checksum (zstd's "magicless" format), compressed with the dictionary
// when there is one, that decodes to exactly the decoded length. The numbers of the range that
// hold no position (unused numbers, men on one square, the side not to move in check) are
// given the value of the position before them, the number that compresses best; a reader must
// not rely on them.
//
// Version 4: as version 3, but a results block of the full BLOCK_BYTES holds its 4 * BLOCK_BYTES
// positions as two bit planes: position k of the block (the block's first position is 0) has its
// WIN bit at bit k % 8 of byte k / 8, and its LOSS bit at the same place in the second half of the
// block. zstd finds much longer repeats in the planes than in the packed pairs in most blocks but
// not in all: a full results block whose stored size has its top bit (0x8000, not part of the size)
// set is kept as packed pairs, as in version 3; the generator keeps whichever form stores less. A
// block of stored size 1 is still its packed byte repeated (every position of the block has one
// result: the probe needs no decoding); a shorter last block and the distance blocks are as in
// version 3.
//
// Version 5 (written by the generator now): as version 4, with the men of the index in the
// order that stores least for this ending (the generator tries them all on a sample of its
// blocks): the header's scheme holds the order above its lowest byte (orderCode, the outermost
// man in the lowest four bits), and must hold every man of the ending once. The order matters
// a great deal: KRBKR 10.5 MB in the generator's order, 5.7 MB with the black king and rook
// outermost and the white rook innermost.
//
// Every version: the header's checksum covers the whole body, its headerChecksum the first
// HEADER_CHECKED bytes of the header, and every other header field must be as makeHeader
// writes it (a compressed header's blockBytes and blockCount included). A file of another
// size, version or checksum is not valid.
constexpr char FILE_MAGIC[8]                = {'Q', 'L', 'M', 'R', 'E', 'G', 'B', 'B'};
constexpr std::uint32_t FILE_VERSION        = 5;  // what the generator writes
constexpr std::uint32_t FILE_VERSION_PLANES = 4;  // planes, the generator's order; still read
constexpr std::uint32_t FILE_VERSION_PACKED = 3;  // compressed, four positions a byte; still read
constexpr std::uint32_t FILE_VERSION_RAW    = 2;  // uncompressed, still read
constexpr std::uint32_t SCHEME_PAWNLESS     = 1;  // white king in the triangle, 10 x 64^(n-1)
constexpr std::uint32_t SCHEME_PAWNS        = 2;  // white king on files a-d, pawns on 48 squares
constexpr int SCHEME_ORDER_SHIFT            = 8;  // version 5: the index's order (orderCode)
constexpr std::size_t HEADER_BYTES          = 64;
constexpr std::size_t HEADER_CHECKED        = 40;    // the bytes before headerChecksum
constexpr std::uint32_t BLOCK_BYTES         = 1024;  // decoded bytes a block (versions 3 to 5)

struct FileHeader {
    char magic[8];
    std::uint32_t version;
    std::uint32_t scheme;          // SCHEME_PAWNLESS or _PAWNS; version 5: and the order
    char ending[8];  // the name, zero-padded
    std::uint32_t perSide;
    std::uint32_t dataBytes;       // of the results, decoded
    std::uint32_t distanceBytes;   // of the distance section, decoded: 0 or 2 * perSide
    std::uint32_t checksum;        // of everything after the header (dataChecksum)
    std::uint32_t headerChecksum;  // of the HEADER_CHECKED bytes before this field
    std::uint32_t blockBytes;      // versions 3 to 5: BLOCK_BYTES; version 2: 0
    std::uint32_t blockCount;      // versions 3 to 5: the blocks of the results and distances
    std::uint8_t reserved[12];
};
static_assert(sizeof(FileHeader) == HEADER_BYTES);

inline std::uint32_t dataBytes(const Ending& e) { return (e.perSide * 2 + 3) / 4; }

// The endings whose files hold distances: those where a guess at progress guides a search
// poorly (bishop and knight, two bishops, queen against rook) and the small three-men ones.
inline bool distanceEnding(const Ending& e) {
    return e.pieces == 1 || std::strcmp(e.name, "KBNK") == 0 ||
           std::strcmp(e.name, "KBBK") == 0 || std::strcmp(e.name, "KQKR") == 0;
}
inline std::uint32_t distanceBytes(const Ending& e) {
    return distanceEnding(e) ? e.perSide * 2 : 0;
}

// The compressed versions' blocks: those of the results, then those of the distance section.
inline std::uint32_t resultBlocks(const Ending& e) {
    return (dataBytes(e) + BLOCK_BYTES - 1) / BLOCK_BYTES;
}
inline std::uint32_t blockCount(const Ending& e) {
    return resultBlocks(e) + (distanceBytes(e) + BLOCK_BYTES - 1) / BLOCK_BYTES;
}
// The decoded length of block b.
inline std::uint32_t blockLength(const Ending& e, std::uint32_t b) {
    const std::uint32_t results = resultBlocks(e);
    const std::uint32_t end     = b < results ? dataBytes(e) : distanceBytes(e);
    const std::uint32_t start   = (b < results ? b : b - results) * BLOCK_BYTES;
    return end - start < BLOCK_BYTES ? end - start : BLOCK_BYTES;
}

// FNV-1a over 32-bit little-endian words (the tail byte by byte): quick enough to check every
// file when the library loads.
inline std::uint32_t dataChecksum(const std::uint8_t* data, std::size_t size) {
    std::uint32_t hash = 2166136261u;
    std::size_t i      = 0;
    for (; i + 4 <= size; i += 4) {
        const std::uint32_t word = std::uint32_t(data[i]) | std::uint32_t(data[i + 1]) << 8 |
                                   std::uint32_t(data[i + 2]) << 16 |
                                   std::uint32_t(data[i + 3]) << 24;
        hash = (hash ^ word) * 16777619u;
    }
    for (; i < size; ++i)
        hash = (hash ^ data[i]) * 16777619u;
    return hash;
}

// The men of the index after the white king, four bits each, the outermost in the lowest.
inline std::uint32_t orderCode(const Ending& e) {
    std::uint32_t code = 0;
    for (int d = 0; d <= e.pieces; ++d)
        code |= std::uint32_t(e.order[d]) << (4 * d);
    return code;
}

inline FileHeader makeHeader(const Ending& e, std::uint32_t checksum,
                             std::uint32_t version = FILE_VERSION) {
    FileHeader h{};
    std::memcpy(h.magic, FILE_MAGIC, sizeof h.magic);
    h.version = version;
    h.scheme  = e.pawns ? SCHEME_PAWNS : SCHEME_PAWNLESS;
    if (version == FILE_VERSION)
        h.scheme |= orderCode(e) << SCHEME_ORDER_SHIFT;
    std::memcpy(h.ending, e.name, std::strlen(e.name));
    h.perSide        = e.perSide;
    h.dataBytes      = dataBytes(e);
    h.distanceBytes  = distanceBytes(e);
    h.checksum       = checksum;
    h.headerChecksum = dataChecksum(reinterpret_cast<const std::uint8_t*>(&h), HEADER_CHECKED);
    if (version != FILE_VERSION_RAW) {
        h.blockBytes = BLOCK_BYTES;
        h.blockCount = blockCount(e);
    }
    return h;
}

// True when a header read from a file (the machine is little-endian) belongs to this ending
// and to version 2, 3, 4 or 5 (the header says which) and says the body has the given
// checksum. `layout` is then the ending with the order of the file's index (the generator's
// order but in version 5).
inline bool headerMatches(const FileHeader& h, const Ending& e, Ending& layout) {
    if (h.version != FILE_VERSION && h.version != FILE_VERSION_PLANES
        && h.version != FILE_VERSION_PACKED && h.version != FILE_VERSION_RAW)
        return false;
    layout = e;
    if (h.version == FILE_VERSION) {
        // Every man once; the bits beyond them are checked with the rest of the header.
        std::uint32_t seen = 0;
        for (int d = 0; d <= e.pieces; ++d) {
            const std::uint32_t man = h.scheme >> (SCHEME_ORDER_SHIFT + 4 * d) & 15;
            if (man < 1 || man > std::uint32_t(e.pieces + 1) || (seen >> man & 1))
                return false;
            seen |= 1u << man;
            layout.order[d] = std::uint8_t(man);
        }
    }
    const FileHeader expected = makeHeader(layout, h.checksum, h.version);
    return std::memcmp(&h, &expected, HEADER_BYTES) == 0;
}

// True when block b of a file of this version may hold its results as bit planes: a full
// results block of version 4 or 5 (whether it does is in its stored size; see inPlanes).
inline bool planeVersion(std::uint32_t version) {
    return version == FILE_VERSION || version == FILE_VERSION_PLANES;
}
inline bool planeBlock(const Ending& e, std::uint32_t version, std::uint32_t b) {
    return planeVersion(version) && b < resultBlocks(e) && blockLength(e, b) == BLOCK_BYTES;
}
constexpr std::uint32_t PLANE_BYTES = BLOCK_BYTES / 2;

inline Result tableResult(const std::uint8_t* data, std::uint32_t perSide, int side,
                          std::uint32_t index) {
    const std::uint32_t i = std::uint32_t(side) * perSide + index;
    return Result(data[i >> 2] >> ((i & 3) * 2) & 3);
}

// True when a man of the colour byColour attacks target. Men: squares, types and colours of
// `men` entries (kings included); any square may be the target, occupied or not.
inline bool squareAttacked(const int* squares, const int* types, const int* colours, int men,
                           int target, int byColour) {
    const int tf = fileOf(target), tr = rankOf(target);
    for (int i = 0; i < men; ++i) {
        if (colours[i] != byColour || squares[i] == target)
            continue;
        const int df = tf - fileOf(squares[i]), dr = tr - rankOf(squares[i]);
        const int af = df < 0 ? -df : df, ar = dr < 0 ? -dr : dr;
        switch (types[i]) {
        case PAWN:
            if (af == 1 && dr == (byColour == 0 ? 1 : -1))
                return true;
            continue;
        case KNIGHT:
            if ((af == 1 && ar == 2) || (af == 2 && ar == 1))
                return true;
            continue;
        case KING:
            if (af <= 1 && ar <= 1)
                return true;
            continue;
        case BISHOP:
            if (af != ar)
                continue;
            break;
        case ROOK:
            if (af != 0 && ar != 0)
                continue;
            break;
        case QUEEN:
            if (af != ar && af != 0 && ar != 0)
                continue;
            break;
        default:
            continue;
        }
        // A slider on the line: every square between must be empty.
        const int step = (dr > 0 ? 8 : dr < 0 ? -8 : 0) + (df > 0 ? 1 : df < 0 ? -1 : 0);
        bool open      = true;
        for (int s = squares[i] + step; open && s != target; s += step)
            for (int j = 0; j < men; ++j)
                open = open && squares[j] != s;
        if (open)
            return true;
    }
    return false;
}

// A position as the probe receives it, turned into the look-up of its table: the ending's key,
// the side to move and the squares in the ending's order ([0] white king, [1] black king).
// codes: manCode of each piece besides the kings; squares: theirs. When Black is the stronger
// side the colours are swapped (ranks mirrored, the other side to move).
struct Lookup {
    int key;
    int side;
    int squares[MAX_MEN] = {};
};

inline Lookup makeLookup(int side, int whiteKing, int blackKing, int count, const int* codes,
                         const int* squares) {
    int types[2][MAX_PIECES] = {};
    int counts[2]            = {0, 0};
    for (int i = 0; i < count; ++i) {
        const int c             = codeColour(codes[i]);
        types[c][counts[c]++]   = codeType(codes[i]);
    }
    const bool flip =
        sideStrength(types[0], counts[0]) < sideStrength(types[1], counts[1]);
    Lookup l{};
    int code[MAX_PIECES];
    int square[MAX_PIECES];
    for (int i = 0; i < count; ++i) {
        code[i]   = flip ? (codes[i] > 5 ? codes[i] - 5 : codes[i] + 5) : codes[i];
        square[i] = flip ? squares[i] ^ 56 : squares[i];
    }
    for (int i = 1; i < count; ++i)
        for (int j = i; j > 0 && code[j] < code[j - 1]; --j) {
            const int c = code[j], s = square[j];
            code[j] = code[j - 1], square[j] = square[j - 1];
            code[j - 1] = c, square[j - 1] = s;
        }
    l.key        = endingKey(code, count);
    l.side       = flip ? side ^ 1 : side;
    l.squares[0] = flip ? blackKing ^ 56 : whiteKing;
    l.squares[1] = flip ? whiteKing ^ 56 : blackKing;
    for (int i = 0; i < count; ++i)
        l.squares[i + 2] = square[i];
    return l;
}

}  // namespace egbb
