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

// Takes the pages of a table in the background, in a thread of the lowest priority, so that
// neither the "setoption" that allocates the table nor the searches that follow pay for the
// page faults, as far as the machine has idle time. The content is left as it is: a search may
// store into the table meanwhile. One table at a time; tableMemoryPrefaultStop must come before
// the memory is released, and ends the thread (at once, between two of its steps).
void tableMemoryPrefaultStart(void* memory, std::size_t bytes);
void tableMemoryPrefaultStop();
// Waits until the background thread has taken every page (or given up) and ends it.
void tableMemoryPrefaultWait();
