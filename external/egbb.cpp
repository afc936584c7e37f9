// SPDX-License-Identifier: GPL-3.0-or-later
// The bitbase library (egbbso.so): the entry points that the engine calls, load_egbb_5men and
// probe_egbb_5men, and probe_egbb_5men_distance, which the engine uses at the root when the
// library has it.
//
// load_egbb_5men maps every valid "<ending>.qbb" file of the directory read-only; files that
// are missing, truncated, of another version or with a wrong checksum are left out, and nothing
// is printed (standard output belongs to the engine). Version-2 files are read in place;
// version-3 and version-4 files (compressed blocks) are decoded a block at a time into a cache
// of decoded blocks of cacheBytes bytes, allocated at load (when a compressed file is loaded)
// with a decompression context for each of its lock stripes, and freed by the next load or when
// the library is unloaded. The load mode is not used.
//
// probe_egbb_5men never allocates. A block in the cache is read under its slot's sequence
// number (a reader that sees it change or odd tries again through the lock), so any number of
// threads may probe at once; a block not in the cache is decoded under the lock of the slot's
// stripe (loading must not run at the same time as probes).
//
// Scores, from the side to move's point of view: a draw is 0; a win is 12000 plus the winner's
// material lead plus a progress term (below 20000 in all, under the engine's mate scores), a
// loss its negative; 99999 means no answer. Where the file holds distances (three men, KBNK,
// KBBK, KQKR) the progress term is 4 * (127 - plies to mate or conversion), at most 127 plies
// counted; elsewhere it grows with the advance of the winner's pawns, with the losing king's
// distance from the centre (from the nearest corner of the bishop's colour when the winner has
// bishops of one colour besides knights) and with the closeness of the kings. Either way a
// search that keeps the win also makes progress towards mate or conversion.
//
// probe_egbb_5men_distance takes the same arguments and answers from the results and the
// distance file <ending>.qdz (egbb_distance.h): 0 a draw (bare kings too), 1000 + d a win of
// the side to move and -(1000 + d) a loss, d the plies to the next zeroing move under the
// fifty-move rule (0 mated, 101 none within the rule), and 99999 where the ending has no valid
// distance file or the probe none. A distance file is opened and checked at the first probe
// of its ending; one that is missing, cut short, damaged or of another version is left out
// without a word. A file may hold one side to move only: a position of the other side is
// answered from its moves, whose positions are of the side held (or of smaller endings). The
// distance probes take one lock between them.
#include "external/egbb_block.h"
#include "external/egbb_core.h"
#include "external/egbb_distance_map.h"

#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using namespace egbb;

constexpr int NO_ANSWER = 99999;
constexpr int WIN_BASE  = 12000;

struct Mapped {
    Ending ending;
    bool present                 = false;
    const std::uint8_t* data     = nullptr;  // version 2: the results
    const std::uint8_t* distance = nullptr;  // version 2: the distance section, where there is one
    // Compressed files (versions 3 to 5):
    Blocks blocks;                           // the parts of the body, and the version
    std::uint32_t* groups      = nullptr;    // where each group of blocks starts
    ZSTD_DDict* dictionary     = nullptr;    // the file's dictionary, when it has one
    std::uint32_t firstBlock   = 0;          // the cache's number of block 0
    std::uint32_t resultBlocks = 0;          // the distances' first block, if any
    bool distances             = false;      // the file keeps distances
    void* base                 = nullptr;
    std::size_t length         = 0;
};

Mapped tables[KEY_COUNT];

// The cache of decoded blocks. A slot holds one block, named by a number unique over the loaded
// files (tag, 0 when empty) and guarded by its sequence number: odd while a writer fills it.
// Words are written with release and read with acquire, so that a reader who sees a word of a
// writer also sees that writer's odd sequence (no fences: the thread checker cannot follow them).
constexpr std::size_t BLOCK_WORDS = BLOCK_BYTES / 8;
struct Slot {
    std::atomic<std::uint32_t> sequence{0};
    std::atomic<std::uint32_t> tag{0};
    std::atomic<std::uint64_t> words[BLOCK_WORDS];
};
static_assert(BLOCK_BYTES % 8 == 0);

