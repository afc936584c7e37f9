// SPDX-License-Identifier: GPL-3.0-or-later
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

// Makes the pages of a table present, from its start on, so that a search can be confined to
// the part that is present and never waits for a page fault. On a virtual machine whose host
// backs memory at its first use this costs milliseconds per 2 MB page: seconds for a table of
// gigabytes. Two threads share the work: one of normal priority that pauses while a search
// runs (tableMemorySearchRuns), and one of the lowest priority that goes on in the machine's
// idle time. The content is left as it is: a search may store into the table meanwhile. One
// table at a time; tableMemoryPrefaultStop must come before the memory is released, and ends
// the threads (at once, between two of their steps).
void tableMemoryPrefaultStart(void* memory, std::size_t bytes);
void tableMemoryPrefaultStop();
// Waits until the whole table is present (or the threads gave up) and ends the threads.
void tableMemoryPrefaultWait();
// How many bytes from the start of the table are present. All of the table when no thread
// could start: the pages then come with the searches, as they are used.
std::size_t tableMemoryPresent();
// Waits until at least the first bytes are present or maxMilliseconds have passed; returns
// tableMemoryPresent().
std::size_t tableMemoryWaitPresent(std::size_t bytes, unsigned maxMilliseconds);
// While a search runs, the thread of normal priority leaves the processors to it.
void tableMemorySearchRuns(bool running);
