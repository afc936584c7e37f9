// SPDX-License-Identifier: GPL-3.0-or-later
// The per-thread counter lines.
#include "search/thread_lines.h"

ThreadLine threadLines[MAX_COUNTING_THREADS];
constinit thread_local int ownThreadLine = 0;
