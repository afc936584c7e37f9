// quelmar-egbbgen: writes the bitbase files, or checks them.
//
//   quelmar-egbbgen [--dir DIR] [--threads N] [ENDING... | all3 | all4]
//   quelmar-egbbgen --verify [--dir DIR] [--threads N] [ENDING... | all3 | all4]
//
// Generation writes DIR/<ending>.qbb for each named ending and every ending it leads into
// (default: every ending with up to four men) and keeps the files that are already there and
// valid. --verify reads the files and checks every position against its moves.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "external/egbbgen.h"

using namespace egbb;

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: quelmar-egbbgen [--verify] [--dir DIR] [--threads N] "
                 "[ENDING... | all3 | all4]\n");
    return 2;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int endingRank(const Ending& e) {
    int pawns = 0;
    for (int i = 0; i < e.pieces; ++i)
        pawns += e.type[i] == PAWN;
    return e.pieces * 8 + pawns;
}

}  // namespace

int main(int argc, char** argv) {
    std::string directory = "egbb";
    unsigned threads      = 2;
    bool verify           = false;
    std::vector<Ending> wanted;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--dir" && i + 1 < argc)
            directory = argv[++i];
        else if (arg == "--threads" && i + 1 < argc)
            threads = unsigned(std::max(1, std::atoi(argv[++i])));
        else if (arg == "--verify")
            verify = true;
        else if (arg == "all3" || arg == "all4") {
            for (const Ending& e : endingsUpTo(arg == "all3" ? 3 : 4))
                wanted.push_back(e);
        } else {
            Ending e;
            if (!parseEnding(arg.c_str(), e)) {
                std::fprintf(stderr, "not an ending with the stronger side first and at most "
                                     "five men: %s\n", arg.c_str());
                return usage();
            }
            wanted.push_back(e);
        }
    }
    if (wanted.empty())
        wanted = endingsUpTo(4);

    // Every ending needed, waves in order: a wave only reads tables of earlier waves.
    std::vector<Ending> all;
    for (const Ending& w : wanted)
        for (const Ending& e : endingsFor(w))
            if (std::none_of(all.begin(), all.end(),
                             [&](const Ending& known) { return known.key == e.key; }))
                all.push_back(e);
    std::stable_sort(all.begin(), all.end(), [](const Ending& a, const Ending& b) {
        return endingRank(a) < endingRank(b);
    });

    auto store   = std::make_unique<Store>();
    const auto started = std::chrono::steady_clock::now();
    std::atomic<bool> failed{false};
    std::mutex printing;
    std::uint64_t totalBytes = 0, generated = 0, faults = 0;
    Counts totals;

    for (std::size_t first = 0; first < all.size();) {
        std::size_t last = first;
        while (last < all.size() && endingRank(all[last]) == endingRank(all[first]))
            ++last;
        std::vector<std::unique_ptr<Table>> wave(last - first);
        std::atomic<std::size_t> next{first};
        auto worker = [&] {
            for (std::size_t k; (k = next++) < last;) {
                const Ending& e = all[k];
                auto table      = std::make_unique<Table>();
                const auto t0   = std::chrono::steady_clock::now();
                const bool present = readTable(directory, e, *table);
                const char* what = "present";
                try {
                    if (!present) {
                        if (verify) {
                            std::lock_guard lock(printing);
                            std::fprintf(stderr, "%s: no valid file %s\n", e.name,
                                         tableFileName(directory, e).c_str());
                            failed = true;
                            continue;
                        }
                        if (e.pieces == MAX_PIECES) {
                            std::lock_guard lock(printing);
                            std::printf("%-6s generating: %llu MB while it runs\n", e.name,
                                        (unsigned long long)(generationBytes(e) >> 20));
                            std::fflush(stdout);
                        }
                        *table = generateTable(*store, e);
                        what   = "generated";
                        if (!writeTable(directory, *table)) {
                            std::lock_guard lock(printing);
                            std::fprintf(stderr, "%s: cannot write %s\n", e.name,
                                         tableFileName(directory, e).c_str());
                            failed = true;
                        }
                    }
                } catch (const std::exception& error) {
                    std::lock_guard lock(printing);
                    std::fprintf(stderr, "%s: %s\n", e.name, error.what());
                    failed = true;
                    continue;
                }
                std::lock_guard lock(printing);
                std::printf("%-6s %11u positions a side %10zu bytes  %s in %.2f s\n", e.name,
                            e.perSide, table->data.size() + HEADER_BYTES, what,
                            secondsSince(t0));
                std::fflush(stdout);
                totalBytes += table->data.size() + HEADER_BYTES;
                generated += !present;
                wave[k - first] = std::move(table);
            }
        };
        std::vector<std::thread> pool;
        for (unsigned t = 1; t < threads; ++t)
            pool.emplace_back(worker);
        worker();
        for (auto& t : pool)
            t.join();
        if (failed)
            return 1;
        for (auto& table : wave)
            store->tables[table->ending.key] = std::move(table);
        if (verify) {
            // Check this wave against itself and the earlier ones.
            std::atomic<std::size_t> check{first};
            auto verifier = [&] {
                for (std::size_t k; (k = check++) < last;) {
                    const Table& t = *store->tables[all[k].key];
                    Counts counts;
                    const auto t0 = std::chrono::steady_clock::now();
                    const std::uint64_t bad = verifyTable(*store, t, counts);
                    std::lock_guard lock(printing);
                    std::printf("%-6s verified in %.2f s: %s; white to move %llu won %llu drawn "
                                "%llu lost, black to move %llu won %llu drawn %llu lost\n",
                                t.ending.name, secondsSince(t0),
                                bad ? "FAULTS" : "no fault",
                                (unsigned long long)counts.results[0][WIN],
                                (unsigned long long)counts.results[0][DRAW],
                                (unsigned long long)counts.results[0][LOSS],
                                (unsigned long long)counts.results[1][WIN],
                                (unsigned long long)counts.results[1][DRAW],
                                (unsigned long long)counts.results[1][LOSS]);
                    std::fflush(stdout);
                    faults += bad;
                    for (int side = 0; side < 2; ++side)
                        for (int r = 0; r < 3; ++r)
                            totals.results[side][r] += counts.results[side][r];
                }
            };
            std::vector<std::thread> checkers;
            for (unsigned t = 1; t < threads; ++t)
                checkers.emplace_back(verifier);
            verifier();
            for (auto& t : checkers)
                t.join();
        }
        first = last;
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
