// SPDX-License-Identifier: GPL-3.0-or-later
// The helper threads of the parallel search: "Threads" - 1 of them beside the search thread,
// started with the pool. Each waits on a job queue for a search to help with, runs it
// (helperSearch, search/parallel.h) and hands the job back on a result queue.
#pragma once

#include <cstdint>

struct HelperTask;
struct RootMove;

// Starts the pool when "Threads" is above 1: its two queues and "Threads" - 1 helper threads,
// each with history and evaluation tables of its own. A thread that cannot be created, or
// memory for its tables that cannot be had, is a fatal error.
void startWorkers();
// Sets stopFlag; ends, joins and releases the helpers and queues when a pool is running.
void stopWorkers();
// Number of helper threads running: 0 without a pool.
int workerCount();

// Hands the task to every helper and returns at once; each helper searches it until the
// search ends (helperSearch). The task must stay unchanged until collectHelpers returns.
void sendHelpers(const HelperTask& task);
// Waits until every helper has handed its task back. Afterwards both queues are empty and no
// helper touches the task or any shared table.
void collectHelpers();
// Helper i's (0 .. workerCount() - 1) last completed iteration's best root entry, as it stood
// when the helpers were collected (depth 0: none). Read between collectHelpers and the next
// sendHelpers only.
const RootMove& helperResult(int i);

// Since the last call: the searches handed to the helpers, and the time the helpers spent in
// them (summed over the helpers); starts the count again. For the thread that sends, between
// searches.
struct HelperStats {
    std::uint64_t searches;
    std::uint64_t searchingNs;
};
HelperStats takeHelperStats();
