#pragma once

#include <cstdint>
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

}  // namespace platform
