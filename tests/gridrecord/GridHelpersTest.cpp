// Grid file flavours, export raster geometry and the grid processing utilities.
#include "gridrecord/GridExportGeometry.h"
#include "gridrecord/GridFileKind.h"
#include "gridrecord/GridRecord.h"
#include "gridrecord/GridUtilities.h"

#include "GridFixtures.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QtEndian>

#include <cmath>
#include <limits>

namespace {

using gridtest::kNaN;
using gridtest::kNaNf;
using gridtest::writeFile;

// Lays the five words end to end at offsets 0, 4, 8, 12 and 16, little-endian whatever the host's
// byte order, so the bytes match on every machine.
QByteArray geosoftHeader(qint32 es, qint32 sf, qint32 ne, qint32 nv, qint32 kx)
{
    QByteArray b(20, '\0');
    const qint32 w[5] = {es, sf, ne, nv, kx};
    for (int i = 0; i < 5; ++i)
        qToLittleEndian<qint32>(w[i], b.data() + 4 * i);
    return b;
}



}  // namespace

TEST(GridFileKind, HeaderTestAndFlavourFromFirstBytes)
{
    // The base header passes, and each check after it changes one thing about this header, so a
    // failure points at a single rule.
    EXPECT_TRUE(grid::looksLikeGeosoftGridHeader(geosoftHeader(4, 0, 100, 50, 1)));
    // 19 bytes cut into the last of the five words, so a short header has to be refused.
    EXPECT_FALSE(grid::looksLikeGeosoftGridHeader(geosoftHeader(4, 0, 100, 50, 1).left(19)));
    EXPECT_FALSE(grid::looksLikeGeosoftGridHeader(geosoftHeader(4, 0, 0, 50, 1)));
    EXPECT_FALSE(grid::looksLikeGeosoftGridHeader(geosoftHeader(4, 0, 200001, 50, 1)));
    EXPECT_FALSE(grid::looksLikeGeosoftGridHeader(geosoftHeader(4, 0, 100, -1, 1)));
    EXPECT_FALSE(grid::looksLikeGeosoftGridHeader(geosoftHeader(4, -1, 100, 50, 1)));  // 0xffffffff > 10
    EXPECT_FALSE(grid::looksLikeGeosoftGridHeader(geosoftHeader(4, 0, 100, 50, 11)));
    EXPECT_FALSE(grid::looksLikeGeosoftGridHeader(geosoftHeader(0, 0, 100, 50, 1)));
    // 1600 is the largest first word accepted; 1601 below is the first one refused.
    EXPECT_TRUE(grid::looksLikeGeosoftGridHeader(geosoftHeader(1600, 0, 100, 50, 1)));
    EXPECT_FALSE(grid::looksLikeGeosoftGridHeader(geosoftHeader(1601, 0, 100, 50, 1)));

    QTemporaryDir dir;
    struct Case {
        const char* name;
        QByteArray bytes;
        grid::GrdFlavor flavor;
    };
    // The lengths are given explicitly where control bytes matter. "CDF" alone stops before its
    // version byte, and of the versions tried 1, 2 and 5 count but 3 does not. The Geosoft case
    // needs a full plausible header, since it has no signature to go by.
    const Case cases[] = {
        {"empty", QByteArray(), grid::GrdFlavor::Undetermined},
        {"three bytes", QByteArray("CDF"), grid::GrdFlavor::Undetermined},
        {"classic", QByteArray("CDF\x01", 4) + QByteArray(60, '\0'), grid::GrdFlavor::NetCdf},
        {"64-bit offset", QByteArray("CDF\x02", 4), grid::GrdFlavor::NetCdf},
        {"CDF-5", QByteArray("CDF\x05", 4), grid::GrdFlavor::NetCdf},
        {"HDF5", QByteArray("\x89HDF\r\n\x1a\n", 8) + QByteArray(40, '\0'), grid::GrdFlavor::NetCdf},
        {"CDF version 3", QByteArray("CDF\x03", 4), grid::GrdFlavor::Undetermined},
        {"Geosoft", geosoftHeader(4, 0, 100, 50, 1) + QByteArray(100, '\0'), grid::GrdFlavor::Geosoft},
        {"Surfer", QByteArray("DSBB") + QByteArray(60, '\0'), grid::GrdFlavor::Undetermined},
    };
    for (const Case& c : cases) {
        // Each file ends in ".grd", so the extension cannot tell the cases apart and only the
        // content decides.
        const QString path = dir.filePath(QStringLiteral("%1.grd").arg(QString::fromLatin1(c.name)));
        ASSERT_TRUE(writeFile(path, c.bytes));
        EXPECT_EQ(grid::detectGrdFlavor(path), c.flavor) << c.name;
    }
    // A folder and a missing file give the same answer as unknown content; the function has no
    // separate error result.
    EXPECT_EQ(grid::detectGrdFlavor(dir.path()), grid::GrdFlavor::Undetermined);
    EXPECT_EQ(grid::detectGrdFlavor(dir.filePath(QStringLiteral("missing.grd"))), grid::GrdFlavor::Undetermined);
}

