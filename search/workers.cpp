// SPDX-License-Identifier: GPL-3.0-or-later
// The helper pool on GLib threads and two asynchronous queues. Only the search thread sends and
// collects; only the main thread starts and stops the pool, between searches.
#include "search/workers.h"

#include <glib.h>

#include <atomic>
#include <chrono>
#include <new>

#include "bitbase/bitbase.h"
#include "board/fatal.h"
#include "board/position.h"
#include "eval/thread_tables.h"
#include "movegen/history.h"
#include "movegen/movelist.h"
#include "search/parallel.h"
#include "search/search.h"
#include "search/settings.h"

#if defined(__SANITIZE_THREAD__)
    #include <sanitizer/tsan_interface.h>
#endif

static_assert(MAX_THREADS <= MAX_COUNTING_THREADS && MAX_THREADS <= BITBASE_HIT_LINES,
              "the search thread and every helper count in lines of their own");

namespace {
constexpr unsigned QUIT_MESSAGE = 0;
constexpr unsigned HELP_SEARCH  = 1;

struct SearchJob {
    unsigned kind;
    const HelperTask* task;
};

// What a helper thread owns: its tables and the copies of the root that it searches.
struct Helper {
    int index;  // 1 and up: its counter line and its place in the helpers' depth pattern
    GThread* thread;
    EvalTables* evalTables;
    HistoryTable history;
    Position position;
    RootMoveList list;
    RootMove completed;  // written by the helper alone, read after the collection
};

GAsyncQueue* jobQueue    = nullptr;
GAsyncQueue* resultQueue = nullptr;
Helper** helpers         = nullptr;
// One job record per helper, allocated with the pool, and the quit message.
SearchJob* jobRecords = nullptr;
SearchJob quitMessage = {QUIT_MESSAGE, nullptr};
// The size of the running pool, which stopWorkers must end: "Threads" may already hold the next
// value when it runs.
int poolSize = 0;
// Jobs out with the helpers; the sender's alone.
int outstanding = 0;

// Searches handed out since the last reset (the sender's alone), and the nanoseconds the
// helpers spent in them.
std::uint64_t sentSearches = 0;
std::atomic<std::uint64_t> searchingNs{0};

std::uint64_t nanosecondsSince(std::chrono::steady_clock::time_point start) {
    return std::uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                             std::chrono::steady_clock::now() - start)
                             .count());
}

// GLib's queue locks are futexes that ThreadSanitizer cannot see; these tell it that a job
// changes hands through the queue, so that what the sender wrote before (the task, the cleared
// tables) is ordered before the helper reads it, and the helper's stores before the collection.
void handOver(SearchJob* job) {
#if defined(__SANITIZE_THREAD__)
    __tsan_release(job);
#endif
    (void)job;
}
void takeOver(SearchJob* job) {
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(job);
#endif
    (void)job;
}

void push(GAsyncQueue* queue, SearchJob* job) {
    handOver(job);
    g_async_queue_push(queue, job);
}
SearchJob* pop(GAsyncQueue* queue) {
    SearchJob* job = static_cast<SearchJob*>(g_async_queue_pop(queue));
    takeOver(job);
    return job;
}

gpointer helperLoop(gpointer data) {
    Helper& helper = *static_cast<Helper*>(data);
    NodeCounter::countInLine(helper.index);
    BitbaseHits::countInLine(helper.index);
    threadHistory = &helper.history;
    evalTablesUse(helper.evalTables);
    for (;;) {
        SearchJob* job = pop(jobQueue);
        if (job->kind == QUIT_MESSAGE)
            return nullptr;
        if (job->kind != HELP_SEARCH)
            fatalError("Thread message is wrong! (%u)\n", job->kind);
        const auto start = std::chrono::steady_clock::now();
        helperSearch(*job->task, helper.index, helper.position, helper.list, helper.completed);
        searchingNs.fetch_add(nanosecondsSince(start), std::memory_order_relaxed);
        push(resultQueue, job);
    }
}
}  // namespace

void startWorkers() {
    if (threadCount <= 1 || poolSize != 0)
        return;
    jobQueue    = g_async_queue_new();
    resultQueue = g_async_queue_new();
    // The search thread is one of the "Threads" searching threads.
    const int count = threadCount - 1;
    helpers         = g_new0(Helper*, count);
    jobRecords      = g_new0(SearchJob, count);
    for (int i = 0; i < count; ++i) {
        // A helper's record holds a position and a root list: too large for a stack, and
        // value-initialised so that its history starts at zero.
        Helper* helper = new (std::nothrow) Helper{};
        if (!helper || !(helper->evalTables = evalTablesCreate()))
            fatalError("Cannot create worker thread %d of %d: no memory for its tables\n", i + 1,
                       count);
        helper->index = i + 1;
        helpers[i]    = helper;
        GError* error      = nullptr;
        helper->thread     = g_thread_try_new("helper", helperLoop, helper, &error);
        if (!helper->thread)
            fatalError("Cannot create worker thread %d of %d: %s\n", i + 1, count,
                       error ? error->message : "unknown error");
        poolSize = i + 1;
    }
}

void stopWorkers() {
    stopFlag.store(1, std::memory_order_relaxed);
    if (poolSize == 0)
        return;
    // A search always collects its helpers before it ends; nothing can be out here.
    for (int i = 0; i < poolSize; ++i)
        push(jobQueue, &quitMessage);
    for (int i = 0; i < poolSize; ++i) {
        g_thread_join(helpers[i]->thread);
        evalTablesFree(helpers[i]->evalTables);
        delete helpers[i];
    }
    g_free(helpers);
    g_free(jobRecords);
    helpers     = nullptr;
    jobRecords  = nullptr;
    poolSize    = 0;
    outstanding = 0;
    g_async_queue_unref(jobQueue);
    g_async_queue_unref(resultQueue);
    jobQueue    = nullptr;
    resultQueue = nullptr;
}

int workerCount() { return poolSize; }

void sendHelpers(const HelperTask& task) {
    if (outstanding != 0)
        fatalError("Helpers sent out again before they were collected\n");
    // A helper may take two jobs of one search when the search ends at once, and another none:
    // no result of an earlier search may be read as this one's.
    for (int i = 0; i < poolSize; ++i)
        helpers[i]->completed.depth = 0;
    for (int i = 0; i < poolSize; ++i) {
        jobRecords[i] = {HELP_SEARCH, &task};
        push(jobQueue, &jobRecords[i]);
    }
    outstanding = poolSize;
    sentSearches += std::uint64_t(poolSize);
}

void collectHelpers() {
    for (; outstanding > 0; --outstanding)
        pop(resultQueue);
}

const RootMove& helperResult(int i) { return helpers[i]->completed; }

HelperStats takeHelperStats() {
    const HelperStats stats = {sentSearches, searchingNs.exchange(0, std::memory_order_relaxed)};
    sentSearches            = 0;
    return stats;
}
