/*
 * Sends small rasters through the grid writers and reads the files back, with GDAL for GeoTIFF and
 * Surfer files and with readGeosoftGrid for Geosoft ones. The sources are either in-memory GDAL
 * datasets from memoryRaster or a GeosoftRaster filled by hand. The checks centre on what a
 * conversion can silently get wrong: the size after splitting cells, the origin, which is a corner
 * in GDAL and a cell centre in GeosoftRaster, and which values count as null. Refused input must
 * give a fixed message.
 */
#include "grid/GeoTiffSoftwareTag.h"
#include "grid/GeosoftGrid.h"
#include "grid/GridGdal.h"
#include "grid/RasterWriters.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gdal.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace {

// Closes its dataset at the end of the scope, which for a written file is also when GDAL flushes
// it. Keep one Handle per dataset: a copy would close the same one twice.
struct Handle {
    GDALDatasetH h = nullptr;
    ~Handle()
    {
        if (h)
            GDALClose(h);
    }
};

// Returns a one-band Float32 dataset that the caller must close, or null when the band cannot be
// filled. With a null gt no geotransform is set at all, which is what the case without
// georeferencing relies on.
GDALDatasetH memoryRaster(int columns, int rows, const std::array<double, 6>* gt, float fill = 1.0f)
{
    // Has to come first: GDAL finds the MEM driver by name only once drivers are registered.
    initialiseGridGdal();
    GDALDatasetH ds = GDALCreate(GDALGetDriverByName("MEM"), "", columns, rows, 1, GDT_Float32, nullptr);
    if (gt)
        GDALSetGeoTransform(ds, const_cast<double*>(gt->data()));
    // The product is widened before it is multiplied, so large sizes do not overflow int.
    QList<float> values(qsizetype(columns) * rows, fill);
    if (GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Write, 0, 0, columns, rows, values.data(), columns, rows, GDT_Float32,
                     0, 0)
        != CE_None)
        return nullptr;
    return ds;
}

}  // namespace

// The suffix is matched without regard to case or surrounding blanks, so " TIFF " gives GTiff. An
// unknown or empty suffix gives an empty label, and "grd" means Geosoft, not Surfer.
TEST(RasterWriters, FormatLabelsBySuffix)
{
    const struct {
        const char* suffix;
        QByteArray label;
    } cases[] = {{" TIFF ", "GTiff"}, {"tif", "GTiff"}, {"ERS", "ERS"}, {"nc", "netCDF"}, {"grd", "GEOSOFT"},
                 {"img", {}},       {"", {}}};
    for (const auto& c : cases)
        EXPECT_EQ(gridFormatLabel(QString::fromLatin1(c.suffix)), c.label) << c.suffix;
}