// Writers of the slots of one stripe take its lock, decode with its context into its buffer
// and copy the block into the slot.
constexpr std::size_t STRIPES = 64;
struct alignas(64) Stripe {
    std::mutex lock;
    ZSTD_DCtx* context = nullptr;
    std::uint8_t buffer[BLOCK_BYTES];
};

Slot* slots           = nullptr;
std::size_t slotCount = 0;
Stripe* stripes       = nullptr;

void freeCache() {
    delete[] slots;
    slots     = nullptr;
    slotCount = 0;
    if (stripes)
        for (std::size_t i = 0; i < STRIPES; ++i)
            ZSTD_freeDCtx(stripes[i].context);
    delete[] stripes;
    stripes = nullptr;
}

// The distance files (<ending>.qdz), opened at the first distance probe of their ending and
// not at load: checking a five-men file's checksum takes tens of milliseconds, and the engine
// asks for distances at the root alone. One lock serves every distance probe; the decoded
// blocks of the last few are kept.
constexpr int DISTANCE_WIN = 1000;  // a win in d plies answers this + d, a loss the negative

struct DistanceFile {
    enum State { UNTRIED, VALID, REFUSED };
    State state = UNTRIED;
    DistanceBlocks blocks;
    std::uint32_t* groups  = nullptr;
    ZSTD_DDict* dictionary = nullptr;
    void* base             = nullptr;
    std::size_t length     = 0;
};

// A position of the side that a file leaves out asks its 20-40 children: room for a root's.
constexpr std::size_t DISTANCE_SLOTS = 512;
struct DistanceSlot {
    std::uint64_t tag = 0;  // (key + 1) << 32 | block; 0 when empty
    std::uint8_t bytes[DISTANCE_BLOCK_BYTES];
};

DistanceFile distanceFiles[KEY_COUNT];
DistanceSlot distanceSlots[DISTANCE_SLOTS];
std::mutex distanceLock;
ZSTD_DCtx* distanceContext = nullptr;
char tableDirectory[4096]  = {};  // of the last load, where the distance files are looked for

void closeDistances() {
    for (DistanceFile& f : distanceFiles) {
        if (f.base)
            munmap(f.base, f.length);
        delete[] f.groups;
        ZSTD_freeDDict(f.dictionary);
        f = DistanceFile{};
    }
    for (DistanceSlot& slot : distanceSlots)
        slot.tag = 0;
    ZSTD_freeDCtx(distanceContext);
    distanceContext = nullptr;
}

// Maps DIRECTORY/<name><suffix> read-only; false when it cannot be opened or mapped or is
// shorter than `minimum` or longer than 4 GB.
bool mapFile(const char* directory, const char* name, const char* suffix, std::size_t minimum,
             bool populate, void*& base, std::size_t& size) {
    char path[4096];
    const std::size_t length = std::strlen(directory);
    const char* separator    = length == 0 || directory[length - 1] == '/' ? "" : "/";
    if (length + std::strlen(name) + std::strlen(suffix) + 2 > sizeof path)
        return false;
    std::strcpy(path, directory);
    std::strcat(path, separator);
    std::strcat(path, name);
    std::strcat(path, suffix);
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info {};
    if (fstat(fd, &info) != 0 || info.st_size < std::int64_t(minimum)
        || std::uint64_t(info.st_size) > 0xffffffffu) {
        close(fd);
        return false;
    }
    size = std::size_t(info.st_size);
    base = mmap(nullptr, size, PROT_READ, MAP_SHARED | (populate ? MAP_POPULATE : 0), fd, 0);
    close(fd);
    if (base != MAP_FAILED)
        return true;
    base = nullptr;
    return false;
}

