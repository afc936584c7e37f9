// SPDX-License-Identifier: GPL-3.0-or-later
// Where the engine finds its data (the book and the bitbase directory) when a relative name
// does not exist from the working directory: beside the executable, then in the directories an
// installation puts them in, computed from the executable's own place so that any prefix works.
#pragma once

#include <string>

// Data directories relative to the installation prefix P (the engine is P/games/quelmar).
constexpr const char* INSTALLED_BOOK_DIRECTORY     = "share/quelmar";
constexpr const char* INSTALLED_BITBASES_DIRECTORY = "lib/quelmar";

// The running program's own path, symbolic links resolved; empty when the system cannot tell
// (no /proc, or a path longer than the system allows).
std::string executablePath();

// The name to open for the data path `name`: the name itself when it is absolute, empty, or
// names something from the working directory; else the first of executableDirectory/name and
// prefix/installedDirectory/name that exists, where prefix is the executable directory's parent.
// A candidate counts when name + `inside` exists and is no directory ("egbbso.so" for the
// bitbases' directory, nothing for the book). When none does, the name as given, so that its
// failure is reported under the name the user gave.
std::string findDataPath(const std::string& name, const char* installedDirectory,
                         const char* inside, const std::string& executable);