// Cells are split along their longer side when it is a whole multiple of the shorter. From 20 x 30
// cells of 10 x 5, each column becomes two, giving 40 x 30 cells of 5 x 5. With 10 x 4 the ratio
// is 2.5, so the raster keeps its shape and the note says why.
TEST(RasterWriters, SquareCellGeoTiffSplitsOnlyIntegerRatios)
{
    QTemporaryDir dir;
    const struct {
        const char* what;
        double w, h;
        bool georeferenced;
        int columns, rows;
        QString note;
    } cases[] = {
        {"wide cells", 10, 5, true, 40, 30, QString()},
        {"tall cells", 5, 10, true, 20, 60, QString()},
        {"square cells", 5, 5, true, 20, 30, QString()},
        {"10 x 4", 10, 4, true, 20, 30,
         QStringLiteral("Cell sizes 10 x 4 are not an integer multiple; rectangular cells retained (no interpolation).")},
        {"no geotransform", 10, 5, false, 20, 30,
         QStringLiteral("Square cells could not be determined: grid has no geotransform.")},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // North-up: the top-left corner lies at (1000, 5000) and the row step is negative.
        const std::array<double, 6> gt{1000.0, c.w, 0.0, 5000.0, 0.0, -c.h};
        Handle source{memoryRaster(20, 30, c.georeferenced ? &gt : nullptr, 7.0f)};
        const QString path = dir.filePath(QStringLiteral("sq%1.tif").arg(n++));
        // The old text must be gone after a successful export, so the note is cleared even when
        // there is nothing to tell.
        QString note = QStringLiteral("stale"), error;
        ASSERT_TRUE(exportSquareCellGeoTiff(source.h, path, &note, &error)) << error.toStdString();
        EXPECT_EQ(note, c.note);
        Handle out{GDALOpen(QFile::encodeName(path).constData(), GA_ReadOnly)};
        ASSERT_TRUE(out.h);
        EXPECT_EQ(GDALGetRasterXSize(out.h), c.columns);
        EXPECT_EQ(GDALGetRasterYSize(out.h), c.rows);
        double written[6];
        // Cases with a note are left out: 10 x 4 keeps its rectangular cells, so the shorter side
        // would be the wrong expectation for one of its steps.
        if (c.georeferenced && c.note.isEmpty()) {
            ASSERT_EQ(GDALGetGeoTransform(out.h, written), CE_None);
            EXPECT_DOUBLE_EQ(written[1], std::min(c.w, c.h));
            EXPECT_DOUBLE_EQ(written[5], -std::min(c.w, c.h));
            EXPECT_DOUBLE_EQ(written[0], 1000.0);
        }
        EXPECT_EQ(QString::fromUtf8(GDALGetMetadataItem(out.h, "TIFFTAG_SOFTWARE", nullptr)), geoTiffSoftwareTag());
    }
    // Nothing but the outputs is left in the folder.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), n);

    QString error;
    // The note pointer is optional; the error still arrives.
    EXPECT_FALSE(exportSquareCellGeoTiff(nullptr, dir.filePath(QStringLiteral("x.tif")), nullptr, &error));
    EXPECT_EQ(error, QStringLiteral("Invalid source raster dataset."));
}

// Writes the same six values twice, first without and then with a declared no-data value, to show
// that the declaration alone decides what happens to values near -99999.
TEST(RasterWriters, DatasetAsGeosoftGridMarksItsNulls)
{
    QTemporaryDir dir;
    const std::array<double, 6> gt{100.0, 10.0, 0.0, 500.0, 0.0, -5.0};
    Handle source{memoryRaster(3, 2, &gt)};
    // The first value is 0.05 away from -99999 and the second 0.2, which places them on either
    // side of the tolerance used when no-data is declared.
    const QList<float> values = {-99999.05f, -99998.8f, NAN, 4.0f, INFINITY, 6.0f};
    ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(source.h, 1), GF_Write, 0, 0, 3, 2, const_cast<float*>(values.data()), 3, 2,
                           GDT_Float32, 0, 0),
              CE_None);
    const QString path = dir.filePath(QStringLiteral("g.grd"));
    QString error;
    GeosoftRaster back;
    // Without a declared no-data only NaN and infinity become the dummy.
    ASSERT_TRUE(writeDatasetAsGeosoftGrid(source.h, path, &error)) << error.toStdString();
    ASSERT_TRUE(readGeosoftGrid(path, &back, &error));
    EXPECT_EQ(back.values, (QList<float>{-99999.05f, -99998.8f, kGeosoftDummy, 4.0f, kGeosoftDummy, 6.0f}));
    // The origin is the centre of the lower-left cell: 100 + 10 / 2 = 105 east, and 500 - 2 * 5 +
    // 5 / 2 = 492.5 north. The cell height comes back positive although the geotransform holds -5.
    EXPECT_DOUBLE_EQ(back.originX, 105.0);
    EXPECT_DOUBLE_EQ(back.originY, 492.5);
    EXPECT_DOUBLE_EQ(back.cellSizeY, 5.0);

    GDALSetRasterNoDataValue(GDALGetRasterBand(source.h, 1), -99999.0);
    ASSERT_TRUE(writeDatasetAsGeosoftGrid(source.h, path, &error));
    ASSERT_TRUE(readGeosoftGrid(path, &back, &error));
    // Only -99999.05 has changed to the dummy; -99998.8 is still data.
    EXPECT_EQ(back.values, (QList<float>{kGeosoftDummy, -99998.8f, kGeosoftDummy, 4.0f, kGeosoftDummy, 6.0f}));

    EXPECT_FALSE(writeDatasetAsGeosoftGrid(nullptr, path, &error));
    EXPECT_EQ(error, QStringLiteral("Invalid source raster dataset."));
}

