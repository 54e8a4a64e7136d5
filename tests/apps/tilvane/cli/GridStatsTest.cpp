/*
 * Checks the numbers the command line derives from a grid: percentiles, clip modes, sidecar
 * summaries, and the counts and samples that readGridStats returns. The GridStatistics tests work
 * on values built in memory, while the GridReading tests write real files and read them back. The
 * last test follows the order of readers, GDAL first and then the native Geosoft one, through the
 * parser name and the error text.
 */
#include "CliFixtures.h"
#include "common/DamagedErsHeaders.h"

#include "apps/tilvane/cli/GridStats.h"
#include "grid/GeosoftGrid.h"
#include "grid/GridGdal.h"
#include "gridrecord/HistogramSidecar.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using tilvane::GridStats;

// Only samples is filled, which is all percentileOfSamples gets to work with here. The lists are
// given in ascending order.
GridStats withSamples(const QList<double>& samples)
{
    GridStats stats;
    stats.samples = samples;
    return stats;
}

TEST(GridStatistics, PercentilesInterpolateBetweenSortedSamples)
{
    const GridStats four = withSamples({1, 2, 3, 4});
    // The place in the list is percent / 100 * (n - 1). For 50 that is 1.5, halfway between 2 and
    // 3; for 99.9 it is 2.997, giving 3.997. Percents below 0 or above 100 give the first or last
    // sample.
    struct Case {
        double percent, expected;
    } cases[] = {{50, 2.5}, {0, 1}, {-5, 1}, {100, 4}, {250, 4}, {99.9, 3.997}};
    for (const Case& c : cases)
        EXPECT_NEAR(tilvane::percentileOfSamples(four, c.percent), c.expected, 1e-12) << c.percent;
    // One sample is the answer for any percent, while no samples or a percent that is not a number
    // gives NaN.
    EXPECT_EQ(tilvane::percentileOfSamples(withSamples({7}), 12.5), 7.0);
    EXPECT_TRUE(std::isnan(tilvane::percentileOfSamples(withSamples({}), 50)));
    EXPECT_TRUE(std::isnan(tilvane::percentileOfSamples(four, std::nan(""))));
}

TEST(GridStatistics, ClipModesAndTheNearestPreset)
{
    // The tails decide symmetry: 0.02 against 0.03 is still symmetric, 0.4 against 0.6 is not, and
    // a NaN tail comes out asymmetric. The distance to the preset decides near or other: 99.7 is
    // 0.2 from 99.9 and near, 98.6 is 0.4 from 99 and other. 99.995 counts as no clipping despite
    // its small tails.
    struct Case {
        double kept, below, above;
        const char* mode;
        double preset;
    } cases[] = {
        {100, 0, 0, "no_clip_100", 100},
        {99.995, 0.0025, 0.0025, "no_clip_100", 100},
        {99.7, 0.15, 0.15, "clip_near_99.9_symmetric", 99.9},
        {98.6, 0.7, 0.7, "clip_other_symmetric", 99},
        {98.5, 0.75, 0.75, "clip_other_symmetric", 99},  // equally far from 99 and 98: the higher
        {99.95, 0.02, 0.03, "clip_near_100_symmetric", 100},
        {99, 0.4, 0.6, "clip_near_99_asymmetric", 99},
        {95.1, 4.9, std::nan(""), "clip_near_95_asymmetric", 95},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tilvane::classifyClipMode(c.kept, c.below, c.above), QString::fromLatin1(c.mode)) << c.kept;
        EXPECT_EQ(tilvane::nearestClipPreset(c.kept), c.preset) << c.kept;
    }
    // The distance is an optional output, left out in the loop above. For a NaN input it must
    // become NaN too and not keep the 0.4 from the call before.
    double distance = 0;
    EXPECT_EQ(tilvane::nearestClipPreset(98.6, &distance), 99.0);
    EXPECT_NEAR(distance, 0.4, 1e-12);
    EXPECT_TRUE(std::isnan(tilvane::nearestClipPreset(std::nan(""), &distance)));
    EXPECT_TRUE(std::isnan(distance));
    EXPECT_EQ(tilvane::classifyClipMode(std::nan(""), 0, 0), QString());
}

