// SPDX-License-Identifier: GPL-3.0-or-later
// The book's settings with their start values, which "uci" prints as the defaults.
#include "book/settings.h"

int ownBook          = 1;
std::string bookFile = "./performance.bin";
