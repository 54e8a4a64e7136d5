// The grid record's defaults and copies, the record computations and the statistics cache.
#include "gridrecord/GridComputations.h"
#include "gridrecord/GridRecord.h"

#include "GridFixtures.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <tuple>

using grid::GridRecord;

namespace {

using gridtest::kNaN;
using gridtest::kNaNf;
using gridtest::writeFile;


// A north-up lattice with its top left corner at (100, 500) and cells 10 wide and 20 high; the
// extents expected below come from these numbers.
heatmap::CellArray lattice(int columns, int rows, QList<float> values)
{
    return gridtest::northUpLattice(100.0, 500.0, 10.0, 20.0, columns, rows, std::move(values));
}

}  // namespace

TEST(GridRecord, DefaultsCopiesAndAddedRecordClamps)
{
    GridRecord r;
    EXPECT_FALSE(r.hasRenderableData());
    EXPECT_TRUE(r.path.isEmpty());
    EXPECT_TRUE(r.autoRange);
    EXPECT_EQ(r.rangeMin, 0.0);
    EXPECT_EQ(r.rangeMax, 1.0);
    EXPECT_EQ(r.renderStride, 1);
    EXPECT_EQ(r.rasterBandCount, 1);
    EXPECT_EQ(r.grdFlavor, grid::GrdFlavor::Undetermined);
    EXPECT_EQ(r.geoTransform, (std::array<double, 6>{0, 1, 0, 0, 0, -1}));
    EXPECT_TRUE(std::isnan(r.focusMin) && std::isnan(r.focusMax));
    EXPECT_TRUE(r.visible);

    r.rasterCells = lattice(3, 2, {1, kNaN, 3, 4, 5, kNaN});
    // Drops the two NaN cells, so 4 of the 6 remain, the count the moved record is checked
    // against.
    r.cells = r.rasterCells.validCells();
    EXPECT_TRUE(r.hasRenderableData());
    r.imageRaster = true;  // an image raster needs its image, whatever its cells
    EXPECT_FALSE(r.hasRenderableData());
    r.imageRaster = false;

    const GridRecord copy = r;
    EXPECT_TRUE(copy.rasterCells.sharesStorageWith(r.rasterCells));
    EXPECT_TRUE(copy.cells.sharesStorageWith(r.cells));
    GridRecord moved;
    moved = std::move(r);
    EXPECT_EQ(moved.cells.size(), 4);
    EXPECT_TRUE(r.cells.isEmpty());        // NOLINT: moved-from state is specified
    EXPECT_TRUE(r.rasterCells.isEmpty());  // NOLINT

    // Transparency is held within 0 to 1. A range end that is not finite falls back to the data's
    // own minimum or maximum, here -7 and 9, while finite ends stay.
    struct Case {
        double transparency, rangeMin, rangeMax;
        double wantTransparency, wantMin, wantMax;
    };
    const Case cases[] = {
        {1.5, 2, 3, 1.0, 2, 3},
        {-0.2, 2, 3, 0.0, 2, 3},
        {0.4, kNaN, std::numeric_limits<double>::infinity(), 0.4, -7, 9},
    };
    for (const Case& c : cases) {
        GridRecord added;
        added.dataMin = -7;
        added.dataMax = 9;
        added.transparency = c.transparency;
        added.rangeMin = c.rangeMin;
        added.rangeMax = c.rangeMax;
        grid::normaliseAddedRecord(&added);
        EXPECT_EQ(added.transparency, c.wantTransparency);
        EXPECT_EQ(added.rangeMin, c.wantMin);
        EXPECT_EQ(added.rangeMax, c.wantMax);
    }
}