TEST(GridStatistics, SidecarSummaryOfAFlatHistogram)
{
    // 4096 bins over 0 to 4096 are each 1 wide, so bin 0 has its centre at 0.5. flat is left
    // unchanged because the invalid cases below start from it.
    const grid::HistogramSidecar flat = grid::makeHistogramSidecar(0.0, 4096.0, tilvanetest::flatCounts(), 1);
    grid::HistogramSidecar sidecar = flat;
    sidecar.equalisationIndex = tilvanetest::ascendingIndices();
    tilvane::SidecarHistogramSummary s = tilvane::summariseSidecarHistogram(sidecar);
    ASSERT_TRUE(s.valid);
    // All bins hold the same count, so this fixes the tie: the first one is the peak.
    EXPECT_EQ(s.peakBin, 0);
    EXPECT_DOUBLE_EQ(s.peakValue, 0.5);
    EXPECT_DOUBLE_EQ(s.peakFraction, 1.0 / 4096);
    // Each tail takes in 205 of the 4096 equal bins, about 5.005 percent of the counts.
    EXPECT_DOUBLE_EQ(s.lowTailMassPercent, 205.0 / 4096 * 100);
    EXPECT_DOUBLE_EQ(s.highTailMassPercent, 205.0 / 4096 * 100);
    EXPECT_DOUBLE_EQ(s.cdfMidPercent, 50.0);
    EXPECT_TRUE(s.indexMonotonic);
    EXPECT_EQ(s.indexBelowOneCount, 0);
    EXPECT_EQ(s.indexAbove4096Count, 0);
    // Entries of 4096 or more count as saturated: just the last bin here, and two once 5000 is put
    // in below.
    EXPECT_EQ(s.indexSaturatedHighBins, 1);
    // The fit compares the table with the one that follows from the counts. For equal counts that
    // is i + 1, exactly what ascendingIndices gives.
    EXPECT_EQ(s.indexFitMae, 0.0);
    EXPECT_EQ(s.indexFitMaxAbsError, 0.0);

    // A faulty index table: a step back, one entry below 1 and one beyond the last bin.
    sidecar.equalisationIndex[10] = 0;
    sidecar.equalisationIndex[4000] = 5000;
    s = tilvane::summariseSidecarHistogram(sidecar);
    EXPECT_FALSE(s.indexMonotonic);
    EXPECT_EQ(s.indexBelowOneCount, 1);
    EXPECT_EQ(s.indexAbove4096Count, 1);
    EXPECT_EQ(s.indexSaturatedHighBins, 2);
    // Bin 10 should hold 11 and holds 0, an error of 11; bin 4000 should hold 4001 and holds 5000,
    // an error of 999. The mean spreads their sum of 1010 over all 4096 bins, about 0.247.
    EXPECT_DOUBLE_EQ(s.indexFitMaxAbsError, 999.0);
    EXPECT_DOUBLE_EQ(s.indexFitMae, (11.0 + 999.0) / 4096);

    // No counts, or no value range: not valid.
    for (grid::HistogramSidecar bad : {grid::HistogramSidecar(), flat}) {
        // The loop variable is a copy, so flat itself keeps its range. The default sidecar lacks
        // counts, and the copy of flat has them but loses its range here.
        bad.maximum = bad.minimum;
        const tilvane::SidecarHistogramSummary none = tilvane::summariseSidecarHistogram(bad);
        EXPECT_FALSE(none.valid);
        // An invalid summary carries -1 and NaN, so it cannot be taken for a real peak in bin 0.
        EXPECT_EQ(none.peakBin, -1);
        EXPECT_TRUE(std::isnan(none.cdfMidPercent));
    }
}

class GridReading : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Runs before any raster is written or read by these tests.
        initialiseGridGdal();
        ASSERT_TRUE(dir.isValid());
    }
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    QTemporaryDir dir;
};

