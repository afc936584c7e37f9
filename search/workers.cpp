// The worker pool on GLib threads and two asynchronous queues. Only the search thread sends and
// receives jobs; only the main thread starts and stops the pool, between searches.
#include "search/workers.h"

#include <glib.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstring>

#include "board/fatal.h"
#include "board/position.h"
#include "search/settings.h"
#include "search/search.h"

#if defined(__SANITIZE_THREAD__)
    #include <sanitizer/tsan_interface.h>
#endif

int jobsPerThread = JOBS_PER_THREAD;

static_assert(MAX_THREADS <= MAX_COUNTING_THREADS,
              "the search thread and every worker count nodes in a line of their own");

namespace {
constexpr unsigned QUIT_MESSAGE = 0;
constexpr unsigned SEARCH_JOB   = 1;

struct SearchJob {
    unsigned kind;
    Position position;  // the worker's own copy, with the job's move already made
    int alpha;
    int beta;
    int depth;
    int ply;
    int nullAllowed;
    Move move;
    int result;
    unsigned tag;
};

GAsyncQueue* jobQueue    = nullptr;
GAsyncQueue* resultQueue = nullptr;
GThread** workers        = nullptr;
// The job records, allocated with the pool: jobsPerThread per searching thread, and never more
// jobs out than that. The free ones wait on a stack that only the sending thread touches.
SearchJob* jobRecords = nullptr;
SearchJob** freeJobs  = nullptr;
int freeCount         = 0;
// Jobs sent and bytes copied for them since the last reset, and the time the sender spent
// waiting for results; written by the sending thread only.
JobStats sentJobs = {};
// Nanoseconds that workers spent in the searches of their jobs since the last reset.
std::atomic<std::uint64_t> searchingNs{0};

std::uint64_t nanosecondsSince(std::chrono::steady_clock::time_point start) {
    return std::uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                             std::chrono::steady_clock::now() - start)
                             .count());
}
// The size of the running pool, which stopWorkers must end: "Threads" may already hold the next
// value when it runs.
int poolSize = 0;
int slots    = 0;

// GLib's queue locks are futexes that ThreadSanitizer cannot see; these tell it that a job
// changes hands through the queue, so the copy of the position is ordered before its search.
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

// Runs a job's search on its own copy of the position and hands the job back.
void runJob(SearchJob* job) {
    job->result = search(job->position, job->alpha, job->beta, job->depth, job->ply,
                         job->nullAllowed);
    push(resultQueue, job);
}

// Workers blocked on the job queue, or about to be.
std::atomic<int> waitingWorkers{0};

gpointer workerLoop(gpointer index) {
    NodeCounter::countInLine(1 + GPOINTER_TO_INT(index));
    for (;;) {
        waitingWorkers.fetch_add(1, std::memory_order_relaxed);
        SearchJob* job = pop(jobQueue);
        waitingWorkers.fetch_sub(1, std::memory_order_relaxed);
        if (job->kind == QUIT_MESSAGE)
            return nullptr;
        if (job->kind != SEARCH_JOB)
            fatalError("Thread message is wrong! (%u)\n", job->kind);
        const auto start = std::chrono::steady_clock::now();
        runJob(job);
        searchingNs.fetch_add(nanosecondsSince(start), std::memory_order_relaxed);
    }
}
}  // namespace

void startWorkers() {
    if (threadCount <= 1 || poolSize != 0)
        return;
    jobQueue    = g_async_queue_new();
    resultQueue = g_async_queue_new();
    // The search thread is one of the "Threads" searching threads: it runs jobs itself while it
    // waits for results, so the pool adds one thread fewer.
    const int count = threadCount - 1;
    workers         = g_new0(GThread*, count);
    slots           = threadCount * (jobsPerThread < 1 ? 1 : jobsPerThread);
    jobRecords  = g_new0(SearchJob, slots);
    freeJobs    = g_new0(SearchJob*, slots);
    for (freeCount = 0; freeCount < slots; ++freeCount)
        freeJobs[freeCount] = &jobRecords[freeCount];
    for (int i = 0; i < count; ++i) {
        GError* error = nullptr;
        workers[i]    = g_thread_try_new("worker", workerLoop, GINT_TO_POINTER(i), &error);
        if (!workers[i])
            fatalError("Cannot create worker thread %d of %d: %s\n", i + 1, count,
                       error ? error->message : "unknown error");
        poolSize = i + 1;
    }
}

