#include "mainwindow/reprocessing/GridSample.h"

#include "common/DamagedErsHeaders.h"
#include "common/ErsHeaderForms.h"
#include "common/FifoRescue.h"

#include "core/ProjectDataset.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cpl_string.h>
#include <gdal.h>
#include <ogr_srs_api.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <limits>
#include <vector>

#include <sys/stat.h>

using namespace mainwindow;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct RasterFixture {
    std::vector<float> cells;           // 3 x 3, row by row from the top
    std::optional<double> bandNoData;
    const char* datasetNoDataItem = nullptr;  // "NoDataValue" metadata of the dataset
    int epsg = 0;                       // 0: no coordinate reference
    bool georeferenced = true;
    int maskedCell = -1;                // index of the one cell whose mask byte is 0
};

// A 3 x 3 north-up GeoTIFF with 10 m cells, its top-left corner at (1000, 2000).
QString writeRaster(const QString& path, const RasterFixture& fixture)
{
    GDALAllRegister();
    GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), path.toUtf8().constData(), 3, 3, 1, GDT_Float32, nullptr);
    if (fixture.georeferenced) {
        double gt[6] = {1000.0, 10.0, 0.0, 2000.0, 0.0, -10.0};
        GDALSetGeoTransform(ds, gt);
    }
    if (fixture.epsg) {
        OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
        OSRImportFromEPSG(srs, fixture.epsg);
        GDALSetSpatialRef(ds, srs);
        OSRDestroySpatialReference(srs);
    }
    GDALRasterBandH band = GDALGetRasterBand(ds, 1);
    if (fixture.bandNoData)
        GDALSetRasterNoDataValue(band, *fixture.bandNoData);
    if (fixture.datasetNoDataItem)
        GDALSetMetadataItem(ds, "NoDataValue", fixture.datasetNoDataItem, nullptr);
    std::vector<float> cells = fixture.cells;
    EXPECT_EQ(GDALRasterIO(band, GF_Write, 0, 0, 3, 3, cells.data(), 3, 3, GDT_Float32, 0, 0), CE_None);
    if (fixture.maskedCell >= 0) {
        GDALCreateMaskBand(band, GMF_PER_DATASET);
        std::vector<GByte> bytes(9, 255);
        bytes[size_t(fixture.maskedCell)] = 0;
        EXPECT_EQ(GDALRasterIO(GDALGetMaskBand(band), GF_Write, 0, 0, 3, 3, bytes.data(), 3, 3, GDT_Byte, 0, 0), CE_None);
    }
    GDALClose(ds);
    return path;
}

std::vector<float> ascending()
{
    return {1, 2, 3, 4, 5, 6, 7, 8, 9};
}

core::Line lineAt(const QList<QPointF>& points)
{
    core::Line line;
    for (const QPointF& p : points) {
        core::Station station;
        station.easting = p.x();
        station.northing = p.y();
        line.stations.append(station);
    }
    return line;
}

class GridSampleTest : public ::testing::Test {
protected:
    QString path(const char* name) const { return QDir(temp.path()).filePath(QString::fromLatin1(name)); }
    QTemporaryDir temp;
};

// Which cell a point falls in: the left and top edges belong to the grid, the right and bottom
// edges do not; a band no-data cell, a masked cell and non-finite coordinates are told apart.
TEST_F(GridSampleTest, SamplesTheCellUnderEachStation)
{
    std::vector<float> cells = ascending();
    cells[8] = -99999.0f;
    cells[4] = std::numeric_limits<float>::quiet_NaN();
    GridSampleRaster raster;
    QString error;
    ASSERT_TRUE(raster.open(writeRaster(path("a.tif"), {cells, -99999.0, nullptr, 0, true, 1}), QString(), &error))
        << error.toStdString();

    struct Case {
        double x, y;
        double value;  // NaN: no hit
        const char* counted;
    };
    const Case cases[] = {
        {1000.0, 2000.0, 1, "sampled"},   // top-left corner
        {1000.0, 1975.0, 7, "sampled"},   // left edge, bottom row
        {1025.0, 2000.0, 3, "sampled"},   // top edge, right column
        {1029.999, 1970.001, kNaN, "nodata"},  // -99999 under the band's no-data value
        {1030.0, 1995.0, kNaN, "outside"},     // right edge
        {1005.0, 1970.0, kNaN, "outside"},     // bottom edge
        {1e300, -1e300, kNaN, "outside"},
        {1015.0, 1985.0, kNaN, "nodata"},      // NaN cell
        {1015.0, 1995.0, kNaN, "nodata"},      // finite cell, mask byte 0
        {kNaN, 1995.0, kNaN, "invalid"},
        {1005.0, std::numeric_limits<double>::infinity(), kNaN, "invalid"},
    };
    for (const Case& c : cases) {
        QList<GridSampleHit> hits;
        GridSampleCounts counts;
        raster.sampleLine(lineAt({QPointF(c.x, c.y)}), 4, hits, counts);
        const std::string where = std::to_string(c.x) + ", " + std::to_string(c.y);
        EXPECT_EQ(counts.sampled, std::strcmp(c.counted, "sampled") == 0 ? 1 : 0) << where;
        EXPECT_EQ(counts.outside, std::strcmp(c.counted, "outside") == 0 ? 1 : 0) << where;
        EXPECT_EQ(counts.nodata, std::strcmp(c.counted, "nodata") == 0 ? 1 : 0) << where;
        EXPECT_EQ(counts.invalidXy, std::strcmp(c.counted, "invalid") == 0 ? 1 : 0) << where;
        if (std::isnan(c.value)) {
            EXPECT_TRUE(hits.isEmpty()) << where;
        } else {
            ASSERT_EQ(hits.size(), 1) << where;
            EXPECT_EQ(hits[0].lineIndex, 4);
            EXPECT_EQ(hits[0].stationIndex, 0);
            EXPECT_EQ(hits[0].value, c.value) << where;
        }
    }
}

