#pragma once

#include "mainwindow/CursorPayload.h"
#include "mainwindow/LineGeometry.h"

#include <QPointF>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace ui {
class CursorBridgeServer;
}

namespace mainwindow {

double elevationAtStation(const LineGeometry& line, double station);
std::optional<QPointF> positionAtStation(const LineGeometry& line, double station);

struct LineStationMatch {
    const LineGeometry* line = nullptr;
    double station = std::numeric_limits<double>::quiet_NaN();
    double distanceSquared = std::numeric_limits<double>::infinity();
    bool found = false;
};
// The nearest line within the tolerance (not above 0: 750); ties keep the line met first.
LineStationMatch nearestLineStation(const LineGeometryIndex& index, QPointF mapPoint, double tolerance);

// Buckets the segments of an index by map cell, so a lookup near a point visits only the nearby
// segments of a large survey. Built for one index; rebuilt when another index is passed.
class SegmentGrid {
public:
    // The nearest line as nearestLineStation finds it (same ties), visiting nearby cells only.
    LineStationMatch nearest(const LineGeometryIndex& index, QPointF mapPoint, double tolerance);

private:
    void build(const LineGeometryIndex& index);

    quint64 m_buildSerial = 0;
    // (cell key, line << 32 | segment), sorted; segment ~0u stands for a line's single point.
    std::vector<std::pair<quint64, quint64>> m_entries;
};

// What the shared cursor moves and asks. The window implements it over its views; tests record.
class SharedCursorPort {
public:
    virtual ~SharedCursorPort() = default;
    // Workspace cursor controller.
    virtual bool hasViewOfKind(int kind) const = 0;
    virtual bool hasActiveSourceView() const = 0;
    // Views and their options.
    virtual bool planMapExists() const = 0;
    virtual bool planMapUpdatesProfileOnHover() const = 0;
    virtual bool gridWindowExists() const = 0;
    virtual bool gridWindowVisible() const = 0;
    virtual bool gridUpdatesProfileOnHover() const = 0;
    virtual bool lineContextShowsMultipleLines() const = 0;
    virtual bool hasProjectDataset() const = 0;
    virtual QStringList sectionLinePaths() const = 0;
    virtual std::optional<QPointF> planMapPositionForStation(const QString& path, const QString& name,
                                                             double station) const = 0;
    virtual void showViewHoverStatus(const QString& text) = 0;
    virtual bool viewer3DRunning() const = 0;
    virtual void setViewer3DCursor(const CursorPayload& payload, bool onSurface) = 0;
    virtual void applyLinkedCursor(const CursorPayload& payload) = 0;
    virtual void setPlanMapLinkedCursor(const std::optional<QPointF>& position) = 0;
    virtual void showGridLinkedCursor(const std::optional<QPointF>& position) = 0;
    virtual void clearSectionCursorMarkers() = 0;
    virtual void showCursorOnSections(const QString& path, double station, double rl) = 0;
    virtual void clearDigitisingCursorLabels() = 0;
    virtual void moveLinkedPlotCursors(double station, double east, double north, double rl) = 0;
    virtual void selectStationOnLine(const QString& path, double station) = 0;
    virtual void clearSelectedStation() = 0;
    // Cursor bridge: the running server or null, and whether this window may publish now.
    virtual ui::CursorBridgeServer* cursorBridge() const = 0;
    virtual bool bridgePublishAllowed() const = 0;
    virtual QString cursorBridgeSessionId() const = 0;
    virtual QString projectCoordinateReference() const = 0;
    // Rebuilds the line geometry cache (a named line was missing).
    virtual void rebuildLineGeometry() = 0;
};

// The main window's handling of every shared cursor: completes the payload from the line
// geometry, moves every other view, feeds the 3D viewer and publishes to the bridge.
class SharedCursor {
public:
    SharedCursor(const LineGeometryCache& cache, SharedCursorPort& port) : m_cache(cache), m_port(port) {}

    void handle(const CursorPayload& payload);
    // Stores the plot cursor and moves the profile, line plot and line context map.
    void setLinkedCursorOnPlots(double station, double east, double north, double rl);
    // Forgets the cursor and its source (another project is coming).
    void reset();

    int lastCursorSource() const { return m_lastSource; }
    double linkedCursorStation() const { return m_station; }
    double linkedCursorEast() const { return m_east; }
    double linkedCursorNorth() const { return m_north; }
    double linkedCursorRl() const { return m_rl; }

private:
    void publishToBridge(int kind, double east, double north);

    const LineGeometryCache& m_cache;
    SharedCursorPort& m_port;
    SegmentGrid m_grid;
    int m_lastSource = 0;
    double m_station = std::numeric_limits<double>::quiet_NaN();
    double m_east = std::numeric_limits<double>::quiet_NaN();
    double m_north = std::numeric_limits<double>::quiet_NaN();
    double m_rl = std::numeric_limits<double>::quiet_NaN();
};

}  // namespace mainwindow
