#include "platform/Allocator.h"
#include "platform/ProcessMemory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <malloc.h>

// A large block freed after tuning stays in the process for the next allocation instead of
// going back to the kernel.
TEST(Allocator, FreedLargeBlocksStayInTheProcess)
{
    ASSERT_TRUE(platform::tuneAllocatorForLargeData());
    constexpr std::size_t kBlock = 64u * 1024 * 1024;
    char* block = static_cast<char*>(std::malloc(kBlock));
    ASSERT_NE(block, nullptr);
    std::memset(block, 1, kBlock);
    const std::size_t heapBefore = mallinfo2().arena;
    std::free(block);
    const struct mallinfo2 after = mallinfo2();
    EXPECT_GE(heapBefore, kBlock);  // served from the heap, not a private mapping
    EXPECT_GE(after.fordblks, kBlock);  // and kept, free, after release
}

// Asked to, the process hands the kept free heap back: the block leaves the resident memory.
TEST(Allocator, FreeHeapGoesBackWhenAskedFor)
{
    ASSERT_TRUE(platform::tuneAllocatorForLargeData());
    constexpr std::size_t kBlock = 64u * 1024 * 1024;
    char* block = static_cast<char*>(std::malloc(kBlock));
    ASSERT_NE(block, nullptr);
    std::memset(block, 1, kBlock);
    const double touched = double(platform::readProcessMemoryCounters().residentBytes);
    std::free(block);
    const double kept = double(platform::readProcessMemoryCounters().residentBytes);
    EXPECT_GT(kept, touched - double(kBlock) / 2);  // freed, still resident
    EXPECT_TRUE(platform::returnFreeHeap());
    const double returned = double(platform::readProcessMemoryCounters().residentBytes);
    EXPECT_LT(returned, kept - double(kBlock) * 3 / 4);
}
