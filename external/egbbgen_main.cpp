// SPDX-License-Identifier: GPL-3.0-or-later
// quelmar-egbbgen: writes the bitbase files, or checks them.
//
//   quelmar-egbbgen [--distances [--both-sides] [--recompress]] [--dir DIR] [--threads N]
//                   [ENDING... | all3 | all4 | all5]
//   quelmar-egbbgen --verify [--distances] [--dir DIR] [--threads N] [ENDING... | all3 | ...]
//
// Generation writes DIR/<ending>.qbb (DIR made when missing) for each named ending and every
// ending it leads into (default: every ending with up to four men), one ending at a time on N
// threads (default: every core), and keeps the files that are already there and valid: a
// stopped run goes on where it stopped. A table stays in memory only while an ending still to
// come leads into it. A progress line goes to standard error; at the end, a summary of every
// ending, the time and the peak memory. --verify reads the files and checks every position
// against its moves.
//
// --distances also writes DIR/<ending>.qdz, the distances to a zeroing move under the
// fifty-move rule (egbb_distance.h), after each ending's results, keeping valid files as the
// results are kept; with --verify it checks those files instead of the results: every
// distance against the moves, the results and the distances of the endings they lead into. A
// distance file holds one side to move, the one that loses more often unless the other stores
// much less, the other following from it; --both-sides keeps both (larger files, a probe of
// either side one look-up). With --recompress every valid distance file is compressed again,
// in the index order and side chosen now (or both with --both-sides), and written when that
// stores less.
#include "external/egbbgen.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace egbb;

