/*
 * Computes counts, extremes, mean and a sorted sample of a grid's first band, and describes clip
 * ranges and histogram sidecars. Reading tries GDAL first and turns to the Geosoft parser when
 * GDAL cannot open the file without a refusal of its own. Both readers feed rows to one
 * Accumulator, which skips invalid cells and fills the statistics when it is finished. Percentiles
 * are then taken from that sorted sample, while the clip and sidecar functions work on the numbers
 * they are given.
 */
#include "apps/tilvane/cli/GridStats.h"

#include "gdalenv/GdalDataPaths.h"
#include "grid/GdalFileGuard.h"
#include "grid/GeosoftGrid.h"
#include "gridrecord/HistogramSidecar.h"
#include "views/PlanMapData.h"

#include <QDir>

#include <gdal.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace tilvane {

namespace {

bool fail(QString* error, const QString& message)
{
    if (error)
        *error = message;
    return false;
}

// Ascending order of finite values by a least-significant-digit radix sort over their bit
// patterns made order-preserving: several times faster than a comparison sort on the sample
// sizes met here. The keys live in the values' own storage plus one scratch buffer, and are
// only ever copied as bytes.
void sortFiniteAscending(QList<double>& values)
{
    constexpr quint64 kSign = 0x8000000000000000ULL;
    constexpr int kDigitBits = 11;  // six passes over a table that stays in the first-level cache
    const qsizetype n = values.size();
    // Six passes that clear and sum 2048 counters would cost more than they save on a short list.
    if (n < 2048) {
        std::sort(values.begin(), values.end());
        return;
    }
    auto load = [](const double* buffer, qsizetype i) {
        quint64 bits;
        std::memcpy(&bits, buffer + i, sizeof bits);
        return bits;
    };
    auto store = [](double* buffer, qsizetype i, quint64 bits) { std::memcpy(buffer + i, &bits, sizeof bits); };
    double* data = values.data();
    for (qsizetype i = 0; i < n; ++i) {
        const quint64 bits = load(data, i);
        // Plain unsigned order must match numeric order. Positive values get the sign bit set and
        // so land above the negatives; negatives have all bits flipped, so a larger magnitude
        // gives a smaller key. 1.0 (0x3FF0000000000000) becomes 0xBFF0000000000000, and -1.0
        // becomes 0x400FFFFFFFFFFFFF.
        store(data, i, (bits & kSign) ? ~bits : bits | kSign);
    }
    std::vector<double> scratch(static_cast<size_t>(n));
    double* from = data;
    double* to = scratch.data();
    std::vector<quint32> counts(size_t(1) << kDigitBits);
    // The shifts are 0, 11, 22, 33, 44 and 55; the last pass has 9 bits left to sort on.
    for (int shift = 0; shift < 64; shift += kDigitBits) {
        const quint64 mask = (quint64(1) << kDigitBits) - 1;
        std::fill(counts.begin(), counts.end(), 0u);
        for (qsizetype i = 0; i < n; ++i)
            ++counts[(load(from, i) >> shift) & mask];
        quint32 total = 0;
        // Turns the counts into the first output position of each digit: 3, 0, 2 becomes 0, 3, 3.
        for (quint32& c : counts)
            total += std::exchange(c, total);
        // Walking forwards keeps keys with equal digits in their earlier order. Without that, a
        // pass would undo the work of the lower digits.
        for (qsizetype i = 0; i < n; ++i) {
            const quint64 key = load(from, i);
            store(to, counts[(key >> shift) & mask]++, key);
        }
        std::swap(from, to);
    }
    // An even number of passes leaves the keys back in the values' storage.
    static_assert((64 + kDigitBits - 1) / kDigitBits % 2 == 0);
    // Reverses the mapping: a key with the top bit set came from a positive value, the others from
    // negatives.
    for (qsizetype i = 0; i < n; ++i) {
        const quint64 key = load(data, i);
        store(data, i, (key & kSign) ? key & ~kSign : ~key);
    }
}

// Valid values of one pass: counts, extremes, the running sum, the sample and the window counts.
class Accumulator {
public:
    // The step is rounded down, so the sample can approach twice the target: one cell short of 2 *
    // kGridSampleTarget still gives step 1 and keeps every valid value. The reserve below is
    // capped to match.
    Accumulator(GridStats* stats, qint64 cells, std::optional<double> lower, std::optional<double> upper)
        : m_stats(stats), m_step(std::max<qint64>(1, cells / kGridSampleTarget))
    {
        // The window counts need two finite bounds in rising order. With anything else the inside,
        // below and above counts stay 0 and the other statistics are unaffected.
        m_windowed = lower && upper && std::isfinite(*lower) && std::isfinite(*upper) && *lower < *upper;
        if (m_windowed) {
            m_lower = *lower;
            m_upper = *upper;
        }
        m_stats->samples.reserve(qsizetype(std::min<qint64>(cells / m_step + 1, 2 * kGridSampleTarget)));
    }

