/*
 * Supplies a section's cells and its display value range. sectionValueRange chooses the source:
 * without DOI/CDI series it tries the histogram file through readSectionHistogramFile, and
 * otherwise, or when that file is not usable, it scans the cells that cachedSectionCells returns
 * for each line. rebinHistogram stands apart and condenses a list of counts.
 */
#include "heatmap/SectionHelpers.h"

#include "core/CdiValues.h"
#include "core/Line.h"
#include "core/SectionProducts.h"
#include "heatmap/SectionCells.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <limits>

namespace heatmap {

namespace {

constexpr qint32 kHistogramMagic = kSectionHistogramMagic;
constexpr qint16 kHistogramVersion = kSectionHistogramVersion;
constexpr qint16 kHistogramFlag = kSectionHistogramKind;

// Rounds through single precision. The store is volatile because GCC 12 at -O2 drops the round
// trip when it vectorises the two ends of a range.
double toSinglePrecision(double value)
{
    volatile float rounded = float(value);
    return rounded;
}

}  // namespace

// With an empty cache each call builds the cells anew; storeSectionCells fills the cache.
QList<HeatmapCell> cachedSectionCells(const core::Line& line)
{
    if (!line.cells.isEmpty())
        return line.cells;
    return buildSectionCells(line).cells;
}

bool hasDoiCdiLayerSets(const QList<core::Line>& lines)
{
    for (const core::Line& line : lines) {
        for (const core::Station& station : line.stations) {
            if (findDoiCdiLayerSet(station))
                return true;
        }
    }
    return false;
}

// Everything is read into locals and *out is written after the last check, which is what keeps it
// unchanged on failure. True means the file was readable and matches; the caller must still test
// valid.
bool readSectionHistogramFile(const QString& path, int displayDataType, int storedDataType,
                              SectionHistogram* out)
{
    const QString trimmed = path.trimmed();
    if (!out || trimmed.isEmpty())
        return false;
    // A configured path may name a pipe or a device; only plain files are read.
    if (!QFileInfo(trimmed).isFile())
        return false;
    QFile file(trimmed);
    if (!file.open(QIODevice::ReadOnly))
        return false;

    QDataStream in(&file);
    in.setByteOrder(QDataStream::LittleEndian);
    // QDataStream otherwise reads a float as eight bytes, which would shift every field after it.
    in.setFloatingPointPrecision(QDataStream::SinglePrecision);
    qint32 magic = 0;
    qint16 version = 0;
    qint16 flag = 0;
    qint32 display = 0;
    qint32 stored = 0;
    float minimum = 0.0f;
    float maximum = 0.0f;
    in >> magic >> version >> flag;
    if (in.status() != QDataStream::Ok || magic != kHistogramMagic || version != kHistogramVersion
        || flag != kHistogramFlag)
        return false;
    in >> display >> stored >> minimum >> maximum;
    if (in.status() != QDataStream::Ok || display != displayDataType || stored != storedDataType)
        return false;

    QList<int> counts(kSectionHistogramBins, 0);
    qint64 total = 0;
    for (int& count : counts) {
        qint32 value = 0;
        in >> value;
        // A negative count is taken as 0, so it cannot lower the total.
        count = std::max<qint32>(value, 0);
        total += count;
    }
    // One check covers the whole loop, since the stream keeps its error status once a read has
    // failed.
    if (in.status() != QDataStream::Ok)
        return false;

    out->counts = counts;
    out->minimum = minimum;
    out->maximum = maximum;
    out->total = total;
    out->valid = std::isfinite(out->minimum) && std::isfinite(out->maximum) && out->minimum < out->maximum
                 && total > 0;
    out->path = QDir::cleanPath(trimmed);
    out->displayDataType = display;
    out->storedDataType = stored;
    return true;
}

std::pair<double, double> sectionValueRange(const QList<core::Line>& lines, const QString& histogramPath,
                                            int storedDataType, int displayDataType, double dataScalar)
{
    if (!hasDoiCdiLayerSets(lines)) {
        SectionHistogram histogram;
        if (readSectionHistogramFile(histogramPath, displayDataType, storedDataType, &histogram)
            && histogram.valid)
            return {histogram.minimum, histogram.maximum};
    }

    // The inverted start leaves lo above hi when no value is finite. A single distinct value gives
    // lo equal to hi, and both cases end in (0, 0).
    double lo = std::numeric_limits<double>::infinity();
    double hi = -std::numeric_limits<double>::infinity();
    for (const core::Line& line : lines) {
        const QList<HeatmapCell> cells = cachedSectionCells(line);
        for (const HeatmapCell& cell : cells) {
            const double v = core::cdiDisplayValue(cell, storedDataType, displayDataType, dataScalar);
            if (!std::isfinite(v))
                continue;
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    }
    if (lo < hi)
        return {toSinglePrecision(lo), toSinglePrecision(hi)};
    return {0.0, 0.0};
}

// Bins are spread by position: 10 counts into 4 bins go as groups of 3, 2, 3 and 2. Counts of zero
// or less are skipped on this path, while an unreduced list is returned as it stands.
QList<int> rebinHistogram(const QList<int>& counts, int bins)
{
    if (counts.isEmpty())
        return {};
    const qint64 n = std::max(bins, 1);
    const qint64 length = counts.size();
    if (n >= length)
        return counts;
    QList<int> out(n, 0);
    for (qint64 i = 0; i < length; ++i) {
        const int count = counts.at(i);
        if (count <= 0)
            continue;
        const qint64 bin = std::clamp<qint64>(i * n / length, 0, n - 1);
        out[bin] += count;
    }
    return out;
}

}  // namespace heatmap
