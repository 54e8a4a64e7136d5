/*
 * Feeds literal status and meminfo text to the parsers, then calls the matching readers on the
 * live process and machine.
 */
#include "platform/ProcessMemory.h"

#include <gtest/gtest.h>

#include <vector>

TEST(ProcessMemory, ParsesStatusText)
{
    // VmPeak is the peak of virtual size, so its 9999 must not surface as the resident peak, which
    // comes from VmHWM.
    const auto counters = platform::parseProcessStatus(
        "Name:\tx\nVmPeak:\t  9999 kB\nVmHWM:\t    2048 kB\nVmRSS:\t    1024 kB\nThreads:\t1\n");
    EXPECT_TRUE(counters.valid);
    EXPECT_EQ(counters.residentBytes, 1024u * 1024u);
    EXPECT_EQ(counters.peakResidentBytes, 2048u * 1024u);
    EXPECT_EQ(counters.virtualBytes, 0u);  // VmSize absent from this text
    EXPECT_EQ(platform::parseProcessStatus("VmSize:\t 8 kB\nVmHWM:\t 1 kB\nVmRSS:\t 1 kB\n").virtualBytes, 8192u);
}

TEST(ProcessMemory, MissingOrGarbledFieldsAreInvalid)
{
    EXPECT_FALSE(platform::parseProcessStatus("").valid);
    // VmRSS alone is not enough: VmHWM is required too, while a missing VmSize is tolerated.
    EXPECT_FALSE(platform::parseProcessStatus("VmRSS:\t 12 kB\n").valid);
    EXPECT_FALSE(platform::parseProcessStatus("VmRSS:\tabc kB\nVmHWM:\t 1 kB\n").valid);
}

TEST(ProcessMemory, ReadsThisProcessAndSeesGrowth)
{
    const auto before = platform::readProcessMemoryCounters();
    ASSERT_TRUE(before.valid);
    EXPECT_GT(before.residentBytes, 0u);
    EXPECT_GE(before.peakResidentBytes, before.residentBytes);
    // Filling the block touches its pages, which makes them resident.
    std::vector<char> block(64u << 20, 1);
    const auto after = platform::readProcessMemoryCounters();
    ASSERT_TRUE(after.valid);
    // Half of the 64 MiB is enough, leaving room for other pages released in between.
    EXPECT_GT(after.residentBytes, before.residentBytes + (32u << 20));
    EXPECT_EQ(block[12345], 1);
}

TEST(ProcessMemory, AvailableMemoryFromMeminfo)
{
    EXPECT_EQ(platform::parseMemAvailable("MemTotal:  1000 kB\nMemAvailable:   2048 kB\n"), 2048u * 1024u);
    EXPECT_FALSE(platform::parseMemAvailable("MemTotal:  1000 kB\n"));
    EXPECT_FALSE(platform::parseMemAvailable("MemAvailable: lots\n"));
    EXPECT_TRUE(platform::readAvailableMemoryBytes());  // this machine's

    int error = 0;
    platform::setMemInfoPathForTesting("/nonexistent/meminfo");
    EXPECT_FALSE(platform::readAvailableMemoryBytes(&error));
    EXPECT_NE(error, 0);
    // The override outlasts the call, so it is cleared here; the EXPECT checks above let this run
    // even when they fail.
    platform::setMemInfoPathForTesting({});
    EXPECT_TRUE(platform::readAvailableMemoryBytes());
}