// The copy covers how values are coloured, not which record it is: recordId and transparency keep
// the target's own values, 7 and the default 1.0. A null target is ignored.
TEST(GridRecord, ColourSettingsCopyLeavesIdentityAlone)
{
    GridRecord from;
    from.equalize = true;
    from.lutPath = QStringLiteral("/luts/a.lut");
    from.invert = true;
    from.autoRange = false;
    from.rangeMin = -3;
    from.rangeMax = 8;
    from.clipPercent = 98.0;
    from.focusRangeEnabled = true;
    from.focusMin = -1;
    from.focusMax = 1;
    from.bandRangeMin = {1, 2, 3};
    from.bandRangeMax = {4, 5, 6};
    from.bandClipPercent = {94, kNaN, 96};
    from.transparency = 0.3;
    GridRecord to;
    to.recordId = 7;
    from.copyColourSettingsTo(&to);
    from.copyColourSettingsTo(nullptr);
    EXPECT_EQ(to.recordId, 7);
    EXPECT_EQ(to.transparency, 1.0);
    EXPECT_TRUE(to.equalize && to.invert && to.focusRangeEnabled);
    EXPECT_FALSE(to.autoRange);
    EXPECT_EQ(to.lutPath, from.lutPath);
    EXPECT_EQ(to.rangeMin, -3);
    EXPECT_EQ(to.rangeMax, 8);
    EXPECT_EQ(to.clipPercent, 98.0);
    EXPECT_EQ(to.focusMax, 1);
    EXPECT_EQ(to.bandRangeMax, from.bandRangeMax);
    // Only the length is compared, since the middle entry is NaN and never equals itself.
    EXPECT_EQ(to.bandClipPercent.size(), 3);
}

// Going through the map drops transparency: 0.25 comes back as the default 1.0. The lutPath is
// trimmed on the way in.
TEST(GridRecord, StoredSettingsRoundTripWithoutTransparency)
{
    GridRecord r;
    r.path = QStringLiteral("/data/mag.grd");
    r.visible = false;
    r.transparency = 0.25;
    r.lutPath = QStringLiteral("  /luts/x.lut ");
    r.invert = true;
    r.equalize = true;
    r.rangeMin = -4;
    r.rangeMax = 9;
    r.autoRange = false;
    r.viewStateValid = true;
    r.viewRect = QRectF(QPointF(10, 20), QPointF(110, 70));
    const QVariantMap stored = grid::storedRecordValues(r);
    EXPECT_EQ(stored.value(QStringLiteral("lutPath")).toString(), QStringLiteral("/luts/x.lut"));
    EXPECT_EQ(stored.value(QStringLiteral("viewMaxX")).toDouble(), 110);
    EXPECT_TRUE(stored.value(QStringLiteral("viewStateValid")).toBool());
    const GridRecord back = grid::restoredRecord(stored);
    EXPECT_EQ(back.path, r.path);
    EXPECT_FALSE(back.visible);
    EXPECT_EQ(back.transparency, 1.0);
    EXPECT_EQ(back.lutPath, QStringLiteral("/luts/x.lut"));
    EXPECT_TRUE(back.invert && back.equalize);
    EXPECT_FALSE(back.autoRange);
    EXPECT_EQ(back.rangeMin, -4);
    EXPECT_EQ(back.rangeMax, 9);
    EXPECT_TRUE(back.viewStateValid);
    EXPECT_EQ(back.viewRect, r.viewRect);

    // This constructor takes a width and a height, so the view is 0 wide. viewStateValid is still
    // true on the record; the stored flag also requires an area.
    r.viewRect = QRectF(10, 20, 0, 5);  // no area: not a view to restore
    EXPECT_FALSE(grid::storedRecordValues(r).value(QStringLiteral("viewStateValid")).toBool());
    EXPECT_FALSE(grid::restoredRecord(grid::storedRecordValues(r)).viewStateValid);
    // A generated record has no stored form, which shows as an empty map.
    r.generated = true;
    EXPECT_TRUE(grid::storedRecordValues(r).isEmpty());
}

