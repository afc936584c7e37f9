// The worker thread pool that runs the sub-searches of the parallel search.
#pragma once

// Starts "Threads" workers and their two queues when "Threads" is above 1.
void startWorkers();
// Sets stopFlag; ends, joins and releases the workers and queues when "Threads" is above 1.
void stopWorkers();
