#pragma once

#include "platform/ProcessMemory.h"

#include <QByteArray>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

namespace benchsupport {

// Peak resident memory the work adds, measured in a child process so that earlier cases do not
// hide it; -1 when it cannot be measured. Only for work in a process whose libraries have started
// no threads: a forked child of such a process can wait forever on a lock one of them held.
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

// The same in a fresh run of this benchmark program that runs only the benchmark `name`: safe
// after GDAL's worker threads have started. The benchmark asks isPeakMemoryRun(name) first; in
// the fresh run it does the work through reportPeakAdded() with peakMemoryRunValue() and stops.
inline constexpr const char* kPeakRunVariable = "TESSARON_BENCH_PEAK_RUN";
inline constexpr const char* kPeakValueVariable = "TESSARON_BENCH_PEAK_VALUE";
inline constexpr const char* kPeakPrefix = "peak_added_bytes=";

inline bool isPeakMemoryRun(const char* name)
{
    const char* run = std::getenv(kPeakRunVariable);
    return run && QByteArray(run) == name;
}

inline QString peakMemoryRunValue() { return QString::fromLocal8Bit(qgetenv(kPeakValueVariable)); }

inline void reportPeakAdded(const std::function<void()>& work)
{
    if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
    const auto before = platform::readProcessMemoryCounters();
    work();
    const auto after = platform::readProcessMemoryCounters();
    std::printf("%s%.0f\n", kPeakPrefix, double(after.peakResidentBytes) - double(before.residentBytes));
    std::fflush(stdout);
}

inline double peakAddedBytesInFreshRun(const char* name, const QString& value, int timeoutMs = 600000)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kPeakRunVariable), QString::fromLatin1(name));
    environment.insert(QString::fromLatin1(kPeakValueVariable), value);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.start(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget(),
                {QStringLiteral("--benchmark_filter=^%1(/|$)").arg(QString::fromLatin1(name))});
    if (!child.waitForFinished(timeoutMs)) {
        child.kill();
        child.waitForFinished(1000);
        return -1;
    }
    for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
        if (!line.startsWith(kPeakPrefix))
            continue;
        bool ok = false;
        const double added = line.mid(int(qstrlen(kPeakPrefix))).trimmed().toDouble(&ok);
        return ok ? added : -1;
    }
    return -1;
}

}  // namespace benchsupport
