// The search clock: seconds since the last "go". GLib's timer behind a plain interface, so that
// the search needs no GLib header.
#pragma once

double searchClockSeconds();
void searchClockReset();
