/*
 * Writes small in-memory grids through grid::writeGridRecordRaster into a temporary folder and
 * reads them back, with GDAL or readGeosoftGrid, to check geometry, values, band details and
 * messages. cellRecord builds a record from cell centres, the writer turns it into a file, and
 * Opened holds the GDAL handle while the result is compared. The expected numbers are literals, so
 * a changed row order, origin or pixel size shows up at once. Refused writes are also checked for
 * what stays on disk.
 */
#include "GridFixtures.h"

#include "grid/GeosoftGrid.h"
#include "grid/RasterWriters.h"
#include "gridrecord/GridRecord.h"
#include "gridrecord/GridRecordRaster.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gdal.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

using grid::GridRecord;

// Owns the GDAL handle for one scope, so the file is closed even when a failed ASSERT leaves the
// test early. It must not be copied, as each copy would close the same handle.
struct Opened {
    explicit Opened(const QString& path) : h(GDALOpen(QFile::encodeName(path).constData(), GA_ReadOnly)) {}
    ~Opened()
    {
        // GDALOpen gives null on failure, and the ASSERT on h then returns through this
        // destructor.
        if (h)
            GDALClose(h);
    }
    // Reads band b, counted from 1 as in GDAL, row by row from the top and converted to float. It
    // needs an open handle. A failed read gives an empty list, which then differs from the
    // expected values.
    QList<float> band(int b) const
    {
        QList<float> v(qsizetype(GDALGetRasterXSize(h)) * GDALGetRasterYSize(h));
        if (GDALRasterIO(GDALGetRasterBand(h, b), GF_Read, 0, 0, GDALGetRasterXSize(h), GDALGetRasterYSize(h), v.data(),
                         GDALGetRasterXSize(h), GDALGetRasterYSize(h), GDT_Float32, 0, 0)
            != CE_None)
            v.clear();
        return v;
    }
    std::array<double, 6> transform() const
    {
        std::array<double, 6> gt{};
        GDALGetGeoTransform(h, gt.data());
        return gt;
    }
    GDALDatasetH h;
};

// A record of columns x rows cells whose centres step by (colX, colY) along a row and (rowX, rowY)
// from row to row, valued by `value(row, column)`.
GridRecord cellRecord(int columns, int rows, double x0, double y0, double colX, double colY, double rowX, double rowY,
                      const std::function<double(int, int)>& value, double width = 10, double height = 10)
{
    QList<heatmap::HeatmapCell> cells;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            heatmap::HeatmapCell cell;
            // Example: columns stepping (-10, 0) and rows (0, 10) from (130, 200) put row 1,
            // column 2 at (110, 210).
            cell.x = x0 + c * colX + r * rowX;
            cell.y = y0 + c * colY + r * rowY;
            cell.width = width;
            cell.height = height;
            cell.value = value(r, c);
            cells << cell;
        }
    GridRecord record;
    record.rasterColumns = columns;
    record.rasterRows = rows;
    record.rasterCells = heatmap::CellArray(cells);
    return record;
}

}  // namespace

