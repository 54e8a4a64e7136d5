/*
 * Turns a line's section cells into drawable ones and keeps finished renders for reuse.
 * prepareSectionCells drives the preparation: it fetches the cells, optionally swaps in a
 * decimated set, converts them in place to display values and then cuts them at the depth limit,
 * timing each stage. sectionCacheKey condenses the settings that shape those cells into one
 * string. SectionBufferCache enforces its limits on each find and insert, and relies on Qt's
 * implicit sharing to tell entries still in use elsewhere from those it alone keeps in memory.
 */
#include "mainwindow/SectionHeatmapTask.h"

#include "core/CdiValues.h"
#include "core/Line.h"
#include "heatmap/SectionCells.h"
#include "heatmap/SectionHelpers.h"

#include <QElapsedTimer>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <cmath>

namespace mainwindow {

SectionValueRange buildSectionDisplayCells(const QList<heatmap::HeatmapCell>& cells, int sourceDataType,
                                           int displayDataType, QList<heatmap::HeatmapCell>& out,
                                           double stationWidthAdjust, double dataScalar)
{
    out = cells;
    return convertSectionCellsForDisplay(out, sourceDataType, displayDataType, stationWidthAdjust, dataScalar);
}

SectionValueRange convertSectionCellsForDisplay(QList<heatmap::HeatmapCell>& cells, int sourceDataType,
                                                int displayDataType, double stationWidthAdjust, double dataScalar)
{
    // Adjusts of either sign pass this test: a width of 5 becomes 3 with an adjust of -2, and
    // stops at 0.001 with -10.
    const bool widen = std::abs(stationWidthAdjust) > 1e-12;
    double lo = INFINITY;
    double hi = -INFINITY;
    for (heatmap::HeatmapCell& shown : cells) {
        shown.value = core::cdiDisplayValue(shown, sourceDataType, displayDataType, dataScalar);
        if (widen && std::isfinite(shown.width) && shown.width > 0.0)
            shown.width = std::max(shown.width + stationWidthAdjust, 0.001);
        if (std::isfinite(shown.value)) {
            lo = std::min(lo, shown.value);
            hi = std::max(hi, shown.value);
        }
    }
    SectionValueRange range;
    // With no finite value lo is still +inf and hi -inf, so the range goes back marked invalid.
    if (!(lo <= hi))
        return range;
    range.valid = true;
    if (hi > lo) {
        range.minimum = lo;
        range.maximum = hi;
    } else {
        // A single value needs a span of its own: 100 gives 99.9 to 100.1, while 0 gets 1e-6 on
        // either side.
        const double pad = std::max(std::abs(lo) * 0.001, 1e-6);
        range.minimum = lo - pad;
        range.maximum = lo + pad;
    }
    return range;
}

double nearestGroundElevation(const QList<QPointF>& grounds, double station)
{
    if (grounds.isEmpty())
        return std::numeric_limits<double>::quiet_NaN();
    // The binary search needs the list sorted by x; a station outside it takes the first or last
    // ground.
    const auto after = std::lower_bound(grounds.begin(), grounds.end(), station,
                                        [](const QPointF& p, double s) { return p.x() < s; });
    if (after == grounds.end())
        return grounds.last().y();
    if (after == grounds.begin())
        return after->y();
    const auto before = after - 1;
    return (station - before->x()) <= (after->x() - station) ? before->y() : after->y();
}

bool applySectionDepthLimit(QList<heatmap::HeatmapCell>& cells, const core::Line& line, double maxDepth)
{
    // Written as a negation so that a NaN depth also counts as no limit.
    if (!(maxDepth > 0.0))
        return false;
    QList<QPointF> grounds;
    grounds.reserve(line.stations.size());
    for (qsizetype i = 0; i < line.stations.size(); ++i) {
        const core::Station& station = line.stations.at(i);
        if (!std::isfinite(station.rl))
            continue;
        // A station without a finite position is placed at its index in the line.
        grounds.append(QPointF(std::isfinite(station.station) ? station.station : double(i), station.rl));
    }
    if (grounds.isEmpty())
        return false;
    // nearestGroundElevation searches this list by bisection; stable sorting keeps line order
    // among equal positions.
    std::stable_sort(grounds.begin(), grounds.end(), [](const QPointF& a, const QPointF& b) { return a.x() < b.x(); });

    bool changed = false;
    for (heatmap::HeatmapCell& cell : cells) {
        if (!std::isfinite(cell.x) || !std::isfinite(cell.y) || !std::isfinite(cell.height))
            continue;
        // Ground 100 and maxDepth 30 put the floor at 70. A cell at y 72 with height 10 spans 67
        // to 77, so it keeps 70 to 77 and ends up with height 7 centred on 73.5.
        const double floor = nearestGroundElevation(grounds, cell.x) - maxDepth;
        const double half = std::max(cell.height, 0.0) / 2.0;
        const double bottom = cell.y - half;
        const double top = cell.y + half;
        if (!(bottom < floor))
            continue;
        changed = true;
        if (!(top > floor)) {
            cell.height = 0.0;
        } else {
            cell.height = top - floor;
            cell.y = floor + (top - floor) / 2.0;
        }
    }
    if (changed) {
        // Besides the cells zeroed above, this drops any that arrived with zero or non-finite
        // height; when nothing was clipped, those stay.
        cells.removeIf([](const heatmap::HeatmapCell& c) { return !std::isfinite(c.height) || !(c.height > 0.0); });
    }
    return changed;
}

namespace {

QString keyNumber(double value)
{
    // 17 significant digits identify a double exactly, so settings that differ slightly still get
    // different text.
    return std::isfinite(value) ? QString::number(value, 'g', 17) : QStringLiteral("nan");
}

}  // namespace

QString sectionCacheKey(const SectionCacheKeyInputs& k)
{
    return QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8|%9")
        .arg(k.linePath)
        .arg(k.lineIndex)
        .arg(k.stationDecimation)
        .arg(k.sourceDataType)
        .arg(k.displayDataType)
        .arg(keyNumber(k.maxDepth), keyNumber(k.stationWidthAdjust), keyNumber(k.dataScalar))
        .arg(k.lineRevision);
}

QRectF fitViewRectInto(const QRectF& view, const QRectF& bounds)
{
    auto usable = [](const QRectF& r) { return r.isValid() && r.width() > 0.0 && r.height() > 0.0; };
    if (!usable(view) || !usable(bounds))
        return view;
    const QRectF v = view.normalized();
    const QRectF b = bounds.normalized();
    QRectF out = v;
    // Both axes must fit for the shift. With bounds 0 to 100, a view of -10 to 30 moves to 0 to
    // 40.
    if (v.width() <= b.width() && v.height() <= b.height()) {
        if (out.left() < b.left())
            out.moveLeft(b.left());
        if (out.right() > b.right())
            out.moveRight(b.right());
        if (out.top() < b.top())
            out.moveTop(b.top());
        if (out.bottom() > b.bottom())
            out.moveBottom(b.bottom());
        return out;
    }
    // The size is kept, so the view may reach past the bounds: for bounds 0 to 100, a view of 150
    // to 350 is recentred from 250 to 100 and becomes 0 to 200.
    const QPointF c(std::clamp(v.center().x(), b.left(), b.right()), std::clamp(v.center().y(), b.top(), b.bottom()));
    out.moveCenter(c);
    return out;
}

namespace {

qint64 bufferBytes(const heatmap::HeatmapBuffers& b)
{
    return qint64(b.cells.capacity()) * qint64(sizeof(heatmap::HeatmapCell)) + b.valueImage.sizeInBytes()
           + b.coverageMask.sizeInBytes() + qint64(b.pixelValues.capacity()) * qint64(sizeof(float));
}

// Whether only this copy holds the buffers' storage (no view or other copy shares it).
bool heldAlone(const heatmap::HeatmapBuffers& b)
{
    // Emptiness is tested first because a list or image without storage does not report itself as
    // detached, though nothing shares it.
    return (b.cells.isEmpty() || b.cells.isDetached()) && (b.valueImage.isNull() || b.valueImage.isDetached())
           && (b.coverageMask.isNull() || b.coverageMask.isDetached())
           && (b.pixelValues.isEmpty() || b.pixelValues.isDetached());
}

}  // namespace

std::optional<heatmap::HeatmapBuffers> SectionBufferCache::find(const QString& key)
{
    const auto it = m_entries.find(key);
    if (it == m_entries.end()) {
        trim(QString());
        return std::nullopt;
    }
    it->used = ++m_clock;
    trim(key);
    // Looked up again, as erasing in trim can invalidate the iterator. The returned copy shares
    // the entry's storage, so the entry is not held alone until the caller lets go.
    return m_entries.value(key).buffers;
}

void SectionBufferCache::insert(const QString& key, const heatmap::HeatmapBuffers& buffers)
{
    m_entries.insert(key, Entry{buffers, ++m_clock});
    trim(key);
}

void SectionBufferCache::trim(const QString& keep)
{
    // Views let go of their sections between calls, so what the cache holds alone is counted
    // afresh each time.
    qint64 kept = keptBytes();
    while (!m_entries.isEmpty()) {
        const bool overCount = m_entries.size() > m_capacity;
        // Count and bytes are separate reasons to evict. Three unshared entries of 30 MiB under a
        // 64 MiB limit lose one, which brings 90 down to 60 and ends the loop.
        if (!overCount && kept <= m_keptByteLimit)
            break;
        auto oldest = m_entries.end();
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            // Over the count even a shared section may go, since its other holders keep the
            // storage; for bytes, dropping it would free nothing.
            if (it.key() == keep || (!overCount && !heldAlone(it->buffers)))
                continue;
            if (oldest == m_entries.end() || it->used < oldest->used)
                oldest = it;
        }
        // Nothing may be evicted any more, so the cache stays over a limit instead of looping
        // forever.
        if (oldest == m_entries.end())
            break;
        if (heldAlone(oldest->buffers))
            kept -= bufferBytes(oldest->buffers);
        m_entries.erase(oldest);
    }
}

