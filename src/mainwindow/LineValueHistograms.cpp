/*
 * Bins one line's display values into a histogram and keeps the result in a hash, so repeated
 * requests for the same line and data types skip both passes over the cells. A lookup reads the
 * stored type and scalar from the settings, forms the key, and on a miss builds a record from the
 * line's section cells. Callers get a reference into the hash, not a copy.
 */
#include "mainwindow/LineValueHistograms.h"

#include "core/CdiValues.h"
#include "core/DataModel.h"
#include "heatmap/SectionHelpers.h"
#include "settings/AppSettings.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace mainwindow {

namespace {

LineValueHistogram buildHistogram(const QList<heatmap::HeatmapCell>& cells, int storedType, int displayType,
                                  double scalar)
{
    LineValueHistogram record;
    qint64 finite = 0;
    double lo = std::numeric_limits<double>::infinity();
    double hi = -std::numeric_limits<double>::infinity();
    for (const heatmap::HeatmapCell& cell : cells) {
        const double v = core::cdiDisplayValue(cell, storedType, displayType, scalar);
        if (!std::isfinite(v))
            continue;
        ++finite;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    // One distinct value gives lo == hi, which would divide by zero below, so the record stays
    // invalid with no counts.
    if (finite == 0 || !std::isfinite(lo) || !std::isfinite(hi) || !(lo < hi))
        return record;

    record.minimum = lo;
    record.maximum = hi;
    record.valid = true;
    const int last = heatmap::kSectionHistogramBins - 1;
    record.counts = QList<int>(heatmap::kSectionHistogramBins, 0);
    const double span = hi - lo;
    for (const heatmap::HeatmapCell& cell : cells) {
        const double v = core::cdiDisplayValue(cell, storedType, displayType, scalar);
        if (!std::isfinite(v))
            continue;
        const double t = std::clamp((v - lo) / span, 0.0, 1.0);
        // With 4096 bins, last is 4095: the midpoint gives int(2047.5) = 2047, and only the
        // maximum lands in bin 4095.
        const int bin = std::clamp(int(t * last), 0, last);
        ++record.counts[bin];
        ++record.total;
    }
    return record;
}

}  // namespace

LineValueHistograms::LineValueHistograms(settings::AppSettings& store)
    : m_store(store)
{
}

quint64 LineValueHistograms::cacheKey(int displayDataType, int storedDataType, int lineIndex)
{
    const quint64 display = quint64(qint64(displayDataType));
    const quint64 stored = quint64(qint64(storedDataType));
    return (((display << 8) ^ stored) << 24) ^ quint64(qint64(lineIndex));
}

const LineValueHistogram& LineValueHistograms::lineValueHistogram(int lineIndex, int displayDataType, bool rebuild)
{
    static const LineValueHistogram empty;
    if (!m_model || lineIndex < 0)
        return empty;

    const settings::CdiDataSettings cdi = m_store.cdiDataGroup();
    const int storedType = int(cdi.dataType);
    const quint64 key = cacheKey(displayDataType, storedType, lineIndex);
    if (rebuild) {
        m_cache.remove(key);
    } else {
        const auto found = m_cache.constFind(key);
        if (found != m_cache.constEnd())
            return *found;
    }

    LineValueHistogram record;
    const QList<core::Line>& lines = m_model->dataset().lines;
    if (lineIndex < lines.size()) {
        const QList<heatmap::HeatmapCell> cells = heatmap::cachedSectionCells(lines.at(lineIndex));
        if (!cells.isEmpty())
            record = buildHistogram(cells, storedType, displayDataType, cdi.dataScalar);
    }
    // An empty record is cached too, so a line without cells stays empty until a rebuild or clear.
    return *m_cache.insert(key, record);
}

}  // namespace mainwindow
