// SPDX-License-Identifier: GPL-3.0-or-later
// The "go" command, the time budget, and the search thread with its stop timer on the main loop.
#include "engine/search_thread.h"

#include <glib.h>

#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>

#include "board/fatal.h"
#include "board/position.h"
#include "board/text.h"
#include "movegen/check.h"
#include "movegen/movelist.h"
#include "movegen/picker.h"
#include "search/clock.h"
#include "search/search.h"
#include "search/settings.h"
#include "search/transtable.h"
#include "system/table_memory.h"

int moveOverhead = 0;

namespace {
constexpr unsigned DEFAULT_MOVES_TO_GO = 40;
constexpr unsigned UNLIMITED_DEPTH     = 40;
// Time kept back on the clock for what a move costs besides the search: stopping and joining
// the thread, writing the reply, the interface reading it.
constexpr unsigned CLOCK_RESERVE_MS = 30;

// Derived by the main thread before the thread starts; read-only while it runs.
unsigned timeBudget      = 0;
std::uint64_t nodeLimit  = UINT64_MAX;
unsigned depthLimit      = 0;
GThread* searchHandle    = nullptr;
// The search's own copy, taken before the thread starts: a "position" command may change the
// current position while the search runs.
Position searchPosition;
std::atomic<bool> searching{false};
RootRestrictions searchRestrictions;
// The budget of a pondering search, which its thread does not arm: "ponderhit" does; and
// whether its line has no limit at all, so that "ponderhit" ends it. Main thread only.
unsigned ponderBudget    = 0;
bool ponderUnlimitedLine = false;

// An infinite search holds its "bestmove" until stopSearch releases it. The flag is set before
// the thread starts and read by it only; the release is a request under the mutex, so that a
// "stop" that arrives just before the search begins to wait is not missed. stopFlag alone does
// not release it: the worker shutdown of "setoption name Threads" also sets stopFlag.
// Both are never destroyed: a fatal error in the search thread ends the process through exit(),
// whose static destructors would otherwise pull them from under a main thread in stopSearch.
bool holdForStop = false;
// What holds the answer, set with holdForStop: "infinite", or "mate" without another limit (a
// proven mate then answers at once); and, under the mutex, a search pondering until
// "ponderhit". Only the main thread writes `pondering`.
bool holdLikeInfinite = false;
bool mateEndsHold     = false;
std::mutex& holdMutex                 = *new std::mutex;
std::condition_variable& holdReleased = *new std::condition_variable;
bool stopRequested = false;
bool pondering     = false;

// The armed stop timer. The search thread arms it; whichever of the timer's handler and the
// search thread's clean-up takes it out of here first owns the reference and the removal, so
// the two never both remove it and never miss each other.
std::atomic<GSource*> stopTimer{nullptr};
// The timer's source id, known only to the search thread, which alone removes by id.
guint stopTimerId = 0;

// Reads the number after a keyword the way "%u" does (blanks, an optional sign, digits), but a
// negative number gives 0 and an overlong one the largest value. False without digits.
bool readNumber(const char* p, std::uint64_t largest, std::uint64_t& value) {
    while (std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;
    if (!std::isdigit(static_cast<unsigned char>(*p)))
        return false;
    std::uint64_t number = 0;
    for (; std::isdigit(static_cast<unsigned char>(*p)); ++p)
        number = number > (largest - (*p - '0')) / 10 ? largest : number * 10 + (*p - '0');
    value = negative ? 0 : number;
    return true;
}

bool readKeyword(const char* text, const char* keyword, std::uint64_t largest,
                 std::uint64_t& value) {
    const char* found = std::strstr(text, keyword);
    return found && readNumber(found + std::strlen(keyword), largest, value);
}

bool readKeyword32(const char* text, const char* keyword, unsigned& field) {
    std::uint64_t value = 0;
    if (!readKeyword(text, keyword, UINT32_MAX, value))
        return false;
    field = unsigned(value);
    return true;
}

bool isBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// The first occurrence of word as a whole word of text (blanks or the text's ends around it),
// or nullptr.
const char* findWord(const char* text, const char* word) {
    const std::size_t length = std::strlen(word);
    for (const char* found = std::strstr(text, word); found; found = std::strstr(found + 1, word))
        if ((found == text || isBlank(found[-1]))
            && (found[length] == '\0' || isBlank(found[length])))
            return found;
    return nullptr;
}

// The words that end a "searchmoves" list.
bool isGoKeyword(const char* word, std::size_t length) {
    static const char* const KEYWORDS[] = {"searchmoves", "ponder", "wtime",     "btime",
                                           "winc",        "binc",   "movestogo", "depth",
                                           "nodes",       "mate",   "movetime",  "infinite"};
    for (const char* keyword : KEYWORDS)
        if (std::strlen(keyword) == length && std::strncmp(keyword, word, length) == 0)
            return true;
    return false;
}

// The legal move whose text is the word, in any case (as "position ... moves" reads them), or 0.
Move legalMoveNamed(const RootMoveList& legal, const char* word, std::size_t length) {
    if (length > 5)
        return 0;
    char lower[6] = {};
    for (std::size_t i = 0; i < length; ++i)
        lower[i] = char(std::tolower(static_cast<unsigned char>(word[i])));
    for (int i = 0; i < legal.count; ++i) {
        char text[6];
        moveToText(legal.entries[i].move, text);
        if (std::strcmp(text, lower) == 0)
            return legal.entries[i].move;
    }
    return 0;
}

gboolean stopTimerFired(gpointer data) {
    GSource* expected = static_cast<GSource*>(data);
    if (stopTimer.compare_exchange_strong(expected, nullptr))
        g_source_unref(expected);
    stopSearch();
    return G_SOURCE_REMOVE;
}

void armStopTimer(unsigned milliseconds) {
    if (stopTimer.load() != nullptr)
        fatalError("Timer is alredy in use!\n");
    GSource* source = g_timeout_source_new(milliseconds);
    g_source_set_callback(source, stopTimerFired, source, nullptr);
    // Published before it is attached: the main loop may fire it at once.
    stopTimer.store(source);
    stopTimerId = g_source_attach(source, nullptr);
}

void removeStopTimer() {
    GSource* source = stopTimer.exchange(nullptr);
    if (source == nullptr)
        return;  // it fired: its handler owns it, and GLib removes it when the handler returns
    // The handler has not taken it, so the main loop has not destroyed it: removal must work.
    if (!g_source_remove(stopTimerId))
        fatalError("Timer source can not remove!\n");
    g_source_unref(source);
    stopTimerId = 0;
}

void searchThread(const Position& pos) {
    if (timeBudget != 0) {
        // The budget counts from the "go" command, when the search clock was reset, not from
        // the start of this thread, which a busy machine can delay by milliseconds.
        const double spent = searchClockSeconds() * 1000.0;
        armStopTimer(spent < double(timeBudget) ? unsigned(double(timeBudget) - spent) : 0);
    }
    thinkPosition(pos, nodeLimit, depthLimit, &searchRestrictions);
    removeStopTimer();
    searching.store(false, std::memory_order_relaxed);
    tableMemorySearchRuns(false);
}

gpointer searchThreadMain(gpointer data) {
    searchThread(*static_cast<const Position*>(data));
    return nullptr;
}
}  // namespace

SearchLimits readGoLimits(const char* text) {
    SearchLimits limits = {};
    bool clock          = false;
    readKeyword32(text, "depth", limits.depth);
    clock |= readKeyword32(text, "movetime", limits.moveTime);
    readKeyword(text, "nodes", UINT64_MAX, limits.nodes);
    limits.infinite = std::strstr(text, "infinite") != nullptr;
    clock |= readKeyword32(text, "wtime", limits.whiteTime);
    clock |= readKeyword32(text, "btime", limits.blackTime);
    clock |= readKeyword32(text, "winc", limits.whiteInc);
    clock |= readKeyword32(text, "binc", limits.blackInc);
    readKeyword32(text, "movestogo", limits.movesToGo);
    limits.timed = clock;
    if (const char* mate = findWord(text, "mate"))
        readKeyword32(mate, "mate", limits.mate);
    limits.ponder = findWord(text, "ponder") != nullptr;
    return limits;
}

int readSearchMoves(const char* text, Position& pos, Move* moves) {
    const char* p = findWord(text, "searchmoves");
    // A position that the search refuses has no moves to name.
    if (!p || !isLegalPosition(pos))
        return 0;
    p += std::strlen("searchmoves");
    // Too large for the stack of every caller.
    const std::unique_ptr<RootMoveList> legalList = std::make_unique<RootMoveList>();
    RootMoveList& legal                           = *legalList;
    buildLegalMoves(pos, legal);
    int count = 0;
    for (;;) {
        while (isBlank(*p))
            ++p;
        const char* word = p;
        while (*p && !isBlank(*p))
            ++p;
        const std::size_t length = std::size_t(p - word);
        if (length == 0 || isGoKeyword(word, length))
            break;
        const Move move = legalMoveNamed(legal, word, length);
        bool known      = move == 0;
        for (int i = 0; i < count && !known; ++i)
            known = moves[i] == move;
        if (!known)
            moves[count++] = move;
    }
    return count;
}

unsigned computeTimeBudget(const Position& pos, const SearchLimits& limits) {
    if (limits.moveTime != 0)
        return limits.moveTime;
    const bool white          = pos.player == WHITE;
    const std::uint64_t clock = white ? limits.whiteTime : limits.blackTime;
    const auto overhead       = std::uint64_t(moveOverhead);
    const std::uint64_t own   = clock > overhead ? clock - overhead : 0;
    const std::uint64_t ownInc = white ? limits.whiteInc : limits.blackInc;
    const std::uint64_t opp   = white ? limits.blackTime : limits.whiteTime;
    const std::uint64_t oppInc = white ? limits.blackInc : limits.whiteInc;
    const std::uint64_t moves = limits.movesToGo != 0 ? limits.movesToGo : DEFAULT_MOVES_TO_GO;
    // 64-bit sums: a long clock plus many increments must not wrap around.
    const std::uint64_t ownShare = (own + (moves - 1) * ownInc) / moves;
    const std::uint64_t oppShare = (opp + (moves - 1) * oppInc) / moves;
    const double a = double(std::uint64_t(double(ownShare) * 1.3));
    const double b = double(std::uint64_t(double(oppShare) * 1.3));
    // The own share scaled by how it compares with the opponent's; without an opponent share
    // (b = 0, where a / b is no number) it counts as more than any clock holds. Against an
    // opponent short of time the scaled share can come near the whole clock: more than 95% of
    // it is treated as too much, like the last move before a time control, so that the move
    // never spends the time that reading and answering the command still need.
    const double scaled = b == 0.0 ? 0.0 : double(std::uint64_t(a * (a / b)));
    unsigned budget;
    if (b == 0.0 || double(own) * 0.95 < scaled || moves == 1)
        budget = unsigned(double(own) * 0.95 / double(moves));
    else
        budget = unsigned(scaled);
    // Never the clock's last milliseconds: below the reserve a move gets the 1 ms floor, and
    // the increments refill the clock meanwhile.
    const std::uint64_t usable = own > CLOCK_RESERVE_MS ? own - CLOCK_RESERVE_MS : 0;
    if (budget > usable)
        budget = unsigned(usable);
    if (budget == 0 && limits.timed)
        budget = 1;
    return budget;
}

void startSearch(const Position& pos, SearchLimits& limits, const RootRestrictions* restrictions) {
    stopFlag.store(0, std::memory_order_relaxed);
    {
        const std::lock_guard<std::mutex> lock(holdMutex);
        stopRequested = false;
        pondering     = limits.ponder;
    }
    nodeLimit = limits.nodes != 0 ? limits.nodes : UINT64_MAX;
    if (limits.movesToGo == 0)
        limits.movesToGo = DEFAULT_MOVES_TO_GO;
    // "infinite" means until "stop", whatever clock values come with it.
    const unsigned budget = limits.infinite ? 0 : computeTimeBudget(pos, limits);
    timeBudget            = limits.ponder ? 0 : budget;
    ponderBudget          = limits.ponder ? budget : 0;
    // A mate search without another limit runs like an infinite one, until its mate is found.
    const bool limited  = limits.depth != 0 || limits.nodes != 0 || budget != 0;
    holdLikeInfinite    = limits.infinite || (limits.mate != 0 && !limited);
    mateEndsHold        = !limits.infinite && limits.mate != 0;
    holdForStop         = holdLikeInfinite || limits.ponder;
    ponderUnlimitedLine = limits.ponder && !limited && !holdLikeInfinite;
    searchTimeBudgetMs  = timeBudget;
    if (limits.depth != 0)
        depthLimit = limits.infinite ? UNLIMITED_DEPTH : limits.depth;
    else
        depthLimit =
            limited || limits.infinite || limits.mate != 0 || limits.ponder ? UNLIMITED_DEPTH : 0;
    searchRestrictions.moveCount = 0;
    if (restrictions)
        searchRestrictions = *restrictions;
    searchRestrictions.mateMoves = limits.mate;
    searchPosition = pos;
    // The table's pages wait while the search runs, unless a processor is idle.
    searching.store(true, std::memory_order_relaxed);
    tableMemorySearchRuns(true);
    GError* error  = nullptr;
    searchHandle   = g_thread_try_new("search", searchThreadMain, &searchPosition, &error);
    if (!searchHandle)
        fatalError("Cannot start the search thread: %s\n",
                   error ? error->message : "unknown error");
}

void goCommand(const char* text, Position& pos) {
    SearchLimits limits = readGoLimits(text);
    static RootRestrictions restrictions;  // main thread only
    restrictions.moveCount = readSearchMoves(text, pos, restrictions.moves);
    // The running search is ended first, so that its last lines still read its own clock.
    stopSearch();
    searchClockReset();
    // A wait here for the table's pages counts on the move's clock; after "readyok" there is
    // none.
    transTableUsePresent();
    startSearch(pos, limits, &restrictions);
}

bool searchRunning() { return searching.load(std::memory_order_relaxed); }

void holdBestMoveUntilStop(bool mateProven) {
    if (!holdForStop)
        return;
    const bool holdAfterPondering = holdLikeInfinite && !(mateEndsHold && mateProven);
    std::unique_lock<std::mutex> lock(holdMutex);
    holdReleased.wait(lock, [=] { return stopRequested || (!pondering && !holdAfterPondering); });
}

void ponderHit() {
    if (!pondering)
        return;
    // Armed before the answer is released: the search thread removes the timer only after it.
    // The budget fits the clock as it stood at "go ponder", and the clock starts only now.
    if (ponderBudget != 0) {
        const double pondered = searchClockSeconds() * 1000.0;
        const double rest     = double(ponderBudget) - pondered;
        armStopTimer(rest >= 1.0 ? unsigned(rest) : 1);
    }
    // A "go" line without any limit is answered at once; after pondering, with the move found.
    if (ponderUnlimitedLine)
        stopFlag.store(1, std::memory_order_relaxed);
    {
        const std::lock_guard<std::mutex> lock(holdMutex);
        pondering = false;
    }
    holdReleased.notify_all();
}

void stopSearch() {
    stopFlag.store(1, std::memory_order_relaxed);
    {
        const std::lock_guard<std::mutex> lock(holdMutex);
        stopRequested = true;
        pondering     = false;
    }
    holdReleased.notify_all();
    if (searchHandle) {
        g_thread_join(searchHandle);
        searchHandle = nullptr;
    }
}
