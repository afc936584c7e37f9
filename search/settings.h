// The settings the search reads: set by the UCI options of the front end, read by the root
// search, the worker pool and the hash table.
#pragma once

extern int multiPv;  // "MultiPV", 1..20
// The most searching threads "Threads" may ask for.
constexpr int MAX_THREADS = 16;
extern int threadCount;    // "Threads", 1..MAX_THREADS; 1 = no worker threads
extern int hashMegabytes;  // "Hash", 1..4096
