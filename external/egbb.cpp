// The bitbase library (egbbso.so): the two entry points that the engine calls.
//
// load_egbb_5men maps every valid "<ending>.qbb" file of the directory read-only; files that
// are missing, truncated, of another version or with a wrong checksum are left out, and nothing
// is printed (standard output belongs to the engine). The cache size and the load mode are not
// used: the files are mapped whole and the system keeps the pages it reads.
//
// probe_egbb_5men answers from the mapped files without locks and without allocating, so any
// number of threads may probe at once (loading must not run at the same time).
//
// Scores, from the side to move's point of view: a draw is 0; a win is 12000 plus the winner's
// material lead plus a progress term (below 20000 in all, under the engine's mate scores), a
// loss its negative; 99999 means no answer. Where the file holds distances (three men, KBNK,
// KBBK, KQKR) the progress term is 4 * (127 - plies to mate or conversion), at most 127 plies
// counted; elsewhere it grows with the advance of the winner's pawns, with the losing king's
// distance from the centre (from the nearest corner of the bishop's colour when the winner has
// bishops of one colour besides knights) and with the closeness of the kings. Either way a
// search that keeps the win also makes progress towards mate or conversion.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "external/egbb_core.h"

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using namespace egbb;

constexpr int NO_ANSWER = 99999;
constexpr int WIN_BASE  = 12000;

struct Mapped {
    Ending ending;
    const std::uint8_t* data = nullptr;  // null: no table for this key
    const std::uint8_t* distance = nullptr;  // the distance section, where the file has one
    void* base               = nullptr;
    std::size_t length       = 0;
};

Mapped tables[KEY_COUNT];

void unloadAll() {
    for (Mapped& m : tables) {
        if (m.base)
            munmap(m.base, m.length);
        m = Mapped{};
    }
}

bool mapTable(const char* directory, const Ending& e, Mapped& m) {
    char path[4096];
    const std::size_t length = std::strlen(directory);
    const char* separator    = length == 0 || directory[length - 1] == '/' ? "" : "/";
    if (length + std::strlen(e.name) + 8 > sizeof path)
        return false;
    std::strcpy(path, directory);
    std::strcat(path, separator);
    std::strcat(path, e.name);
    std::strcat(path, ".qbb");
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info {};
    const std::size_t dataSize = std::size_t(dataBytes(e)) + distanceBytes(e);
    const std::size_t expected = HEADER_BYTES + dataSize;
    if (fstat(fd, &info) != 0 || std::uint64_t(info.st_size) != expected) {
        close(fd);
        return false;
    }
    void* base = mmap(nullptr, expected, PROT_READ, MAP_SHARED | MAP_POPULATE, fd, 0);
    close(fd);
    if (base == MAP_FAILED)
        return false;
    FileHeader h;
    std::memcpy(&h, base, sizeof h);
    const auto* data = static_cast<const std::uint8_t*>(base) + HEADER_BYTES;
    if (!headerMatches(h, e) || dataChecksum(data, dataSize) != h.checksum) {
        munmap(base, expected);
        return false;
    }
    m.ending = e;
    m.data   = data;
    m.distance = distanceBytes(e) ? data + dataBytes(e) : nullptr;
    m.base   = base;
    m.length = expected;
    return true;
}

// The probe's piece codes: white queen 2, rook 3, bishop 4, knight 5, pawn 6; black 8..12.
constexpr int codeTypes[13] = {NO_TYPE, NO_TYPE, QUEEN,  ROOK, BISHOP, KNIGHT, PAWN,
                               NO_TYPE, QUEEN,   ROOK,   BISHOP, KNIGHT, PAWN};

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

}  // namespace

EXPORT int load_egbb_5men(const char* directory, int cacheBytes, int loadMode) {
    (void)cacheBytes;
    (void)loadMode;
    unloadAll();
    if (!directory)
        return 0;
    int loaded = 0;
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
                loaded += mapTable(directory, e, tables[e.key]);
            }
    return loaded;
}

EXPORT int probe_egbb_5men(int player, int whiteKing, int blackKing, int piece1, int square1,
                           int piece2, int square2, int piece3, int square3) {
    if (player < 0 || player > 1 || whiteKing < 0 || whiteKing > 63 || blackKing < 0 ||
        blackKing > 63 || whiteKing == blackKing)
        return NO_ANSWER;
    const int given[3][2] = {{piece1, square1}, {piece2, square2}, {piece3, square3}};
    int squares[MAX_MEN] = {whiteKing, blackKing}, types[MAX_MEN] = {KING, KING},
        colours[MAX_MEN] = {0, 1};
    int codes[MAX_PIECES], pieceSquares[MAX_PIECES];
    int count = 0;
    // Callers list the men in their own order (our engine by square, others by colour or kind)
    // and may leave any slot empty: the look-up orders them itself.
    for (const auto& [piece, square] : given) {
        if (piece == 0 && square == 0)
            continue;
        if (piece < 0 || piece > 12 || codeTypes[piece] == NO_TYPE || square < 0 || square > 63 ||
            square == whiteKing || square == blackKing)
            return NO_ANSWER;
        for (int i = 0; i < count; ++i)
            if (pieceSquares[i] == square)
                return NO_ANSWER;
        const int type = codeTypes[piece], colour = piece >= 8;
        if (type == PAWN && (rankOf(square) == 0 || rankOf(square) == 7))
            return NO_ANSWER;
        squares[count + 2] = square, types[count + 2] = type, colours[count + 2] = colour;
        codes[count] = manCode(colour, type), pieceSquares[count] = square;
        ++count;
    }
    const int men = count + 2;
    // The side not to move may not be in check.
    if (squareAttacked(squares, types, colours, men, squares[player ^ 1], player))
        return NO_ANSWER;
    const Lookup l = makeLookup(player, whiteKing, blackKing, count, codes, pieceSquares);
    const Mapped& m = tables[l.key];
    if (count == 0 || !m.data)
        return NO_ANSWER;
    const std::uint32_t index = positionIndex(m.ending, l.squares);
    const int plies =
        m.distance ? m.distance[std::size_t(l.side) * m.ending.perSide + index] : -1;
    switch (tableResult(m.data, m.ending.perSide, l.side, index)) {
    case WIN:
        return winScore(player, squares, types, colours, men, plies);
    case LOSS:
        return -winScore(player ^ 1, squares, types, colours, men, plies);
    default:
        return 0;
    }
}