namespace {

// Lays cells out row by row from the centre (x0, y0), adding one step vector per column and
// another per row. Negative or slanted steps give mirrored, south-up and rotated rasters. Each
// value equals the cell's storage index, and only the raster fields of the record are filled.
grid::GridRecord rasterRecord(int columns, int rows, double x0, double y0, double colDx, double colDy, double rowDx,
                              double rowDy, double w = 10, double h = 10)
{
    QList<heatmap::HeatmapCell> cells;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            heatmap::HeatmapCell cell;
            cell.x = x0 + c * colDx + r * rowDx;
            cell.y = y0 + c * colDy + r * rowDy;
            cell.width = w;
            cell.height = h;
            cell.value = r * columns + c;
            cells.append(cell);
        }
    }
    grid::GridRecord record;
    record.rasterCells = heatmap::CellArray(cells);
    record.rasterColumns = columns;
    record.rasterRows = rows;
    return record;
}

}  // namespace

TEST(GridExportGeometry, FlipsAndGeotransformFromTheCells)
{
    struct Case {
        const char* name;
        grid::GridRecord record;
        bool flipColumns, flipRows;
        std::array<double, 6> gt;
    };
    // The first three cases cover the same ground from different starting corners, so they share
    // one geotransform: after flipping, the first centre is (105, 195), and half a cell of 10 out
    // gives the corner (100, 200). An unusable size becomes 1, hence 99.5 and 200.5. In the
    // rotated case half of both steps is taken from (0, 0): x = -4 - 3 = -7 and y = -3 + 4 = 1.
    const Case cases[] = {
        {"north-up", rasterRecord(3, 2, 105, 195, 10, 0, 0, -10), false, false, {100, 10, 0, 200, 0, -10}},
        {"south-up", rasterRecord(3, 2, 105, 185, 10, 0, 0, 10), false, true, {100, 10, 0, 200, 0, -10}},
        {"mirrored", rasterRecord(3, 2, 125, 195, -10, 0, 0, -10), true, false, {100, 10, 0, 200, 0, -10}},
        // One row counts as running northward (its height is positive); flipping it changes nothing.
        {"single cell", rasterRecord(1, 1, 100, 200, 0, 0, 0, 0, 20, 30), false, true, {90, 20, 0, 215, 0, -30}},
        {"non-finite size", rasterRecord(1, 1, 100, 200, 0, 0, 0, 0, kNaN, INFINITY), false, true,
         {99.5, 1, 0, 200.5, 0, -1}},
        {"rotated", rasterRecord(2, 2, 0, 0, 8, 6, 6, -8), false, false, {-7, 8, 6, 1, 6, -8}},
    };
    for (const Case& c : cases) {
        grid::GridExportGeometry g;
        // Starts with old text to show that success clears the message.
        QString error = QStringLiteral("stale");
        ASSERT_TRUE(grid::computeExportGeometry(c.record, &g, &error)) << c.name;
        EXPECT_TRUE(error.isEmpty());
        EXPECT_EQ(g.columns, c.record.rasterColumns);
        EXPECT_EQ(g.rows, c.record.rasterRows);
        EXPECT_EQ(g.flipColumns, c.flipColumns) << c.name << " columns";
        EXPECT_EQ(g.flipRows, c.flipRows) << c.name << " rows";
        for (int i = 0; i < 6; ++i)
            EXPECT_DOUBLE_EQ(g.geoTransform[i], c.gt[i]) << c.name << " term " << i;
    }
    // Three rows of three columns would need nine cells, but the record holds six.
    grid::GridRecord incomplete = rasterRecord(3, 2, 105, 195, 10, 0, 0, -10);
    incomplete.rasterRows = 3;
    grid::GridExportGeometry g;
    QString error;
    EXPECT_FALSE(grid::computeExportGeometry(incomplete, &g, &error));
    EXPECT_EQ(error, QStringLiteral("Grid does not have a complete sampled raster."));
    // The record is still incomplete here, so this message also shows that the output pointer is
    // checked first.
    EXPECT_FALSE(grid::computeExportGeometry(incomplete, nullptr, &error));
    EXPECT_EQ(error, QStringLiteral("Internal error: missing export geometry output."));
}