TEST(GridRecord, NullToleranceIsRelativeWithAFloor)
{
    struct Case {
        double value;
        QList<double> nulls;
        bool isNull;
    };
    // For -9999 the limit lies between 0.005 and 0.02. For 0 a purely relative limit would be 0 as
    // well, so the floor is what lets 1e-10 match while 2e-9 stays data. The float -1e32 widened
    // to double matches its written-out form, and a NaN in the null list does not match the number
    // 5.
    const Case cases[] = {
        {-9999.005, {-9999}, true},
        {-9999.02, {-9999}, false},
        {1e-10, {0}, true},
        {2e-9, {0}, false},
        {double(-1e32f), {-1.0000000331813535e32}, true},
        {5, {kNaN}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(grid::matchesNullValue(c.value, c.nulls), c.isNull) << c.value;
}

// The first note gets no separator, and a target holding only blanks counts as empty, so neither
// gives a leading semicolon. A null target is ignored.
TEST(GridRecordComputations, NotesJoinTrimmedAndSkipBlanks)
{
    QString notes;
    grid::appendRecordNote(&notes, QStringLiteral(" A "));
    grid::appendRecordNote(&notes, QStringLiteral("   "));
    grid::appendRecordNote(&notes, QStringLiteral("B"));
    EXPECT_EQ(notes, QStringLiteral("A; B"));
    QString blank = QStringLiteral("  ");
    grid::appendRecordNote(&blank, QStringLiteral("A"));
    EXPECT_EQ(blank, QStringLiteral("A"));
    grid::appendRecordNote(nullptr, QStringLiteral("A"));
}

TEST(GridRecordComputations, SidecarHistogramSamplesButBinsEveryValue)
{
    // A constant grid has no spread to divide into bins and an empty one has no values; both give
    // an invalid histogram.
    EXPECT_FALSE(grid::buildSidecarHistogram(QList<float>(1000, 4.0f), {}, false, nullptr).valid);
    EXPECT_FALSE(grid::buildSidecarHistogram({}, {}, false, nullptr).valid);

    // 600001 evenly spread values are sampled every 3rd; the whole ramp is kept (100 %), so every
    // value is binned and the maximum lands in the last bin alone.
    QList<float> values(600001);
    for (int i = 0; i < values.size(); ++i)
        values[i] = float(i);
    const grid::HistogramSidecar h = grid::buildSidecarHistogram(values, {}, false, nullptr);
    ASSERT_TRUE(h.valid);
    EXPECT_EQ(h.minimum, 0.0);
    EXPECT_EQ(h.maximum, 600000.0);
    EXPECT_EQ(h.totalCount, 600001);
    // The highest of 4096 bins. Value 599999 maps to 599999 * 4095 / 600000 = 4094.99 and
    // truncates to bin 4094, leaving only 600000 in bin 4095. A scale of 4096 would put 599999 and
    // its neighbours there as well.
    EXPECT_EQ(h.counts[4095], 1);
    EXPECT_EQ(h.equalisationIndex[4095], 4096);

    // Outliers outside the chosen range are not binned.
    QList<float> spiky(1000);
    for (int i = 0; i < spiky.size(); ++i)
        spiky[i] = float(i);
    spiky.append(1.0e6f);
    const grid::HistogramSidecar clipped = grid::buildSidecarHistogram(spiky, {}, false, nullptr);
    ASSERT_TRUE(clipped.valid);
    EXPECT_LT(clipped.maximum, 1.0e6);
    EXPECT_LT(clipped.totalCount, 1001);

    // Masked and null values do not count; positions past a short mask do.
    const QList<float> small = {1, 2, 3, 4, 99};
    // The length is passed because the first byte is zero, where a plain C string would end. Byte
    // 0 masks the value 1 and byte 1 keeps 2; 3 and 4 lie past the mask and count, and 99 is
    // dropped by the null rule, which leaves 2, 3 and 4.
    const QByteArray mask("\x00\x01", 2);
    const grid::HistogramSidecar masked =
        grid::buildSidecarHistogram(small, mask, true, [](double v) { return v == 99; });
    ASSERT_TRUE(masked.valid);
    EXPECT_EQ(masked.minimum, 2.0);
    EXPECT_EQ(masked.maximum, 4.0);
    EXPECT_EQ(masked.totalCount, 3);
}

TEST(GridRecordComputations, CellPreviewSizesBoundsAndGreys)
{
    grid::CellPreview p;
    // The longer side is limited to 4096 pixels and the other follows: 2000 * 4096 / 10000 = 819.2
    // gives 819. The value 1 in the range 0 to 2 is 127.5, rounded to grey 128. The bounds stay
    // those of the full grid, 10000 * 10 wide and 2000 * 20 high.
    ASSERT_TRUE(grid::buildCellPreview(lattice(10000, 2000, QList<float>(20000000, 1.0f)), 10000, 2000, 0, 2, &p));
    EXPECT_EQ(p.image.size(), QSize(4096, 819));
    EXPECT_EQ(p.mask.size(), QSize(4096, 819));
    EXPECT_EQ(p.values.size(), 4096 * 819);
    EXPECT_EQ(gridtest::grey(p.image, 0, 0), 128);
    EXPECT_DOUBLE_EQ(p.x0, 100.0);
    EXPECT_DOUBLE_EQ(p.x1, 100100.0);
    EXPECT_DOUBLE_EQ(p.y1, 500.0);
    EXPECT_DOUBLE_EQ(p.y0, 500.0 - 40000.0);

    // A null gets a transparent mask pixel and stays NaN in values, while the raw 10 is kept
    // beside its grey 255.
    ASSERT_TRUE(grid::buildCellPreview(lattice(2, 1, {kNaN, 10}), 2, 1, 0, 10, &p));
    EXPECT_EQ(p.image.size(), QSize(2, 1));
    EXPECT_EQ(qAlpha(p.mask.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(p.mask.pixel(1, 0)), 255);
    EXPECT_EQ(gridtest::grey(p.image, 1, 0), 255);
    EXPECT_TRUE(std::isnan(p.values[0]));
    EXPECT_EQ(p.values[1], 10.0f);

    // A lattice read in place gives the picture its cells give one by one, shrunk or not.
    for (const QSize size : {QSize(7, 5), QSize(5000, 3)}) {
        QList<float> v;
        // Values swing between -5 and 5 while the range is -4 to 4, so some lie beyond either end,
        // and every eleventh is null.
        for (int i = 0; i < size.width() * size.height(); ++i)
            v << (i % 11 == 3 ? kNaN : float(std::sin(i * 0.37) * 5.0));
        const heatmap::CellArray cells = lattice(size.width(), size.height(), v);
        grid::CellPreview fromList;
        ASSERT_TRUE(grid::buildCellPreview(cells, size.width(), size.height(), -4, 4, &p));
        // toList() gives up the lattice form, so this call has to work from single cells.
        ASSERT_TRUE(grid::buildCellPreview(heatmap::CellArray(cells.toList()), size.width(), size.height(), -4, 4,
                                           &fromList));
        EXPECT_EQ(p.image, fromList.image) << size.width();
        EXPECT_EQ(p.mask, fromList.mask) << size.width();
        ASSERT_EQ(p.values.size(), fromList.values.size());
        // Compared as bytes because NaN entries never equal each other; the size check before it
        // keeps memcmp within both buffers.
        EXPECT_EQ(std::memcmp(p.values.constData(), fromList.values.constData(), p.values.size() * sizeof(float)), 0);
    }

    const auto cell = [](double x, double y, double w, double h) {
        heatmap::HeatmapCell c;
        c.x = x;
        c.y = y;
        c.width = w;
        c.height = h;
        c.value = 1;
        return c;
    };
    // p still holds the last successful preview, so the next checks show that a failure resets it.
    // Cells without width or without height, and a list shorter than columns times rows, are
    // refused.
    EXPECT_FALSE(grid::buildCellPreview(heatmap::CellArray{QList<heatmap::HeatmapCell>{cell(5, 5, 0, 1)}}, 1, 1, 0, 1, &p));
    EXPECT_FALSE(p.valid);
    EXPECT_TRUE(p.image.isNull());
    EXPECT_FALSE(grid::buildCellPreview(heatmap::CellArray{QList<heatmap::HeatmapCell>{cell(5, 5, 2, 0)}}, 1, 1, 0, 1, &p));
    EXPECT_FALSE(grid::buildCellPreview(heatmap::CellArray{QList<heatmap::HeatmapCell>{cell(5, 5, 1, 1)}}, 2, 1, 0, 1, &p));
    ASSERT_TRUE(grid::buildCellPreview(heatmap::CellArray{QList<heatmap::HeatmapCell>{cell(5, 5, 1, 1), cell(5, 6, 1, 1)}}, 1, 2, 0, 1, &p));
    EXPECT_EQ(p.x0, 4.5);
    EXPECT_EQ(p.x1, 5.5);
    EXPECT_FALSE(grid::buildCellPreview({}, 1, 1, 0, 1, nullptr));
}

TEST(GridRecordComputations, StatisticsAreCachedUnderTheRecordsNullRules)
{
    GridRecord r;
    r.rasterCells = lattice(5, 1, {1, 2, 3, 4, -9999});
    r.cells = r.rasterCells.validCells();
    r.nullValues = {-9999};
    grid::GridStatisticsOptions plain;
    plain.nullValues = {1, 2, 3};  // the caller's rules give way to the record's
    // With the caller's nulls only 4 and -9999 would be left; the record's rule leaves 1, 2, 3 and
    // 4, with mean 10 / 4 = 2.5. The median stays NaN until asked for. The result is a reference,
    // so it has to be read before another call can replace it.
    const grid::GridStatistics& first = grid::recordStatistics(&r, plain);
    EXPECT_EQ(first.cellCount, 5);
    EXPECT_EQ(first.validCount, 4);
    EXPECT_EQ(first.min, 1);
    EXPECT_EQ(first.max, 4);
    EXPECT_DOUBLE_EQ(first.mean, 2.5);
    EXPECT_TRUE(std::isnan(first.median));
    EXPECT_TRUE(first.hasExtent);
    EXPECT_DOUBLE_EQ(first.minX, 100.0);
    EXPECT_DOUBLE_EQ(first.maxX, 150.0);
    EXPECT_FALSE(r.statisticsHaveMedian);

    grid::GridStatisticsOptions withMedian;
    withMedian.computeMedian = true;
    EXPECT_DOUBLE_EQ(grid::recordStatistics(&r, withMedian).median, 2.5);
    EXPECT_TRUE(r.statisticsHaveMedian);
    r.statistics.median = 42;  // marks the cache: a reuse keeps it
    // A cache holding more than was asked for is reused, so the planted 42 comes back.
    EXPECT_EQ(grid::recordStatistics(&r, plain).median, 42);
    grid::GridStatisticsOptions withOutliers;
    withOutliers.computeOutliers = true;
    // Outliers are not in the cache yet, so the statistics are counted anew with just these
    // options and the median is lost again.
    EXPECT_TRUE(std::isnan(grid::recordStatistics(&r, withOutliers).median));
    EXPECT_TRUE(r.statisticsHaveOutliers);

    // Changed null rules make the cache stale.
    r.nullBelowEnabled = true;
    r.nullBelowThreshold = 2;
    // The threshold itself counts as null: 1 and 2 drop out along with -9999, leaving 3 and 4.
    EXPECT_EQ(grid::recordStatistics(&r, plain).validCount, 2);
    r.nullValues.clear();
    r.nullBelowEnabled = false;
    EXPECT_EQ(grid::recordStatistics(&r, plain).validCount, 5);

    EXPECT_EQ(grid::recordStatistics(nullptr, plain).cellCount, 0);
}

// The bounds alone, as the statistics give them: from a grid counted on several threads, under
// the record's null rules, for list cells and a valid-only view, and from the cache when it holds them.
TEST(GridRecordComputations, ValueBoundsEqualTheStatisticsRange)
{
    QList<float> values(700 * 600);
    for (int i = 0; i < values.size(); ++i)
        values[i] = i % 13 == 0 ? std::numeric_limits<float>::quiet_NaN() : float((i * 7919) % 100003) * 0.01f - 400.0f;
    // Counts as data in the pass without rules and as null in the other, where the null list and
    // the -350 threshold both catch it.
    values[12345] = -9999.0f;
    GridRecord r;
    r.rasterCells = gridtest::northUpLattice(300.0, 900.0, 10.0, 10.0, 700, 600, values);
    r.cells = r.rasterCells.validCells();
    for (const bool rules : {false, true}) {
        r.nullValues = rules ? QList<double>{-9999.0} : QList<double>{};
        r.nullBelowEnabled = rules;
        r.nullBelowThreshold = -350.0;
        const grid::GridStatistics expected = grid::computeGridStatistics(r.rasterCells, [&] {
            grid::GridStatisticsOptions o;
            o.nullValues = r.nullValues;
            o.nullBelowEnabled = r.nullBelowEnabled;
            o.nullBelowThreshold = r.nullBelowThreshold;
            return o;
        }());
        r.statisticsValid = false;
        EXPECT_EQ(grid::recordValueBounds(r), std::make_pair(expected.min, expected.max)) << rules;
        GridRecord validOnly = r;
        // With no full raster the bounds come from the valid cells. These were picked before the
        // rules were set and still include -9999, so the rules have to be applied here too.
        validOnly.rasterCells = {};
        EXPECT_EQ(grid::recordValueBounds(validOnly), std::make_pair(expected.min, expected.max)) << rules;
        GridRecord listed = validOnly;
        listed.cells = heatmap::CellArray(r.cells.toList());
        EXPECT_EQ(grid::recordValueBounds(listed), std::make_pair(expected.min, expected.max)) << rules;
    }
    grid::recordStatistics(&r, {});
    r.statistics.min = -1e9;  // marks the cache
    EXPECT_EQ(grid::recordValueBounds(r).first, -1e9);
    // Without cells the bounds are those of freshly made statistics, so callers still get a
    // defined pair.
    const GridRecord empty;
    EXPECT_EQ(grid::recordValueBounds(empty), std::make_pair(grid::GridStatistics().min, grid::GridStatistics().max));
}

TEST(GridRecordComputations, StatisticsCountOutliersBeyondThreeDeviations)
{
    QList<heatmap::HeatmapCell> cells;
    for (int i = 0; i < 100; ++i) {
        heatmap::HeatmapCell c;
        c.x = i;
        c.y = 0;
        c.width = 1;
        c.height = 1;
        c.value = i % 2;
        cells.append(c);
    }
    // Replaces a 0: the sum becomes 50 + 100, the mean 1.5 and the deviation about 10. The value
    // 100 lies 98.5 from the mean, past the limit of about 30, while 0 and 1 are within 1.5 of it.
    cells[50].value = 100;
    grid::GridStatisticsOptions o;
    o.computeOutliers = true;
    const grid::GridStatistics s = grid::computeGridStatistics(heatmap::CellArray(cells), o);
    EXPECT_EQ(s.outlierCount, 1u);
    EXPECT_GT(s.standardDeviation(), 0);
    EXPECT_EQ(s.nullCount(), 0);
    EXPECT_DOUBLE_EQ(s.range(), 100);
}

TEST(GridRecordComputations, RectanglesFitOntoTheScreen)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    // The primary screen is null without a QGuiApplication or a platform that offers one. The
    // offsets below also need an available area of at least 420 x 330.
    ASSERT_NE(screen, nullptr);
    const QRect a = screen->availableGeometry();
    // A window smaller than 360 x 280 grows to that size.
    EXPECT_EQ(grid::fitRectToScreens(QRect(a.left() + 10, a.top() + 10, 200, 100)).size(), QSize(360, 280));
    const QRect beyond = grid::fitRectToScreens(QRect(a.right() + 500, a.top() + 5, 400, 300));
    // Moved left just far enough to fit, with its size and top kept.
    EXPECT_EQ(beyond.right(), a.right());
    EXPECT_EQ(beyond.top(), a.top() + 5);
    const QRect inside(a.left() + 20, a.top() + 30, 400, 300);
    EXPECT_EQ(grid::fitRectToScreens(inside), inside);
    const QRect huge = grid::fitRectToScreens(QRect(a.left(), a.top(), a.width() * 3, a.height() * 3));
    EXPECT_EQ(huge, a);
}

TEST(GridRecordComputations, LatticeStatisticsEqualTheCellByCellOnes)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* what;
        int columns, rows;
        // Maps the cell index to its value. Among the cases, the values 1 to 4 need the mean of
        // the two middle ones, 2.5, as median; three values a few float steps apart near 5 leave
        // hardly any range to bin; and a hundred times 3e38 is past the float maximum of about
        // 3.4e38, so the sum has to be kept in double.
        std::function<float(int)> value;
        bool below;
    } cases[] = {
        {"spread, odd count", 33, 21, [](int i) { return float((i * 7919) % 1000) / 7.0f - 60.0f; }, false},
        {"even count", 4, 1, [](int i) { return float(i + 1); }, false},
        {"one bin", 40, 30, [](int i) { return 5.0f + float(i % 3) * 1e-6f; }, false},
        {"signs and zeros", 25, 25, [](int i) { return i % 5 == 0 ? (i % 2 ? -0.0f : 0.0f) : float(i % 11) - 5.0f; }, true},
        {"nulls, one value left", 3, 3, [nan](int i) { return i == 4 ? -2.5f : nan; }, false},
        {"huge and tiny", 30, 10, [](int i) { return i % 3 == 0 ? 3e38f : (i % 3 == 1 ? -1e-30f : 1e-30f); }, false},
    };
    for (const auto& c : cases) {
        QList<float> values(c.columns * c.rows);
        for (int i = 0; i < values.size(); ++i)
            values[i] = c.value(i);
        const heatmap::CellArray lattice = gridtest::northUpLattice(300.0, 900.0, 10.0, 5.0, c.columns, c.rows, values);
        grid::GridStatisticsOptions o;
        o.computeMedian = true;
        o.computeOutliers = true;
        o.nullBelowEnabled = c.below;
        o.nullBelowThreshold = -4.0;
        const grid::GridStatistics a = grid::computeGridStatistics(lattice, o);
        const grid::GridStatistics b = grid::computeGridStatistics(heatmap::CellArray(lattice.toList()), o);
        EXPECT_EQ(a.cellCount, b.cellCount) << c.what;
        EXPECT_EQ(a.validCount, b.validCount) << c.what;
        // Equality can be used because each case leaves at least one value, so the median is a
        // number and not NaN.
        EXPECT_EQ(a.median, b.median) << c.what;
        // Floating-point sums depend on the order of adding, so a route that adds in another order
        // can fail here in the last bits.
        EXPECT_EQ(a.mean, b.mean) << c.what;
        EXPECT_EQ(a.sumSquaredDeviations, b.sumSquaredDeviations) << c.what;
        EXPECT_EQ(a.outlierCount, b.outlierCount) << c.what;
        EXPECT_EQ(a.hasExtent, b.hasExtent) << c.what;
        EXPECT_EQ(std::make_tuple(a.minX, a.maxX, a.minY, a.maxY), std::make_tuple(b.minX, b.maxX, b.minY, b.maxY))
            << c.what;
    }
}
