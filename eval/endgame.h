// SPDX-License-Identifier: GPL-3.0-or-later
// Exact knowledge of small endgames: the outside bitbase library, and fixed rules for the trivial
// draws and the basic mates by material signature. Both answer from the side to move's side.
#pragma once

#include "board/position.h"

// Asks the bitbase library (which must be loaded) about a position of at most five men, kings
// included. On an answer: counts it in bitbaseHits, sets score to it unchanged, returns true.
[[nodiscard]] bool probeBitbases(const Position& pos, int& score);

// The draws and mates of at most four men that the material alone decides. Returns false when no
// rule covers the position.
[[nodiscard]] bool recogniseEndgame(const Position& pos, int& score);
