// Memory for the large tables (hash table, pawn table): zeroed pages straight from the system,
// so that nothing is written at allocation, in transparent huge pages where the system gives
// them (fewer page faults and translation misses at every probe).
#pragma once

#include <cstddef>

// bytes of zeroed memory, aligned to 2 MB when it is at least that large, or nullptr when the
// system refuses. Huge pages are asked for and silently done without where they are refused.
void* tableMemoryAllocate(std::size_t bytes);
// Releases what tableMemoryAllocate gave for the same size; nothing for nullptr.
void tableMemoryFree(void* memory, std::size_t bytes);