    // Values equal to the no-data value `d` within its tolerance, and those at or below `floor`,
    // are skipped.
    void add(const double* values, qsizetype count, bool hasNoData, double d, double floor)
    {
        // A NaN or infinite no-data value needs no comparison, as the finite test already drops
        // such cells.
        hasNoData = hasNoData && std::isfinite(d);
        // The tolerance follows the size of the no-data value: for -99999 it is about 0.1, so
        // -99999.05 is skipped too. The 1e-9 minimum keeps it above zero when the no-data value is
        // 0.
        const double tolerance = std::max(std::fabs(d) * 1e-6, 1e-9);
        for (qsizetype i = 0; i < count; ++i) {
            const double v = values[i];
            if (!std::isfinite(v) || v <= floor || (hasNoData && std::fabs(v - d) <= tolerance))
                continue;
            // The step counts valid values, not cells, and m_valid carries on from row to row. The
            // first valid value is therefore sampled, and a grid with many gaps yields a smaller
            // sample.
            if (m_valid % m_step == 0)
                m_stats->samples.append(v);
            ++m_valid;
            m_min = std::min(m_min, v);
            m_max = std::max(m_max, v);
            m_sum += v;
            if (m_windowed) {
                // Both bounds belong to the window: a value equal to m_lower or m_upper counts as
                // inside.
                if (v < m_lower)
                    ++m_below;
                else if (v > m_upper)
                    ++m_above;
                else
                    ++m_inside;
            }
        }
    }

