// SPDX-License-Identifier: GPL-3.0-or-later
// The opening book: the open book file with its entry count and random generator, the book key,
// the binary search for a position's entries and the weighted choice among them.
#include "book/book.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstring>
#include <string>

#include "board/castling.h"
#include "board/fatal.h"
#include "board/position.h"
#include "book/settings.h"
#include "movegen/movelist.h"
#include "movegen/picker.h"
#include "system/data_path.h"

namespace {
constexpr int CASTLING_RANDOMS   = 768;
constexpr int EN_PASSANT_RANDOMS = 772;
constexpr int WHITE_TO_MOVE      = 780;
constexpr long ENTRY_BYTES       = 16;

// The book state: all three exist together, from a successful bookOpen to the next bookClose.
// Only the main thread opens and closes the book, and only while no search runs; the search
// thread reads it. Every read seeks first, since the file position is shared.
std::FILE* bookHandle = nullptr;
long entryCount       = 0;  // as wide as the file offsets, so no book size overflows it
GRand* bookRandom     = nullptr;

// The format's piece kinds run black pawn 0, white pawn 1, ..., white king 11: the engine's
// piece code 2..13 with the colour bit flipped, less 2.
constexpr int pieceKind(Piece p) { return (p - 2) ^ 1; }
static_assert(pieceKind(BLACK_PAWN) == 0 && pieceKind(WHITE_PAWN) == 1);
static_assert(pieceKind(BLACK_KING) == 10 && pieceKind(WHITE_KING) == 11);

// The format counts an en-passant square only when a pawn of the side to move stands beside the
// pawn that made the double step. Moves set the square only then, but a FEN text may name one
// whatever stands there, and such a position must still find its entries.
bool enPassantCounts(const Position& pos) {
    const Square passed = pos.enPassant;
    const Square pusher = pos.player == WHITE ? passed - 8 : passed + 8;
    if (pusher < 0 || pusher > 63)
        return false;
    const Piece ownPawn = makePiece(PAWN, pos.player);
    const int file      = fileOf(pusher);
    return (file > 0 && pos.board[pusher - 1] == ownPawn)
        || (file < 7 && pos.board[pusher + 1] == ownPawn);
}

// The engine's move in the book's words: castling names the king's move onto its own rook's
// square, and a promotion its new piece in bits 12-14 (1 knight, 2 bishop, 3 rook, 4 queen).
unsigned bookWordOf(Move m) {
    Square to = moveTo(m);
    if (moveType(m) == CASTLE)
        to = castlingRows[castlingRowOf(moveFrom(m), to)].rookFrom;
    const unsigned promotion = isPromotion(m) ? unsigned(moveType(m) - 3) / 2 : 0;
    return unsigned(to) | unsigned(moveFrom(m)) << 6 | promotion << 12;
}
static_assert((PROMOTE_KNIGHT - 3) / 2 == 1 && (PROMOTE_BISHOP - 3) / 2 == 2);
static_assert((PROMOTE_ROOK - 3) / 2 == 3 && (PROMOTE_QUEEN - 3) / 2 == 4);

// The first entry with the key, or -1 when the book has none.
long firstEntryOf(HashKey key) {
    long lo = 0, hi = entryCount - 1;
    BookEntry entry;
    while (lo < hi) {
        const long mid = lo + (hi - lo) / 2;
        readEntry(entry, mid);
        if (entry.key < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    readEntry(entry, lo);
    return entry.key == key ? lo : -1;
}

// Each entry of the run replaces the choice with probability weight / total so far, so every
// entry ends up chosen in proportion to its weight, and one of weight 0 never. The draw is
// scaled in double precision: in single precision it can round up to the weight itself, and a
// lone entry would then be passed over.
unsigned chooseBookWord(HashKey key, long first) {
    std::uint64_t total = 0;
    unsigned chosen     = 0;
    BookEntry entry;
    for (long i = first; i < entryCount; ++i) {
        readEntry(entry, i);
        if (entry.key != key)
            break;
        total += entry.weight;
        const double x = double(g_rand_int(bookRandom)) / 4294967296.0 * double(total);
        if (entry.weight > x)
            chosen = entry.move;
    }
    return chosen;
}

Move legalMoveFor(Position& pos, unsigned word) {
    // About 100 KB: kept off the search thread's stack.
    RootMoveList* moves = g_new(RootMoveList, 1);
    buildLegalMoves(pos, *moves);
    Move found = 0;
    for (int i = 0; i < moves->count && !found; ++i)
        if (bookWordOf(moves->entries[i].move) == word)
            found = moves->entries[i].move;
    g_free(moves);
    return found;
}
}  // namespace

HashKey bookKey(const Position& pos) {
    HashKey key = 0;
    for (Square s = 0; s < 64; ++s)
        if (const Piece p = pos.board[s]) {
            assert(p >= WHITE_PAWN && p <= BLACK_KING);
            key ^= polyglotRandom64[64 * pieceKind(p) + s];
        }
    // The rights bits CASTLE_WK, CASTLE_WQ, CASTLE_BK, CASTLE_BQ are in the format's order.
    for (int right = 0; right < 4; ++right)
        if (pos.castling & (1 << right))
            key ^= polyglotRandom64[CASTLING_RANDOMS + right];
    if (pos.enPassant != 0 && enPassantCounts(pos))
        key ^= polyglotRandom64[EN_PASSANT_RANDOMS + fileOf(pos.enPassant)];
    if (pos.player == WHITE)
        key ^= polyglotRandom64[WHITE_TO_MOVE];
    return key;
}

std::uint64_t readInteger(std::FILE* file, int bytes) {
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) {
        const int c = std::fgetc(file);
        if (c == EOF) {
            const int error = errno;
            if (std::ferror(file))
                fatalError("readInteger(): fgetc(): %s\n", std::strerror(error));
            fatalError("readInteger(): fgetc(): EOF reached\n");
        }
        value = value << 8 | unsigned(c);
    }
    return value;
}

void readEntry(BookEntry& entry, long index) {
    assert(bookHandle);
    if (std::fseek(bookHandle, ENTRY_BYTES * index, SEEK_SET) != 0)
        fatalError("readEntry(): fseek(): %s\n", std::strerror(errno));
    entry.key      = readInteger(bookHandle, 8);
    entry.move     = std::uint16_t(readInteger(bookHandle, 2));
    entry.weight   = std::uint16_t(readInteger(bookHandle, 2));
    entry.learn[0] = std::uint16_t(readInteger(bookHandle, 2));
    entry.learn[1] = std::uint16_t(readInteger(bookHandle, 2));
}

void bookClose() {
    if (bookHandle) {
        std::FILE* file = bookHandle;
        bookHandle      = nullptr;
        if (std::fclose(file) != 0)
            fatalError("bookClose(): fclose(): %s\n", std::strerror(errno));
    }
    if (bookRandom) {
        g_rand_free(bookRandom);
        bookRandom = nullptr;
    }
    entryCount = 0;
}

void bookOpen() {
    bookClose();
    // A relative name missing from the working directory is looked for beside the engine and
    // in its installed data directory; the lines below name the file actually tried.
    const std::string path =
        findDataPath(bookFile, INSTALLED_BOOK_DIRECTORY, "", executablePath());
    const char* name = path.c_str();
    // Opened without waiting: a FIFO without a writer would block the open, and the engine with
    // it, for good. Such a file then fails at its first seek like any pipe.
    const int descriptor = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    std::FILE* file      = nullptr;
    if (descriptor >= 0) {
        fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
        file = fdopen(descriptor, "rb");
        if (!file)
            close(descriptor);
    }
    // A directory opens for reading on Linux but fails at the first read, which would be fatal
    // in the middle of a game: it is no book.
    struct stat status;
    if (file && fstat(fileno(file), &status) == 0 && S_ISDIR(status.st_mode)) {
        std::fclose(file);
        file = nullptr;
    }
    if (!file) {
        std::printf("info book (%s) not loaded\n", name);
        return;
    }
    std::printf("info book (%s) loaded\n", name);
    bookHandle = file;
    if (std::fseek(file, 0, SEEK_END) != 0)
        fatalError("bookOpen(): fseek(): %s\n", std::strerror(errno));
    const long size = std::ftell(file);
    if (size < 0)
        fatalError("bookOpen(): ftell(): %s\n", std::strerror(errno));
    entryCount = size / ENTRY_BYTES;  // a trailing partial entry is ignored
    bookRandom = g_rand_new();        // seeded from the system's random source
}

bool bookUsable() { return ownBook && bookHandle; }

Move bookMove(Position& pos) {
    // The book's keys and moves are those of standard chess.
    if (!bookHandle || entryCount == 0 || pos.castlingSetup.chess960)
        return 0;
    const HashKey key = bookKey(pos);
    const long first  = firstEntryOf(key);
    if (first < 0)
        return 0;
    const unsigned word = chooseBookWord(key, first);
    return word ? legalMoveFor(pos, word) : 0;
}
