// The transposition table, shared by all searching threads without a lock.
#pragma once

// Allocates "Hash" megabytes (uncleared); a failed allocation is fatal.
void transTableAllocate();
void transTableFree();
void transTableClear();
