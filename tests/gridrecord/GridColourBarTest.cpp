#include "GridFixtures.h"

#include "gridrecord/GridColourBar.h"
#include "gridrecord/GridRecord.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

grid::GridRecord latticeRecord(const QString& path, const QList<float>& values, int columns, int rows)
{
    grid::GridRecord r;
    r.path = path;
    r.name = QStringLiteral("Shown name");
    r.rasterCells = gridtest::northUpLattice(0.0, 100.0, 10.0, 10.0, columns, rows, values);
    r.cells = r.rasterCells.validCells();
    r.dataMin = 0.0;
    r.dataMax = 99.0;
    return r;
}

struct Outputs {
    QList<QRgb> colours;
    double lower = -7.0;
    double upper = -7.0;
    QList<double> samples;
    QList<double> ticks;
    QString title;
    bool collect(const grid::GridRecord& r, const QList<QRgb>& table)
    {
        return grid::collectColourBarData(r, table, &colours, &lower, &upper, &samples, &ticks, &title);
    }
};

}  // namespace

TEST(GridColourBar, RangeFollowsAutoAndAnEmptyUserRangeStaysUsable)
{
    grid::GridRecord r = latticeRecord(QStringLiteral("/data/mag.grd"), gridtest::ramp(100), 10, 10);
    const QList<QRgb> table{qRgb(0, 0, 255), qRgb(255, 0, 0)};
    Outputs out;
    ASSERT_TRUE(out.collect(r, table));
    EXPECT_EQ(out.colours, table);
    EXPECT_EQ(out.lower, 0.0);
    EXPECT_EQ(out.upper, 99.0);
    EXPECT_EQ(out.samples.size(), 100);
    ASSERT_EQ(out.ticks.size(), 5);
    EXPECT_DOUBLE_EQ(out.ticks.front(), 0.0);
    EXPECT_DOUBLE_EQ(out.ticks[2], 49.5);
    EXPECT_DOUBLE_EQ(out.ticks.back(), 99.0);

    // The user's range, even when both ends are equal: the upper end moves just above.
    r.autoRange = false;
    r.rangeMin = 12.5;
    r.rangeMax = 12.5;
    ASSERT_TRUE(out.collect(r, table));
    EXPECT_EQ(out.lower, 12.5);
    EXPECT_EQ(out.upper, std::nextafter(12.5, 1e300));
    ASSERT_EQ(out.ticks.size(), 5);
    EXPECT_TRUE(std::isfinite(out.ticks.front()) && std::isfinite(out.ticks.back()));
    EXPECT_LE(out.ticks.front(), out.ticks.back());

    // Swapped ends are not reordered into a different range.
    r.rangeMin = 30.0;
    r.rangeMax = 20.0;
    ASSERT_TRUE(out.collect(r, table));
    EXPECT_EQ(out.lower, 30.0);
    EXPECT_GT(out.upper, 30.0);
}

TEST(GridColourBar, EqualisedTicksFollowTheValuesNotTheRange)
{
    QList<float> skewed(100, 1.0f);
    skewed[99] = 100.0f;
    grid::GridRecord r = latticeRecord(QStringLiteral("/data/skew.grd"), skewed, 10, 10);
    r.dataMin = 1.0;
    r.dataMax = 100.0;
    r.equalize = true;
    Outputs out;
    ASSERT_TRUE(out.collect(r, {qRgb(0, 0, 0), qRgb(255, 255, 255)}));
    ASSERT_EQ(out.ticks.size(), 5);
    EXPECT_DOUBLE_EQ(out.ticks[2], 1.0);  // the median, not the middle of 1..100
}

TEST(GridColourBar, TitleIsTheCompleteBaseNameOrTheDisplayName)
{
    const struct {
        const char* path;
        const char* title;
    } cases[] = {
        {"/data/survey.mag.v2.grd", "survey.mag.v2"},
        {"/data/ mag .ers", "mag"},
        {"", "Shown name"},
        {"/data/.grd", "Shown name"},
    };
    for (const auto& c : cases) {
        const grid::GridRecord r = latticeRecord(QString::fromUtf8(c.path), gridtest::ramp(4), 2, 2);
        Outputs out;
        ASSERT_TRUE(out.collect(r, {qRgb(1, 2, 3)}));
        EXPECT_EQ(out.title, QString::fromUtf8(c.title)) << c.path;
    }
}

TEST(GridColourBar, SamplesSkipNullsAndAMissingOutputWritesNothing)
{
    QList<float> values = gridtest::ramp(6);
    values[1] = std::nanf("");
    values[2] = -99999.0f;
    grid::GridRecord r = latticeRecord(QStringLiteral("/data/n.grd"), values, 3, 2);
    r.nullValues = {-99999.0};
    EXPECT_EQ(grid::recordValueSample(r, 300000), (QList<double>{0.0, 3.0, 4.0, 5.0}));

    // A record with display cells only (no lattice) takes every step-th of those.
    grid::GridRecord cellsOnly;
    cellsOnly.cells = gridtest::northUpLattice(0.0, 10.0, 1.0, 1.0, 6, 1, gridtest::ramp(6)).validCells();
    EXPECT_EQ(grid::recordValueSample(cellsOnly, 3), (QList<double>{0.0, 2.0, 4.0}));
    EXPECT_TRUE(grid::recordValueSample(cellsOnly, 0).isEmpty());

    QList<QRgb> colours{qRgb(9, 9, 9)};
    double lower = -7.0;
    double upper = -7.0;
    QList<double> samples{42.0};
    QString title = QStringLiteral("kept");
    EXPECT_FALSE(grid::collectColourBarData(r, {qRgb(1, 1, 1)}, &colours, &lower, &upper, &samples, nullptr, &title));
    EXPECT_EQ(colours, QList<QRgb>{qRgb(9, 9, 9)});
    EXPECT_EQ(lower, -7.0);
    EXPECT_EQ(upper, -7.0);
    EXPECT_EQ(samples, QList<double>{42.0});
    EXPECT_EQ(title, "kept");
}