TEST(GridUtilities, TimestampedNamesNeverReuseAnExistingFile)
{
    QTemporaryDir dir;
    const QString input = dir.filePath(QStringLiteral("mag.grd"));
    // The input is not on disk yet, and without it no output name is offered.
    EXPECT_TRUE(grid::timestampedNetcdfPath(input, QStringLiteral("x")).isEmpty());
    ASSERT_TRUE(writeFile(input, "x"));
    // The label is trimmed and lower-cased, and each run of other characters becomes one
    // underscore: " (" gives one and ")" leaves the one at the end.
    const QString first = grid::timestampedNetcdfPath(input, QStringLiteral("  Low Pass (3x3) "));
    EXPECT_EQ(first, dir.filePath(QStringLiteral("mag_low_pass_3x3_.nc")));
    ASSERT_TRUE(writeFile(first, "x"));
    const QString second = grid::timestampedNetcdfPath(input, QStringLiteral("Low Pass (3x3)"));
    // The plain name is now taken. The first of the two underscores comes from ")", the second
    // leads into the time stamp.
    EXPECT_TRUE(QFileInfo(second).fileName().startsWith(QStringLiteral("mag_low_pass_3x3__")));
    EXPECT_TRUE(second.endsWith(QStringLiteral(".nc")));
    // The function only proposes a name; creating the file is left to the caller, as this test
    // does by hand.
    EXPECT_FALSE(QFileInfo::exists(second));
    // Two transforms in one second: the stamped name is taken, so a counter follows it.
    ASSERT_TRUE(writeFile(second, "x"));
    // If the clock ticks over between the two calls, the stamp itself differs, so the checks below
    // hold either way.
    const QString third = grid::timestampedNetcdfPath(input, QStringLiteral("Low Pass (3x3)"));
    EXPECT_NE(third, second);
    EXPECT_FALSE(QFileInfo::exists(third));
}

TEST(GridUtilities, PointInPolygonsEvenOdd)
{
    const QList<QPointF> triangle = {{0, 0}, {10, 0}, {0, 10}};
    const QList<QPointF> ring = {{20, 20}, {30, 20}, {30, 30}, {20, 30}};
    // The triangle's long side is x + y = 10, so (1, 1) lies inside and (6, 6) outside. (15, 15)
    // falls between the two shapes, and a NaN coordinate is inside nothing.
    const QList<QList<QPointF>> polygons = {{{0, 0}, {100, 100}}, triangle, ring};
    struct Case {
        double x, y;
        bool inside;
    };
    const Case cases[] = {
        {1, 1, true}, {6, 6, false}, {25, 25, true}, {15, 15, false}, {kNaN, 1, false}, {1, kNaN, false},
        {50, 50, false},  // only on the two-point "polygon", which is skipped
    };
    for (const Case& c : cases)
        EXPECT_EQ(grid::pointInPolygons(c.x, c.y, polygons), c.inside) << c.x << "," << c.y;
}

TEST(GridUtilities, PathEntriesUseTheListSeparatorAndKeepCase)
{
    QProcessEnvironment env;
    env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin::/opt/gmt/bin"));
    // The entry already at the end of PATH moves to the front instead of appearing twice, while
    // the spelling in capitals counts as another folder. The empty entry and the gap between the
    // two colons are both dropped.
    grid::prependPathEntries(&env, {QStringLiteral("/opt/gmt/bin"), QStringLiteral("/opt/GMT/bin"), QString()});
    EXPECT_EQ(env.value(QStringLiteral("PATH")), QStringLiteral("/opt/gmt/bin:/opt/GMT/bin:/usr/bin"));
    QProcessEnvironment empty;
    // With no PATH to begin with, the result is the bare entry, without a trailing separator that
    // would add an empty one.
    grid::prependPathEntries(&empty, {QStringLiteral("/a")});
    EXPECT_EQ(empty.value(QStringLiteral("PATH")), QStringLiteral("/a"));
    // A null environment must be tolerated; there is no result to check beyond the call returning.
    grid::prependPathEntries(nullptr, {QStringLiteral("/a")});
}
