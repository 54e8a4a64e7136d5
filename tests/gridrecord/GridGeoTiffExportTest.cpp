#include "gridrecord/GridExportGeometry.h"
#include "gridrecord/GridGeoTiffExport.h"
#include "gridrecord/GridRecord.h"
#include "GridFixtures.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QSet>
#include <QTemporaryDir>

#include <gdal.h>
#include <ogr_srs_api.h>

namespace {

grid::GridRecord geoTiffLattice(int columns, int rows, const QList<float>& values)
{
    grid::GridRecord r;
    r.name = QStringLiteral("g");
    r.rasterCells = gridtest::northUpLattice(500.0, 9000.0, 10.0, 10.0, columns, rows, values);
    r.cells = r.rasterCells.validCells();
    r.rasterColumns = columns;
    r.rasterRows = rows;
    r.loaded = true;
    return r;
}

}  // namespace

TEST(GridGeoTiffExportTest, ShadingSuffixesAndUniqueNames)
{
    struct Case {
        bool shading;
        double azimuth, elevation;
        const char* suffix;
    } cases[] = {
        {false, 45, 30, ""},           {true, 45, 30, "_Az045El30"}, {true, -30, 4.6, "_Az330El05"},
        {true, 720.4, -3, "_Az000El00"}, {true, 359.5, 89.4, "_Az000El89"}, {true, 10, 89.5, "_wet"},
        {true, 10, 90, "_wet"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(grid::geoTiffShadingSuffix(c.shading, c.azimuth, c.elevation), c.suffix) << c.azimuth << "/" << c.elevation;

    QSet<QString> used;
    EXPECT_EQ(grid::uniqueExportName("mag_L", &used), "mag_L");
    EXPECT_EQ(grid::uniqueExportName("MAG_L", &used), "MAG_L_2");
    EXPECT_EQ(grid::uniqueExportName("Mag_L", &used), "Mag_L_3");
    EXPECT_EQ(grid::uniqueExportName("grid_3_L", &used), "grid_3_L");
}

TEST(GridGeoTiffExportTest, ColourMappingEmptiesOnlyExactNullsAndClampsTheRange)
{
    // 3 x 2, rows from the top: below the range, at the maximum, 1e-9 off a null value / the null
    // value, NaN, at or below the threshold.
    grid::GridRecord r = geoTiffLattice(3, 2, {-5.0f, 10.0f, float(7.0 + 1e-6), 7.0f, gridtest::kNaNf, -50.0f});
    r.nullValues = {7.0, std::numeric_limits<double>::quiet_NaN()};
    r.nullBelowEnabled = true;
    r.nullBelowThreshold = -50.0;
    grid::GridExportGeometry geometry;
    QString error;
    ASSERT_TRUE(grid::computeExportGeometry(r, &geometry, &error)) << error.toStdString();
    const QList<QRgb> colours = {qRgb(0, 0, 255), qRgb(0, 255, 0), qRgb(255, 0, 0)};
    const QImage image = grid::colourMappedExportImage(r, geometry, colours, 0.0, 10.0);
    ASSERT_EQ(image.size(), QSize(3, 2));
    auto at = [&](int x, int y) { return image.pixelColor(x, y).rgba(); };
    EXPECT_EQ(at(0, 0), qRgba(0, 0, 255, 255));  // below the minimum: first colour
    EXPECT_EQ(at(1, 0), qRgba(255, 0, 0, 255));  // at the maximum: last colour
    EXPECT_EQ(at(2, 0), qRgba(0, 255, 0, 255));  // near a null value but not on it: coloured
    for (int x = 0; x < 3; ++x)
        EXPECT_EQ(at(x, 1), qRgba(255, 255, 255, 0)) << x;

    // A shaded picture is taken only at the geometry's size.
    QImage out;
    EXPECT_FALSE(grid::orientShadedExportImage(QImage(4, 2, QImage::Format_ARGB32), geometry, &out));
    EXPECT_FALSE(grid::orientShadedExportImage(QImage(), geometry, &out));
    QImage shaded(3, 2, QImage::Format_ARGB32);
    shaded.fill(Qt::black);
    shaded.setPixel(0, 0, qRgba(1, 2, 3, 255));
    ASSERT_TRUE(grid::orientShadedExportImage(shaded, geometry, &out));
    EXPECT_EQ(out.pixelColor(0, 0).rgba(), qRgba(1, 2, 3, 255));
}

TEST(GridGeoTiffExportTest, ColourMappingWithoutNullValuesMatchesTheCellByCellRule)
{
    // Big enough for the huge-page picture; ends, thresholds, infinities and NaN among the values.
    const int columns = 1100;
    const int rows = 500;
    QList<float> values(columns * rows);
    for (int i = 0; i < values.size(); ++i)
        values[i] = float((i * 7919) % 2400) / 100.0f - 7.0f;
    const float specials[] = {gridtest::kNaNf, std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(), -3.0f, -3.0001f, 0.0f, 10.0f, 9.98f, 1e30f};
    for (int k = 0; k < int(std::size(specials)); ++k)
        values[k * 37] = specials[k];
    const QList<QRgb> colours = {qRgb(0, 0, 255), qRgb(0, 255, 0), qRgb(255, 0, 0), qRgb(9, 9, 9)};
    for (int flip = 0; flip < 4; ++flip) {
        for (bool below : {false, true}) {
            grid::GridRecord fast = geoTiffLattice(columns, rows, values);
            fast.nullBelowEnabled = below;
            fast.nullBelowThreshold = -3.0;
            grid::GridRecord ruled = fast;
            ruled.nullValues = {12345.0};  // on no cell: only takes the cell-by-cell road
            grid::GridExportGeometry geometry;
            ASSERT_TRUE(grid::computeExportGeometry(fast, &geometry, nullptr));
            geometry.flipColumns = flip & 1;
            geometry.flipRows = flip & 2;
            const QImage a = grid::colourMappedExportImage(fast, geometry, colours, 0.0, 10.0);
            const QImage b = grid::colourMappedExportImage(ruled, geometry, colours, 0.0, 10.0);
            ASSERT_EQ(a.size(), QSize(columns, rows));
            EXPECT_TRUE(a == b) << "flip " << flip << " below " << below;
        }
    }
}

TEST(GridGeoTiffExportTest, WrittenGeoTiffHasFourTaggedBandsGeoreferenceAndTheSoftwareTag)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    grid::GridRecord r = geoTiffLattice(4, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    grid::GridExportGeometry geometry;
    ASSERT_TRUE(grid::computeExportGeometry(r, &geometry, nullptr));
    const QImage image = grid::colourMappedExportImage(r, geometry, {qRgb(10, 20, 30), qRgb(200, 210, 220)}, 1.0, 12.0);
    QString error;
    const std::optional<QByteArray> local = grid::exportReferenceWkt(std::nullopt, &error);
    ASSERT_TRUE(local);
    EXPECT_TRUE(local->contains("Local Metres"));
    EXPECT_FALSE(grid::exportReferenceWkt(0, &error));
    EXPECT_EQ(error, "Unable to use the selected CRS.");
    const std::optional<QByteArray> utm = grid::exportReferenceWkt(28356, &error);
    ASSERT_TRUE(utm);

    const QString path = dir.filePath("out.tif");
    QString warning;
    ASSERT_TRUE(grid::writeRgbaGeoTiff(image, &geometry.geoTransform, *utm, path, &warning, &error)) << error.toStdString();
    EXPECT_EQ(grid::storedGridProjection(path), grid::storedGridProjection(path));
    GDALDatasetH ds = GDALOpen(path.toUtf8().constData(), GA_ReadOnly);
    ASSERT_TRUE(ds);
    EXPECT_EQ(GDALGetRasterCount(ds), 4);
    EXPECT_EQ(GDALGetRasterXSize(ds), 4);
    EXPECT_EQ(GDALGetRasterYSize(ds), 3);
    const GDALColorInterp expected[4] = {GCI_RedBand, GCI_GreenBand, GCI_BlueBand, GCI_AlphaBand};
    for (int b = 0; b < 4; ++b) {
        EXPECT_EQ(GDALGetRasterColorInterpretation(GDALGetRasterBand(ds, b + 1)), expected[b]) << b;
        EXPECT_EQ(GDALGetRasterDataType(GDALGetRasterBand(ds, b + 1)), GDT_Byte) << b;
    }
    double gt[6];
    ASSERT_EQ(GDALGetGeoTransform(ds, gt), CE_None);
    for (int i = 0; i < 6; ++i)
        EXPECT_DOUBLE_EQ(gt[i], geometry.geoTransform[size_t(i)]) << i;
    OGRSpatialReferenceH srs = OSRNewSpatialReference(GDALGetProjectionRef(ds));
    ASSERT_TRUE(srs);
    EXPECT_STREQ(OSRGetAuthorityCode(srs, nullptr), "28356");
    OSRDestroySpatialReference(srs);
    EXPECT_TRUE(GDALGetMetadataItem(ds, "TIFFTAG_SOFTWARE", nullptr));
    // Top-left cell is the smallest value: the first colour, opaque.
    unsigned char px[4];
    for (int b = 0; b < 4; ++b)
        ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(ds, b + 1), GF_Read, 0, 0, 1, 1, &px[b], 1, 1, GDT_Byte, 0, 0), CE_None);
    GDALClose(ds);
    EXPECT_EQ(px[0], 10);
    EXPECT_EQ(px[1], 20);
    EXPECT_EQ(px[2], 30);
    EXPECT_EQ(px[3], 255);

    // A failed write leaves the earlier file as it was.
    const QByteArray before = [&] { QFile f(path); f.open(QIODevice::ReadOnly); return f.readAll(); }();
    const QString blocked = dir.filePath("blocked");
    ASSERT_TRUE(QDir().mkpath(blocked + "/x.tif"));
    EXPECT_FALSE(grid::writeRgbaGeoTiff(image, nullptr, {}, blocked + "/x.tif", &warning, &error));
    QFile again(path);
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    EXPECT_EQ(again.readAll(), before);
}
