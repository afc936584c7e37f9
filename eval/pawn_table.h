// The pawn table: pawn-structure scores and passed-pawn sets cached by pawn structure.
#pragma once

void allocatePawnTable();
void freePawnTable();
