// The one history table of the process, zero at start.
#include "movegen/history.h"

HistoryTable historyTable{};