    // Fills the statistics; false when nothing was valid.
    bool finish(const QString& parser)
    {
        // Counts are written before the empty check, the extremes and mean after it, so a grid
        // without valid values never receives the infinite starting extremes or a division by
        // zero.
        m_stats->validCount = m_valid;
        m_stats->inRangeCount = m_inside;
        m_stats->belowCount = m_below;
        m_stats->aboveCount = m_above;
        if (m_valid == 0)
            return false;
        m_stats->minimum = m_min;
        m_stats->maximum = m_max;
        m_stats->mean = m_sum / double(m_valid);
        m_stats->parserUsed = parser;
        sortFiniteAscending(m_stats->samples);
        return true;
    }

private:
    // Not owned; it must outlive the accumulator, which appends samples to it during add.
    GridStats* m_stats;
    qint64 m_step;
    bool m_windowed = false;
    double m_lower = 0.0;
    double m_upper = 0.0;
    qint64 m_valid = 0;
    // Reversed infinities, so the first valid value becomes both minimum and maximum.
    double m_min = std::numeric_limits<double>::infinity();
    double m_max = -std::numeric_limits<double>::infinity();
    double m_sum = 0.0;
    qint64 m_inside = 0;
    qint64 m_below = 0;
    qint64 m_above = 0;
};

constexpr double kNoFloor = -std::numeric_limits<double>::infinity();
// Very large negative cells in a Geosoft grid are dropped as blanks even when they differ from the
// raster's stated no-data value.
constexpr double kLegacyFloor = -1e30;

struct DatasetCloser {
    void operator()(void* dataset) const { GDALClose(GDALDatasetH(dataset)); }
};

bool readWithGdal(GDALDatasetH opened, std::optional<double> lower, std::optional<double> upper, GridStats* stats,
                  QString* error)
{
    // Takes over the open dataset, so every return below closes it.
    const std::unique_ptr<void, DatasetCloser> dataset(opened);
    GDALRasterBandH band = GDALGetRasterCount(opened) >= 1 ? GDALGetRasterBand(opened, 1) : nullptr;
    if (!band)
        return fail(error, QStringLiteral("Raster has no readable first band"));
    stats->width = GDALGetRasterBandXSize(band);
    stats->height = GDALGetRasterBandYSize(band);
    if (stats->width < 1 || stats->height < 1)
        return fail(error, QStringLiteral("Raster dimensions are invalid"));
    int hasNoData = 0;
    const double noDataValue = GDALGetRasterNoDataValue(band, &hasNoData);
    // Widened before multiplying, since width times height can exceed an int.
    Accumulator accumulator(stats, qint64(stats->width) * stats->height, lower, upper);
    std::vector<double> row(size_t(stats->width));
    // Each block row is read once, so cached blocks (of every band: interleaved files load them
    // together) are dropped at block-row boundaries about every quarter megabyte; otherwise GDAL's
    // cache grows to most of a large grid.
    int blockWidth = 0, blockHeight = 0;
    GDALGetBlockSize(band, &blockWidth, &blockHeight);
    blockHeight = std::max(blockHeight, 1);
    const int rowsPerFlush = std::max(1, (1 << 18) / (stats->width * 8));
    // Rounded up to whole block rows, so that no block is dropped while rows of it are still to be
    // read. A width of 1000 gives 262144 / 8000 = 32 rows; with blocks 256 rows high the flush
    // comes every 256 rows.
    const int flushRows = (rowsPerFlush + blockHeight - 1) / blockHeight * blockHeight;
    for (int y = 0; y < stats->height; ++y) {
        if (y > 0 && y % flushRows == 0)
            GDALFlushCache(opened);
        // Clears older errors, so that a message fetched after a failed read belongs to that read.
        CPLErrorReset();
        if (GDALRasterIO(band, GF_Read, 0, y, stats->width, 1, row.data(), stats->width, 1, GDT_Float64, 0, 0)
            != CE_None) {
            const QString message = lastGdalErrorMessage();
            return fail(error, message.isEmpty() ? QStringLiteral("GDALRasterIO failed") : message);
        }
        accumulator.add(row.data(), qsizetype(row.size()), hasNoData != 0, noDataValue, kNoFloor);
    }
    if (!accumulator.finish(QStringLiteral("gdal")))
        return fail(error, QStringLiteral("Raster has no finite valid data values"));
    return true;
}

bool readWithGeosoftParser(const QString& path, const QString& gdalMessage, std::optional<double> lower,
                           std::optional<double> upper, GridStats* stats, QString* error)
{
    GeosoftRaster raster;
    QString readerMessage;
    const bool read = readGeosoftGrid(path, &raster, &readerMessage);
    // The size check matters for the loop below, which steps through the values by raw pointer and
    // would run past the end of a short array.
    const bool good = read && raster.columns > 0 && raster.rows > 0 && raster.cellSizeX > 0 && raster.cellSizeY > 0
                      && raster.values.size() == qsizetype(raster.columns) * raster.rows;
    if (!good) {
        // A grid that was read but has unusable dimensions comes with no reader message worth
        // adding, so GDAL's message stands alone.
        if (read || readerMessage.trimmed().isEmpty())
            return fail(error, gdalMessage);
        return fail(error, QStringLiteral("GDAL: %1 | Legacy Geosoft parser: %2").arg(gdalMessage, readerMessage));
    }
    stats->width = raster.columns;
    stats->height = raster.rows;
    stats->parserUsed = QStringLiteral("legacy_geosoft");
    Accumulator accumulator(stats, qint64(raster.columns) * raster.rows, lower, upper);
    std::vector<double> widened(size_t(raster.columns));
    for (qint32 r = 0; r < raster.rows; ++r) {
        const float* source = raster.values.constData() + qsizetype(r) * raster.columns;
        // Widening float to double is exact, and the no-data value is widened the same way, so
        // matching cells still compare equal.
        std::copy(source, source + raster.columns, widened.begin());
        accumulator.add(widened.data(), qsizetype(widened.size()), true, double(raster.noDataValue), kLegacyFloor);
    }
    if (!accumulator.finish(QStringLiteral("legacy_geosoft")))
        return fail(error, QStringLiteral("Legacy Geosoft parser opened grid but found no finite values"));
    return true;
}

}  // namespace

