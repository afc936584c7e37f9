// SPDX-License-Identifier: GPL-3.0-or-later
// The "info" and "bestmove" printers of the search thread.
#include "engine/output.h"

#include <climits>
#include <cstdio>

#include "bitbase/bitbase.h"
#include "board/position.h"
#include "board/text.h"
#include "engine/options.h"
#include "search/clock.h"
#include "search/transtable.h"
#include "movegen/movelist.h"
#include "search/search.h"

namespace {
// A mate score's distance lies in its last bits; beyond this a score is material.
constexpr int MATE_PRINT_BOUND = 29960;

// The main thread answers "isready" and other commands while the search prints. A line made of
// several writes holds the stream's lock until its line feed, so that no reply lands inside it
// (a "readyok" in the middle of a principal variation is lost to the GUI that waits for it).
struct WholeLines {
    WholeLines() { flockfile(stdout); }
    ~WholeLines() { funlockfile(stdout); }
    WholeLines(const WholeLines&)            = delete;
    WholeLines& operator=(const WholeLines&) = delete;
};

// Elapsed milliseconds as the unsigned "time" field; a clock reading cannot be negative, but
// an absurd one must not make the conversion undefined.
unsigned elapsedMilliseconds(double seconds) {
    const double ms = seconds * 1000.0;
    if (!(ms > 0.0))
        return 0;
    return ms >= double(UINT_MAX) ? UINT_MAX : unsigned(ms);
}
}  // namespace

int mateInMoves(int score, Colour sideToMove) {
    if (score > 0)
        return ((sideToMove == BLACK ? 30002 : 30003) - score) / 2;
    return (-score - (sideToMove == BLACK ? 30001 : 30002)) / 2;
}

unsigned nodesPerSecond(double nodes, double seconds) {
    if (!(seconds > 0.0))
        return 0;
    const double rate = nodes / seconds;
    if (!(rate > 0.0))
        return 0;
    return rate >= double(UINT_MAX) ? UINT_MAX : unsigned(rate);
}

void printBestMove(Move move, Move reply) {
    const WholeLines lock;
    std::printf("bestmove ");
    printMove(move);
    if (reply != 0 && ponderEnabled) {
        std::printf("ponder ");
        printMove(reply);
    }
    std::printf("\n");
    std::fflush(stdout);
}

void printInfoGameOver(bool mated) {
    std::printf(mated ? "info depth 0 score mate 0\n" : "info depth 0 score cp 0\n");
    std::fflush(stdout);
}

void printNoBestMove() {
    std::printf("bestmove 0000\n");
    std::fflush(stdout);
}

void printInfoDepth(int depth) {
    if (depth <= 4)
        return;
    std::printf("info depth %d\n", depth);
    std::fflush(stdout);
}

void printInfoTime(int depth, std::uint64_t nodes) {
    if (depth <= 4)
        return;
    const double elapsed = searchClockSeconds();
    // The rate is taken in single precision, as the clients of this line have always seen it.
    const unsigned nps =
        elapsed > 0.0 ? nodesPerSecond(double(float(nodes) / float(elapsed)), 1.0) : 0;
    std::printf("info time %u nodes %llu nps %u hashfull %u \n", elapsedMilliseconds(elapsed),
                (unsigned long long)nodes, nps, unsigned(transTableHashfull()));
    std::fflush(stdout);
}

void printInfoCurrMove(int depth, int index, const RootMoveList& list) {
    if (depth < 10)
        return;
    char text[6];
    moveToText(list.entries[index].move, text);
    std::printf("info currmovenumber %d currmove %s\n", index + 1, text);
    std::fflush(stdout);
}

namespace {
// One principal-variation line; line is its "multipv" number, 0 for none. Under the lock.
void printPvLine(const Position& pos, const RootMove& entry, int line, int hits) {
    std::printf("info ");
    if (line > 0)
        std::printf("multipv %d ", line);
    if (entry.score > MATE_PRINT_BOUND || entry.score < -MATE_PRINT_BOUND)
        std::printf("score mate %d ", mateInMoves(entry.score, pos.player));
    else
        std::printf("score cp %d ", entry.score);
    if (hits != 0)
        std::printf("bbhits %d ", hits);
    std::printf("depth %d seldepth %d time %d nodes %llu nps %u hashfull %d pv ", entry.depth,
                entry.selDepth, entry.time, (unsigned long long)entry.nodes, entry.nps,
                transTableHashfull());
    printMove(entry.move);
    for (int j = 0; j < PV_SIZE && entry.pv[j] != 0; ++j)
        printMove(entry.pv[j]);
    std::printf("\n");
}
}  // namespace

void printInfoPv(const Position& pos, int depth, int lineCount, const RootMoveList& list) {
    if (depth <= 4)
        return;
    const int hits = bitbaseHits.load(std::memory_order_relaxed);
    const WholeLines lock;
    for (int i = 0; i < lineCount; ++i)
        printPvLine(pos, list.entries[i], lineCount > 1 ? i + 1 : 0, hits);
    std::fflush(stdout);
}

void printInfoPlayed(const Position& pos, const RootMove& entry) {
    const int hits = bitbaseHits.load(std::memory_order_relaxed);
    const WholeLines lock;
    printPvLine(pos, entry, 0, hits);
    std::fflush(stdout);
}
