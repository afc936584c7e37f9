// SPDX-License-Identifier: GPL-3.0-or-later
// The search clock: seconds since the last "go". GLib's timer behind a plain interface, so that
// the search needs no GLib header.
#pragma once

// Start-up and "quit" create and release the clock; the tool and the tests search without them,
// and the clock then starts at its first reset.
void searchClockStart();
void searchClockFree();
double searchClockSeconds();
void searchClockReset();