bool readGridStats(const QString& path, std::optional<double> lower, std::optional<double> upper, GridStats* stats,
                   QString* error)
{
    if (!stats)
        return fail(error, QStringLiteral("Internal error: missing grid stats output"));
    *stats = GridStats();
    QString refusal;
    GDALDatasetH dataset = openGdalRasterWithFallbackDrivers(QDir::toNativeSeparators(path).toUtf8(), &refusal);
    // Once GDAL has opened the file its result is final: a failed read or an empty band is
    // reported and not retried with the Geosoft parser.
    if (dataset)
        return readWithGdal(dataset, lower, upper, stats, error);
    if (!refusal.isEmpty())
        return fail(error, refusal);  // the suite's own check: no other reader is tried
    // Fetched before the Geosoft parser runs, so the reason GDAL gave for not opening the file can
    // be reported alongside the parser's own.
    QString gdalMessage = lastGdalErrorMessage();
    if (gdalMessage.isEmpty())
        gdalMessage = QStringLiteral("Unable to open raster with GDAL");
    return readWithGeosoftParser(path, gdalMessage, lower, upper, stats, error);
}

double percentileOfSamples(const GridStats& stats, double percent)
{
    if (!std::isfinite(percent))
        return kNoValue;
    // Out-of-range percentages are pulled to the ends, so 150 asks for the 100th percentile. The
    // samples are in ascending order once readGridStats has succeeded.
    return planmap::percentile(stats.samples, std::clamp(percent, 0.0, 100.0));
}

double nearestClipPreset(double keptPercent, double* distance)
{
    if (!std::isfinite(keptPercent)) {
        if (distance)
            *distance = kNoValue;
        return kNoValue;
    }
    double best = 100.0;
    double bestDistance = std::fabs(keptPercent - 100.0);
    for (double preset : {99.9, 99.0, 98.0, 97.0, 96.0, 95.0}) {
        const double d = std::fabs(keptPercent - preset);
        // The strict comparison gives a tie to the higher preset: 98.5 lies 0.5 from both 99 and
        // 98, and 99 is returned.
        if (d < bestDistance) {
            best = preset;
            bestDistance = d;
        }
    }
    if (distance)
        *distance = bestDistance;
    return best;
}

// Builds the label from how much is kept and how evenly the rest is cut. Kept 97.9 with 1.0 below
// and 1.1 above differs by 0.1 between the sides and lies 0.1 from 98, giving
// "clip_near_98_symmetric". Kept 96.5 is 0.5 from its nearest preset and gets "clip_other_" with
// the shape. A non-finite kept share gives an empty string.
QString classifyClipMode(double keptPercent, double belowPercent, double abovePercent)
{
    if (!std::isfinite(keptPercent))
        return {};
    if (std::fabs(keptPercent - 100.0) <= 0.01)
        return QStringLiteral("no_clip_100");
    // An unknown share on either side counts as asymmetric.
    const bool symmetric = std::isfinite(belowPercent) && std::isfinite(abovePercent)
                           && std::fabs(belowPercent - abovePercent) <= 0.15;
    const QString shape = symmetric ? QStringLiteral("symmetric") : QStringLiteral("asymmetric");
    double distance = 0.0;
    const double preset = nearestClipPreset(keptPercent, &distance);
    if (distance <= 0.25)
        return QStringLiteral("clip_near_%1_%2").arg(QString::number(preset, 'g', 15), shape);
    return QStringLiteral("clip_other_%1").arg(shape);
}

