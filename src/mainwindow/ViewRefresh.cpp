/*
 * Thins flight lines, reports what a dataset holds, picks the line the views follow and defers map
 * refreshes. The free functions keep no state between calls; DeferredRefresh does. Its schedule
 * either starts the one timer or notes a debt in m_owed, and releaseHold can turn that debt into a
 * new schedule. The timer merely emits timeout, so the connected receiver does the refreshing and
 * can fetch the single-line update with takePendingLine.
 */
#include "mainwindow/ViewRefresh.h"

#include "export/StationSeriesLookups.h"

#include "core/ProjectDataset.h"
#include "core/WorkerThreads.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

namespace mainwindow {

int flightPathStride(int storedStride)
{
    return std::clamp(storedStride < 2 ? 1 : storedStride, 1, 100);
}

namespace {

// One line's path: its first and last finite positions and every stride-th one between,
// without repeats of the point before.
Polyline decimatedPath(const core::Line& line, int stride, Polyline& positions)
{
    // The buffer belongs to the calling worker and is reused from line to line, so old positions
    // must go first.
    positions.clear();
    for (const core::Station& s : line.stations) {
        if (std::isfinite(s.easting) && std::isfinite(s.northing))
            positions.append(QPointF(s.easting, s.northing));
    }
    Polyline path;
    if (positions.isEmpty())
        return path;
    const qsizetype last = positions.size() - 1;
    path.reserve(last / stride + 2);
    path.append(positions.constFirst());
    // Stride must be at least 1 or the loop never ends. Ten positions at stride 4 keep indices 0,
    // 4 and 8, then 9 is added below as the end.
    for (qsizetype i = stride; i < last; i += stride) {
        if (positions[i] != path.constLast())
            path.append(positions[i]);
    }
    // Also keeps a line with a single position from getting that point twice.
    if (positions[last] != path.constLast())
        path.append(positions[last]);
    return path;
}

}  // namespace

QList<Polyline> decimatedFlightPaths(const QList<core::Line>& lines, int stride)
{
    // Zero would divide by zero in decimatedPath's reserve.
    stride = std::max(1, stride);
    qint64 stations = 0;
    for (const core::Line& line : lines)
        stations += line.stations.size();
    // A survey's walk over every station is a GUI-thread stall when done on one thread.
    std::vector<Polyline> perLine(size_t(lines.size()));
    // The shared counter hands each index to one worker, and each worker writes only the slot of
    // that index, so no lock is needed. Slots also keep the input order whichever worker finishes
    // first. The loop that collects them relies on all workers being done when the call returns.
    std::atomic<qsizetype> next{0};
    core::runOnWorkerThreads(core::workerThreadsFor(stations, 20000), [&](int) {
        Polyline positions;
        for (qsizetype i = next++; i < lines.size(); i = next++)
            perLine[size_t(i)] = decimatedPath(lines[i], stride, positions);
    });
    QList<Polyline> paths;
    paths.reserve(lines.size());
    for (Polyline& path : perLine)
        if (!path.isEmpty())
            paths.append(std::move(path));
    return paths;
}

DatasetFlags datasetFlags(const core::ProjectDataset& dataset)
{
    DatasetFlags flags;
    if (dataset.projectTem) {
        for (const core::ProjectTemEntry& entry : *dataset.projectTem) {
            // A positive count is enough, even with no values in the entry.
            if (entry.count > 0 || !entry.values.isEmpty()) {
                flags.tem = true;
                break;
            }
        }
    }
    for (const core::Line& line : dataset.lines) {
        if (!line.stations.isEmpty())
            flags.stations = true;
        for (const core::Station& s : line.stations) {
            if (!flags.cdi && !s.layers.isEmpty())
                flags.cdi = true;
            if (!flags.tem) {
                for (const core::StationSeries& series : s.series) {
                    if (series.kind == core::kTemSeriesKind && !series.samples.isEmpty()) {
                        flags.tem = true;
                        break;
                    }
                }
            }
            // Returning early loses nothing: having a station here means flags.stations was
            // already set for its line.
            if (flags.cdi && flags.tem)
                return flags;
        }
    }
    return flags;
}

std::optional<double> auxiliaryChannelNullValue(const core::StationSeries& series)
{
    return exporting::auxChannelNullValue(series);
}

double clampedTileOpacity(double stored)
{
    // std::clamp would hand a NaN back unchanged, since its comparisons are all false.
    if (std::isnan(stored))
        return 1.0;
    return std::clamp(stored, 0.0, 1.0);
}

QString displayDataTypeLabel(int displayDataType)
{
    switch (displayDataType) {
    case 0:
        return QCoreApplication::translate("MainWindow", "Resistivity (ohm·m)");
    case 1:
        return QCoreApplication::translate("MainWindow", "Log10 Resistivity");
    case 2:
        return QCoreApplication::translate("MainWindow", "Conductivity (S/m)");
    case 3:
        return QCoreApplication::translate("MainWindow", "Log10 Conductivity");
    default:
        return QCoreApplication::translate("MainWindow", "Value");
    }
}

QString resolveViewLineKey(const core::ProjectDataset& dataset, const QStringList& candidates)
{
    if (dataset.lines.isEmpty())
        return {};
    const QStringList& keys = dataset.linePaths();
    QStringList seen;
    for (const QString& candidate : candidates) {
        if (candidate.isEmpty() || seen.contains(candidate))
            continue;
        seen.append(candidate);
        const qsizetype index = keys.indexOf(candidate);
        // A key beyond the end of the lines has no line to show, so the next candidate is tried.
        if (index >= 0 && index < dataset.lines.size())
            return candidate;
    }
    for (qsizetype i = 0; i < dataset.lines.size(); ++i) {
        if (!dataset.lines[i].stations.isEmpty() && i < keys.size())
            return keys[i];
    }
    return keys.isEmpty() ? QString() : keys.constFirst();
}

DeferredRefresh::DeferredRefresh(QObject* parent) : QObject(parent) {}

void DeferredRefresh::schedule(int delayMs)
{
    // An unset targetVisible counts as not visible.
    const bool visible = targetVisible && targetVisible();
    if (!visible || m_startupPending || m_holds > 0) {
        // The delay isn't kept; an owed refresh is later scheduled with delay 0.
        m_owed = true;
        return;
    }
    if (!m_timer) {
        m_timer = new QTimer(this);
        m_timer->setSingleShot(true);
        connect(m_timer, &QTimer::timeout, this, &DeferredRefresh::timeout);
    }
    // Starting a running timer restarts it, so a burst of calls ends in one timeout, counted from
    // the last call.
    m_timer->start(std::max(delayMs, 0));
}

void DeferredRefresh::scheduleForLine(const QString& lineKey, int surfaceNumber, int delayMs)
{
    // An empty key or a surface below 1 leaves an earlier pending line in place, while the refresh
    // is still scheduled. A valid pair replaces the earlier one.
    if (!lineKey.isEmpty() && surfaceNumber > 0)
        m_pending = PendingLine{lineKey, surfaceNumber};
    schedule(delayMs);
}

void DeferredRefresh::releaseHold(bool runOwedRefresh)
{
    // A surplus release must not push the count below zero, or a later hold would not block.
    if (m_holds <= 0)
        return;
    --m_holds;
    if (m_holds == 0 && runOwedRefresh && m_owed) {
        // Cleared before scheduling, because schedule sets it again when the target is hidden or
        // the start-up refresh is still pending.
        m_owed = false;
        schedule(0);
    }
}

std::optional<DeferredRefresh::PendingLine> DeferredRefresh::takePendingLine()
{
    std::optional<PendingLine> pending = std::move(m_pending);
    // A moved-from optional still holds a value, so only the reset makes the next call return
    // empty.
    m_pending.reset();
    return pending;
}

void DeferredRefresh::stop()
{
    // The owed flag and the pending line survive a stop.
    if (m_timer)
        m_timer->stop();
}

bool DeferredRefresh::isActive() const
{
    return m_timer && m_timer->isActive();
}

}  // namespace mainwindow