// A "NoDataValue" item of 0 hides cells of 0 but not of 0.001: the tolerance near zero is 1e-9.
TEST_F(GridSampleTest, MetadataNoDataValueNearZero)
{
    GridSampleRaster raster;
    QString error;
    ASSERT_TRUE(raster.open(writeRaster(path("z.tif"), {{0, 0.001f, 5, 0, 0, 0, 0, 0, 0}, std::nullopt, " 0 "}),
                            QString(), &error))
        << error.toStdString();
    QList<GridSampleHit> hits;
    GridSampleCounts counts;
    raster.sampleLine(lineAt({{1005, 1995}, {1015, 1995}, {1025, 1995}}), 0, hits, counts);
    EXPECT_EQ(counts.nodata, 1);
    ASSERT_EQ(hits.size(), 2);
    EXPECT_FLOAT_EQ(hits[0].value, 0.001f);
    EXPECT_EQ(hits[0].stationIndex, 1);
    EXPECT_EQ(hits[1].value, 5.0);
}

// The band's value first, then each key of band and dataset in turn, trimmed; what is not a
// finite number is left out, duplicates stay. GDAL matches metadata keys ignoring case, so
// "NODATA" and "NoData" find one item, as the three null-cell spellings do.
TEST_F(GridSampleTest, NoDataListOrder)
{
    writeRaster(path("n.tif"), {ascending(), -99999.0, " 7 "});
    GDALDatasetH ds = GDALOpen(path("n.tif").toUtf8().constData(), GA_Update);
    ASSERT_NE(ds, nullptr);
    GDALRasterBandH band = GDALGetRasterBand(ds, 1);
    GDALSetMetadataItem(band, "NODATA", "-99999", nullptr);
    GDALSetMetadataItem(band, "nullcellvalue", "1e30", nullptr);
    GDALSetMetadataItem(ds, "NullCellValue", "inf", nullptr);
    GDALSetMetadataItem(ds, "NoData", "not a number", nullptr);
    EXPECT_EQ(collectGridNoDataValues(ds, band), (QList<double>{-99999.0, -99999.0, -99999.0, 7.0, 1e30, 1e30, 1e30}));
    GDALClose(ds);
}