TEST(RasterWriters, LegacyRasterThroughGdalDrivers)
{
    QTemporaryDir dir;
    GeosoftRaster raster;
    raster.columns = 2;
    raster.rows = 2;
    raster.originX = 105.0;
    raster.originY = 205.0;
    raster.cellSizeX = 10.0;
    raster.cellSizeY = 10.0;
    raster.noDataValue = NAN;
    raster.values = {1, 2, 3, 4};
    QString error;
    const QString tif = dir.filePath(QStringLiteral("legacy.tif"));
    ASSERT_TRUE(writeLegacyGeosoftRaster(raster, tif, "GTiff", {}, &error)) << error.toStdString();
    Handle out{GDALOpen(QFile::encodeName(tif).constData(), GA_ReadOnly)};
    double gt[6];
    ASSERT_EQ(GDALGetGeoTransform(out.h, gt), CE_None);
    // Centre to corner: 105 - 10 / 2 = 100, and the top edge is 205 - 10 / 2 + 2 * 10 = 220.
    EXPECT_DOUBLE_EQ(gt[0], 100.0);
    EXPECT_DOUBLE_EQ(gt[3], 220.0);
    // Starts at 1 so that a false result must have come from GDAL.
    int hasNoData = 1;
    GDALGetRasterNoDataValue(GDALGetRasterBand(out.h, 1), &hasNoData);
    EXPECT_FALSE(hasNoData) << "a NaN no-data value is not written";
    EXPECT_EQ(QString::fromUtf8(GDALGetMetadataItem(out.h, "TIFFTAG_SOFTWARE", nullptr)), geoTiffSoftwareTag());

    // GDAL's Surfer driver for "GSBG"; the project's Geosoft writer only for "GEOSOFT".
    ASSERT_TRUE(writeLegacyGeosoftRaster(raster, dir.filePath(QStringLiteral("surfer.grd")), "GSBG", {}, &error));
    Handle surfer{GDALOpen(QFile::encodeName(dir.filePath(QStringLiteral("surfer.grd"))).constData(), GA_ReadOnly)};
    ASSERT_TRUE(surfer.h);
    EXPECT_STREQ(GDALGetDriverShortName(GDALGetDatasetDriver(surfer.h)), "GSBG");
    ASSERT_TRUE(writeLegacyGeosoftRaster(raster, dir.filePath(QStringLiteral("geosoft.grd")), "GEOSOFT", {}, &error));
    GeosoftRaster back;
    ASSERT_TRUE(readGeosoftGrid(dir.filePath(QStringLiteral("geosoft.grd")), &back, &error)) << error.toStdString();
    EXPECT_EQ(back.values, raster.values);

    // A cell height of zero makes the record invalid, whatever the format.
    GeosoftRaster flat = raster;
    flat.cellSizeY = 0.0;
    EXPECT_FALSE(writeLegacyGeosoftRaster(flat, tif, "GTiff", {}, &error));
    EXPECT_EQ(error, QStringLiteral("Legacy Geosoft raster is invalid."));
    EXPECT_FALSE(writeLegacyGeosoftRaster(raster, tif, "NoSuchDriver", {}, &error));
    EXPECT_EQ(error, QStringLiteral("Missing GDAL driver for output format."));
}
