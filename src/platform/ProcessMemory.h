#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Resident memory of this process, read from /proc/self/status.
struct ProcessMemoryCounters {
    bool valid = false;
    std::uint64_t residentBytes = 0;      // VmRSS
    std::uint64_t peakResidentBytes = 0;  // VmHWM
    std::uint64_t virtualBytes = 0;       // VmSize
};

ProcessMemoryCounters readProcessMemoryCounters();

// Parses the text of a /proc/<pid>/status file; exposed for tests.
ProcessMemoryCounters parseProcessStatus(std::string_view statusText);

// Physical memory available to start new work (MemAvailable of /proc/meminfo); none when the file
// cannot be read (errno in *errorCode) or has no such line.
std::optional<std::uint64_t> readAvailableMemoryBytes(int* errorCode = nullptr);
std::optional<std::uint64_t> parseMemAvailable(std::string_view meminfoText);
// The machine's physical memory (sysconf pages times page size); none when it cannot be told.
std::optional<std::uint64_t> readPhysicalMemoryBytes();
// Tests point the reading at another file; an empty path restores /proc/meminfo.
void setMemInfoPathForTesting(const std::string& path);
// Tests give the machine another amount of physical memory; none restores the real one.
void setPhysicalMemoryBytesForTesting(std::optional<std::uint64_t> bytes);

}  // namespace platform
