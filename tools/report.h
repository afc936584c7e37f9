// SPDX-License-Identifier: GPL-3.0-or-later
// The HTML report of an analyse run: one self-contained page (no network, no outside scripts or
// fonts) with, for each game, the summary and accuracy per side, the evaluation graph, the moves
// with their marks and the board of the selected move with its evaluation bar, all drawn by the
// page's own script with pieces of its own.
#pragma once

#include <string>
#include <vector>

#include "games/annotate.h"

// Writes the page; false when the file cannot be written.
bool writeReport(const std::vector<games::AnnotatedGame>& annotated, const std::string& source,
                 const std::string& path);
// A text as a JSON string that is safe inside a <script> element.
std::string jsonString(const std::string& text);