TEST(GridRecordRaster, CellGridsAreWrittenNorthUp)
{
    QTemporaryDir dir;
    // The float nearest to -1e32, written out as a double, so it passes through a float band
    // unchanged. NaN cells are stored as this value.
    const double marker = -1.0000000331813535e32;
    const struct {
        const char* what;
        GridRecord record;
        // In GDAL order: corner x, column step x, row step x, corner y, column step y, row step y.
        // The corner lies half a step outside the first centre: the rotated grid steps (8, 6) and
        // (6, -8) from (0, 0), so its corner is (0 - 4 - 3, 0 - 3 + 4) = (-7, 1). The single cell
        // has zero steps, so its own width and height give the 10 x 10 pixel.
        std::array<double, 6> transform;
        // In file order, from the top left. The westward, northward record has row 1 in the north
        // and column 2 in the west, so 12, 11, 10 come first and the corner is (110 - 5, 210 + 5).
        QList<float> values;
        QList<const char*> drivers;  // netCDF keeps a geotransform only for north-up grids of 2 x 2 or more
    } cases[] = {
        {"one 10 x 10 cell", cellRecord(1, 1, 105, 205, 0, 0, 0, 0, [](int, int) { return 3.0; }),
         {100, 10, 0, 210, 0, -10}, {3}, {"GTiff", "ERS"}},
        {"westward columns, northward rows",
         cellRecord(3, 2, 130, 200, -10, 0, 0, 10, [](int r, int c) { return r * 10 + c; }),
         {105, 10, 0, 215, 0, -10}, {12, 11, 10, 2, 1, 0}, {"GTiff", "ERS", "netCDF"}},
        {"an empty cell", cellRecord(2, 1, 5, 5, 10, 0, 0, 0, [](int, int c) { return c ? NAN : 1.0; }),
         {0, 10, 0, 10, 0, -10}, {1, float(marker)}, {"GTiff", "ERS"}},
        {"rotated", cellRecord(2, 2, 0, 0, 8, 6, 6, -8, [](int r, int c) { return r * 2 + c; }),
         {-7, 8, 6, 1, 6, -8}, {0, 1, 2, 3}, {"GTiff"}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* driver : c.drivers) {
            SCOPED_TRACE(driver);
            const QString path = dir.filePath(QStringLiteral("g%1.%2").arg(n++).arg(QString::fromLatin1(driver).toLower()));
            // Starts filled to show that a successful write clears the caller's message.
            QString error = QStringLiteral("stale");
            ASSERT_TRUE(grid::writeGridRecordRaster(c.record, path, driver, {}, &error)) << error.toStdString();
            EXPECT_TRUE(error.isEmpty());
            Opened out(path);
            ASSERT_TRUE(out.h);
            const std::array<double, 6> gt = out.transform();
            for (int i = 0; i < 6; ++i)
                EXPECT_NEAR(gt[i], c.transform[i], 1e-9) << i;
            EXPECT_EQ(out.band(1), c.values);
            int has = 0;
            EXPECT_DOUBLE_EQ(GDALGetRasterNoDataValue(GDALGetRasterBand(out.h, 1), &has), marker);
        }
    }
    QString error;
    GridRecord incomplete = cases[1].record;
    // Three rows of three columns need 9 cells and the record has 6, so the write is refused and
    // leaves no file.
    incomplete.rasterRows = 3;
    EXPECT_FALSE(grid::writeGridRecordRaster(incomplete, dir.filePath(QStringLiteral("x.tif")), "GTiff", {}, &error));
    EXPECT_EQ(error, QStringLiteral("In-memory grid does not have a complete sampled raster."));
    EXPECT_FALSE(grid::writeGridRecordRaster(cases[0].record, dir.filePath(QStringLiteral("x.img")), "NoSuch", {}, &error));
    EXPECT_EQ(error, QStringLiteral("Missing GDAL driver for output format."));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("x.tif"))));
}

