/*
 * Computes what is derived from grid values: histograms, previews, statistics and value bounds,
 * plus small helpers for notes and window placement. A sidecar histogram runs in two stages, a
 * thinned sample that fixes the range and then a binning pass over every value. Statistics read a
 * whole lattice straight from its floats and fall back to visiting cells for other storage. Their
 * result is cached in the record together with the null rules it was computed under, and both the
 * statistics and the bounds compare those rules before trusting the cache. Large value arrays are
 * split into blocks for forRowBands, which joins its threads before returning.
 */
#include "gridrecord/GridComputations.h"

#include "ui/common/ColourRangeMath.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <vector>

namespace grid {

namespace {

// The scale is kHistogramBins - 1, so hi itself lands in the last bin: with 4096 bins the midpoint
// gives int(0.5 * 4095) = 2047 and hi gives 4095. The 1e-12 floor avoids dividing by zero when lo
// equals hi, and such values go to bin 0.
int binOf(double v, double lo, double hi)
{
    const double t = std::clamp((v - lo) / std::max(1e-12, hi - lo), 0.0, 1.0);
    return std::clamp(int(t * (kHistogramBins - 1)), 0, kHistogramBins - 1);
}

}  // namespace

// The tolerance grows with the null value: for -99999 it is about 0.1, so -99999.05 matches, while
// for 0 it is 1e-9. Non-finite entries are passed over, and a NaN v matches nothing because its
// comparison is false.
bool matchesNullValue(double v, const QList<double>& nulls)
{
    for (double n : nulls) {
        if (std::isfinite(n) && std::abs(v - n) <= nullTolerance(n))
            return true;
    }
    return false;
}

void appendRecordNote(QString* notes, const QString& note)
{
    if (!notes)
        return;
    const QString trimmed = note.trimmed();
    if (trimmed.isEmpty())
        return;
    if (notes->trimmed().isEmpty())
        *notes = trimmed;
    else
        *notes += QStringLiteral("; ") + trimmed;
}

// Rounds the division up so the sample stays within 300000: 300000 values give step 1, 300001 give
// step 2. The minimum of 1 matters for a count of 0, as callers use the step as a loop stride.
qsizetype sidecarSampleStep(qsizetype count)
{
    return std::max<qsizetype>(1, (count + 299999) / 300000);
}

std::optional<std::pair<double, double>> sidecarRangeOfSample(const QList<double>& sample)
{
    if (sample.isEmpty())
        return std::nullopt;
    const double percent = ui::chooseAutoPercentile(sample).value_or(100.0);
    const auto central = ui::computeCentralPercentileRange(sample, percent);
    const auto full = ui::computeValueRange(sample);
    // The central range is taken only when strictly increasing. The full range below may have
    // equal ends, which binOf can handle, so a constant sample is not rejected here for its zero
    // width.
    if (central && std::isfinite(central->first) && std::isfinite(central->second) && central->first < central->second)
        return central;
    if (full && std::isfinite(full->first) && std::isfinite(full->second))
        return full;
    return std::nullopt;
}

// The counts list must already hold kHistogramBins entries, since the merge adds by index. The
// counted callback can be called from several threads at once, so it must not change shared state.
qint64 binSidecarValues(const float* values, qsizetype count, double lo, double hi,
                        const std::function<bool(qsizetype)>& counted, QList<qint32>* counts)
{
    // Blocks of values on the available cores, each into its own counts.
    qint64 binned = 0;
    std::mutex merge;
    constexpr qsizetype kBlock = 65536;
    // Blocks play the part of rows here, so the row number stays a small int even for a huge
    // count. Fewer than four blocks (262144 values) run on the calling thread alone.
    forRowBands(int((count + kBlock - 1) / kBlock), kBlock, [&](int firstBlock, int endBlock) {
        std::vector<qint32> local(kHistogramBins, 0);
        qint64 localBinned = 0;
        // The last block is usually partial; without this limit the loop would read past the end
        // of the values.
        const qsizetype end = std::min(count, qsizetype(endBlock) * kBlock);
        for (qsizetype p = qsizetype(firstBlock) * kBlock; p < end; ++p) {
            if (counted && !counted(p))
                continue;
            const double x = values[p];
            // Written as a negated test so that NaN, for which both comparisons are false, is left
            // out too.
            if (!(x >= lo && x <= hi))
                continue;
            ++local[binOf(x, lo, hi)];
            ++localBinned;
        }
        // Each band takes the lock once, after its loop, so threads do not wait for one another
        // per value.
        const std::lock_guard lock(merge);
        for (int b = 0; b < kHistogramBins; ++b)
            (*counts)[b] += local[b];
        binned += localBinned;
    });
    return binned;
}

HistogramSidecar buildSidecarHistogram(const QList<float>& values, const QByteArray& mask, bool useMask,
                                       const std::function<bool(double)>& isNull)
{
    const qsizetype n = values.size();
    if (n == 0)
        return {};
    const float* v = values.constData();
    const auto counted = [&](qsizetype p) {
        const double x = v[p];
        if (!std::isfinite(x) || (isNull && isNull(x)))
            return false;
        // Positions beyond the end of a short mask count as unmasked, so an empty mask hides
        // nothing even with useMask set.
        return !useMask || p >= mask.size() || mask.at(p) != 0;
    };
    const qsizetype step = sidecarSampleStep(n);
    QList<double> sample;
    sample.reserve(n / step + 1);
    // The stride runs over raster positions, not over counted values, so a raster with many nulls
    // yields a smaller sample.
    for (qsizetype p = 0; p < n; p += step) {
        if (counted(p))
            sample.append(v[p]);
    }
    const std::optional<std::pair<double, double>> range = sidecarRangeOfSample(sample);
    if (!range)
        return {};
    // Every value is binned.
    QList<qint32> counts(kHistogramBins, 0);
    // Values outside the sampled range are dropped rather than piled into the end bins, so the
    // total can be below the number of counted values.
    if (binSidecarValues(v, n, range->first, range->second, counted, &counts) == 0)
        return {};
    return makeHistogramSidecar(range->first, range->second, counts, 1);
}

bool buildCellPreview(const heatmap::CellArray& cells, int columns, int rows, double valueMin, double valueMax,
                      CellPreview* out)
{
    if (!out)
        return false;
    *out = CellPreview();
    // The product is formed in qsizetype because columns * rows can overflow an int. Later
    // indexing relies on this exact match.
    if (columns <= 0 || rows <= 0 || qsizetype(columns) * rows != cells.size())
        return false;
    // One scale for both axes keeps the proportions, and the 1.0 prevents enlargement: 8192 x 2048
    // becomes 4096 x 1024. A very thin grid can round to 0 pixels, which the clamps below raise to
    // 1.
    const double scale = std::min({1.0, 4096.0 / std::max(columns, 2), 4096.0 / std::max(rows, 2)});
    const int width = std::clamp(int(std::lround(scale * columns)), 1, 4096);
    const int height = std::clamp(int(std::lround(scale * rows)), 1, 4096);
    QImage image(width, height, QImage::Format_Grayscale8);
    QImage mask(width, height, QImage::Format_Alpha8);
    if (image.isNull() || mask.isNull())
        return false;
    // A new QImage has uninitialised pixels, and the loop below writes only finite values. Pixels
    // it leaves alone must be black, transparent and NaN.
    image.fill(0);
    mask.fill(0);
    QList<float> values(qsizetype(width) * height, std::numeric_limits<float>::quiet_NaN());
    const double span = std::max(1e-12, valueMax - valueMin);
    std::vector<int> sourceColumns(static_cast<std::size_t>(width));
    // Samples at the pixel centre: 8 columns shown in 4 pixels read columns 1, 3, 5 and 7. At full
    // size each pixel reads its own column.
    for (int x = 0; x < width; ++x)
        sourceColumns[std::size_t(x)] = std::min(columns - 1, int((x + 0.5) * columns / width));
    // A lattice's values are read in place; other storage builds each cell.
    const float* lattice = cells.isLattice() && !cells.isValidOnly() ? cells.latticeValues().constData() : nullptr;
    float* kept = values.data();
    for (int y = 0; y < height; ++y) {
        const int sr = std::min(rows - 1, int((y + 0.5) * rows / height));
        uchar* grey = image.scanLine(y);
        uchar* alpha = mask.scanLine(y);
        float* keptRow = kept + qsizetype(y) * width;
        const qsizetype rowStart = qsizetype(sr) * columns;
        const auto put = [&](int x, double v) {
            if (!std::isfinite(v))
                return;
            // Values outside the display range take the end greys, but keptRow stores them
            // unclamped. With a range of 0 to 100, 50 becomes int(127.5 + 0.5) = 128.
            const double t = std::clamp((v - valueMin) / span, 0.0, 1.0);
            grey[x] = uchar(std::clamp(int(t * 255 + 0.5), 0, 255));
            alpha[x] = 255;
            keptRow[x] = float(v);
        };
        if (lattice) {
            for (int x = 0; x < width; ++x)
                put(x, double(lattice[rowStart + sourceColumns[std::size_t(x)]]));
        } else {
            for (int x = 0; x < width; ++x)
                put(x, cells.at(rowStart + sourceColumns[std::size_t(x)]).value);
        }
    }
    // The bounds start inverted so that the first usable cell sets them. If no cell is usable they
    // stay infinite, and the finite check further down returns false.
    double x0 = std::numeric_limits<double>::infinity();
    double x1 = -x0;
    double y0 = x0;
    double y1 = -x0;
    // Cell positions are centres, so each side lies half a size away. Null cells widen the bounds
    // as well, since the value is not looked at.
    const auto widen = [&](const heatmap::HeatmapCell& c) {
        if (!std::isfinite(c.x) || !std::isfinite(c.y) || !std::isfinite(c.width) || !std::isfinite(c.height)
            || !(c.width > 0) || !(c.height > 0))
            return;
        x0 = std::min(x0, c.x - c.width / 2);
        x1 = std::max(x1, c.x + c.width / 2);
        y0 = std::min(y0, c.y - c.height / 2);
        y1 = std::max(y1, c.y + c.height / 2);
    };
    if (cells.isLattice() && !cells.isValidOnly()) {
        // Every lattice cell has the same size, so the extreme cells are the corner ones.
        for (qsizetype i : {qsizetype(0), qsizetype(columns - 1), qsizetype(rows - 1) * columns,
                            qsizetype(rows) * columns - 1})
            widen(cells.at(i));
    } else {
        cells.forEach(widen);
    }
    if (!std::isfinite(x0) || !std::isfinite(x1) || !std::isfinite(y0) || !std::isfinite(y1))
        return false;
    // Bounds that nearly coincide are widened by half a unit each way, so that code dividing by
    // the extent gets a size of about 1 instead of 0.
    if (boundsCoincide(x0, x1)) {
        x0 -= 0.5;
        x1 += 0.5;
    }
    if (boundsCoincide(y0, y1)) {
        y0 -= 0.5;
        y1 += 0.5;
    }
    // The output is filled only after the last check, so each earlier return leaves it in its
    // reset state.
    out->valid = true;
    out->x0 = x0;
    out->x1 = x1;
    out->y0 = y0;
    out->y1 = y1;
    out->image = std::move(image);
    out->mask = std::move(mask);
    out->values = std::move(values);
    return true;
}

namespace {

// The interpolated median of the values, the same as sortedQuantile(sorted, 0.5) without sorting
// them all: the lower middle value in place, the next one the smallest above it.
template <typename T>
double medianInPlace(std::vector<T>& values)
{
    // The vector must not be empty, as n - 1 would wrap around; its order is changed. For 1, 2, 3,
    // 4 the position x is 1.5, a is 2 and b is 3, giving 2.5.
    const size_t n = values.size();
    if (n == 1)
        return double(values.front());
    const double x = double(n - 1) * 0.5;
    const size_t i = size_t(std::floor(x));
    // After nth_element nothing behind position i is smaller than values[i], so the next value in
    // sorted order is the minimum of that tail.
    std::nth_element(values.begin(), values.begin() + qsizetype(i), values.end());
    const double a = double(values[i]);
    const double b = i + 1 < n ? double(*std::min_element(values.begin() + qsizetype(i) + 1, values.end())) : a;
    return a + (b - a) * (x - double(i));
}

// Floats as unsigned keys in the same order (negative values flipped below the positive ones).
inline quint32 orderedFloatKey(float f)
{
    quint32 bits;
    std::memcpy(&bits, &f, 4);
    // Negative floats have larger bits the further they are from zero, so inverting them restores
    // the order; the others get the top bit set. Thus -2 gives 0x3FFFFFFF, -1 gives 0x407FFFFF and
    // 1 gives 0xBF800000.
    return (bits & 0x80000000u) ? ~bits : (bits | 0x80000000u);
}

// medianInPlace of the counted floats without copying them all: a histogram of the keys' top
// 16 bits finds the bins of the two middle ranks, and only the values of those bins are kept.
template <typename Counted>
double latticeMedian(const QList<float>& values, qint64 n, Counted&& counted)
{
    // n must be above 0 and equal the number of values that counted accepts. With a larger n the
    // rank searches below would run past the last bin.
    std::vector<qint64> bins(65536, 0);
    for (float f : values) {
        if (counted(f))
            ++bins[orderedFloatKey(f) >> 16];
    }
    const qint64 lowRank = (n - 1) / 2;  // floor((n - 1) * 0.5)
    const qint64 highRank = std::min(lowRank + 1, n - 1);
    qint64 before = 0;
    size_t first = 0;
    // Stops at the bin holding lowRank, with before as the number of counted values in lower bins.
    // The second search starts again at that bin, because both ranks often share it.
    while (before + bins[first] <= lowRank)
        before += bins[first++];
    qint64 through = before;
    size_t last = first;
    while (through + bins[last] <= highRank)
        through += bins[last++];
    std::vector<float> middle;
    middle.reserve(size_t(through + bins[last] - before));
    for (float f : values) {
        const quint32 bin = orderedFloatKey(f) >> 16;
        // The cheap bin comparison comes first, so the null test runs only for values near the
        // median.
        if (bin >= first && bin <= last && counted(f))
            middle.push_back(f);
    }
    // Ranks count from the whole set, while middle starts after the before smaller values, hence
    // the subtraction.
    const size_t i = size_t(lowRank - before);
    std::nth_element(middle.begin(), middle.begin() + qsizetype(i), middle.end());
    const double x = double(n - 1) * 0.5;
    const double a = double(middle[i]);
    // With n = 1 both ranks are 0 and the tail is empty, so a stands in for b. For odd n the
    // weight below is 0 and b has no effect.
    const double b = highRank > lowRank ? double(*std::min_element(middle.begin() + qsizetype(i) + 1, middle.end())) : a;
    return a + (b - a) * (x - double(lowRank));
}

// The extent of a whole lattice from its corner cells (cell bounds are linear in column and row);
// false when a corner has no finite bounds.
bool latticeExtent(const heatmap::CellArray& cells, GridStatistics* s)
{
    const heatmap::CellLattice& g = *cells.lattice();
    const qsizetype corners[] = {0, qsizetype(g.columns) - 1, qsizetype(g.rows - 1) * g.columns,
                                 qsizetype(g.rows) * g.columns - 1};
    for (qsizetype pos : corners) {
        const heatmap::HeatmapCell c = cells.at(pos);
        const double hw = std::abs(c.width) / 2;
        const double hh = std::abs(c.height) / 2;
        // Corners handled before a failing one have already widened s, though hasExtent stays
        // unset. The caller then visits every cell and merges the same bounds again, which changes
        // nothing.
        if (!(std::isfinite(c.x - hw) && std::isfinite(c.x + hw) && std::isfinite(c.y - hh) && std::isfinite(c.y + hh)))
            return false;
        s->minX = std::min(s->minX, c.x - hw);
        s->maxX = std::max(s->maxX, c.x + hw);
        s->minY = std::min(s->minY, c.y - hh);
        s->maxY = std::max(s->maxY, c.y + hh);
    }
    s->hasExtent = true;
    return true;
}

}  // namespace

namespace {

// The statistics' test of a value left out: not finite, at or below the threshold, or a null.
struct SkippedValue {
    // Held by reference, so the options must outlive this object; pass a named variable, not a
    // temporary.
    const GridStatisticsOptions& options;
    bool checkNulls = !options.nullValues.isEmpty();
    bool operator()(double v) const
    {
        return !std::isfinite(v) || (options.nullBelowEnabled && v <= options.nullBelowThreshold)
               || (checkNulls && matchesNullValue(v, options.nullValues));
    }
};

GridStatisticsOptions recordNullRules(const GridRecord& record)
{
    GridStatisticsOptions used;
    used.nullValues = record.nullValues;
    used.nullBelowEnabled = record.nullBelowEnabled;
    used.nullBelowThreshold = record.nullBelowThreshold;
    return used;
}

// Compares rules, not cell values: code that changes the cells has to clear statisticsValid
// itself. The null lists must agree in order as well as content, and two NaN thresholds are
// treated as equal because == would force a recomputation each time.
bool statisticsUnderRecordRules(const GridRecord& record)
{
    return record.statisticsValid && record.statisticsNullValues == record.nullValues
           && record.statisticsNullBelowEnabled == record.nullBelowEnabled
           && (record.statisticsNullBelowThreshold == record.nullBelowThreshold
               || (std::isnan(record.statisticsNullBelowThreshold) && std::isnan(record.nullBelowThreshold)));
}

}  // namespace

GridStatistics computeGridStatistics(const heatmap::CellArray& cells, const GridStatisticsOptions& options)
{
    GridStatistics s;
    const SkippedValue skipped{options};
    // Welford's update needs the mean from before and after the value. For 2 then 4 the mean goes
    // from 2 to 3 and the deviations grow by (4 - 3) * (4 - 2) = 2, the same as 1 + 1 around the
    // final mean.
    const auto add = [&s](double v) {
        ++s.validCount;
        s.min = std::min(s.min, v);
        s.max = std::max(s.max, v);
        s.sum += v;
        const double oldMean = s.mean;
        s.mean += (v - oldMean) / s.validCount;
        s.sumSquaredDeviations += (v - s.mean) * (v - oldMean);
    };
    // Needs a second pass, since the limits depend on the finished mean and deviation. The caller
    // supplies the walk over its storage, and the skip test is repeated so that nulls are not
    // counted as outliers. A value exactly on a limit is not an outlier.
    const auto countOutliers = [&](auto&& forEachValue) {
        const double sd = s.standardDeviation();
        if (!options.computeOutliers || !std::isfinite(s.mean) || !std::isfinite(sd) || !(sd > 0))
            return;
        const double low = s.mean - 3 * sd;
        const double high = s.mean + 3 * sd;
        forEachValue([&](double v) {
            if (!skipped(v) && (v < low || v > high))
                ++s.outlierCount;
        });
    };

    // A whole lattice is read straight from its values: one float per cell, the extent from its
    // corners, the median from the kept floats.
    const int rows = cells.isLattice() ? cells.lattice()->rows : 0;
    const int columns = cells.isLattice() ? cells.lattice()->columns : 0;
    // latticeExtent comes last because it writes to s and needs at least one row and column for
    // its corner positions. If it fails, the cell-by-cell pass below takes over.
    if (cells.isLattice() && !cells.isValidOnly() && rows > 0 && columns > 0
        && cells.size() == qsizetype(rows) * columns && latticeExtent(cells, &s)) {
        const QList<float>& values = cells.latticeValues();
        s.cellCount = cells.size();
        for (float f : values) {
            const double v = f;
            if (!skipped(v))
                add(v);
        }
        if (options.computeMedian && s.validCount > 0)
            s.median = latticeMedian(values, s.validCount, [&skipped](float f) { return !skipped(double(f)); });
        countOutliers([&values](auto&& f) {
            for (float v : values)
                f(double(v));
        });
        return s;
    }

    std::vector<double> kept;
    cells.forEach([&](const heatmap::HeatmapCell& c) {
        ++s.cellCount;
        const double hw = std::abs(c.width) / 2;
        const double hh = std::abs(c.height) / 2;
        // The extent is widened before the value is tested, so null cells belong to it, as they do
        // on the lattice path. The absolute half sizes allow for negative widths and heights.
        if (std::isfinite(c.x - hw) && std::isfinite(c.x + hw) && std::isfinite(c.y - hh) && std::isfinite(c.y + hh)) {
            s.hasExtent = true;
            s.minX = std::min(s.minX, c.x - hw);
            s.maxX = std::max(s.maxX, c.x + hw);
            s.minY = std::min(s.minY, c.y - hh);
            s.maxY = std::max(s.maxY, c.y + hh);
        }
        const double v = c.value;
        if (skipped(v))
            return;
        add(v);
        if (options.computeMedian)
            kept.push_back(v);
    });
    if (options.computeMedian && !kept.empty())
        s.median = medianInPlace(kept);
    countOutliers([&cells](auto&& f) { cells.forEach([&f](const heatmap::HeatmapCell& c) { f(c.value); }); });
    return s;
}

// The reference points into the record: it lasts as long as the record does, and a later
// recomputation changes what it shows.
const GridStatistics& recordStatistics(GridRecord* record, const GridStatisticsOptions& options)
{
    static const GridStatistics empty;
    if (!record)
        return empty;
    // A cache computed under other null rules describes other values.
    if (statisticsUnderRecordRules(*record) && (!options.computeMedian || record->statisticsHaveMedian)
        && (!options.computeOutliers || record->statisticsHaveOutliers))
        return record->statistics;
    // The null rules in the caller's options are overwritten by the record's; from the options
    // only the requests for median and outliers take effect.
    GridStatisticsOptions used = options;
    used.nullValues = record->nullValues;
    used.nullBelowEnabled = record->nullBelowEnabled;
    used.nullBelowThreshold = record->nullBelowThreshold;
    record->statistics = computeGridStatistics(record->rasterCells.isEmpty() ? record->cells : record->rasterCells, used);
    // These flags note what was requested, not what was found, so a grid without valid values is
    // not recomputed on each call. They are replaced, not merged: a recomputation for outliers
    // alone drops an earlier median.
    record->statisticsHaveMedian = used.computeMedian;
    record->statisticsHaveOutliers = used.computeOutliers;
    record->statisticsNullValues = used.nullValues;
    record->statisticsNullBelowEnabled = used.nullBelowEnabled;
    record->statisticsNullBelowThreshold = used.nullBelowThreshold;
    record->statisticsValid = true;
    return record->statistics;
}

std::pair<double, double> recordValueBounds(const GridRecord& record)
{
    // Minimum and maximum are present in any cached result, so the median and outlier flags need
    // no check. On a miss the result is not stored, as the record is const.
    if (statisticsUnderRecordRules(record))
        return {record.statistics.min, record.statistics.max};
    // The same choice of cells as in recordStatistics, so that both report the same range.
    const heatmap::CellArray& cells = record.rasterCells.isEmpty() ? record.cells : record.rasterCells;
    const GridStatisticsOptions rules = recordNullRules(record);
    const SkippedValue skipped{rules};
    std::pair<double, double> bounds{GridStatistics().min, GridStatistics().max};
    if (!cells.isLattice()) {
        cells.forEach([&](const heatmap::HeatmapCell& c) {
            if (!skipped(c.value)) {
                bounds.first = std::min(bounds.first, c.value);
                bounds.second = std::max(bounds.second, c.value);
            }
        });
        return bounds;
    }
    // The lowest and highest value do not depend on the order they are met in: counted in blocks
    // on the cores. A valid-only view's left-out floats are the non-finite ones, skipped anyway.
    const QList<float>& values = cells.latticeValues();
    const float* v = values.constData();
    const qsizetype n = values.size();
    constexpr qsizetype kBlock = qsizetype(1) << 16;
    std::mutex merge;
    forRowBands(int((n + kBlock - 1) / kBlock), kBlock, [&](int first, int end) {
        std::pair<double, double> local = bounds;
        for (qsizetype i = qsizetype(first) * kBlock, last = std::min(n, qsizetype(end) * kBlock); i < last; ++i) {
            const double value = v[i];
            if (!skipped(value)) {
                local.first = std::min(local.first, value);
                local.second = std::max(local.second, value);
            }
        }
        const std::lock_guard lock(merge);
        bounds.first = std::min(bounds.first, local.first);
        bounds.second = std::max(bounds.second, local.second);
    });
    return bounds;
}

QRect fitRectToScreens(const QRect& rect)
{
    QRect r = rect;
    r.setWidth(std::max(r.width(), 360));
    r.setHeight(std::max(r.height(), 280));
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.isEmpty())
        return r;
    QScreen* best = nullptr;
    qint64 bestArea = 0;
    for (QScreen* screen : screens) {
        const QRect overlap = screen->availableGeometry().intersected(r);
        const qint64 area = overlap.isEmpty() ? 0 : qint64(overlap.width()) * overlap.height();
        // The strict comparison keeps the earlier screen on a tie, and leaves best null when the
        // rectangle lies off every screen; the primary screen is then used.
        if (area > bestArea) {
            bestArea = area;
            best = screen;
        }
    }
    if (!best)
        best = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen() : screens.first();
    const QRect a = best->availableGeometry();
    r.setWidth(std::min(r.width(), std::max(a.width(), 120)));
    r.setHeight(std::min(r.height(), std::max(a.height(), 120)));
    // QRect::right() is left + width - 1, hence the + 1: on a screen from 0 to 1919, a window 400
    // wide can start at 1520 at most. The inner max keeps the upper limit from falling below the
    // lower one, which std::clamp requires, when the 120 minimum exceeds the screen.
    const int left = std::clamp(r.left(), a.left(), std::max(a.left(), a.right() + 1 - r.width()));
    const int top = std::clamp(r.top(), a.top(), std::max(a.top(), a.bottom() + 1 - r.height()));
    r.moveTo(left, top);
    return r;
}

}  // namespace grid
