// Zeroed table memory from anonymous mappings, aligned for transparent huge pages.
#include "search/table_memory.h"

#include <glib.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>

#ifndef MADV_POPULATE_WRITE
    #define MADV_POPULATE_WRITE 23  // Linux 5.14; older C libraries do not name it
#endif

namespace {
constexpr std::size_t HUGE_PAGE = std::size_t(2) << 20;
// One step of the background prefault: short, so that a stop is answered at once.
constexpr std::size_t PREFAULT_STEP = std::size_t(16) << 20;

struct Prefault {
    char* memory;
    std::size_t bytes;
};
Prefault prefaultJob        = {nullptr, 0};
GThread* prefaultThread     = nullptr;
std::atomic<bool> prefaultStopped{false};

gpointer prefaultMain(gpointer) {
    // Linux keeps a nice value per thread: this one runs only where nothing else wants the
    // processor, never at the cost of a search.
    setpriority(PRIO_PROCESS, 0, 19);
    for (std::size_t done = 0; done < prefaultJob.bytes; done += PREFAULT_STEP) {
        if (prefaultStopped.load(std::memory_order_relaxed))
            break;
        // Faults in the pages not yet there, zeroed, and leaves those that are alone; refused
        // before Linux 5.14, where the searches then take the pages as they go.
        if (madvise(prefaultJob.memory + done, std::min(PREFAULT_STEP, prefaultJob.bytes - done),
                    MADV_POPULATE_WRITE)
            != 0)
            break;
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
    prefaultJob = {static_cast<char*>(memory), bytes};
    prefaultStopped.store(false, std::memory_order_relaxed);
    // Without a thread the table still works: its pages then come with the searches.
    prefaultThread = g_thread_try_new("prefault", prefaultMain, nullptr, nullptr);
}

void tableMemoryPrefaultWait() {
    if (!prefaultThread)
        return;
    g_thread_join(prefaultThread);
    prefaultThread = nullptr;
}

void tableMemoryPrefaultStop() {
    prefaultStopped.store(true, std::memory_order_relaxed);
    tableMemoryPrefaultWait();
}