// Opens the distance file of the ending whose results are e; false, with nothing kept, when it
// is missing, cut short, damaged, of another version or of another ending.
bool openDistances(const Ending& e, DistanceFile& f) {
    if (!distanceContext && !(distanceContext = makeBlockDecoder()))
        return false;
    if (!mapFile(tableDirectory, e.name, ".qdz", DISTANCE_HEADER_BYTES, false, f.base, f.length))
        return false;
    f.groups   = new (std::nothrow) std::uint32_t[distanceGroupCount(e)];
    bool valid = f.groups
                 && findDistanceBlocks(e, static_cast<const std::uint8_t*>(f.base), f.length,
                                       f.blocks, f.groups);
    if (valid && f.blocks.dictionaryBytes) {
        f.dictionary =
            ZSTD_createDDict_byReference(f.blocks.dictionary, f.blocks.dictionaryBytes);
        valid = f.dictionary != nullptr;
    }
    if (!valid) {
        munmap(f.base, f.length);
        delete[] f.groups;
        ZSTD_freeDDict(f.dictionary);
        f = DistanceFile{};
    }
    return valid;
}

// Byte i of an open distance file (under distanceLock), -1 when its block does not decode.
int distanceByte(const DistanceFile& f, int key, std::uint64_t i) {
    const std::uint32_t b   = std::uint32_t(i / DISTANCE_BLOCK_BYTES);
    const std::uint64_t tag = std::uint64_t(key + 1) << 32 | b;
    DistanceSlot& slot      = distanceSlots[(tag * 0x9E3779B97F4A7C15ull >> 32) % DISTANCE_SLOTS];
    if (slot.tag != tag) {
        slot.tag = 0;
        if (!decodeDistanceBlock(distanceContext, f.dictionary, f.blocks, f.groups, b, slot.bytes))
            return -1;
        slot.tag = tag;
    }
    return slot.bytes[i % DISTANCE_BLOCK_BYTES];
}

void unloadAll() {
    for (Mapped& m : tables) {
        if (m.base)
            munmap(m.base, m.length);
        delete[] m.groups;
        ZSTD_freeDDict(m.dictionary);
        m = Mapped{};
    }
    freeCache();
    closeDistances();
}

// Unloading the library (dlclose, or the end of the process) gives back its maps and its cache.
__attribute__((destructor)) void unloadAtExit() { unloadAll(); }

bool allocateCache(int cacheBytes) {
    slotCount = cacheBytes > 0 ? std::size_t(cacheBytes) / sizeof(Slot) : 0;
    slotCount = slotCount < STRIPES ? STRIPES : slotCount;
    slots     = new (std::nothrow) Slot[slotCount];
    stripes   = new (std::nothrow) Stripe[STRIPES];
    if (!slots || !stripes)
        return false;
    for (std::size_t i = 0; i < STRIPES; ++i)
        if (!(stripes[i].context = makeBlockDecoder()))
            return false;
    return true;
}

bool mapTable(const char* directory, const Ending& e, Mapped& m, std::uint32_t& blocks) {
    void* base       = nullptr;
    std::size_t size = 0;
    if (!mapFile(directory, e.name, ".qbb", HEADER_BYTES, true, base, size))
        return false;
    FileHeader h;
    std::memcpy(&h, base, sizeof h);
    const auto* body           = static_cast<const std::uint8_t*>(base) + HEADER_BYTES;
    const std::size_t bodySize = size - HEADER_BYTES;
    Ending layout;  // the ending in the order of the file's index
    bool valid = headerMatches(h, e, layout) && dataChecksum(body, bodySize) == h.checksum;
    if (valid && h.version == FILE_VERSION_RAW) {
        valid      = bodySize == std::size_t(dataBytes(e)) + distanceBytes(e);
        m.data     = body;
        m.distance = distanceBytes(e) ? body + dataBytes(e) : nullptr;
    } else if (valid) {
        m.groups = new (std::nothrow) std::uint32_t[groupCount(e)];
        valid    = m.groups && findBlocks(e, h.version, body, bodySize, m.blocks, m.groups)
                && std::uint64_t(blocks) + blockCount(e) < 0xffffffffu;
        if (valid && m.blocks.dictionaryBytes) {
            m.dictionary =
                ZSTD_createDDict_byReference(m.blocks.dictionary, m.blocks.dictionaryBytes);
            valid = m.dictionary != nullptr;
        }
        m.firstBlock = blocks + 1;  // tag 0 marks an empty slot
    }
    if (!valid) {
        munmap(base, size);
        delete[] m.groups;
        ZSTD_freeDDict(m.dictionary);
        m = Mapped{};
        return false;
    }
    if (!m.data)
        blocks += blockCount(e);
    m.resultBlocks = resultBlocks(e);
    m.distances    = distanceBytes(e) != 0;
    m.ending       = layout;
    m.present      = true;
    m.base         = base;
    m.length       = size;
    return true;
}

