#pragma once

// Preparing a line's section for a slot: display values, the depth limit, the render cache and
// the pool the rasterising runs on. Values only, except the pool.

#include "heatmap/HeatmapBuffers.h"
#include "core/HeatmapCell.h"

#include <QHash>
#include <QList>
#include <QRectF>
#include <QString>

#include <optional>

class QThreadPool;

namespace core {
struct Line;
}

namespace mainwindow {

struct SectionValueRange {
    double minimum = 0.0;
    double maximum = 0.0;
    bool valid = false;
};

// Cells converted to the display data type (product cells pass through), widths widened by the
// adjust (at least 0.001) when it is above 1e-12; the range of the finite values, padded when flat.
SectionValueRange buildSectionDisplayCells(const QList<heatmap::HeatmapCell>& cells, int sourceDataType,
                                           int displayDataType, QList<heatmap::HeatmapCell>& out,
                                           double stationWidthAdjust, double dataScalar);

// The same conversion on cells the caller owns.
SectionValueRange convertSectionCellsForDisplay(QList<heatmap::HeatmapCell>& cells, int sourceDataType,
                                                int displayDataType, double stationWidthAdjust, double dataScalar);

// (position, ground) pairs sorted by position: nearest, the lower position on ties.
double nearestGroundElevation(const QList<QPointF>& grounds, double station);

// Clips cells below ground - maxDepth and drops the ones left without height. Nothing for a
// depth of 0 or less. True when any cell changed.
bool applySectionDepthLimit(QList<heatmap::HeatmapCell>& cells, const core::Line& line, double maxDepth);

// The inputs that change a slot's cells; colours are not part of it.
struct SectionCacheKeyInputs {
    QString linePath;
    int lineIndex = -1;
    int stationDecimation = 1;
    int sourceDataType = 0;
    int displayDataType = 0;
    double maxDepth = 0.0;
    double stationWidthAdjust = 0.0;
    double dataScalar = 1.0;
    quint64 lineRevision = 0;  // older data of a line never matches newer data
};
QString sectionCacheKey(const SectionCacheKeyInputs& inputs);

// The view kept inside the bounds: shifted when it fits, else its centre clamped.
QRectF fitViewRectInto(const QRectF& view, const QRectF& bounds);

// Rendered sections by key: at most `capacity` of them, and at most `keptByteLimit` bytes in the
// ones held by the cache alone. A section a view shows shares its storage with its entry, so it
// costs nothing extra and is never pushed out for bytes. The least recently used goes first,
// never the entry just found or inserted.
class SectionBufferCache {
public:
    // About five renders of 2,000 stations: a few steps back stay instant.
    static constexpr qint64 kDefaultKeptByteLimit = qint64(64) << 20;

    explicit SectionBufferCache(int capacity = 32, qint64 keptByteLimit = kDefaultKeptByteLimit)
        : m_capacity(capacity), m_keptByteLimit(keptByteLimit)
    {
    }
    std::optional<heatmap::HeatmapBuffers> find(const QString& key);
    void insert(const QString& key, const heatmap::HeatmapBuffers& buffers);
    bool contains(const QString& key) const { return m_entries.contains(key); }
    int size() const { return int(m_entries.size()); }
    void clear();
    // The storage of every entry, and of the entries nothing but the cache holds.
    qint64 bytes() const;
    qint64 keptBytes() const;

private:
    struct Entry {
        heatmap::HeatmapBuffers buffers;
        quint64 used = 0;
    };
    void trim(const QString& keep);
    QHash<QString, Entry> m_entries;
    quint64 m_clock = 0;
    int m_capacity;
    qint64 m_keptByteLimit;
};

// The cells of one render before rasterising, with their stage times (ms).
struct PreparedSectionCells {
    QList<heatmap::HeatmapCell> cells;
    SectionValueRange range;
    bool depthLimited = false;
    bool hadCells = false;
    double sampleMs = 0.0;
    double prepMs = 0.0;
    double geomMs = 0.0;
};
struct SectionPrepSettings {
    int stationDecimation = 1;
    int sourceDataType = 2;
    int displayDataType = 1;
    double maxDepth = 0.0;
    double stationWidthAdjust = 0.0;
    double dataScalar = 1.0;
};
PreparedSectionCells prepareSectionCells(const core::Line& line, const SectionPrepSettings& settings);

// The process-wide pool sections are rasterised on ("HeatmapRenderPool", 2 to 8 threads).
QThreadPool* heatmapRenderPool();

}  // namespace mainwindow