TEST_F(GridReading, ValuesFilterAndWindowCounts)
{
    // Window bounds are inclusive: 2 to 5 over 1, 2, 5, 6 gives two inside, one below and one
    // above. No-data matches with a tolerance, so -99999.05 is dropped for -99999 but -99998.8 is
    // kept, and 1e-10 is dropped for 0. A window that is flat, open at one end or NaN is ignored:
    // its counts stay 0 and the valid values are still counted.
    struct Case {
        const char* name;
        const char* driver;
        QList<double> values;
        std::optional<double> noData;
        std::optional<double> lower, upper;
        qint64 valid, inside, below, above;
    } cases[] = {
        {"window.tif", "GTiff", {1, 2, 5, 6}, {}, 2, 5, 4, 2, 1, 1},
        {"tolerance.ers", "ERS", {-99999.05, -99998.8, 3, 4}, -99999, {}, {}, 3, 0, 0, 0},
        {"zero.tif", "GTiff", {1e-10, 0, 2, 3}, 0, {}, {}, 2, 0, 0, 0},
        {"flat-window.grd", "GSBG", {1, 2, 3, 4}, {}, 2, 2, 4, 0, 0, 0},
        {"open-window.tif", "GTiff", {1, 2, 3, 4}, {}, 2, std::nullopt, 4, 0, 0, 0},
        {"nan-window.tif", "GTiff", {1, 2, 3, 4}, {}, std::nan(""), 3, 4, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only zero.tif has a no-data value below 1 in magnitude, so it alone is written as
        // Float64.
        const GDALDataType type = c.noData && std::fabs(*c.noData) < 1 ? GDT_Float64 : GDT_Float32;
        ASSERT_TRUE(tilvanetest::writeRaster(path(c.name), c.driver, 2, 2, c.values, c.noData, type));
        GridStats stats;
        QString error;
        ASSERT_TRUE(tilvane::readGridStats(path(c.name), c.lower, c.upper, &stats, &error)) << error.toStdString();
        EXPECT_EQ(stats.parserUsed, "gdal");
        EXPECT_EQ(stats.width, 2);
        EXPECT_EQ(stats.height, 2);
        EXPECT_EQ(stats.validCount, c.valid);
        EXPECT_EQ(stats.samples.size(), c.valid);
        EXPECT_EQ(stats.inRangeCount, c.inside);
        EXPECT_EQ(stats.belowCount, c.below);
        EXPECT_EQ(stats.aboveCount, c.above);
    }
    GridStats stats;
    // Reads the file left by the first case again, without a window and with no place for an error
    // text. The mean is 14 / 4 = 3.5.
    ASSERT_TRUE(tilvane::readGridStats(path("window.tif"), {}, {}, &stats, nullptr));
    EXPECT_EQ(stats.minimum, 1.0);
    EXPECT_EQ(stats.maximum, 6.0);
    EXPECT_EQ(stats.mean, 3.5);
    EXPECT_EQ(stats.samples, (QList<double>{1, 2, 5, 6}));
}

TEST_F(GridReading, LargeGridsKeepEveryStepthValue)
{
    // One million values are thinned to every fourth, leaving 250000, while 490000 values are all
    // kept.
    struct Case {
        int side;
        qsizetype samples;
    } cases[] = {{1000, 250000}, {700, 490000}};
    for (const Case& c : cases) {
        QList<double> values(qsizetype(c.side) * c.side);
        // The values repeat with the period 9973, which shares no factor with a step of 4, so the
        // thinned samples still meet every value, including both ends: -4000.25 and 5971.75.
        for (qsizetype i = 0; i < values.size(); ++i)
            values[i] = double(i % 9973) - 4000.25;
        const QString file = path("large.tif");
        ASSERT_TRUE(tilvanetest::writeRaster(file, "GTiff", c.side, c.side, values));
        GridStats stats;
        ASSERT_TRUE(tilvane::readGridStats(file, {}, {}, &stats, nullptr));
        // The count covers the whole grid; only the samples are thinned.
        EXPECT_EQ(stats.validCount, values.size()) << c.side;
        EXPECT_EQ(stats.samples.size(), c.samples) << c.side;
        EXPECT_TRUE(std::is_sorted(stats.samples.cbegin(), stats.samples.cend()));
        EXPECT_EQ(stats.samples.front(), -4000.25);
        EXPECT_EQ(stats.samples.back(), 9972 - 4000.25);
        EXPECT_EQ(tilvane::percentileOfSamples(stats, 0), stats.minimum);
    }
}

TEST_F(GridReading, FailuresAndTheNativeGeosoftReader)
{
    // GDAL opens it, so the native reader is never asked, though nothing is valid.
    ASSERT_TRUE(tilvanetest::writeRaster(path("empty.ers"), "ERS", 2, 1, {-5, -5}, -5));
    QFile notGrid(path("notes.grd"));
    ASSERT_TRUE(notGrid.open(QIODevice::WriteOnly));
    notGrid.write("not a grid");
    notGrid.close();

    GeosoftRaster raster;
    raster.columns = 3;
    raster.rows = 2;
    raster.values = {1, 2, 3, kGeosoftDummy, 5, 6};
    QString error;
    ASSERT_TRUE(writeGeosoftGrid(path("native.grd"), raster, &error)) << error.toStdString();
    // Reuses the same raster with every cell a dummy: the file still opens, but it has nothing to
    // measure.
    raster.values.fill(kGeosoftDummy);
    ASSERT_TRUE(writeGeosoftGrid(path("dummies.grd"), raster, &error)) << error.toStdString();

    GridStats stats;
    ASSERT_TRUE(tilvane::readGridStats(path("native.grd"), 2.0, 5.0, &stats, &error)) << error.toStdString();
    // The parser name shows that GDAL did not take this file and the native reader did.
    EXPECT_EQ(stats.parserUsed, "legacy_geosoft");
    EXPECT_EQ(stats.width, 3);
    EXPECT_EQ(stats.validCount, 5);
    // The dummy is left out, so 2, 3 and 5 lie inside the window of 2 to 5, with 1 below and 6
    // above.
    EXPECT_EQ(stats.inRangeCount, 3);
    EXPECT_EQ(stats.belowCount, 1);
    EXPECT_EQ(stats.aboveCount, 1);

    // The header check's own refusal, said as itself: no GDAL prefix, no other reader tried.
    const QString lost =
        testsupport::writeErsCase(path("lost"), QStringLiteral("a"), testsupport::damagedErsCases().first());
    // The expected message names CellType, so this depends on the first damaged case being the one
    // without it.
    ASSERT_FALSE(lost.isEmpty());

    // Only the start is compared where the rest comes from GDAL or the other reader. A /vsimem/
    // path and a web address are both refused as not local, yet the native reader is still tried
    // and adds its own reason.
    struct Case {
        QString file;
        QString message;  // the whole message, or its start when `prefix`
        bool prefix;
    } cases[] = {
        {lost, lost + " does not describe its data: CellType is missing.", false},
        {path("empty.ers"), "Raster has no finite valid data values", false},
        {path("dummies.grd"), "Legacy Geosoft parser opened grid but found no finite values", false},
        {path("notes.grd"), "GDAL: ", true},
        {"/vsimem/remote.grd", "GDAL: only local files can be opened | Legacy Geosoft parser: ", true},
        {"https://example.org/a.grd", "GDAL: only local files can be opened | Legacy Geosoft parser: ", true},
    };
    for (const Case& c : cases) {
        QString message;
        EXPECT_FALSE(tilvane::readGridStats(c.file, {}, {}, &stats, &message)) << c.file.toStdString();
        if (c.prefix)
            EXPECT_TRUE(message.startsWith(c.message)) << message.toStdString();
        else
            EXPECT_EQ(message, c.message);
    }
    QString composed;
    tilvane::readGridStats(path("notes.grd"), {}, {}, &stats, &composed);
    EXPECT_TRUE(composed.contains(" | Legacy Geosoft parser: ")) << composed.toStdString();
    // The text must not stop at the label: the second reader has to give a reason as well.
    EXPECT_FALSE(composed.endsWith(QStringLiteral(": "))) << composed.toStdString();
    // The grid itself is readable, so only the null output can cause this failure. A null error
    // pointer, by contrast, was accepted in the calls above.
    EXPECT_FALSE(tilvane::readGridStats(path("native.grd"), {}, {}, nullptr, &composed));
    EXPECT_EQ(composed, "Internal error: missing grid stats output");
}

}  // namespace
