// The worker pool on GLib threads and two asynchronous queues. Only the search thread sends and
// receives jobs; only the main thread starts and stops the pool, between searches.
#include "engine/workers.h"

#include <glib.h>

#include "board/fatal.h"
#include "board/position.h"
#include "engine/options.h"
#include "search/search.h"

#if defined(__SANITIZE_THREAD__)
    #include <sanitizer/tsan_interface.h>
#endif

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
// The size of the running pool, which stopWorkers must end: "Threads" may already hold the next
// value when it runs.
int poolSize = 0;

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

gpointer workerLoop(gpointer) {
    for (;;) {
        SearchJob* job = pop(jobQueue);
        if (job->kind == QUIT_MESSAGE)
            return nullptr;
        if (job->kind != SEARCH_JOB)
            fatalError("Thread message is wrong! (%u)\n", job->kind);
        job->result = search(job->position, job->alpha, job->beta, job->depth, job->ply,
                             job->nullAllowed);
        push(resultQueue, job);
    }
}
}  // namespace

void startWorkers() {
    if (threadCount <= 1 || poolSize != 0)
        return;
    jobQueue    = g_async_queue_new();
    resultQueue = g_async_queue_new();
    workers     = g_new0(GThread*, threadCount);
    for (int i = 0; i < threadCount; ++i) {
        GError* error = nullptr;
        workers[i]    = g_thread_try_new("worker", workerLoop, nullptr, &error);
        if (!workers[i])
            fatalError("Cannot create worker thread %d of %d: %s\n", i + 1, threadCount,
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
    workers  = nullptr;
    poolSize = 0;
    g_async_queue_unref(jobQueue);
    g_async_queue_unref(resultQueue);
    jobQueue    = nullptr;
    resultQueue = nullptr;
}

int workerCount() { return poolSize; }

void sendJob(const Position& pos, Move move, int alpha, int beta, int depth, int ply,
             int nullAllowed, unsigned tag) {
    SearchJob* job   = g_new(SearchJob, 1);
    job->kind        = SEARCH_JOB;
    job->position    = pos;
    job->alpha       = alpha;
    job->beta        = beta;
    job->depth       = depth;
    job->ply         = ply;
    job->nullAllowed = nullAllowed;
    job->move        = move;
    job->result      = 0;
    job->tag         = tag;
    push(jobQueue, job);
}

JobResult receiveResult() {
    SearchJob* job          = pop(resultQueue);
    const JobResult result = {job->result, job->move, job->alpha, job->tag};
    g_free(job);
    return result;
}

void drainResults(int idle) {
    abortFlag.store(1, std::memory_order_relaxed);
    for (int outstanding = poolSize - idle; outstanding > 0; --outstanding)
        g_free(pop(resultQueue));
    abortFlag.store(0, std::memory_order_relaxed);
}
