// Zeroed table memory from anonymous mappings, aligned for transparent huge pages.
#include "engine/table_memory.h"

#include <sys/mman.h>

#include <cstdint>

namespace {
constexpr std::size_t HUGE_PAGE = std::size_t(2) << 20;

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