// Bytes `at` and `second` of block b of a compressed table, through the cache: the first in
// the low eight bits, the second in the next eight; -1 when the block does not decode (the
// load checks the sizes of the blocks, not what they decode to).
int blockBytes(const Mapped& m, std::uint32_t b, std::uint32_t at, std::uint32_t second) {
    const std::uint32_t tag = m.firstBlock + b;
    // Fibonacci hashing, scaled to the slots: neighbouring blocks fall into distinct slots.
    const std::uint64_t hash   = std::uint64_t(tag) * 0x9E3779B97F4A7C15ull >> 32;
    Slot& slot                 = slots[hash * slotCount >> 32];
    const std::uint32_t before = slot.sequence.load(std::memory_order_acquire);
    if (!(before & 1) && slot.tag.load(std::memory_order_acquire) == tag) {
        // Acquire (tag and word): the second look at the sequence cannot move before them, and a
        // tag or word from a writer that has begun shows that writer's odd sequence.
        const std::uint64_t word  = slot.words[at / 8].load(std::memory_order_acquire);
        const std::uint64_t word2 = slot.words[second / 8].load(std::memory_order_acquire);
        if (slot.sequence.load(std::memory_order_relaxed) == before)
            return int(word >> (at % 8 * 8) & 0xff) | int(word2 >> (second % 8 * 8) & 0xff) << 8;
    }
    Stripe& stripe = stripes[std::size_t(&slot - slots) % STRIPES];
    std::lock_guard guard(stripe.lock);
    const std::uint32_t length = blockLength(m.ending, b);
    const std::uint8_t* stored = m.blocks.stored + blockStart(m.blocks, m.groups, b);
    // The slot's lines are fetched for writing while the block decodes.
    for (std::size_t w = 0; w < BLOCK_WORDS; w += 8)
        __builtin_prefetch(&slot.words[w], 1);
    if (!decodeBlock(stripe.context, m.dictionary, stored, storedSize(m.blocks, b), stripe.buffer,
                     length))
        return -1;
    std::memset(stripe.buffer + length, 0, BLOCK_BYTES - length);
    // Only this stripe's writers touch the slot: the sequence is read and written under the lock.
    const std::uint32_t sequence = slot.sequence.load(std::memory_order_relaxed);
    slot.sequence.store(sequence + 1, std::memory_order_relaxed);
    // Release stores: whoever reads one of them also sees the odd sequence stored before it.
    slot.tag.store(tag, std::memory_order_release);
    for (std::size_t w = 0; w < BLOCK_WORDS; ++w) {
        std::uint64_t word;
        std::memcpy(&word, stripe.buffer + w * 8, 8);
        slot.words[w].store(word, std::memory_order_release);
    }
    slot.sequence.store(sequence + 2, std::memory_order_release);
    return stripe.buffer[at] | stripe.buffer[second] << 8;
}