qint64 SectionBufferCache::bytes() const
{
    qint64 total = 0;
    for (const Entry& e : m_entries)
        total += bufferBytes(e.buffers);
    return total;
}

qint64 SectionBufferCache::keptBytes() const
{
    qint64 total = 0;
    for (const Entry& e : m_entries)
        if (heldAlone(e.buffers))
            total += bufferBytes(e.buffers);
    return total;
}

void SectionBufferCache::clear()
{
    m_entries.clear();
}

PreparedSectionCells prepareSectionCells(const core::Line& line, const SectionPrepSettings& s)
{
    PreparedSectionCells out;
    QList<heatmap::HeatmapCell> cells = heatmap::cachedSectionCells(line);
    // hadCells stays false here, which sets a line without cells apart from one emptied by the
    // depth limit.
    if (cells.isEmpty())
        return out;
    out.hadCells = true;
    QElapsedTimer timer;
    timer.start();
    if (s.stationDecimation >= 2) {
        QList<heatmap::HeatmapCell> decimated;
        if (heatmap::buildDecimatedSectionCells(line, s.stationDecimation, decimated) && !decimated.isEmpty())
            cells = std::move(decimated);
    }
    out.sampleMs = timer.nsecsElapsed() / 1e6;
    timer.restart();
    // The cells are this render's own copy: converted where they lie, no second long list.
    out.cells = std::move(cells);
    // The range is taken before the depth limit, so values of cells cut away later still count in
    // it.
    out.range = convertSectionCellsForDisplay(out.cells, s.sourceDataType, s.displayDataType, s.stationWidthAdjust,
                                              s.dataScalar);
    out.prepMs = timer.nsecsElapsed() / 1e6;
    timer.restart();
    applySectionDepthLimit(out.cells, line, s.maxDepth);
    out.depthLimited = s.maxDepth > 0.0 && out.cells.isEmpty();
    out.geomMs = timer.nsecsElapsed() / 1e6;
    return out;
}

QThreadPool* heatmapRenderPool()
{
    // Built once, on the first call, by a thread-safe static initialiser; the pool is never
    // deleted here.
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setObjectName(QStringLiteral("HeatmapRenderPool"));
        int ideal = QThread::idealThreadCount();
        if (ideal < 1)
            ideal = 4;
        p->setMaxThreadCount(std::max(2, std::min(ideal, 8)));
        p->setExpiryTimeout(20000);
        return p;
    }();
    return pool;
}

}  // namespace mainwindow