void stopWorkers() {
    stopFlag.store(1, std::memory_order_relaxed);
    if (poolSize == 0)
        return;
    // One quit message serves every worker: each reads only its kind.
    SearchJob* quit = g_new0(SearchJob, 1);
    quit->kind      = QUIT_MESSAGE;
    for (int i = 0; i < poolSize; ++i)
        push(jobQueue, quit);
    for (int i = 0; i < poolSize; ++i)
        g_thread_join(workers[i]);
    g_free(quit);
    g_free(workers);
    g_free(jobRecords);
    g_free(freeJobs);
    workers    = nullptr;
    jobRecords = nullptr;
    freeJobs   = nullptr;
    freeCount  = 0;
    slots      = 0;
    poolSize = 0;
    g_async_queue_unref(jobQueue);
    g_async_queue_unref(resultQueue);
    jobQueue    = nullptr;
    resultQueue = nullptr;
}

int workerCount() { return poolSize; }

int jobSlots() { return slots; }

// The part of a position that a search can read: everything before the history stack, and the
// entries of the stack that a repetition test can reach (the last staticMoves of them, no further
// back than the first). A search makes and unmakes its own moves above these, and never takes
// back a move made before it began. The entries further back keep whatever an earlier job left.
void copyForSearch(Position& to, const Position& from) {
    std::memcpy(static_cast<void*>(&to), &from, offsetof(Position, history));
    int first = from.ply - from.staticMoves;
    if (first < 0)
        first = 0;
    if (from.ply > first)
        std::memcpy(static_cast<void*>(&to.history[first]), &from.history[first],
                    std::size_t(from.ply - first) * sizeof(HistoryEntry));
}

void sendJob(const Position& pos, Move move, int alpha, int beta, int depth, int ply,
             int nullAllowed, unsigned tag) {
    if (freeCount == 0)
        fatalError("More jobs sent than the pool has room for (%d)\n", slots);
    SearchJob* job = freeJobs[--freeCount];
    job->kind      = SEARCH_JOB;
    copyForSearch(job->position, pos);
    job->alpha       = alpha;
    job->beta        = beta;
    job->depth       = depth;
    job->ply         = ply;
    job->nullAllowed = nullAllowed;
    job->move        = move;
    job->result      = 0;
    job->tag         = tag;
    sentJobs.jobs += 1;
    sentJobs.bytes += jobBytes(pos);
    push(jobQueue, job);
}

namespace {
// The sender needs a result. Until one has come back it searches the oldest job that no worker
// has taken yet itself, as the workers would, calling serve from that search now and then; only
// when no job is left does it wait.
SearchJob* popResult(void (*serve)(void*), void* arg) {
    // Only the sender pops results, so a length above 0 is a result that is there for it.
    while (g_async_queue_length(resultQueue) <= 0) {
        SearchJob* job = static_cast<SearchJob*>(g_async_queue_try_pop(jobQueue));
        if (!job)
            break;
        takeOver(job);
        const auto start = std::chrono::steady_clock::now();
        senderService = {serve, arg, 0};
        runJob(job);
        senderService = {};
        sentJobs.ranJobs += 1;
        sentJobs.runningNs += nanosecondsSince(start);
    }
    const auto start = std::chrono::steady_clock::now();
    SearchJob* job   = pop(resultQueue);
    sentJobs.waitingNs += nanosecondsSince(start);
    return job;
}

JobResult handBack(SearchJob* job) {
    const JobResult result = {job->result, job->move, job->alpha, job->tag};
    freeJobs[freeCount++]  = job;
    return result;
}
}  // namespace

JobResult receiveResult(void (*serve)(void*), void* arg) {
    return handBack(popResult(serve, arg));
}

bool tryReceiveResult(JobResult& result) {
    SearchJob* job = static_cast<SearchJob*>(g_async_queue_try_pop(resultQueue));
    if (!job)
        return false;
    takeOver(job);
    result = handBack(job);
    return true;
}

bool workersStarved() {
    return waitingWorkers.load(std::memory_order_relaxed) > 0
        && g_async_queue_length(resultQueue) > 0;
}

void drainResults(int idle) {
    abortFlag.store(1, std::memory_order_relaxed);
    for (int outstanding = slots - idle; outstanding > 0; --outstanding)
        freeJobs[freeCount++] = popResult(nullptr, nullptr);
    abortFlag.store(0, std::memory_order_relaxed);
}

std::size_t jobBytes(const Position& pos) {
    int live = pos.ply < pos.staticMoves ? pos.ply : pos.staticMoves;
    if (live < 0)
        live = 0;
    return sizeof(SearchJob) - sizeof(Position) + offsetof(Position, history)
         + std::size_t(live) * sizeof(HistoryEntry);
}

JobStats takeJobStats() {
    JobStats stats    = sentJobs;
    stats.searchingNs = searchingNs.exchange(0, std::memory_order_relaxed);
    sentJobs          = {};
    return stats;
}
