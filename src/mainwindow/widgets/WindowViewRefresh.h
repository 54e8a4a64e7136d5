#pragma once

#include "mainwindow/ViewRefresh.h"

#include <QList>
#include <QRgb>
#include <QObject>

class MainWindow;
class QString;
class QTimer;

namespace core {
struct Line;
}

namespace mainwindow {

// The project's view settings applied to every view, and the scheduling of view refreshes: the
// deferred plan-map rebuild, the visible lines, the viewed station ranges and their progress.
class WindowViewRefresh : public QObject {
public:
    explicit WindowViewRefresh(MainWindow& window);
    ~WindowViewRefresh() override;

    void applyViewSettings();
    void refreshVisibleViews();
    void scheduleVisibleLinesUpdate();
    void scheduleDeferredRefresh(int delayMs);
    // The viewed station ranges drawn anew shortly.
    void scheduleViewedRangeRefresh();
    void scheduleDeferredRefreshForLine(const QString& lineKey, int surfaceNumber, int delayMs);
    void acquireRefreshHold();
    void releaseRefreshHold(bool runOwedRefresh);
    bool applyPendingDigitisedPlanUpdate();
    void refreshGridWindowLines();
    static QList<Polyline> decimatedFlightPaths(const QList<core::Line>& lines, int stride);
    void updateStationCdiColourMapping();
    void updateProfileCdiColourMapping();
    QString resolveViewLineKey(const QString& preferredKey) const;
    // Progress of the plan-map rebuild, per kind of values.
    void reportTauProgress(int done, int total);
    void reportAuxiliaryProgress(int done, int total);
    void reportDigitisedProgress(int done, int total);
    void runDeferredRefresh();
    // The line plot redrawn shortly (when its window is shown).
    void scheduleLinePlotRefresh();
    bool linePlotRefreshPending() const;
    bool visibleLinesPending() const;
    // The sections' palette as stored now, read by the views that colour CDI values.
    const QList<QRgb>& sectionColourTable() const;
    // The visible-lines and viewed-range timers the window made.
    void setRefreshTimers(QTimer* visibleLines, QTimer* viewedRange);
    // The grid window's flight paths are decimated again at their next showing.
    void forgetFlightPaths();

private:
    MainWindow& m_window;
    QTimer* m_linePlotRefreshTimer = nullptr;
    QTimer* m_visibleLinesTimer = nullptr;
    QTimer* m_viewedRangeTimer = nullptr;
    // Read again when the palette choice (file, default, inversion) changes.
    mutable QList<QRgb> m_sectionColourTable;
    mutable QString m_sectionColourChoice;
    QList<Polyline> m_flightPathCache;
    bool m_flightPathCacheValid = false;
    int m_flightPathCacheStride = 0;
};

}  // namespace mainwindow
