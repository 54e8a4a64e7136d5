#pragma once

#include <QList>
#include <QObject>
#include <QPointF>
#include <QString>

#include <functional>
#include <optional>

class QTimer;

namespace core {
struct Line;
struct StationSeries;
struct ProjectDataset;
}

namespace mainwindow {

using Polyline = QList<QPointF>;

// The plan-map basemap stride as the grid window uses it: above 100 counts as 100, below 2 as 1.
int flightPathStride(int storedStride);

// Each line's positioned stations thinned to every stride-th one, keeping both ends; lines
// without a positioned station give no polyline.
QList<Polyline> decimatedFlightPaths(const QList<core::Line>& lines, int stride);

// What a dataset holds, for the default visibility of the centre panels.
struct DatasetFlags {
    bool tem = false;       // project TEM entries with content, or TEM series with samples
    bool cdi = false;       // any station with CDI layers
    bool stations = false;  // any line with stations
};
DatasetFlags datasetFlags(const core::ProjectDataset& dataset);

// The "null_value" of an auxiliary series' metadata; empty when missing, not a number or not finite.
std::optional<double> auxiliaryChannelNullValue(const core::StationSeries& series);

// Stored tile opacity limited to [0, 1]; non-numbers count as 1.
double clampedTileOpacity(double stored);

// The colour-scale caption of a section display data type (0..3), "Value" for any other.
QString displayDataTypeLabel(int displayDataType);

// The line the views follow: the first candidate (preferred, current, selector) present in the
// key list with a line behind it, else the first line with stations, else the first key.
QString resolveViewLineKey(const core::ProjectDataset& dataset, const QStringList& candidates);

// The deferred plan-map refresh: one single-shot timer, nested holds that postpone it, a flag
// that a refresh is owed, and one pending single-line update.
class DeferredRefresh : public QObject {
    Q_OBJECT
public:
    struct PendingLine {
        QString lineKey;
        int surfaceNumber = 0;
    };

    explicit DeferredRefresh(QObject* parent = nullptr);

    // Whether the refresh target (the plan map) exists and is visible.
    std::function<bool()> targetVisible;

    void setStartupRefreshPending(bool pending) { m_startupPending = pending; }
    bool startupRefreshPending() const { return m_startupPending; }

    // Restarts the timer when the target is visible, the start-up refresh has run and no hold
    // is active; otherwise only records that a refresh is owed.
    void schedule(int delayMs);
    void scheduleForLine(const QString& lineKey, int surfaceNumber, int delayMs);
    void acquireHold() { ++m_holds; }
    // The last hold's release with runOwedRefresh runs an owed refresh; no hold: nothing.
    void releaseHold(bool runOwedRefresh);
    int holdCount() const { return m_holds; }

    bool refreshOwed() const { return m_owed; }
    void setRefreshOwed(bool owed) { m_owed = owed; }
    std::optional<PendingLine> takePendingLine();
    void clearPendingLine() { m_pending.reset(); }
    void stop();
    bool isActive() const;

signals:
    void timeout();

private:
    QTimer* m_timer = nullptr;
    bool m_startupPending = true;
    int m_holds = 0;
    bool m_owed = false;
    std::optional<PendingLine> m_pending;
};

}  // namespace mainwindow
