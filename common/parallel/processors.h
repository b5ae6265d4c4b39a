#pragma once
// How many processors this process may use, and so how many worker threads a job gets.
// Every thread of the suite is started through this folder (see docs/parallel.md).

#include <string_view>

namespace brightpost::parallel {

// The processors the calling thread may run on (its affinity mask, as taskset sets it),
// fewer when its control group caps its CPU time (cgroup v2 cpu.max, rounded up).
// At least 1. Reads the mask and two small files each call: ask once per job.
int UsableProcessors();

// Worker threads for a job that can keep up to `most` busy: 0 on one usable processor
// (the caller then does all the work itself and no thread starts), else
// min(most, UsableProcessors()). `most` below 1 counts as 1.
int WorkersFor(int most);

// The processors a cgroup v2 cpu.max line allows ("150000 100000" gives 2, rounded up;
// "max 100000" and anything unreadable give 0, no cap).
int ProcessorsOfQuota(std::string_view cpuMax);

}  // namespace brightpost::parallel
