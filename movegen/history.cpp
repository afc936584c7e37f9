// SPDX-License-Identifier: GPL-3.0-or-later
// The history table of the search thread, zero at start, and each thread's choice of table.
#include "movegen/history.h"

HistoryTable historyTable{};
constinit thread_local HistoryTable* threadHistory = &historyTable;
