#include "platform/Allocator.h"

#include <malloc.h>

namespace platform {

bool tuneAllocatorForLargeData()
{
    // Blocks below 256 MiB come from the heap, and up to 1 GiB of free heap stays mapped.
    constexpr int kMmapThreshold = 256 * 1024 * 1024;
    constexpr int kTrimThreshold = 1024 * 1024 * 1024;
    const bool mmapSet = mallopt(M_MMAP_THRESHOLD, kMmapThreshold) == 1;
    const bool trimSet = mallopt(M_TRIM_THRESHOLD, kTrimThreshold) == 1;
    return mmapSet && trimSet;
}

}  // namespace platform
