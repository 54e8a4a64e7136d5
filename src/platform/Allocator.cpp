/*
 * Passes memory policy to glibc's malloc and, for huge pages, to the kernel, keeping no state of
 * its own.
 */
#include "platform/Allocator.h"

#include <malloc.h>
#include <sys/mman.h>

#include <cstdint>

namespace platform {

bool tuneAllocatorForLargeData()
{
    // Blocks below 256 MiB come from the heap, and up to 1 GiB of free heap stays mapped.
    constexpr int kMmapThreshold = 256 * 1024 * 1024;
    constexpr int kTrimThreshold = 1024 * 1024 * 1024;
    // Both calls run before their results are joined, so a refused first setting does not skip the
    // second.
    const bool mmapSet = mallopt(M_MMAP_THRESHOLD, kMmapThreshold) == 1;
    const bool trimSet = mallopt(M_TRIM_THRESHOLD, kTrimThreshold) == 1;
    return mmapSet && trimSet;
}

bool returnFreeHeap()
{
    return malloc_trim(0) == 1;
}

void adviseHugePages(void* data, std::size_t bytes)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t kHuge = std::uintptr_t(2) << 20;
    // The start rounds up and the end down: 4 MiB at address 3 MiB yields the span 4 to 6 MiB.
    const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(kHuge - 1);
    if (end > begin)
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

}  // namespace platform