// The result (-1 when a block does not decode) and the distance (-1 where the file keeps none)
// of a position.
int tableResult(const Mapped& m, int side, std::uint32_t index, int& plies) {
    const std::uint32_t perSide = m.ending.perSide;
    const std::size_t i         = std::size_t(side) * perSide + index;
    if (m.data) {
        plies = m.distance ? m.distance[i] : -1;
        return egbb::tableResult(m.data, perSide, side, index);
    }
    const std::uint32_t byte = std::uint32_t(i >> 2);
    const std::uint32_t b    = byte / BLOCK_BYTES;
    plies                    = -1;
    int r;
    if (storedSize(m.blocks, b) == 1) {
        // One byte repeated, in either compressed version: nothing to decode.
        r = m.blocks.stored[blockStart(m.blocks, m.groups, b)] >> ((i & 3) * 2) & 3;
    } else if (inPlanes(m.ending, m.blocks, b)) {
        // The WIN bit in the first half of the block, the LOSS bit in the second.
        const std::uint32_t k = std::uint32_t(i % (4 * BLOCK_BYTES));
        const int bits        = blockBytes(m, b, k / 8, PLANE_BYTES + k / 8);
        if (bits < 0)
            return -1;
        r = (bits >> (k % 8) & 1) | (bits >> (8 + k % 8) & 1) << 1;
    } else {
        const int packed = blockBytes(m, b, byte % BLOCK_BYTES, byte % BLOCK_BYTES);
        if (packed < 0)
            return -1;
        r = packed >> ((i & 3) * 2) & 3;
    }
    if (m.distances && r != DRAW) {
        const std::uint32_t at = std::uint32_t(i % BLOCK_BYTES);
        plies = blockBytes(m, m.resultBlocks + std::uint32_t(i / BLOCK_BYTES), at, at);
        if (plies < 0)
            return -1;
        plies &= 0xff;
    }
    return r;
}

// The probe's piece codes: white queen 2, rook 3, bishop 4, knight 5, pawn 6; black 8..12.
constexpr int codeTypes[13] = {NO_TYPE, NO_TYPE, QUEEN, ROOK,   BISHOP, KNIGHT, PAWN,
                               NO_TYPE, QUEEN,   ROOK,  BISHOP, KNIGHT, PAWN};

constexpr int materialValue[7] = {0, 90, 300, 325, 500, 975, 0};

int distance(int a, int b) {
    const int df = fileOf(a) - fileOf(b), dr = rankOf(a) - rankOf(b);
    const int af = df < 0 ? -df : df, ar = dr < 0 ? -dr : dr;
    return af > ar ? af : ar;
}

// The win's score for `winner`: see the top of the file. plies: the distance to mate or
// conversion when the file holds it, else -1.
int winScore(int winner, const int* squares, const int* types, const int* colours, int men,
             int plies) {
    int score = WIN_BASE, bishops = 0, others = 0, bishopColours = 0;
    int kings[2] = {0, 0};
    for (int i = 0; i < men; ++i) {
        if (types[i] == KING) {
            kings[colours[i]] = squares[i];
            continue;
        }
        const int value = materialValue[types[i]];
        score += colours[i] == winner ? value : -value;
        if (colours[i] != winner)
            continue;
        if (types[i] == PAWN)
            score += 20 * (winner == 0 ? rankOf(squares[i]) - 1 : 6 - rankOf(squares[i]));
        if (types[i] == BISHOP) {
            ++bishops;
            bishopColours |= 1 << ((fileOf(squares[i]) + rankOf(squares[i])) & 1);
        } else if (types[i] != KNIGHT) {
            ++others;
        }
    }
    if (plies >= 0)
        return score + 4 * (127 - (plies < 127 ? plies : 127));
    const int loser = kings[winner ^ 1];
    int edge;
    if (bishops > 0 && others == 0 && bishopColours != 3) {
        // Mate with bishop and knight comes in a corner of the bishop's colour: a1/h8 for the
        // dark squares ((file + rank) even), h1/a8 for the light ones.
        const bool dark   = bishopColours == 1;
        const int corner1 = dark ? 0 : 7, corner2 = dark ? 63 : 56;
        const int d1 = distance(loser, corner1), d2 = distance(loser, corner2);
        edge = 2 * (7 - (d1 < d2 ? d1 : d2));
    } else {
        const int f = fileOf(loser), r = rankOf(loser);
        const int cf = f < 4 ? 3 - f : f - 4, cr = r < 4 ? 3 - r : r - 4;
        edge = 2 * (cf > cr ? cf : cr);
    }
    return score + 25 * edge + 10 * (7 - distance(kings[0], kings[1]));
}

