// SPDX-License-Identifier: GPL-3.0-or-later
// quelmar-egbbtool: the bitbase files' sizes and the library's probe speed.
//
//   quelmar-egbbtool compress [--distances] [--dir DIR] [ENDING...]
//       rewrites files of an earlier version (2 to 4) as version 5 and prints every file's size
//       against its decoded size and its index order (default: every ending with a file in DIR);
//       with --distances the distance files instead: one that holds both sides to move (as
//       earlier generators wrote them) is rewritten to hold the side that stores less
//   quelmar-egbbtool bench [--distances] [--dir DIR] [--library PATH] [--cache MB] [--probes N]
//                          [ENDING...]
//       loads the library (default: DIR/egbbso.so) and times probes of each ending with a file:
//       N random legal positions (default 1048576), the same again, and one position N times;
//       with --distances the distance probes of the endings with a distance file, and first the
//       probe that opens the file
#include "external/egbbgen.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <random>
#include <string>
#include <vector>

using namespace egbb;

namespace {

// Turns the arguments into a mode, options and a list of endings, then hands the list to one of
// three workers. The two rewriting workers take one ending at a time: they inspect the header on
// disk, read and write back where needed, then open the file again, so what they print describes
// the file as it now stands. The timing worker reaches the probing library through dlopen and
// feeds it positions drawn from each ending's index. The small file helpers answer zero on
// failure, which callers read as absent. Exit status is 1 for a failed file or library load and 2
// whenever the usage line is printed.
int usage() {
    std::fprintf(stderr, "usage: quelmar-egbbtool compress|bench [--distances] [--dir DIR] "
                         "[--library PATH] [--cache MB] [--probes N] [ENDING...]\n");
    return 2;
}

// A missing file, an empty one and a failed ftell (-1) all give 0, so callers can use "size above
// 0" as their test that a file exists.
std::uint64_t fileSize(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return 0;
    std::fseek(f, 0, SEEK_END);
    const long size = std::ftell(f);
    std::fclose(f);
    return size > 0 ? std::uint64_t(size) : 0;
}

FileHeader fileHeader(const std::string& path) {
    FileHeader h{};
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return h;
    // A short read may have filled part of h, so it is cleared again: callers see either a whole
    // header or all zeros, whose version 0 is none of those compress rewrites.
    if (std::fread(&h, sizeof h, 1, f) != 1)
        h = FileHeader{};
    std::fclose(f);
    return h;
}

// The men of a version-5 index, the outermost first ("KkrBR": White's in capitals, Black's in
// small letters), "-" for the generator's order (older versions), "?" for a header not valid.
std::string indexOrder(const Ending& e, const FileHeader& h) {
    // headerMatches fills layout from the header; the order below is read from it only after the
    // match has succeeded.
    Ending layout;
    if (!headerMatches(h, e, layout))
        return "?";
    if (h.version != FILE_VERSION)
        return "-";
    // White's king is man 0 and stands outermost without being listed in order, so the loop covers
    // the other pieces + 1 men. Man 1 is Black's king and man 2 onwards is piece man - 2 of the
    // ending. For KRK, order {1, 2} gives "KkR" and {2, 1} gives "KRk".
    std::string men = "K";
    for (int d = 0; d <= e.pieces; ++d) {
        const int man     = layout.order[d];
        const char letter = man == 1 ? 'K' : " PNBRQ"[e.type[man - 2]];
        men += man == 1 || e.colour[man - 2] ? char(std::tolower(letter)) : letter;
    }
    return men;
}

// Files already in the current version are only measured. A failed rewrite is reported and
// counted, and the loop goes on with the next ending; the count decides the exit status at the
// end.
int compress(const std::string& directory, const std::vector<Ending>& endings) {
    std::uint64_t decoded = 0, stored = 0;
    int failures = 0;
    for (const Ending& e : endings) {
        const std::string path      = tableFileName(directory, e);
        // Read before any rewriting, since it decides whether the file is of an older version; the
        // header printed further down is read afresh afterwards.
        const std::uint32_t version = fileHeader(path).version;
        if (version == FILE_VERSION_RAW || version == FILE_VERSION_PACKED
            || version == FILE_VERSION_PLANES) {
            Table t;
            if (!readTable(directory, e, t) || !writeTable(directory, t)) {
                std::fprintf(stderr, "%s: cannot rewrite %s\n", e.name, path.c_str());
                ++failures;
                continue;
            }
        }
        // The size the ending would take with nothing packed, worked out from the ending alone, so
        // it is the same whichever version the file has.
        const std::uint64_t raw  = HEADER_BYTES + dataBytes(e) + distanceBytes(e);
        const std::uint64_t size = fileSize(path);
        const FileHeader h       = fileHeader(path);
        std::printf("%-6s version %u %11llu bytes, %11llu decoded, ratio %6.2f, index %s\n",
                    e.name, h.version, (unsigned long long)size, (unsigned long long)raw,
                    double(raw) / double(size), indexOrder(e, h).c_str());
        decoded += raw, stored += size;
    }
    std::printf("%zu files: %llu bytes, %llu decoded, ratio %.2f\n", endings.size(),
                (unsigned long long)stored, (unsigned long long)decoded,
                stored ? double(decoded) / double(stored) : 0.0);
    return failures ? 1 : 0;
}

// The sides to move a distance file holds, 0 when it is not one of ending e.
std::uint32_t heldSides(const std::string& path, const Ending& e) {
    DistanceHeader h{};
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return 0;
    const bool read = std::fread(&h, sizeof h, 1, f) == 1;
    std::fclose(f);
    Ending layout;
    std::uint32_t sides = 0;
    return read && distanceHeaderMatches(h, e, layout, sides) ? sides : 0;
}

// An ending without a valid distance file is passed over in silence and is not a failure. A file
// that holds one side already is left as it is, and adds the same size to both totals.
int compressDistanceFiles(const std::string& directory, const std::vector<Ending>& endings) {
    std::uint64_t before = 0, after = 0;
    int failures = 0;
    for (const Ending& e : endings) {
        const std::string path   = distanceFileName(directory, e);
        const std::uint32_t held = heldSides(path, e);
        if (held == 0)
            continue;
        // Must be taken before writeDistances replaces the file, or the "before" figure would be
        // the new size.
        const std::uint64_t was = fileSize(path);
        if (held == BOTH_SIDES) {
            Table t;
            Distances d;
            // The bitbase table is needed beside the distances, because both the choice of layout
            // and the writer take the two together.
            if (!readTable(directory, e, t) || !readDistances(directory, e, d)) {
                std::fprintf(stderr, "%s: cannot read %s\n", e.name, path.c_str());
                ++failures;
                continue;
            }
            const DistanceLayout layout = chooseDistanceLayout(t, d);
            if (!writeDistances(directory, t, d, &layout.order, layout.sides)) {
                std::fprintf(stderr, "%s: cannot rewrite %s\n", e.name, path.c_str());
                ++failures;
                continue;
            }
        }
        const std::uint64_t size  = fileSize(path);
        // Asked of the file again, because a rewrite may have changed it from both sides to one.
        const std::uint32_t sides = heldSides(path, e);
        std::printf("%-6s distances %11llu bytes (before %11llu), %s\n", e.name,
                    (unsigned long long)size, (unsigned long long)was,
                    sides == BOTH_SIDES   ? "both sides"
                    : sides == SIDE_WHITE ? "white to move"
                                          : "black to move");
        before += was, after += size;
    }
    std::printf("distance files: %llu bytes, before %llu\n", (unsigned long long)after,
                (unsigned long long)before);
    return failures ? 1 : 0;
}

using Probe = int (*)(int, int, int, int, int, int, int, int, int);

// Loads the library once, then for each ending draws the positions first and times afterwards, so
// that generating them and testing their legality stays out of the figures.
int bench(const std::string& directory, std::string library, int cacheMegabytes, int probes,
          bool distances, const std::vector<Ending>& endings) {
    if (library.empty())
        library = directory + "/egbbso.so";
    // RTLD_NOW resolves every undefined function at once, so a library with one missing fails here
    // and not in the middle of a timed pass. A path without a slash is looked up in the system's
    // library search path, not in the current directory.
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 1;
    }
    const auto load =
        reinterpret_cast<int (*)(const char*, int, int)>(dlsym(handle, "load_egbb_5men"));
    // Both probe functions are called through the same nine-int signature, so everything below is
    // shared and only the symbol name depends on the mode.
    const auto probe = reinterpret_cast<Probe>(
        dlsym(handle, distances ? "probe_egbb_5men_distance" : "probe_egbb_5men"));
    if (!load || !probe)
        return usage();
    const auto t0    = std::chrono::steady_clock::now();
    // The cache size is passed in bytes: 16 MB becomes 16 << 20 = 16777216.
    const int loaded = load((directory + "/").c_str(), cacheMegabytes << 20, 2);
    std::printf("%d files loaded in %.2f s, cache %d MB\n", loaded,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(),
                cacheMegabytes);
    // The fixed seed makes runs with the same arguments use the same positions. One generator
    // serves all endings in turn, so an ending's positions also depend on which endings come
    // before it.
    std::mt19937_64 random(20261216);
    const int PROBES = probes;  // each pass
    for (const Ending& e : endings) {
        if (fileSize(tableFileName(directory, e)) == 0
            || (distances && fileSize(distanceFileName(directory, e)) == 0))
            continue;
        // Random legal positions, as the probe takes them.
        std::vector<std::array<int, 9>> positions;
        // Draws a side and an index and throws illegal ones away until the list is full, so the
        // count is exact; the same position may occur more than once.
        while (positions.size() < std::size_t(PROBES)) {
            const int side            = int(random() & 1);
            const std::uint32_t index = std::uint32_t(random() % e.perSide);
            if (!legalIndex(e, side, index))
                continue;
            int squares[MAX_MEN] = {};
            indexSquares(e, index, squares);
            // The probe's argument order: side to move, White's king, Black's king, then up to
            // three pairs of piece and square. Elements not named here start as 0, so an ending
            // with fewer men leaves its unused pairs at 0.
            std::array<int, 9> a{side, squares[0], squares[1]};
            // The library numbers pieces downwards from the queen, White's from 2 and Black's from
            // 8. As types run from pawn 1 to queen 5, a white queen is 2 + 5 - 5 = 2, a white pawn
            // 6, a black queen 8 and a black pawn 12.
            for (int i = 0; i < e.pieces; ++i)
                a[3 + 2 * i]           = (e.colour[i] ? 8 : 2) + QUEEN - e.type[i],
                          a[4 + 2 * i] = squares[i + 2];
            positions.push_back(a);
        }
        // Runs one pass of PROBES calls and returns nanoseconds per probe with the sum of the
        // answers. The time includes the loop and the fetching of each position, which are alike
        // in all passes.
        auto timed = [&](auto&& next) {
            long long sum = 0;
            const auto t1 = std::chrono::steady_clock::now();
            for (int i = 0; i < PROBES; ++i) {
                const auto& a = next(i);
                sum += probe(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8]);
            }
            const double s =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count();
            return std::pair{s / PROBES * 1e9, sum};
        };
        // The first distance probe of an ending opens and checks its file.
        const auto t1 = std::chrono::steady_clock::now();
        // Has to come before the timed passes, or the cost of opening would be spread over the
        // first of them. It is the "first" column below, in microseconds.
        const int opening = probe(positions[0][0], positions[0][1], positions[0][2], positions[0][3],
                                  positions[0][4], positions[0][5], positions[0][6], positions[0][7],
                                  positions[0][8]);
        const double opened =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count();
        // Printed as "random". The second pass repeats the same positions in the same order, so
        // the difference between the two shows what caching brings; the third stays on one
        // position.
        const auto [first, firstSum] = timed([&](int i) -> const auto& { return positions[i]; });
        const auto [again, againSum] = timed([&](int i) -> const auto& { return positions[i]; });
        const auto [same, sameSum]   = timed([&](int) -> const auto& { return positions[0]; });
        int unanswered               = 0;
        // Counted in a separate untimed pass, so the comparison with 99999, the library's answer
        // for "not known", does not weigh on the timings.
        for (const auto& a : positions)
            unanswered += probe(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8]) == 99999;
        std::printf("%-6s first %8.0f us, random %7.0f ns, again %7.0f ns, one position %5.0f ns "
                    "a probe (%d of %d unanswered)\n",
                    e.name, opened * 1e6, first, again, same, unanswered, PROBES);
        (void)firstSum, (void)againSum, (void)sameSum, (void)opening;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return usage();
    const std::string mode = argv[1];
    std::string directory  = "egbb", library;
    int cache              = 16;
    int probes             = 1 << 20;
    bool distances         = false;
    std::vector<Ending> endings;
    // An option that needs a value is recognised only when another argument follows; otherwise the
    // word falls through to parseEnding. atoi gives 0 for text that is no number, and the lower
    // bounds turn that into 1. At least one probe is required, since bench uses positions[0] and
    // divides by the count.
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        Ending e;
        if (arg == "--distances")
            distances = true;
        else if (arg == "--dir" && i + 1 < argc)
            directory = argv[++i];
        else if (arg == "--library" && i + 1 < argc)
            library = argv[++i];
        else if (arg == "--cache" && i + 1 < argc)
            cache = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--probes" && i + 1 < argc)
            probes = std::clamp(std::atoi(argv[++i]), 1, 1 << 24);
        else if (parseEnding(arg.c_str(), e))
            endings.push_back(e);
        else
            return usage();
    }
    // Endings named by the user are taken without looking for their files. Otherwise the list is
    // built by number of men: endingsUpTo(4) also returns the three-men endings, and pieces == men
    // - 2 (the kings are not counted) keeps each from being added again.
    if (endings.empty())
        for (int men = 3; men <= MAX_MEN; ++men)
            for (const Ending& e : endingsUpTo(men))
                if (e.pieces == men - 2 && fileSize(tableFileName(directory, e)) > 0)
                    endings.push_back(e);
    if (mode == "compress")
        return distances ? compressDistanceFiles(directory, endings) : compress(directory, endings);
    if (mode == "bench")
        return bench(directory, library, cache, probes, distances, endings);
    return usage();
}
