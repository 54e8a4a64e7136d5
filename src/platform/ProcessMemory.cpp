/*
 * Reads memory figures from the text of /proc files and from sysconf, and gives them in bytes. The
 * parsers work on text alone; the readers load a whole file through readWholeFile() and hand it to
 * them. Two function-local statics hold what tests put in place of the meminfo path and the
 * physical memory; they are shared by the whole process without a lock, so they are to be set
 * before other threads read.
 */
#include "platform/ProcessMemory.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <string>

#include <unistd.h>

namespace platform {
namespace {

// "VmRSS:\t  12345 kB" -> bytes; false when the value does not parse.
bool parseKilobytes(std::string_view rest, std::uint64_t& bytes)
{
    // from_chars skips no blanks itself. For "\t  12345 kB" i stops at 3, parsing ends at the
    // space before the unit, and the result is 12345 * 1024 = 12641280 bytes.
    std::size_t i = 0;
    while (i < rest.size() && (rest[i] == ' ' || rest[i] == '\t'))
        ++i;
    std::uint64_t kb = 0;
    const auto [ptr, ec] = std::from_chars(rest.data() + i, rest.data() + rest.size(), kb);
    if (ec != std::errc())
        return false;
    bytes = kb * 1024u;
    return true;
}

}  // namespace

ProcessMemoryCounters parseProcessStatus(std::string_view text)
{
    ProcessMemoryCounters counters;
    bool haveRss = false;
    bool haveHwm = false;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        // A last line without a newline is still read: substr(0, npos) takes all that remains, and
        // the emptied text ends the loop.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.starts_with("VmRSS:"))
            haveRss = parseKilobytes(line.substr(6), counters.residentBytes);
        else if (line.starts_with("VmHWM:"))
            haveHwm = parseKilobytes(line.substr(6), counters.peakResidentBytes);
        else if (line.starts_with("VmSize:"))
            parseKilobytes(line.substr(7), counters.virtualBytes);
    }
    // The virtual size does not count towards `valid`. A kernel thread's status has no Vm lines,
    // so its counters stay 0 and invalid.
    counters.valid = haveRss && haveHwm;
    return counters;
}

namespace {

std::string& memInfoPath()
{
    static std::string path = "/proc/meminfo";
    return path;
}

bool readWholeFile(const char* path, std::string* text, int* errorCode)
{
    std::FILE* file = std::fopen(path, "re");
    if (!file) {
        if (errorCode)
            *errorCode = errno;
        return false;
    }
    char buffer[4096];
    // Files in /proc report a size of 0, so the text is read until fread returns nothing rather
    // than by a size asked for beforehand.
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        text->append(buffer, n);
    std::fclose(file);
    return true;
}

}  // namespace

ProcessMemoryCounters readProcessMemoryCounters()
{
    std::string text;
    if (!readWholeFile("/proc/self/status", &text, nullptr))
        return {};
    return parseProcessStatus(text);
}

std::optional<std::uint64_t> parseMemAvailable(std::string_view text)
{
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        std::uint64_t bytes = 0;
        // A line whose number does not parse is passed over and the search goes on.
        if (line.starts_with("MemAvailable:") && parseKilobytes(line.substr(13), bytes))
            return bytes;
    }
    return std::nullopt;
}

std::optional<std::uint64_t> readAvailableMemoryBytes(int* errorCode)
{
    std::string text;
    if (!readWholeFile(memInfoPath().c_str(), &text, errorCode))
        return std::nullopt;
    const std::optional<std::uint64_t> bytes = parseMemAvailable(text);
    // EINVAL marks a file that was opened but gave no usable figure; a failed open has already
    // left its own errno there.
    if (!bytes && errorCode)
        *errorCode = EINVAL;
    return bytes;
}

namespace {
std::optional<std::uint64_t>& physicalMemoryOverride()
{
    // Empty means that no test value is set and sysconf is asked.
    static std::optional<std::uint64_t> bytes;
    return bytes;
}
}  // namespace

void setPhysicalMemoryBytesForTesting(std::optional<std::uint64_t> bytes)
{
    physicalMemoryOverride() = bytes;
}

std::optional<std::uint64_t> readPhysicalMemoryBytes()
{
    if (physicalMemoryOverride())
        return physicalMemoryOverride();
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return std::nullopt;
    // Widened before multiplying: 4194304 pages of 4096 bytes make 17179869184, more than a 32-bit
    // long can hold.
    return std::uint64_t(pages) * std::uint64_t(pageSize);
}

void setMemInfoPathForTesting(const std::string& path)
{
    memInfoPath() = path.empty() ? std::string("/proc/meminfo") : path;
}

}  // namespace platform