namespace {

using Clock = std::chrono::steady_clock;

int usage() {
    std::fprintf(stderr,
                 "usage: quelmar-egbbgen [--verify] [--distances [--both-sides] [--recompress]] "
                 "[--dir DIR] "
                 "[--threads N] "
                 "[ENDING... | all3 | all4 | all5]\n");
    return 2;
}

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

int endingRank(const Ending& e) {
    int pawns = 0;
    for (int i = 0; i < e.pieces; ++i)
        pawns += e.type[i] == PAWN;
    return e.pieces * 8 + pawns;
}

bool sameEnding(const Ending& a, const Ending& b) { return a.key == b.key; }

// The order of work: every ending after the endings it leads into, depth first from the wanted
// ones, so that a five-men table is made shortly before the endings that read it and is let go
// soon after.
void visit(const Ending& e, std::vector<Ending>& order) {
    if (std::any_of(order.begin(), order.end(), [&](const Ending& k) { return sameEnding(k, e); }))
        return;
    std::vector<Ending> next = successorEndings(e);
    std::stable_sort(next.begin(), next.end(), [](const Ending& a, const Ending& b) {
        return endingRank(a) < endingRank(b);
    });
    for (const Ending& s : next)
        visit(s, order);
    order.push_back(e);
}

// For each ending of the order, the last position in it of an ending that leads into it (its
// own position when none does).
std::vector<std::size_t> lastUses(const std::vector<Ending>& order) {
    std::vector<std::size_t> last(order.size());
    for (std::size_t k = 0; k < order.size(); ++k) {
        last[k] = k;
        for (std::size_t j = k + 1; j < order.size(); ++j)
            for (const Ending& s : successorEndings(order[j]))
                if (sameEnding(s, order[k]))
                    last[k] = j;
    }
    return last;
}

std::uint64_t tableBytes(const Ending& e) { return dataBytes(e) + distanceBytes(e); }

std::string clockText(double seconds) {
    const long s = long(seconds + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    return text;
}

// The progress line on standard error: rewritten in place on a terminal, a line per change
// otherwise, at most once a second.
struct ProgressLine {
    bool terminal = isatty(STDERR_FILENO) == 1;
    std::mutex guard;
    std::condition_variable wake;
    bool stopping = false;
    std::string ending;
    std::atomic<double> share{0};
    std::size_t left   = 0;  // endings after this one
    double secondsLeft = -1;
    std::string lastPrinted;
    bool shown = false;

    void print(bool force) {
        char text[160];
        const std::string eta = secondsLeft < 0 ? std::string("?") : clockText(secondsLeft);
        std::snprintf(text, sizeof text, "%-6s %3d%%  %zu endings after it  about %s left",
                      ending.c_str(), int(share.load() * 100), left, eta.c_str());
        if (!force && text == lastPrinted)
            return;
        lastPrinted = text;
        std::fprintf(stderr, terminal ? "\r%s\033[K" : "%s\n", text);
        std::fflush(stderr);
        shown = true;
    }
    // Clears the line on a terminal before other output.
    void clear() {
        if (terminal && shown) {
            std::fprintf(stderr, "\r\033[K");
            std::fflush(stderr);
            shown = false;
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    std::string directory = "egbb";
    unsigned threads      = std::max(1u, std::thread::hardware_concurrency());
    bool verify           = false;
    bool distances        = false;
    std::uint32_t sides   = 0;  // of the distance files written: the one that stores less
    bool recompress       = false;
    std::vector<Ending> wanted;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--dir" && i + 1 < argc)
            directory = argv[++i];
        else if (arg == "--threads" && i + 1 < argc)
            threads = unsigned(std::max(1, std::atoi(argv[++i])));
        else if (arg == "--verify")
            verify = true;
        else if (arg == "--distances")
            distances = true;
        else if (arg == "--both-sides")
            sides = BOTH_SIDES;
        else if (arg == "--recompress")
            recompress = true;
        else if (arg == "all3" || arg == "all4" || arg == "all5") {
            for (const Ending& e : endingsUpTo(arg[3] - '0'))
                wanted.push_back(e);
        } else {
            Ending e;
            if (!parseEnding(arg.c_str(), e)) {
                std::fprintf(stderr,
                             "not an ending with the stronger side first and at most "
                             "five men: %s\n",
                             arg.c_str());
                return usage();
            }
            wanted.push_back(e);
        }
    }
    if (wanted.empty())
        wanted = endingsUpTo(4);
    // The most pawns first: each pawn ending then pulls in the tables it reads just before it
    // (for all5 at most 5.2 GB of tables held at once, 6.4 GB with the ending being made).
    std::stable_sort(wanted.begin(), wanted.end(), [](const Ending& a, const Ending& b) {
        return endingRank(a) > endingRank(b);
    });
    std::vector<Ending> all;
    for (const Ending& w : wanted)
        visit(w, all);
    const std::vector<std::size_t> lastUse = lastUses(all);

    auto store         = std::make_unique<Store>();
    const auto started = Clock::now();
    std::atomic<bool> failed{false};
    std::mutex printing;
    std::uint64_t totalBytes = 0, generated = 0, faults = 0;
    struct Done {
        std::string what;
        double seconds      = 0;
        std::uint64_t bytes = 0;
    };
    std::vector<Done> done(all.size()), distanceDone(all.size());

    // Tables no longer read by any ending still to come are let go.
    auto release = [&](std::size_t finished) {
        for (std::size_t k = 0; k < all.size(); ++k)
            if (lastUse[k] <= finished)
                store->tables[all[k].key].reset();
    };

    if (!verify) {
        // The directory, and any parent it lacks, is made when it is not there yet.
        std::error_code cannotMake;
        std::filesystem::create_directories(directory, cannotMake);
        if (cannotMake) {
            std::fprintf(stderr, "cannot make the directory %s: %s\n", directory.c_str(),
                         cannotMake.message().c_str());
            return 1;
        }
        ProgressLine progress;
        // The estimate of the time left: seconds a position in the endings generated so far
        // (a guess before the first), times the positions still to do.
        double positionsDone = 0, generatingSeconds = 0;
        std::vector<double> positionsAfter(all.size() + 1, 0);
        for (std::size_t k = all.size(); k-- > 0;)
            positionsAfter[k] = positionsAfter[k + 1] + 2.0 * all[k].perSide;
        double currentPositions        = 0;
        Clock::time_point currentStart = Clock::now();
        auto estimate                  = [&](std::size_t k) {
            const double spent   = generatingSeconds + secondsSince(currentStart);
            const double doneNow = positionsDone + currentPositions * progress.share.load();
            const double rate    = doneNow > 1e7 ? spent / doneNow : 2.5e-7;
            return rate * (positionsAfter[k + 1] + currentPositions * (1 - progress.share.load()));
        };
        std::size_t current = 0;
        std::thread ticker([&] {
            std::unique_lock lock(progress.guard);
            while (!progress.stopping) {
                progress.wake.wait_for(lock, std::chrono::seconds(1));
                if (!progress.stopping && !progress.ending.empty()) {
                    progress.secondsLeft = estimate(current);
                    progress.print(false);
                }
            }
        });
        // Says what went wrong with ending e's distance file, its path between `before` and
        // `after`; false.
        auto fail = [&](const Ending& e, const char* before, const char* after) {
            std::lock_guard lock(progress.guard);
            progress.clear();
            std::fprintf(stderr, "%s: %s%s%s\n", e.name, before,
                         distanceFileName(directory, e).c_str(), after);
            failed = true;
            return false;
        };
        // The distances of ending k, its results in `table`: read when a valid file is there,
        // made and written otherwise. Either way the table gets its beyond marks, which the
        // endings after it read. False, the reason printed, when they cannot be made.
        auto makeDistances = [&](std::size_t k, Table& table) {
            const Ending& e = all[k];
            const auto t0   = Clock::now();
            Distances made;
            const bool present = readDistances(directory, e, made);
            if (present) {
                // A file holds one side to move; the other follows from it.
                GenerateOptions options;
                options.threads = threads;
                if (completeDistances(*store, table, made, options) != 0)
                    return fail(e, "", " does not follow from the results");
                // Compressed again in the order and side chosen now, kept when that is smaller.
                if (recompress) {
                    const DistanceLayout layout = chooseDistanceLayout(table, made);
                    const std::vector<std::uint8_t> file =
                        compressDistances(table, made, &layout.order, sides ? sides : layout.sides);
                    std::error_code unknown;
                    const auto was =
                        std::filesystem::file_size(distanceFileName(directory, e), unknown);
                    if (file.empty()
                        || ((unknown || file.size() < was)
                            && !writeWholeFile(distanceFileName(directory, e), file)))
                        return fail(e, "cannot write ", "");
                }
            } else {
                {
                    std::lock_guard lock(progress.guard);
                    current          = k;
                    currentPositions = 2.0 * e.perSide;
                    currentStart     = t0;
                    progress.ending  = std::string(e.name) + " distances";
                    progress.share   = 0;
                    progress.left    = all.size() - k - 1;
                }
                bool written = true;
                try {
                    GenerateOptions options;
                    options.threads             = threads;
                    options.progress            = &progress.share;
                    made                        = generateDistances(*store, table, options);
                    const DistanceLayout layout = chooseDistanceLayout(table, made);
                    written = writeDistances(directory, table, made, &layout.order,
                                             sides ? sides : layout.sides);
                } catch (const std::exception& error) {
                    std::lock_guard lock(progress.guard);
                    progress.clear();
                    std::fprintf(stderr, "%s: %s\n", e.name, error.what());
                    failed = true;
                }
                if (!written)
                    fail(e, "cannot write ", "");
                std::lock_guard lock(progress.guard);
                positionsDone += currentPositions;
                generatingSeconds += secondsSince(t0);
                currentPositions = 0;
                progress.ending.clear();
                if (failed)
                    return false;
            }
            markBeyond(table, made);
            std::error_code unknown;
            const auto bytes = std::filesystem::file_size(distanceFileName(directory, e), unknown);
            distanceDone[k]  = {present ? "present" : "generated", secondsSince(t0),
                               unknown ? 0 : std::uint64_t(bytes)};
            return true;
        };
        for (std::size_t k = 0; k < all.size() && !failed; ++k) {
            const Ending& e    = all[k];
            auto table         = std::make_unique<Table>();
            const auto t0      = Clock::now();
            const bool present = readTable(directory, e, *table);
            if (!present) {
                {
                    std::lock_guard lock(progress.guard);
                    current          = k;
                    currentPositions = 2.0 * e.perSide;
                    currentStart     = t0;
                    progress.ending  = e.name;
                    progress.share   = 0;
                    progress.left    = all.size() - k - 1;
                }
                try {
                    GenerateOptions options;
                    options.threads  = threads;
                    options.progress = &progress.share;
                    *table           = generateTable(*store, e, options);
                    if (!writeTable(directory, *table)) {
                        std::lock_guard lock(progress.guard);
                        progress.clear();
                        std::fprintf(stderr, "%s: cannot write %s\n", e.name,
                                     tableFileName(directory, e).c_str());
                        failed = true;
                    }
                } catch (const std::exception& error) {
                    std::lock_guard lock(progress.guard);
                    progress.clear();
                    std::fprintf(stderr, "%s: %s\n", e.name, error.what());
                    failed = true;
                }
                std::lock_guard lock(progress.guard);
                positionsDone += currentPositions;
                generatingSeconds += secondsSince(t0);
                currentPositions = 0;
                progress.ending.clear();
                if (failed)
                    break;
            }
            const double seconds = secondsSince(t0);
            if (distances && !makeDistances(k, *table))
                break;
            std::error_code unknown;
            const auto fileBytes = std::filesystem::file_size(tableFileName(directory, e), unknown);
            done[k]              = {present ? "present" : "generated", seconds,
                       unknown ? tableBytes(e) + HEADER_BYTES : std::uint64_t(fileBytes)};
            {
                std::lock_guard lock(progress.guard);
                progress.clear();
                std::printf("%-6s %11u positions a side %10llu bytes  %s in %.2f s\n", e.name,
                            e.perSide, (unsigned long long)done[k].bytes, done[k].what.c_str(),
                            done[k].seconds);
                if (distances)
                    std::printf("%-6s distances %22llu bytes  %s in %.2f s\n", e.name,
                                (unsigned long long)distanceDone[k].bytes,
                                distanceDone[k].what.c_str(), distanceDone[k].seconds);
                std::fflush(stdout);
            }
            totalBytes += done[k].bytes + distanceDone[k].bytes;
            generated += !present;
            if (lastUse[k] > k)
                store->tables[e.key] = std::move(table);
            release(k);
        }
        {
            std::lock_guard lock(progress.guard);
            progress.stopping = true;
            progress.clear();
        }
        progress.wake.notify_all();
        ticker.join();
        if (failed)
            return 1;
        if (generated > 0) {
            std::printf("summary: ending, seconds, bytes\n");
            for (std::size_t k = 0; k < all.size(); ++k)
                if (done[k].what == "generated")
                    std::printf("  %-6s %8.1f %11llu\n", all[k].name, done[k].seconds,
                                (unsigned long long)done[k].bytes);
        }
        if (std::any_of(distanceDone.begin(), distanceDone.end(),
                        [](const Done& d) { return d.what == "generated"; })) {
            std::printf("distances: ending, seconds, bytes\n");
            for (std::size_t k = 0; k < all.size(); ++k)
                if (distanceDone[k].what == "generated")
                    std::printf("  %-6s %8.1f %11llu\n", all[k].name, distanceDone[k].seconds,
                                (unsigned long long)distanceDone[k].bytes);
        }
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        std::printf("peak memory %ld MB\n", usage.ru_maxrss / 1024);
    }

    if (verify) {
        // The files are read in the order of generation and each ending checked on N threads
        // once read; a table is let go when every ending that reads it is checked.
        for (std::size_t k = 0; k < all.size(); ++k) {
            const Ending& e = all[k];
            auto table      = std::make_unique<Table>();
            if (!readTable(directory, e, *table)) {
                std::fprintf(stderr, "%s: no valid file %s\n", e.name,
                             tableFileName(directory, e).c_str());
                failed = true;
                break;
            }
            totalBytes += table->data.size() + HEADER_BYTES;
            if (distances) {
                Distances read;
                if (!readDistances(directory, e, read)) {
                    std::fprintf(stderr, "%s: no valid file %s\n", e.name,
                                 distanceFileName(directory, e).c_str());
                    failed = true;
                    break;
                }
                DistanceCounts counts;
                GenerateOptions options;
                options.threads = threads;
                const auto t0   = Clock::now();
                // The side the file leaves out is worked out from the side it holds, which is
                // then checked against it: each distance one more than its best child's.
                std::uint64_t bad = completeDistances(*store, *table, read, options);
                markBeyond(*table, read);
                store->tables[e.key] = std::move(table);
                bad += verifyDistances(*store, *store->tables[e.key], read, counts, options);
                std::printf("%-6s distances verified in %.2f s: %s; white to move %llu won "
                            "(%llu drawn by the rule) %llu lost (%llu saved), black to move "
                            "%llu won (%llu) %llu lost (%llu); longest win %d, loss %d plies\n",
                            e.name, secondsSince(t0), bad ? "FAULTS" : "no fault",
                            (unsigned long long)counts.won[0], (unsigned long long)counts.cursed[0],
                            (unsigned long long)counts.lost[0], (unsigned long long)counts.saved[0],
                            (unsigned long long)counts.won[1], (unsigned long long)counts.cursed[1],
                            (unsigned long long)counts.lost[1], (unsigned long long)counts.saved[1],
                            counts.longestWin, counts.longestLoss);
                std::fflush(stdout);
                faults += bad;
                release(k);
                continue;
            }
            store->tables[e.key] = std::move(table);
            Counts counts;
            GenerateOptions options;
            options.threads         = threads;
            const auto t0           = Clock::now();
            const std::uint64_t bad = verifyTable(*store, *store->tables[e.key], counts, options);
            std::printf("%-6s verified in %.2f s: %s; white to move %llu won %llu drawn %llu "
                        "lost, black to move %llu won %llu drawn %llu lost\n",
                        e.name, secondsSince(t0), bad ? "FAULTS" : "no fault",
                        (unsigned long long)counts.results[0][WIN],
                        (unsigned long long)counts.results[0][DRAW],
                        (unsigned long long)counts.results[0][LOSS],
                        (unsigned long long)counts.results[1][WIN],
                        (unsigned long long)counts.results[1][DRAW],
                        (unsigned long long)counts.results[1][LOSS]);
            std::fflush(stdout);
            faults += bad;
            release(k);
        }
        if (failed)
            return 1;
    }
    std::printf("%zu endings, %llu generated, %llu bytes, %.1f s\n", all.size(),
                (unsigned long long)generated, (unsigned long long)totalBytes,
                secondsSince(started));
    if (verify) {
        std::printf("verified: %llu positions that break the conditions\n",
                    (unsigned long long)faults);
        return faults ? 1 : 0;
    }
    return 0;
}
