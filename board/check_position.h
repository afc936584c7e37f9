// SPDX-License-Identifier: GPL-3.0-or-later
// The consistency check of a position, a debugging aid: bitboards, rotated boards, square array
// and material must agree. Nothing calls it in normal play.
#pragma once

struct Position;

// Returns when every test passes; otherwise prints the position and ends the engine with the
// numbered message of the first test that failed.
void checkPosition(const Position& pos);
