#pragma once

#include "processing/PlanGridRecords.h"

namespace processing::plangrid {

// One plan-grid export: the survey footprint once, then every channel gridded by the GMT worker on
// a small private pool, masked to the footprint and written as a georeferenced grid. Blocks until
// done; every hook runs on the calling thread, which sleeps at most 50 ms between passes.
class PlanGridExportRunner {
public:
    static PlanGridExportRunnerResult run(const PlanGridExportRunnerInput& input, const PlanGridExportRunnerHooks& hooks);

    // The pool size for `channels` channels and the request's bound, for a machine with
    // `idealThreads` threads: at most 8, never more than either bound, at least 1.
    static int workerCount(int idealThreads, int channels, int requested);
};

}  // namespace processing::plangrid
