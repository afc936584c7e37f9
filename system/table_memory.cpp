// SPDX-License-Identifier: GPL-3.0-or-later
// Zeroed table memory from anonymous mappings, aligned for transparent huge pages.
#include "system/table_memory.h"

#include <glib.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace {
constexpr std::size_t HUGE_PAGE = std::size_t(2) << 20;
// One step of the prefault, a huge page: short, so that a stop or a search is answered at once,
// and the unit in which the present part grows.
constexpr std::size_t PREFAULT_STEP = HUGE_PAGE;
constexpr std::size_t SMALL_PAGE    = 4096;
constexpr std::size_t NOT_TAKEN     = SIZE_MAX;

enum PrefaultRole { EAGER, IDLE, PREFAULT_ROLES };

// The job, under the mutex. Steps before `next` are done but for those still being taken;
// the part present is the part before the first of these.
struct Prefault {
    char* memory                       = nullptr;
    std::size_t bytes                  = 0;
    std::size_t next                   = 0;
    std::size_t taking[PREFAULT_ROLES] = {NOT_TAKEN, NOT_TAKEN};
    bool stopped                       = false;
    bool searchRuns                    = false;
};
// Never destroyed: a fatal error ends the process through exit() while the threads may run.
std::mutex& prefaultMutex               = *new std::mutex;
std::condition_variable& prefaultChange = *new std::condition_variable;
Prefault prefault;
GThread* prefaultThreads[PREFAULT_ROLES] = {nullptr, nullptr};
// Written under the mutex, read without it.
std::atomic<std::size_t> presentBytes{0};

// Faults the pages in, zeroed, by one atomic no-op write per small page, which leaves what a
// search stored as it is. A page fault locks only the table's own mapping, where madvise's
// MADV_POPULATE_WRITE would hold the process's whole address space for a step: every thread
// start or mapping meanwhile (a new search thread's stack) would wait for the step to end, and
// for the thread of the lowest priority that may be long.
void makePresent(char* memory, std::size_t bytes) {
    for (std::size_t offset = 0; offset < bytes; offset += SMALL_PAGE)
        std::atomic_ref<std::uint32_t>(*reinterpret_cast<std::uint32_t*>(memory + offset))
            .fetch_or(0, std::memory_order_relaxed);
}

// Under the mutex.
void publishPresent() {
    std::size_t present = prefault.next;
    for (const std::size_t taken : prefault.taking)
        present = std::min(present, taken);
    presentBytes.store(std::min(present, prefault.bytes), std::memory_order_release);
    prefaultChange.notify_all();
}

gpointer prefaultMain(gpointer data) {
    const auto role = PrefaultRole(GPOINTER_TO_INT(data));
    // Linux keeps a nice value per thread: this one runs only where nothing else wants the
    // processor, never at the cost of a search.
    if (role == IDLE)
        setpriority(PRIO_PROCESS, 0, 19);
    std::unique_lock<std::mutex> lock(prefaultMutex);
    for (;;) {
        prefaultChange.wait(lock, [role] {
            return prefault.stopped || prefault.next >= prefault.bytes || role == IDLE
                   || !prefault.searchRuns;
        });
        if (prefault.stopped || prefault.next >= prefault.bytes)
            break;
        const std::size_t offset = prefault.next;
        prefault.next += PREFAULT_STEP;
        prefault.taking[role] = offset;
        lock.unlock();
        makePresent(prefault.memory + offset, std::min(PREFAULT_STEP, prefault.bytes - offset));
        lock.lock();
        prefault.taking[role] = NOT_TAKEN;
        publishPresent();
    }
    return nullptr;
}

void* mapZeroed(std::size_t bytes) {
    void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return memory == MAP_FAILED ? nullptr : memory;
}
}  // namespace

void* tableMemoryAllocate(std::size_t bytes) {
    if (bytes == 0)
        return nullptr;
    if (bytes < HUGE_PAGE || bytes > SIZE_MAX - HUGE_PAGE)
        return mapZeroed(bytes);
    // A huge page needs a 2 MB boundary: map 2 MB more than asked, keep the aligned part and
    // give the ends back.
    const std::size_t reserved = bytes + HUGE_PAGE;
    char* start                = static_cast<char*>(mapZeroed(reserved));
    if (!start)
        return mapZeroed(bytes);  // no room for the margin: unaligned, without huge pages
    const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(start);
    char* aligned = start + ((HUGE_PAGE - address % HUGE_PAGE) % HUGE_PAGE);
    if (aligned != start)
        munmap(start, std::size_t(aligned - start));
    char* end = aligned + bytes;
    if (end != start + reserved)
        munmap(end, std::size_t(start + reserved - end));
#ifdef MADV_HUGEPAGE
    // Refused where the kernel has no transparent huge pages or they are switched off: the
    // mapping then simply keeps its small pages.
    madvise(aligned, bytes, MADV_HUGEPAGE);
#endif
    return aligned;
}

void tableMemoryFree(void* memory, std::size_t bytes) {
    if (memory)
        munmap(memory, bytes);
}

void tableMemoryPrefaultStart(void* memory, std::size_t bytes) {
    tableMemoryPrefaultStop();
    {
        const std::lock_guard<std::mutex> lock(prefaultMutex);
        prefault.memory  = static_cast<char*>(memory);
        prefault.bytes   = bytes;
        prefault.next    = 0;
        prefault.stopped = false;
        presentBytes.store(0, std::memory_order_release);
    }
    prefaultThreads[EAGER] =
        g_thread_try_new("prefault", prefaultMain, GINT_TO_POINTER(EAGER), nullptr);
    if (!prefaultThreads[EAGER]) {
        // Without the thread the table still works, all of it: its pages then come with the
        // searches.
        const std::lock_guard<std::mutex> lock(prefaultMutex);
        prefault.next = bytes;
        publishPresent();
        return;
    }
    // Without this one the other does the work alone.
    prefaultThreads[IDLE] =
        g_thread_try_new("prefault-idle", prefaultMain, GINT_TO_POINTER(IDLE), nullptr);
}

void tableMemoryPrefaultWait() {
    for (GThread*& thread : prefaultThreads) {
        if (thread)
            g_thread_join(thread);
        thread = nullptr;
    }
}

void tableMemoryPrefaultStop() {
    {
        const std::lock_guard<std::mutex> lock(prefaultMutex);
        prefault.stopped = true;
        prefaultChange.notify_all();
    }
    tableMemoryPrefaultWait();
}

std::size_t tableMemoryPresent() { return presentBytes.load(std::memory_order_acquire); }

std::size_t tableMemoryWaitPresent(std::size_t bytes, unsigned maxMilliseconds) {
    std::unique_lock<std::mutex> lock(prefaultMutex);
    prefaultChange.wait_for(lock, std::chrono::milliseconds(maxMilliseconds), [bytes] {
        return presentBytes.load(std::memory_order_relaxed) >= std::min(bytes, prefault.bytes)
               || prefault.stopped;
    });
    return presentBytes.load(std::memory_order_relaxed);
}

void tableMemorySearchRuns(bool running) {
    const std::lock_guard<std::mutex> lock(prefaultMutex);
    prefault.searchRuns = running;
    prefaultChange.notify_all();
}
