// SPDX-License-Identifier: GPL-3.0-or-later
// The settings the search reads: set by the UCI options of the front end, read by the root
// search, the worker pool and the hash table.
#pragma once

extern int multiPv;  // "MultiPV", 1..20
// The most searching threads "Threads" may ask for.
constexpr int MAX_THREADS = 16;
extern int threadCount;    // "Threads", 1..MAX_THREADS; 1 = no worker threads
extern int hashMegabytes;  // "Hash", 1..4096

// Strength levels: "UCI_LimitStrength" (1 = true) and "UCI_Elo", STRENGTH_ELO_MIN..MAX.
constexpr int STRENGTH_ELO_MIN = 1200;
constexpr int STRENGTH_ELO_MAX = 2000;
extern int limitStrength;
extern int strengthElo;
// The time budget of the running "go" in milliseconds, 0 when it has none; written by the front
// end before the search thread starts.
extern unsigned searchTimeBudgetMs;