// What refuses a grid, each before any station is sampled.
TEST_F(GridSampleTest, OpenRefusals)
{
    ASSERT_TRUE(QDir(temp.path()).mkpath(QStringLiteral("folder.tif")));
    QFile text(path("notes.tif"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a raster\n");
    text.close();
    writeRaster(path("plain.tif"), {ascending(), std::nullopt, nullptr, 0, false});
    writeRaster(path("zone54.tif"), {ascending(), std::nullopt, nullptr, 28354});
    writeRaster(path("zone55.tif"), {ascending(), std::nullopt, nullptr, 28355});
    ASSERT_FALSE(testsupport::writeErsCase(path("lost"), QStringLiteral("a"), testsupport::damagedErsCases().first())
                     .isEmpty());
    const QByteArray lost = ("Failed to open raster dataset: " + path("lost/a.ers")
                             + " does not describe its data: CellType is missing.")
                                .toUtf8();
    // A data file on a pipe is refused before anything opens it.
    ASSERT_FALSE(testsupport::writeErsCase(path("piped"), QStringLiteral("a"), {}).isEmpty());
    ASSERT_TRUE(QFile::remove(path("piped/a")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("piped/a")).constData(), 0600), 0);
    const QByteArray piped = ("Failed to open raster dataset: " + path("piped/a.ers")
                              + " does not describe its data: its data file " + path("piped/a")
                              + " is not a regular file.")
                                 .toUtf8();

    struct Case {
        const char* file;
        const char* project;
        const char* error;  // null: opens; a trailing '*' compares the start only
    };
    const Case cases[] = {
        {"folder.tif", "", "Failed to open raster dataset: not a regular file"},
        {"missing.tif", "", "Failed to open raster dataset: not a regular file"},
        {"notes.tif", "", "Failed to open raster dataset: *"},
        {"plain.tif", "", "Raster is missing georeferencing (geotransform)."},
        {"zone54.tif", "EPSG:28355", "Grid zone54.tif and the project use different coordinate references."},
        {"zone55.tif", "EPSG:28355", nullptr},
        {"zone54.tif", "", nullptr},           // the project's reference unknown
        {"plain.tif", "EPSG:28355", "Raster is missing georeferencing (geotransform)."},
        {"zone55.tif", "not a reference", nullptr},
        {"lost/a.ers", "", lost.constData()},
        {"piped/a.ers", "", piped.constData()},
    };
    testsupport::FifoRescue rescue(path("piped/a"));
    for (const Case& c : cases) {
        GridSampleRaster raster;
        QString error;
        const bool opened = raster.open(path(c.file), QString::fromLatin1(c.project), &error);
        if (!c.error) {
            EXPECT_TRUE(opened) << c.file << " " << error.toStdString();
            continue;
        }
        EXPECT_FALSE(opened) << c.file;
        const QString expected = QString::fromLatin1(c.error);
        if (expected.endsWith(QLatin1Char('*')))
            EXPECT_TRUE(error.startsWith(expected.chopped(1)) && error.size() > expected.size()) << error.toStdString();
        else
            EXPECT_EQ(error, expected) << c.file;
    }
    EXPECT_FALSE(rescue.readerCameBy());
}

// Header forms other programs write: each cell sampled at its centre as GDAL's own driver places
// and reads it; a header of no place (MetersX/MetersY, which GDAL does not place) has none here.
TEST_F(GridSampleTest, ErMapperHeaderFormsSampleAsGdalReadsThem)
{
    int row = 0;
    for (const testsupport::ErsCase& c : testsupport::ersHeaderForms()) {
        SCOPED_TRACE(c.name);
        const QString header =
            testsupport::writeErsCase(path("forms") + QStringLiteral("/%1").arg(row++), QStringLiteral("a"), c);
        const testsupport::GdalErsReading gdal = testsupport::gdalErsReading(header);
        ASSERT_TRUE(gdal.opened);
        GridSampleRaster raster;
        QString error;
        const bool opened = raster.open(header, QString(), &error);
        if (!gdal.placed) {
            EXPECT_FALSE(opened);
            EXPECT_EQ(error, QStringLiteral("Raster is missing georeferencing (geotransform)."));
            continue;
        }
        ASSERT_TRUE(opened) << error.toStdString();
        const std::array<double, 6>& gt = gdal.geoTransform;
        for (const auto& [r, col] : {std::pair{0, 0}, {0, 119}, {57, 33}, {99, 0}, {99, 119}}) {
            const QPointF centre(gt[0] + (col + 0.5) * gt[1] + (r + 0.5) * gt[2],
                                 gt[3] + (col + 0.5) * gt[4] + (r + 0.5) * gt[5]);
            QList<GridSampleHit> hits;
            GridSampleCounts counts;
            raster.sampleLine(lineAt({centre}), 0, hits, counts);
            ASSERT_EQ(hits.size(), 1) << r << ", " << col;
            EXPECT_EQ(float(hits[0].value), gdal.values[qsizetype(r) * gdal.columns + col]) << r << ", " << col;
        }
    }
}

core::ProjectDataset layeredDataset()
{
    core::ProjectDataset dataset;
    core::Line line;
    line.name = QStringLiteral("L100");
    for (int s = 0; s < 4; ++s) {
        core::Station station;
        station.station = s * 10.0;
        station.easting = 1000.0 + s;
        station.northing = 2000.0;
        station.rl = s == 3 ? kNaN : 100.0;
        station.layers = {{100.0, 90.0, 12.0}, {90.0, kNaN, 15.0}};
        core::StationSeries mag;
        mag.kind = 2;
        mag.name = QStringLiteral("Mag");
        mag.samples = {QPointF(0, 50.0)};
        station.series.append(mag);
        if (s == 2) {
            core::StationSeries profile;
            profile.kind = 1;
            profile.name = QStringLiteral("Profile");
            profile.samples = {QPointF(0, 1), QPointF(1, 2)};
            station.series.append(profile);
        }
        line.stations.append(station);
    }
    dataset.lines = {line, line};
    dataset.linePaths() = {QStringLiteral("a"), QStringLiteral("b")};
    return dataset;
}

// The RL takes the sample and moves its CDI layers with it; a value within 1e-6 of the RL
// changes nothing; a station without an RL takes the value and keeps its layers.
TEST_F(GridSampleTest, ElevationMovesTheLayers)
{
    core::ProjectDataset dataset = layeredDataset();
    const QList<GridSampleHit> hits = {{0, 0, 105.0}, {0, 1, 100.00005}, {0, 3, 80.0}, {7, 0, 1.0}, {0, 9, 1.0}};
    EXPECT_EQ(countGridSampleOverwrites(dataset, hits, GridSampleTarget::Elevation, QString()), 2);
    const GridSampleApplied applied = applyGridSampleHits(dataset, hits, GridSampleTarget::Elevation, QString(), QString());
    EXPECT_EQ(applied.changedValues, 2);
    EXPECT_EQ(applied.changedLines, QList<int>{0});
    EXPECT_FALSE(applied.nonScalarSkipped);
    const QList<core::Station>& stations = dataset.lines[0].stations;
    EXPECT_EQ(stations[0].rl, 105.0);
    EXPECT_EQ(stations[0].layers[0].top, 105.0);
    EXPECT_EQ(stations[0].layers[0].bottom, 95.0);
    EXPECT_EQ(stations[0].layers[1].top, 95.0);
    EXPECT_TRUE(std::isnan(stations[0].layers[1].bottom));
    EXPECT_EQ(stations[1].rl, 100.0);
    EXPECT_EQ(stations[1].layers[0].top, 100.0);
    EXPECT_EQ(stations[3].rl, 80.0);
    EXPECT_EQ(stations[3].layers[0].top, 100.0);
    EXPECT_FALSE(dataset.lines[0].cells.isEmpty());
    EXPECT_EQ(dataset.lines[1].stations[0].rl, 100.0);

    // Every hit like the second: nothing to update.
    EXPECT_EQ(applyGridSampleHits(dataset, {{1, 0, 100.00005}}, GridSampleTarget::Elevation, QString(), QString())
                  .changedValues,
              0);
}

// An aux target overwrites a scalar channel of the name in any letter case, creates it where
// missing, and skips a station whose channel of that name is not scalar.
TEST_F(GridSampleTest, AuxTargets)
{
    struct Case {
        const char* name;
        qint64 existing, changed;
        bool nonScalar;
    };
    const Case cases[] = {
        {"MAG", 3, 2, false},     // the third hit holds 50 already
        {"Sampled", 0, 3, false},
        {"profile", 0, 2, true},  // station 2 holds a two-sample "Profile"
    };
    for (const Case& c : cases) {
        core::ProjectDataset dataset = layeredDataset();
        const QList<GridSampleHit> hits = {{0, 0, 61.0}, {0, 2, 62.0}, {1, 1, 50.0}};
        const QString name = QString::fromLatin1(c.name);
        EXPECT_EQ(countGridSampleOverwrites(dataset, hits, GridSampleTarget::ExistingAux, name), c.existing) << c.name;
        const GridSampleApplied applied =
            applyGridSampleHits(dataset, hits, GridSampleTarget::NewAux, name, QStringLiteral("dem.tif"));
        EXPECT_EQ(applied.changedValues, c.changed) << c.name;
        EXPECT_EQ(applied.nonScalarSkipped, c.nonScalar) << c.name;
        const core::Station& first = dataset.lines[0].stations[0];
        const auto channel = std::find_if(first.series.cbegin(), first.series.cend(), [&](const core::StationSeries& s) {
            return s.name.compare(name, Qt::CaseInsensitive) == 0;
        });
        ASSERT_NE(channel, first.series.cend()) << c.name;
        EXPECT_EQ(channel->samples.constFirst().y(), 61.0);
        EXPECT_EQ(channel->source, QStringLiteral("dem.tif"));
        EXPECT_EQ(first.rl, 100.0);
    }
}

}  // namespace
