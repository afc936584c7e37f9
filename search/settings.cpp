// SPDX-License-Identifier: GPL-3.0-or-later
// The search's settings with their start values, which "uci" prints as the defaults.
#include "search/settings.h"

int multiPv       = 1;
int threadCount   = 1;
int hashMegabytes = 64;
int limitStrength           = 0;
int strengthElo             = 1600;
unsigned searchTimeBudgetMs = 0;
