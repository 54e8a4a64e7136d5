#pragma once

#include "mainwindow/LineGeometry.h"
#include "mainwindow/SharedCursor.h"
#include "mainwindow/StationLookup.h"

#include <QPointF>

#include <optional>

class MainWindow;
class QString;

namespace core {
struct Station;
}

namespace mainwindow {

// The lines' plan geometry and the station lookups built from the loaded dataset.
class WindowLineGeometry {
public:
    explicit WindowLineGeometry(MainWindow& window) : m_window(window) {}

    void rebuildLineGeometryCache();
    const LineGeometryIndex& lineGeometryIndex() const { return m_cache.index(); }
    LineGeometryCache& cache() { return m_cache; }
    void rebuildStationIndex();
    const LineGeometry* findLineGeometry(const QString& key) const;
    const LineGeometry* findLineGeometryByName(const QString& name) const;
    const LineGeometry* resolveLineGeometry(QString& key, QString& name) const;
    const core::Station* findNearestStation(const QString& lineKey, double station);
    bool lineHasTem(const QString& lineKey) const { return m_stations.hasTem(lineKey); }
    double elevationAtStation(const LineGeometry& line, double station) const;
    std::optional<QPointF> positionAtStation(const LineGeometry& line, double station) const;
    LineStationMatch nearestLineStation(QPointF mapPoint, double tolerance) const;
    // Dropped on every dataset change, before the dataset is read again.
    void clearSortedStations() { m_stations.clearSortedStations(); }
    // Project memory released: no geometry, no sorted stations.
    void clear();

private:
    MainWindow& m_window;
    LineGeometryCache m_cache;
    StationLookup m_stations;
};

}  // namespace mainwindow
