// SPDX-License-Identifier: GPL-3.0-or-later
// The search clock behind search/clock.h: one GLib timer, restarted by every "go".
#include "search/clock.h"

#include <glib.h>

namespace {
GTimer* searchClock = nullptr;
}

void searchClockStart() {
    if (!searchClock)
        searchClock = g_timer_new();
}

void searchClockFree() {
    if (searchClock)
        g_timer_destroy(searchClock);
    searchClock = nullptr;
}

double searchClockSeconds() { return searchClock ? g_timer_elapsed(searchClock, nullptr) : 0.0; }

void searchClockReset() {
    searchClockStart();
    g_timer_start(searchClock);
}
