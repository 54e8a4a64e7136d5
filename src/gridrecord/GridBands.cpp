/*
 * Works out display ranges for grid bands, decides which values count as null, and paints three
 * bands into one RGBA image. rebuildRgbCompositeImage drives the painting: it finds a stretch
 * range per band, builds an equalising table over that range if asked, stores the ranges in the
 * record, then maps the pixels in row bands on the cores. The null tests share one rule: a value
 * is null when it is not finite or lies within nullTolerance of a finite nodata value. On a
 * reload, range and colour settings pass from the earlier record to the new one, which may repaint
 * the composite.
 */
#include "gridrecord/GridBands.h"

#include "gridrecord/GridComputations.h"
#include "ui/common/ColourRangeMath.h"

#include <QRegularExpression>

#include <gdal.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <mutex>
#include <vector>

namespace grid {

QList<double> finiteValuesExcluding(const QList<float>& values, double nodata)
{
    QList<double> out;
    out.reserve(values.size());
    // A nodata value of NaN means the band has none, and then only the non-finite values are
    // dropped.
    const bool hasNodata = std::isfinite(nodata);
    const double tolerance = hasNodata ? nullTolerance(nodata) : 0.0;
    for (float f : values) {
        const double v = f;
        if (!std::isfinite(v) || (hasNodata && std::abs(v - nodata) <= tolerance))
            continue;
        out.append(v);
    }
    return out;
}

namespace {

// Puts the value of every rank (sorted ascending, positions within [first, end)) where a full
// sort would; the rest stays partitioned around them.
void selectRanks(double* first, double* end, const qsizetype* rank, const qsizetype* rankEnd, qsizetype offset)
{
    if (rank == rankEnd || first == end)
        return;
    // The ranks must be ascending and distinct, and `offset` is the rank of *first. For ranks 2,
    // 5, 9 over 12 values, 5 is placed first; the left part [0, 5) then seeks 2, and the right
    // part starts at rank 6 and seeks 9 at its index 3. A repeated rank would index before the
    // right part's start.
    const qsizetype* middle = rank + (rankEnd - rank) / 2;
    double* nth = first + (*middle - offset);
    std::nth_element(first, nth, end);
    selectRanks(first, nth, rank, middle, offset);
    selectRanks(nth + 1, end, middle + 1, rankEnd, *middle + 1);
}

}  // namespace

PercentileRanges computePercentileRanges(const QList<double>& values)
{
    PercentileRanges ranges;
    if (values.isEmpty())
        return ranges;
    const qsizetype last = values.size() - 1;
    std::array<std::pair<qsizetype, qsizetype>, kStandardClipPercents.size()> ends{};
    std::vector<qsizetype> ranks;
    for (size_t k = 0; k < kStandardClipPercents.size(); ++k) {
        // Half of what the percentage leaves out is cut at either end, and the ranks round
        // outwards. For 98 percent of 151 values the tail is 0.01, so i = floor(1.5) = 1 and j =
        // ceil(148.5) = 149. The cap of 0.49 keeps the two tails from meeting.
        const double tail = std::clamp((100.0 - kStandardClipPercents[k]) * 0.5 / 100.0, 0.0, 0.49);
        const auto i = std::clamp<qsizetype>(qsizetype(std::floor(double(last) * tail)), 0, last);
        const auto j = std::clamp<qsizetype>(qsizetype(std::ceil((1.0 - tail) * double(last))), 0, last);
        ends[k] = {std::min(i, j), std::max(i, j)};
        ranks.push_back(i);
        ranks.push_back(j);
    }
    // selectRanks needs sorted ranks without repeats, and short lists give the same rank for
    // several percentages.
    std::sort(ranks.begin(), ranks.end());
    ranks.erase(std::unique(ranks.begin(), ranks.end()), ranks.end());
    // Only the ranked positions are needed: a selection of a dozen order statistics, not a sort.
    QList<double> ordered = values;
    // data() detaches the shared list, so the selection reorders a private copy and the caller's
    // values keep their order.
    double* data = ordered.data();
    selectRanks(data, data + ordered.size(), ranks.data(), ranks.data() + ranks.size(), 0);
    for (size_t k = 0; k < kStandardClipPercents.size(); ++k) {
        const double low = ordered[ends[k].first];
        const double high = ordered[ends[k].second];
        // A constant list has low equal to high, so its entry stays as PercentileRanges started
        // it.
        if (std::isfinite(low) && std::isfinite(high) && low < high)
            ranges[k] = ClipRange{low, high};
    }
    return ranges;
}

std::optional<ClipRange> percentClipRange(const QList<float>& values, double nodata, std::optional<double> percentage)
{
    const QList<double> kept = finiteValuesExcluding(values, nodata);
    if (kept.isEmpty())
        return std::nullopt;
    return percentage ? ui::computeCentralPercentileRange(kept, *percentage) : ui::computeValueRange(kept);
}

RasterExtent rasterExtentFromGeoTransform(int width, int height, const std::optional<std::array<double, 6>>& gt)
{
    // Without a geotransform the extent is in pixels, from 0 to the width and the height.
    RasterExtent e{0.0, double(width), 0.0, double(height)};
    if (gt) {
        const auto& g = *gt;
        e = {INFINITY, -INFINITY, INFINITY, -INFINITY};
        // All four corners are tried, since a rotation term or a negative step can put an extreme
        // at a different one. With g = {100, 10, 0, 200, 0, -10} and 5 by 3 cells, x runs from 100
        // to 150 and y from 170 to 200.
        for (const auto& [px, py] : {std::pair{0.0, 0.0}, {double(width), 0.0}, {0.0, double(height)},
                                     {double(width), double(height)}}) {
            const double x = g[0] + px * g[1] + py * g[2];
            const double y = g[3] + px * g[4] + py * g[5];
            e.minX = std::min(e.minX, x);
            e.maxX = std::max(e.maxX, x);
            e.minY = std::min(e.minY, y);
            e.maxY = std::max(e.maxY, y);
        }
    }
    // An extent with no width or height is widened by half a unit on both sides, so that it spans
    // about 1 instead of 0.
    if (boundsCoincide(e.minX, e.maxX)) {
        e.minX -= 0.5;
        e.maxX += 0.5;
    }
    if (boundsCoincide(e.minY, e.maxY)) {
        e.minY -= 0.5;
        e.maxY += 0.5;
    }
    return e;
}

int findBandByColourInterpretation(GDALDatasetH dataset, int colourInterpretation)
{
    if (!dataset)
        return -1;
    const int count = GDALGetRasterCount(dataset);
    // GDAL numbers bands from 1, and so does the result; the band arguments of isBandNodata and
    // bandNullValue are list indexes from 0. The first match wins.
    for (int b = 1; b <= count; ++b) {
        GDALRasterBandH band = GDALGetRasterBand(dataset, b);
        if (band && int(GDALGetRasterColorInterpretation(band)) == colourInterpretation)
            return b;
    }
    return -1;
}

bool isBandNodata(const GridRecord& record, int band, double value)
{
    // A non-finite value is null even when the band index is out of range; a finite one is then
    // never null.
    if (!std::isfinite(value))
        return true;
    if (band < 0 || band >= record.bandNullValues.size())
        return false;
    const double nodata = record.bandNullValues.at(band);
    return std::isfinite(nodata) && std::abs(value - nodata) <= nullTolerance(nodata);
}

namespace {

// A band's null test with its tolerance worked out once; the same test as isBandNodata.
struct BandNullTest {
    bool has = false;
    double value = 0.0;
    double tolerance = 0.0;
    BandNullTest(const GridRecord& record, int band)
    {
        // Only the upper bound is tested, so `band` must not be negative. Without a finite nodata
        // value `has` stays false and isNull tests finiteness alone.
        if (band < record.bandNullValues.size() && std::isfinite(record.bandNullValues.at(band))) {
            has = true;
            value = record.bandNullValues.at(band);
            tolerance = nullTolerance(value);
        }
    }
    bool isNull(double v) const { return !std::isfinite(v) || (has && std::abs(v - value) <= tolerance); }
};

// A monotone step function of a value over [low, low + span] (a colour level), answered
// from a fine uniform grid where one cell's whole width (with a margin far beyond the rounding of
// the cell index) gives one result, else computed exactly: the same results, mostly without the
// division. Small images, or a span too narrow beside the values' magnitude, always compute.
template <typename Exact>
class StepLookup {
public:
    StepLookup(Exact exact, double low, double span, qsizetype uses) : m_exact(exact), m_low(low)
    {
        const double magnitude = std::max(std::abs(low), std::abs(low + span));
        // Filling the grid costs two exact calls for each of its 65536 cells, which pays only from
        // about a million uses (2^20). The last test is written as a negation so that a NaN also
        // leaves the grid empty.
        if (uses < (qsizetype(1) << 20) || !std::isfinite(span) || !(span > magnitude * 1e-6))
            return;
        m_scale = double(kCells) / span;
        m_cells.assign(std::size_t(kCells), -1);
        for (int c = 0; c < kCells; ++c) {
            // The function is monotone, so equal results just outside both edges of a cell hold
            // for the whole cell. With low 0 and span 65536, cell 10 is probed at 9.99 and 11.01.
            // A cell that holds a step keeps -1 and is computed exactly, so real results must be
            // non-negative and fit a qint16.
            const int first = m_exact(m_low + (c - 0.01) / m_scale);
            if (first == m_exact(m_low + (c + 1.01) / m_scale))
                m_cells[std::size_t(c)] = qint16(first);
        }
    }
    int operator()(double v) const
    {
        if (!m_cells.empty()) {
            const double position = (v - m_low) * m_scale;
            // Values outside the range, NaN, and the top end itself (position 65536) fail this
            // test and go to the exact function; the test also keeps the cast to an index in
            // bounds.
            if (position >= 0.0 && position < double(kCells)) {
                const int known = m_cells[std::size_t(position)];
                if (known >= 0)
                    return known;
            }
        }
        return m_exact(v);
    }

private:
    static constexpr int kCells = 1 << 16;
    Exact m_exact;
    double m_low = 0.0;
    double m_scale = 0.0;
    std::vector<qint16> m_cells;
};

// A band value's level: through the equalising table, else a linear stretch.
struct BandLevel {
    double low;
    double span;
    // Borrowed, not owned: the list behind it must outlive this level and any copy of it.
    const int* table;  // null for a linear stretch
    qsizetype tableLast;
    int operator()(double value) const
    {
        // Values beyond the range saturate at its ends. With low 10 and span 20, the value 15
        // gives t = 0.25, which is level 64 on the linear stretch, or entry 512 of a table whose
        // last index is 2047.
        const double t = std::clamp((value - low) / span, 0.0, 1.0);
        return table ? table[std::clamp(int(double(tableLast) * t + 0.5), 0, int(tableLast))]
                     : std::clamp(int(t * 255 + 0.5), 0, 255);
    }
};

// `values` points into the record's band list, so a map is valid only while that list and the
// equalising tables stay unchanged.
struct BandMap {
    const float* values;
    BandNullTest nulls;
    StepLookup<BandLevel> level;
};

// The band's stretch range: a usable stored range, else the range of its values.
std::pair<double, double> bandStretchRange(const GridRecord& record, int b, const BandNullTest& isNull)
{
    const QList<float>& values = record.bandValues.at(b);
    double lo = INFINITY, hi = -INFINITY;
    // Both ends must be present, finite and in increasing order; otherwise the pair is ignored and
    // the values are scanned.
    const bool stored = b < record.bandRangeMin.size() && b < record.bandRangeMax.size()
                        && std::isfinite(record.bandRangeMin.at(b)) && std::isfinite(record.bandRangeMax.at(b))
                        && record.bandRangeMin.at(b) < record.bandRangeMax.at(b);
    if (stored) {
        // A usable stored range wins; the values need no scan for it.
        lo = record.bandRangeMin.at(b);
        hi = record.bandRangeMax.at(b);
    } else {
        for (float f : values) {
            if (isNull.isNull(f))
                continue;
            lo = std::min(lo, double(f));
            hi = std::max(hi, double(f));
        }
        // With no valid value `lo` is still infinite, and a constant band has no width to stretch;
        // both fall back to 0 to 1.
        if (!std::isfinite(lo) || boundsCoincide(lo, hi)) {
            lo = 0.0;
            hi = 1.0;
        }
    }
    return ui::makeIncreasingRange(lo, hi);
}

QList<int> equalisingTable(const QList<float>& values, const BandNullTest& isNull, double lo, double hi)
{
    QList<qint64> bins(2048, 0);
    qint64 valid = 0;
    // Counted in blocks on the cores, merged under one lock: the counts do not depend on the split.
    constexpr qsizetype kBlock = 65536;
    const qsizetype n = values.size();
    const float* v = values.constData();
    const double span = std::max(hi - lo, 1e-12);
    std::mutex merge;
    // 150000 values make three blocks, and the end is cut to 150000 rather than 3 * 65536 =
    // 196608.
    forRowBands(int((n + kBlock - 1) / kBlock), kBlock, [&](int firstBlock, int endBlock) {
        std::array<qint64, 2048> local{};
        qint64 localValid = 0;
        const BandNullTest test = isNull;
        const double from = lo;
        const double width = span;
        const qsizetype end = std::min(n, qsizetype(endBlock) * kBlock);
        for (qsizetype p = qsizetype(firstBlock) * kBlock; p < end; ++p) {
            const float f = v[p];
            if (test.isNull(f))
                continue;
            // This must stay the same position and rounding that BandLevel uses to read the table,
            // with the same minimum span, or values would look up a bin they were not counted in.
            // Over 0 to 100 the value 25 falls in bin 512 in both.
            const double t = std::clamp((f - from) / width, 0.0, 1.0);
            ++local[std::clamp(int(t * 2047 + 0.5), 0, 2047)];
            ++localValid;
        }
        const std::lock_guard lock(merge);
        for (int j = 0; j < 2048; ++j)
            bins[j] += local[j];
        valid += localValid;
    });
    QList<int> table(2048, 0);
    qint64 cumulative = 0;
    for (int j = 0; j < 2048 && valid > 0; ++j) {
        // An entry is the share of valid values up to and including its bin, scaled to 255: 250 of
        // 1000 gives 64, and the last entry is 255. Without valid values the loop does not run and
        // the table stays at zeros, which also avoids a division by zero.
        cumulative += bins[j];
        table[j] = std::clamp(int(double(cumulative) / double(valid) * 255 + 0.5), 0, 255);
    }
    return table;
}

void storeBandRanges(GridRecord& record, const std::array<double, 3>& low, const std::array<double, 3>& high)
{
    // Short lists are padded first because the loop below assigns by index; entries past the third
    // are left alone.
    while (record.bandRangeMin.size() < 3)
        record.bandRangeMin.append(0.0);
    while (record.bandRangeMax.size() < 3)
        record.bandRangeMax.append(0.0);
    for (int b = 0; b < 3; ++b) {
        record.bandRangeMin[b] = low[b];
        record.bandRangeMax[b] = high[b];
    }
}

std::vector<BandMap> bandMaps(const GridRecord& record, const std::array<BandNullTest, 3>& nulls,
                              const std::array<double, 3>& low, const std::array<double, 3>& high,
                              const std::array<QList<int>, 3>& tables, qsizetype n)
{
    const std::array<const float*, 3> band = {record.bandValues.at(0).constData(),
                                              record.bandValues.at(1).constData(),
                                              record.bandValues.at(2).constData()};
    const bool equalize = record.equalize;
    std::vector<BandMap> maps;
    for (int b = 0; b < 3; ++b) {
        const bool equalised = equalize && !tables[b].isEmpty();
        // The minimum span keeps BandLevel from dividing by zero. The table pointer refers to the
        // caller's `tables`, which must therefore live as long as the maps.
        const BandLevel level{low[b], std::max(high[b] - low[b], 1e-12), equalised ? tables[b].constData() : nullptr,
                              equalised ? tables[b].size() - 1 : 0};
        maps.push_back({band[b], nulls[b], StepLookup<BandLevel>(level, level.low, level.span, n)});
    }
    return maps;
}

// Every pixel is written, so the image needs no fill; rows are shared out to the cores.
void paintRgbComposite(const std::vector<BandMap>& maps, int columns, int rows, QImage& image)
{
    // Taken once before the work is shared out, since a non-const bits() may detach the image. The
    // workers then write separate rows and need no lock.
    uchar* bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    forRowBands(rows, columns, [&](int firstRow, int endRow) {
        // One row of levels for the three bands, laid end to end as red, green, blue; every call
        // has its own buffer, so workers share none.
        std::vector<int> levels(std::size_t(columns) * 3);
        for (int r = firstRow; r < endRow; ++r) {
            const qsizetype rowStart = qsizetype(r) * columns;
            for (int b = 0; b < 3; ++b) {
                const BandMap& m = maps[std::size_t(b)];
                const BandNullTest nullTest = m.nulls;
                const float* v = m.values + rowStart;
                int* out = levels.data() + qsizetype(b) * columns;
                for (int c = 0; c < columns; ++c) {
                    const double value = v[c];
                    // Levels run from 0 to 255, so -1 is free to mark a null.
                    out[c] = nullTest.isNull(value) ? -1 : m.level(value);
                }
            }
            const int* red = levels.data();
            const int* green = red + columns;
            const int* blue = green + columns;
            uchar* px = bits + qsizetype(r) * stride;
            for (int c = 0; c < columns; ++c, px += 4) {
                // A pixel is transparent only when all three bands are null. With just some of
                // them null, those count as 0: levels (-1, 120, 40) paint (0, 120, 40) opaque.
                if (red[c] < 0 && green[c] < 0 && blue[c] < 0) {
                    px[0] = px[1] = px[2] = 255;
                    px[3] = 0;
                } else {
                    px[0] = uchar(std::max(red[c], 0));
                    px[1] = uchar(std::max(green[c], 0));
                    px[2] = uchar(std::max(blue[c], 0));
                    px[3] = 255;
                }
            }
        }
    });
}

}  // namespace

bool rebuildRgbCompositeImage(GridRecord* record)
{
    if (!record || !record->rgbComposite || record->bandValues.size() < 3 || record->columns <= 0 || record->rows <= 0)
        return false;
    const qsizetype n = qsizetype(record->columns) * record->rows;
    // The painter indexes the bands by row and column without bounds checks, so each must hold
    // exactly columns * rows values.
    for (int b = 0; b < 3; ++b) {
        if (record->bandValues.at(b).size() != n)
            return false;
    }
    const std::array<BandNullTest, 3> nulls = {BandNullTest(*record, 0), BandNullTest(*record, 1),
                                               BandNullTest(*record, 2)};
    std::array<double, 3> low{}, high{};
    std::array<QList<int>, 3> tables;
    for (int b = 0; b < 3; ++b) {
        // The range comes first because the table's bins are laid over it. Without equalising the
        // table stays empty, which bandMaps takes as a linear stretch.
        std::tie(low[b], high[b]) = bandStretchRange(*record, b, nulls[b]);
        if (record->equalize)
            tables[b] = equalisingTable(record->bandValues.at(b), nulls[b], low[b], high[b]);
    }
    // Once stored, a usable range is taken by the next rebuild without a scan, so changed band
    // values keep the old stretch until the stored range is reset. This happens before the image
    // is allocated, so it holds even when that fails.
    storeBandRanges(*record, low, high);
    // This format keeps the bytes in the order red, green, blue, alpha, as the painter writes
    // them. The record's earlier image is replaced only after painting.
    QImage image(record->columns, record->rows, QImage::Format_RGBA8888);
    if (image.isNull())
        return false;
    paintRgbComposite(bandMaps(*record, nulls, low, high, tables, n), record->columns, record->rows, image);
    record->rasterImage = image;
    return !record->rasterImage.isNull();
}

QString exportBandName(const GridRecord& record)
{
    const QString letter = record.equalize ? QStringLiteral("H") : QStringLiteral("L");
    static const QRegularExpression other(QStringLiteral("[^A-Za-z0-9]+"));
    QString tokens;
    for (int i = 0; i < std::min<qsizetype>(record.bandNames.size(), 3); ++i) {
        QString token = record.bandNames.at(i).trimmed();
        token.remove(other);
        token = token.toLower();
        // A name that only repeats its own position adds nothing and is skipped. "Potassium (K)",
        // "Band 2" and "Th" with equalising give "RGB_potassiumkth_H", while "Band 2" in first
        // place would be kept.
        if (token.isEmpty() || token == QStringLiteral("band%1").arg(i + 1))
            continue;
        tokens += token;
    }
    if (tokens.isEmpty())
        return QStringLiteral("RGB_%1").arg(letter);
    return QStringLiteral("RGB_%1_%2").arg(tokens, letter);
}

double bandNullValue(const GridRecord& record, int band)
{
    // NaN stands for no nodata value, which the finiteness tests on nodata in this code read the
    // same way.
    return band >= 0 && band < record.bandNullValues.size() ? record.bandNullValues[band]
                                                            : std::numeric_limits<double>::quiet_NaN();
}

void keepDisplayStateOnReload(const GridRecord& before, GridRecord* loaded)
{
    // An automatic range on the loaded record is left alone. Otherwise a fixed range from before
    // wins, end by end, with the data limits replacing an end that is not finite; if the range was
    // automatic before, the loaded record keeps its own ends and only the non-finite ones are
    // filled.
    if (!loaded->autoRange) {
        if (before.autoRange) {
            if (!std::isfinite(loaded->rangeMin))
                loaded->rangeMin = loaded->dataMin;
            if (!std::isfinite(loaded->rangeMax))
                loaded->rangeMax = loaded->dataMax;
        } else {
            loaded->rangeMin = std::isfinite(before.rangeMin) ? before.rangeMin : loaded->dataMin;
            loaded->rangeMax = std::isfinite(before.rangeMax) ? before.rangeMax : loaded->dataMax;
        }
    }
    if (before.keepDisplaySettings) {
        // The settings are copied before the composite is rebuilt, so that the image is painted
        // from the record as it stands after the copy.
        before.copyColourSettingsTo(loaded);
        if (loaded->rgbComposite)
            rebuildRgbCompositeImage(loaded);
    }
    // The request holds for one reload: the loaded record starts without it, and a later reload
    // copies the colours only if it is set again.
    loaded->keepDisplaySettings = false;
}

}  // namespace grid