// A probe's arguments read and checked: the men with their squares, types and colours (the
// kings first), and where the position is looked up. False for what the probe answers 99999
// to: a side to move other than 0 or 1, a square outside the board, a piece code not listed,
// two men on one square, a pawn on the first or last rank, the side not to move in check.
struct Men {
    int squares[MAX_MEN] = {}, types[MAX_MEN] = {}, colours[MAX_MEN] = {};
    int count  = 0;  // besides the kings
    int player = 0;  // the side to move
    Lookup lookup;
};

[[gnu::always_inline]] inline bool readMen(int player, int whiteKing, int blackKing, int piece1,
                                           int square1, int piece2, int square2, int piece3,
                                           int square3, Men& men) {
    if (player < 0 || player > 1 || whiteKing < 0 || whiteKing > 63 || blackKing < 0
        || blackKing > 63 || whiteKing == blackKing)
        return false;
    const int given[3][2] = {{piece1, square1}, {piece2, square2}, {piece3, square3}};
    men.squares[0] = whiteKing, men.squares[1] = blackKing;
    men.types[0] = men.types[1] = KING;
    men.colours[0] = 0, men.colours[1] = 1;
    int codes[MAX_PIECES], pieceSquares[MAX_PIECES];
    int count = 0;
    // Callers list the men in their own order (our engine by square, others by colour or kind)
    // and may leave any slot empty: the look-up orders them itself.
    for (const auto& [piece, square] : given) {
        if (piece == 0 && square == 0)
            continue;
        if (piece < 0 || piece > 12 || codeTypes[piece] == NO_TYPE || square < 0 || square > 63
            || square == whiteKing || square == blackKing)
            return false;
        for (int i = 0; i < count; ++i)
            if (pieceSquares[i] == square)
                return false;
        const int type = codeTypes[piece], colour = piece >= 8;
        if (type == PAWN && (rankOf(square) == 0 || rankOf(square) == 7))
            return false;
        men.squares[count + 2] = square, men.types[count + 2] = type;
        men.colours[count + 2] = colour;
        codes[count] = manCode(colour, type), pieceSquares[count] = square;
        ++count;
    }
    men.count  = count;
    men.player = player;
    // The side not to move may not be in check.
    if (squareAttacked(men.squares, men.types, men.colours, count + 2, men.squares[player ^ 1],
                       player))
        return false;
    men.lookup = makeLookup(player, whiteKing, blackKing, count, codes, pieceSquares);
    return true;
}

}  // namespace

EXPORT int load_egbb_5men(const char* directory, int cacheBytes, int loadMode) {
    (void)loadMode;
    unloadAll();
    if (!directory || std::strlen(directory) >= sizeof tableDirectory
        || !allocateCache(cacheBytes)) {
        unloadAll();
        return 0;
    }
    std::strcpy(tableDirectory, directory);
    int loaded           = 0;
    std::uint32_t blocks = 0;
    // Every ending with up to five men: each ascending list of up to three piece codes that
    // names an ending with White the stronger side.
    for (int a = 1; a <= 10; ++a)
        for (int b = 0; b <= 10; ++b)
            for (int c = 0; c <= 10; ++c) {
                const int codes[3] = {a, b, c};
                const int count    = b == 0 ? 1 : c == 0 ? 2 : 3;
                if ((b == 0 && c != 0) || (b != 0 && b < a) || (c != 0 && c < b))
                    continue;
                int lists[2][MAX_PIECES], counts[2] = {0, 0};
                for (int i = 0; i < count; ++i)
                    lists[codeColour(codes[i])][counts[codeColour(codes[i])]++] =
                        codeType(codes[i]);
                Ending e;
                if (!makeEnding(lists[0], counts[0], lists[1], counts[1], e))
                    continue;
                loaded += mapTable(directory, e, tables[e.key], blocks);
            }
    // Without a compressed file the cache would never be used.
    if (blocks == 0)
        freeCache();
    return loaded;
}

