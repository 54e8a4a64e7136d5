#pragma once

#include "platform/ProcessMemory.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

namespace benchsupport {

// Peak resident memory the work adds, measured in a child process so that earlier cases do not
// hide it; -1 when it cannot be measured.
inline double peakAddedBytesInChild(const std::function<void()>& work)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {  // resets the peak to the current size
            std::fputs("5", f);
            std::fclose(f);
        }
        const auto before = platform::readProcessMemoryCounters();
        work();
        const auto after = platform::readProcessMemoryCounters();
        const double added = double(after.peakResidentBytes) - double(before.residentBytes);
        [[maybe_unused]] const auto written = write(fds[1], &added, sizeof added);
        _exit(0);
    }
    close(fds[1]);
    double added = -1;
    if (read(fds[0], &added, sizeof added) != sizeof added)
        added = -1;
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return added;
}

}  // namespace benchsupport
