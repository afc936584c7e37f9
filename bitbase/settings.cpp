// SPDX-License-Identifier: GPL-3.0-or-later
// The bitbase library's settings with their start values, which "uci" prints as the defaults.
#include "bitbase/settings.h"

std::string bitbasesPath  = "./egbb/";
int bitbaseCacheMegabytes = 16;
