// SPDX-License-Identifier: GPL-3.0-or-later
// Playing the move texts of a "position ... moves ..." command.
#pragma once

struct Position;

// Plays every blank-separated move text of text (up to its end of line) on the position; a text
// that matches no legal move is fatal after the position printout.
void playMoves(Position& pos, const char* text);