EXPORT int probe_egbb_5men(int player, int whiteKing, int blackKing, int piece1, int square1,
                           int piece2, int square2, int piece3, int square3) {
    Men men;
    if (!readMen(player, whiteKing, blackKing, piece1, square1, piece2, square2, piece3, square3,
                 men))
        return NO_ANSWER;
    const Mapped& m = tables[men.lookup.key];
    if (men.count == 0 || !m.present)
        return NO_ANSWER;
    int plies = -1;
    switch (tableResult(m, men.lookup.side, positionIndex(m.ending, men.lookup.squares), plies)) {
    case WIN:
        return winScore(player, men.squares, men.types, men.colours, men.count + 2, plies);
    case LOSS:
        return -winScore(player ^ 1, men.squares, men.types, men.colours, men.count + 2, plies);
    case DRAW:
        return 0;
    default:
        return NO_ANSWER;
    }
}

namespace {

// The distance answer of a position (see probe_egbb_5men_distance), under distanceLock.
int distanceAnswer(const Men& men, int depth);

// The distance of a won or lost position of a side that its file leaves out, from its moves:
// the winner's nearest child lost under the rule plus one (1 for a zeroing move into such a
// loss), the loser's farthest child won under the rule plus one (1 for a zeroing move), 0 when
// mated, BEYOND_RULE where no such win is within the rule or the loser has a move out of the
// loss. Its children of the same ending are of the side held; those of other endings may need
// the same again (at most once per man taken, so the depth is bounded). -1 when a child has no
// answer.
int distanceFromMoves(const Men& men, bool winning, int depth) {
    if (depth > MAX_MEN)
        return -1;
    const int all   = men.count + 2;
    const int mover = men.player;
    int best        = winning ? BEYOND_RULE : 0;
    bool moved      = false;
    auto manAt      = [&](int square) {
        for (int k = 0; k < all; ++k)
            if (men.squares[k] == square)
                return k;
        return -1;
    };
    // The child after man i goes to `to` (capturing whatever stands there) and becomes
    // `becomes`: its answer folded into best, or `stop` set with the answer when it is known
    // (or when a child has none).
    bool stop  = false;
    int answer = 0;
    auto child = [&](int i, int to, int becomes) {
        const int taken = manAt(to);
        int codes[3] = {0, 0, 0}, squares[3] = {0, 0, 0}, n = 0;
        for (int k = 2; k < all; ++k) {
            if (k == taken)
                continue;
            const int type = k == i ? becomes : men.types[k];
            codes[n]       = 7 - type + 6 * men.colours[k];
            squares[n++]   = k == i ? to : men.squares[k];
        }
        const int kings[2] = {i == 0 ? to : men.squares[0], i == 1 ? to : men.squares[1]};
        Men after;
        // Refused only when the mover's king is left in check: not a move.
        if (!readMen(mover ^ 1, kings[0], kings[1], codes[0], squares[0], codes[1], squares[1],
                     codes[2], squares[2], after))
            return;
        moved             = true;
        const bool zeroes = taken >= 0 || men.types[i] == PAWN;
        const int v       = distanceAnswer(after, depth + 1);
        if (v == NO_ANSWER) {
            stop = true, answer = -1;
            return;
        }
        // v is the opponent's: a loss of theirs is the winner's aim, a win of theirs the loser's
        // lot.
        const int d     = v <= -DISTANCE_WIN  ? -v - DISTANCE_WIN
                          : v >= DISTANCE_WIN ? v - DISTANCE_WIN
                                              : -1;
        const bool kept = d >= 0 && d <= RULE_PLIES && (winning ? v < 0 : v > 0);
        const int plies = zeroes ? 1 : 1 + d;
        if (winning) {
            if (kept && plies <= RULE_PLIES)
                best = std::min(best, plies);
            if (best == 1)
                stop = true, answer = 1;
        } else if (!kept || plies > RULE_PLIES) {
            stop = true, answer = BEYOND_RULE;  // the loser escapes
        } else {
            best = std::max(best, plies);
        }
    };
    static constexpr int steps[8][2] = {{1, 0},  {1, 1},   {0, 1},  {-1, 1},
                                        {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};
    static constexpr int jumps[8][2] = {{1, 2},   {2, 1},   {2, -1}, {1, -2},
                                        {-1, -2}, {-2, -1}, {-2, 1}, {-1, 2}};
    auto target                      = [&](int from, int df, int dr) {
        const int f = fileOf(from) + df, r = rankOf(from) + dr;
        return f >= 0 && f < 8 && r >= 0 && r < 8 ? r * 8 + f : -1;
    };
    // A square a man may go to: empty or an enemy man other than the king.
    auto open = [&](int to) {
        const int k = manAt(to);
        return k < 0 || (men.colours[k] != mover && men.types[k] != KING);
    };
    for (int i = 0; i < all && !stop; ++i) {
        if (men.colours[i] != mover)
            continue;
        const int from = men.squares[i], type = men.types[i];
        if (type == PAWN) {
            const int forward = mover == 0 ? 1 : -1;
            const int last    = mover == 0 ? 7 : 0;
            auto pawnTo       = [&](int to) {
                if (rankOf(to) != last)
                    return child(i, to, PAWN);
                for (int becomes : {QUEEN, ROOK, BISHOP, KNIGHT})
                    if (!stop)
                        child(i, to, becomes);
            };
            const int one = target(from, 0, forward);
            if (one >= 0 && manAt(one) < 0) {
                pawnTo(one);
                const int two = target(from, 0, 2 * forward);
                if (!stop && rankOf(from) == (mover == 0 ? 1 : 6) && manAt(two) < 0)
                    pawnTo(two);
            }
            for (int df : {-1, 1}) {
                const int to = target(from, df, forward);
                if (!stop && to >= 0 && manAt(to) >= 0 && open(to))
                    pawnTo(to);
            }
            continue;
        }
        const bool slides = type == QUEEN || type == ROOK || type == BISHOP;
        for (int d = 0; d < 8 && !stop; ++d) {
            if ((type == ROOK && d % 2) || (type == BISHOP && d % 2 == 0))
                continue;
            const int df = type == KNIGHT ? jumps[d][0] : steps[d][0];
            const int dr = type == KNIGHT ? jumps[d][1] : steps[d][1];
            for (int k = 1; !stop; ++k) {
                const int to = target(from, df * k, dr * k);
                if (to < 0 || !open(to))
                    break;
                child(i, to, type);
                if (!slides || manAt(to) >= 0)
                    break;
            }
        }
    }
    if (stop)
        return answer;
    if (!moved)
        return winning ? -1 : 0;  // mated (a win without a move is no win)
    return best;
}

int distanceAnswer(const Men& men, int depth) {
    if (men.count == 0)
        return 0;  // bare kings
    const Mapped& m = tables[men.lookup.key];
    if (!m.present)
        return NO_ANSWER;
    // An ending without valid distances answers nothing, its draws neither: the caller then
    // has the results alone throughout.
    DistanceFile& f = distanceFiles[men.lookup.key];
    if (f.state == DistanceFile::UNTRIED)
        f.state = openDistances(m.ending, f) ? DistanceFile::VALID : DistanceFile::REFUSED;
    if (f.state != DistanceFile::VALID)
        return NO_ANSWER;
    int plies        = -1;
    const int side   = men.lookup.side;
    const int result = tableResult(m, side, positionIndex(m.ending, men.lookup.squares), plies);
    if (result == DRAW)
        return 0;
    if (result != WIN && result != LOSS)
        return NO_ANSWER;
    int distance;
    if (holdsSide(f.blocks.sides, side))
        distance = distanceByte(f, men.lookup.key,
                                heldByte(f.blocks.layout, f.blocks.sides, side,
                                         positionIndex(f.blocks.layout, men.lookup.squares)));
    else
        distance = distanceFromMoves(men, result == WIN, depth);
    if (distance < 0 || distance > BEYOND_RULE)
        return NO_ANSWER;
    return result == WIN ? DISTANCE_WIN + distance : -(DISTANCE_WIN + distance);
}

}  // namespace

EXPORT int probe_egbb_5men_distance(int player, int whiteKing, int blackKing, int piece1,
                                    int square1, int piece2, int square2, int piece3, int square3) {
    Men men;
    if (!readMen(player, whiteKing, blackKing, piece1, square1, piece2, square2, piece3, square3,
                 men))
        return NO_ANSWER;
    const std::lock_guard guard(distanceLock);
    return distanceAnswer(men, 0);
}