SidecarHistogramSummary summariseSidecarHistogram(const grid::HistogramSidecar& sidecar)
{
    constexpr int bins = grid::kHistogramBins;
    constexpr int tail = 205;
    SidecarHistogramSummary summary;
    const double total = double(sidecar.totalCount);
    // Guards the divisions by the total and the indexing below. On failure the summary goes back
    // as constructed, without valid being set here.
    if (!sidecar.hasCounts || sidecar.counts.size() != bins || sidecar.totalCount <= 0
        || !std::isfinite(sidecar.minimum) || !std::isfinite(sidecar.maximum) || !(sidecar.minimum < sidecar.maximum))
        return summary;
    summary.valid = true;
    // Negative counts are read as 0, so the cumulative sum further down cannot fall.
    auto countAt = [&](int i) { return qint64(std::max<qint32>(sidecar.counts[i], 0)); };
    // Starting at -1 lets bin 0 become the peak even when it is empty. Of several equal peaks the
    // lowest bin is kept.
    qint64 peak = -1;
    qint64 low = 0, high = 0, lowerHalf = 0;
    for (int i = 0; i < bins; ++i) {
        const qint64 c = countAt(i);
        if (c > peak) {
            peak = c;
            summary.peakBin = i;
        }
        if (i < tail)
            low += c;
        if (i >= bins - tail)
            high += c;
        if (i < bins / 2)
            lowerHalf += c;
    }
    summary.peakFraction = double(peak) / total;
    summary.lowTailMassPercent = double(low) * 100.0 / total;
    summary.highTailMassPercent = double(high) * 100.0 / total;
    summary.cdfMidPercent = double(lowerHalf) * 100.0 / total;
    // The half step gives the centre of the bin: with minimum 0 and bins 2 wide, peak bin 3 gives
    // 3.5 * 2 = 7.
    summary.peakValue =
        sidecar.minimum + (summary.peakBin + 0.5) * (sidecar.maximum - sidecar.minimum) / double(bins);

    const QList<qint32>& index = sidecar.equalisationIndex;
    // The equalisation index is optional: without a full one the summary stays valid and its index
    // fields are left alone.
    if (index.size() != bins)
        return summary;
    summary.indexMonotonic = true;
    qint64 cumulative = 0;
    double errorSum = 0.0;
    double errorMax = 0.0;
    for (int i = 0; i < bins; ++i) {
        const qint32 v = index[i];
        if (v < 1)
            ++summary.indexBelowOneCount;
        // An entry above the bin count is also counted as saturated below, so the two counters
        // overlap.
        if (v > bins)
            ++summary.indexAbove4096Count;
        if (v >= bins)
            ++summary.indexSaturatedHighBins;
        // Equal neighbours still count as monotonic; a drop anywhere clears the flag for good.
        if (i > 0 && v < index[i - 1])
            summary.indexMonotonic = false;
        cumulative += countAt(i);
        // The entry expected from the counts is the cumulative share scaled to the number of bins.
        // Half the total gives bins / 2, and empty leading bins give 1, not 0, because of the
        // clamp.
        const qint32 predicted = std::clamp<qint32>(qint32(std::round(double(cumulative) / total * bins)), 1, bins);
        // Subtracted in 64 bits, as a stray index value could overflow a 32-bit difference.
        const double error = double(std::llabs(qint64(v) - qint64(predicted)));
        errorSum += error;
        errorMax = std::max(errorMax, error);
    }
    summary.indexFitMae = errorSum / bins;
    summary.indexFitMaxAbsError = errorMax;
    return summary;
}

}  // namespace tilvane
