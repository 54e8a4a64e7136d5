#pragma once

#include <QHash>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace core {
struct ProjectDataset;
}

namespace mainwindow {

struct LineGeometryPoint {
    double station = 0.0;
    double east = 0.0;
    double north = 0.0;
    double elevation = 0.0;
};

struct LineGeometrySegment {
    LineGeometryPoint start;  // lower station
    LineGeometryPoint end;
    QRectF box;               // the two positions, grown by 25 map units
    double lengthSquared = 0.0;
};

// One line's plan polyline in ascending station order.
struct LineGeometry {
    QString key;   // the line path; empty when the key list is shorter than the line list
    QString name;
    QList<LineGeometryPoint> points;
    QList<LineGeometrySegment> segments;
    QRectF bounds;  // all points, grown by 50 map units
    double firstStation = 0.0;
    double lastStation = 0.0;
};

// Map clicks pass this; a tolerance that is not above 0 falls back to it too.
inline constexpr double kDefaultMapPointTolerance = 750.0;
// A quarter of the largest double: padding boxes by it cannot overflow.
inline constexpr double kUnlimitedMapPointTolerance = 4.4942328371557893e307;

// Every positioned line of a dataset, reachable by key and by name.
class LineGeometryIndex {
public:
    const QList<LineGeometry>& lines() const { return m_lines; }
    bool isEmpty() const { return m_lines.isEmpty(); }
    const LineGeometry* findByKey(const QString& key) const;
    const LineGeometry* findByName(const QString& name) const;
    // By key when known; otherwise by name, and then key and name become the entry's.
    const LineGeometry* resolve(QString& key, QString& name) const;
    // Tells builds apart: copies share it, another build never has it, even one made in the
    // memory of a released index.
    quint64 buildSerial() const { return m_buildSerial; }

    // Builds the index of a dataset. yield runs before lines 16, 32, 48, ... so a caller on
    // the GUI thread can let its event loop breathe.
    // With the lines' data revisions (DataModel::lineRevision) and the index built before, a
    // line whose key, name and nonzero revision are unchanged keeps its geometry from there.
    static LineGeometryIndex build(const core::ProjectDataset& dataset,
                                   const std::function<void()>& yield = {},
                                   const LineGeometryIndex* previous = nullptr,
                                   const QList<quint64>& revisions = {});
    // The stations a build with these arguments would index afresh (lines it cannot keep).
    static qsizetype stationsToBuild(const core::ProjectDataset& dataset, const LineGeometryIndex* previous,
                                     const QList<quint64>& revisions);

private:
    static const LineGeometry* kept(const LineGeometryIndex* previous, const QString& key, quint64 revision,
                                    const QString& name);
    QList<LineGeometry> m_lines;
    QList<quint64> m_revisions;  // per entry; 0 when not known
    QHash<QString, int> m_byKey;
    QHash<QString, int> m_byName;
    quint64 m_buildSerial = 0;
};

// The squared distance from a plan point to a segment's nearest point, and the station there.
struct SegmentProjection {
    double distanceSquared = 0.0;
    double station = 0.0;
};
SegmentProjection projectOntoSegment(const LineGeometrySegment& segment, double x, double y);

// The station under a plan point on one line; empty when no segment (or the single point) lies
// within the tolerance.
std::optional<double> stationForMapPoint(const LineGeometry& line, QPointF mapPoint, double tolerance);

// The cache the window keeps. A rebuild fills a new index from a snapshot of the dataset and
// swaps it in whole, so lookups made from events the rebuild lets run see the last complete
// index. A rebuild asked for while one runs is run once after it, on a fresh snapshot. A rebuild
// with many stations to index runs on a worker (in an application with an event loop) and swaps
// its index in when it arrives.
class LineGeometryCache {
public:
    using SnapshotProvider = std::function<std::optional<core::ProjectDataset>()>;
    // The snapshot's line revisions, read together with it; lines loaded one by one then
    // rebuild only their own geometry.
    using RevisionProvider = std::function<QList<quint64>()>;

    LineGeometryCache();
    ~LineGeometryCache();
    LineGeometryCache(const LineGeometryCache&) = delete;
    LineGeometryCache& operator=(const LineGeometryCache&) = delete;

    const LineGeometryIndex& index() const { return m_index; }
    bool isRebuilding() const { return m_rebuilding || m_background; }
    // Empties the index; a worker's index of the earlier data is never swapped in.
    void clear();
    // Rebuilds that index at least this many stations afresh run on a worker.
    void setBackgroundThreshold(qsizetype stations) { m_backgroundThreshold = stations; }

    // snapshot gives the dataset to index (nullopt: none, the cache is emptied); yield as for
    // LineGeometryIndex::build. The providers are kept for a rebuild owed after a worker's.
    void rebuild(const SnapshotProvider& snapshot, const std::function<void()>& yield = {},
                 const RevisionProvider& revisions = {});

private:
    void finishBackground(quint64 generation, LineGeometryIndex built);

    LineGeometryIndex m_index;
    bool m_rebuilding = false;
    bool m_rebuildOwed = false;
    bool m_background = false;
    quint64 m_generation = 0;
    qsizetype m_backgroundThreshold = 100000;
    SnapshotProvider m_snapshot;
    std::function<void()> m_yield;
    RevisionProvider m_revisions;
    // Held weakly by the worker's queued result: a cache gone meanwhile takes nothing.
    std::shared_ptr<LineGeometryCache*> m_self;
};

}  // namespace mainwindow
