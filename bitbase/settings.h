// SPDX-License-Identifier: GPL-3.0-or-later
// The bitbase library's settings: set by the UCI options of the front end, read by bitbaseLoad.
#pragma once

#include <string>

extern std::string bitbasesPath;   // "Bitbases Path", the library's directory, ends in "/"
extern int bitbaseCacheMegabytes;  // "Bitbases Cache Size", 1..256