TEST(GridRecordRaster, CompositeBandsAndTheGeosoftRoute)
{
    QTemporaryDir dir;
    GridRecord composite = cellRecord(2, 1, 5, 5, 10, 0, 0, 0, [](int, int c) { return c + 1.0; });
    composite.rgbComposite = true;
    composite.columns = 2;
    composite.rows = 1;
    composite.hasGeoTransform = true;
    composite.geoTransform = {0, 10, 0, 10, 0, -10};
    composite.bandValues = {{1, 2}, {3, 4}, {5, 6}};
    composite.bandNames = {QStringLiteral("K"), QStringLiteral("Th"), QStringLiteral("U")};
    composite.bandNullValues = {-1, -1, -1};
    composite.rasterBandCount = 3;
    QString error;
    const QString tif = dir.filePath(QStringLiteral("rgb.tif"));
    ASSERT_TRUE(grid::writeGridRecordRaster(composite, tif, "GTiff", {}, &error)) << error.toStdString();
    {
        Opened out(tif);
        ASSERT_EQ(GDALGetRasterCount(out.h), 3);
        // Adding b - 1 works because GDAL numbers red, green and blue consecutively.
        for (int b = 1; b <= 3; ++b)
            EXPECT_EQ(GDALGetRasterColorInterpretation(GDALGetRasterBand(out.h, b)), GDALColorInterp(GCI_RedBand + b - 1));
        EXPECT_STREQ(GDALGetDescription(GDALGetRasterBand(out.h, 2)), "Th");
        int has = 0;
        EXPECT_DOUBLE_EQ(GDALGetRasterNoDataValue(GDALGetRasterBand(out.h, 2), &has), -1.0);
        EXPECT_EQ(out.band(3), (QList<float>{5, 6}));
    }
    const QString grd = dir.filePath(QStringLiteral("rgb.grd"));
    EXPECT_FALSE(grid::writeGridRecordRaster(composite, grd, "GEOSOFT", {}, &error));
    EXPECT_EQ(error, QStringLiteral("Geosoft export supports single-band rasters only."));
    EXPECT_FALSE(QFileInfo::exists(grd));

    // A composite of a one-band file writes its first band only; as GEOSOFT that is a Geosoft grid.
    composite.rasterBandCount = 1;
    ASSERT_TRUE(grid::writeGridRecordRaster(composite, grd, "GEOSOFT", {}, &error)) << error.toStdString();
    GeosoftRaster back;
    ASSERT_TRUE(readGeosoftGrid(grd, &back, &error)) << error.toStdString();
    EXPECT_EQ(back.values, (QList<float>{1, 2}));
    // The origin read back is the centre of the first cell: corner 0 plus half of the 10 wide
    // cell.
    EXPECT_DOUBLE_EQ(back.originX, 5.0);

    // Two band lists are no composite: the cell grid is written.
    composite.rasterBandCount = 3;
    composite.bandValues.removeLast();
    const QString cells = dir.filePath(QStringLiteral("cells.tif"));
    ASSERT_TRUE(grid::writeGridRecordRaster(composite, cells, "GTiff", {}, &error));
    Opened out(cells);
    EXPECT_EQ(GDALGetRasterCount(out.h), 1);
    EXPECT_EQ(out.band(1), (QList<float>{1, 2}));
}

TEST(GridRecordRaster, SquareCellsAndFailedRewritesKeepTheEarlierFile)
{
    QTemporaryDir dir;
    // Cells 20 wide and 10 high come out as 10 x 10 pixels: each column is written twice, so 2
    // columns become 4 and the row 0, 1 becomes 0, 0, 1, 1.
    GridRecord wide = cellRecord(2, 2, 10, 20, 20, 0, 0, -10, [](int r, int c) { return r * 2 + c; }, 20, 10);
    QString error, warning = QStringLiteral("stale");
    const QString tif = dir.filePath(QStringLiteral("wide.tif"));
    ASSERT_TRUE(grid::writeGridRecordRaster(wide, tif, "GTiff", {}, &error, &warning)) << error.toStdString();
    EXPECT_TRUE(warning.isEmpty());
    {
        Opened out(tif);
        EXPECT_EQ(GDALGetRasterXSize(out.h), 4);
        EXPECT_EQ(out.band(1), (QList<float>{0, 0, 1, 1, 2, 2, 3, 3}));
    }

    // An ER Mapper grid whose data file name is taken by a folder: refused, the earlier grid kept.
    const QString ers = dir.filePath(QStringLiteral("keep.ers"));
    ASSERT_TRUE(grid::writeGridRecordRaster(wide, ers, "ERS", {}, &error));
    QFile header(ers);
    ASSERT_TRUE(header.open(QIODevice::ReadOnly));
    const QByteArray before = header.readAll();
    header.close();
    ASSERT_TRUE(QFile::remove(dir.filePath(QStringLiteral("keep"))));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("keep")));
    GridRecord other = wide;
    other.rasterCells = cellRecord(3, 2, 10, 20, 20, 0, 0, -10, [](int, int) { return 9.0; }, 20, 10).rasterCells;
    // A third column would change the header text, so an overwritten header shows in the byte
    // comparison.
    other.rasterColumns = 3;
    EXPECT_FALSE(grid::writeGridRecordRaster(other, ers, "ERS", {}, &error));
    EXPECT_FALSE(error.isEmpty());
    ASSERT_TRUE(header.open(QIODevice::ReadOnly));
    EXPECT_EQ(header.readAll(), before);
    // Hidden entries are listed too, so a temporary file left behind by the refused write fails
    // the test.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{QStringLiteral("keep"), QStringLiteral("keep.ers"), QStringLiteral("wide.tif")}));
}
