/*
 * Writes section rasters to real files in temporary folders and reads them back through GDAL to
 * check pixels, georeferencing and metadata. A writer builds its output under a staging name and
 * then publishes it, so the tests also compare the bytes of an earlier file and list the folder
 * after a failure. Some of them force that failure through publication hooks, which are shared by
 * the whole process and must be reset. The rest cover embedding a map reference in a finished
 * TIFF, small naming and rounding helpers, and an optional picture.
 */
#include "processing/SectionRasterWriters.h"

#include "core/Line.h"
#include "core/Nan.h"
#include "grid/GeoTiffSoftwareTag.h"
#include "grid/PublishStagedOutputs.h"
#include "heatmap/ColourTable.h"
#include "heatmap/SectionCells.h"
#include "processing/SectionRaster.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <cpl_conv.h>
#include <gdal.h>
#include <ogr_srs_api.h>

#include "FileBytes.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace {

using core::kNaN;
using namespace processing;
using sectiontest::fileBytes;

// Hidden entries are listed too, so a staging file or folder left behind makes the comparison
// fail. Sorting by name gives a fixed order to compare with.
QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// Position to pixel, as used in the tests below: column = (station - 1000) / 10 and row = (100 -
// elevation) / 5. The null value keeps the default of SectionRaster.
SectionRaster filledRaster(int columns, int rows, float value)
{
    SectionRaster raster;
    raster.columns = columns;
    raster.rows = rows;
    raster.originX = 1000;
    raster.originY = 100;
    raster.cellWidth = 10;
    raster.cellHeight = 5;
    raster.values = QList<float>(qsizetype(columns) * rows, value);
    return raster;
}

struct Rgba {
    int r = 0;
    int g = 0;
    int b = 0;
    int a = 0;
    bool operator==(const Rgba&) const = default;
};

// The TIFF's pixels, read back through GDAL.
struct TiffPixels {
    int columns = 0;
    int rows = 0;
    std::vector<unsigned char> data;
    // Pixels lie row by row from the top, four bytes each. With 10 columns, column 3 of row 2
    // starts at byte (2 * 10 + 3) * 4 = 92. The caller must stay inside the columns and rows that
    // were read.
    Rgba at(int c, int r) const
    {
        const std::size_t i = (std::size_t(r) * columns + c) * 4;
        return {data[i], data[i + 1], data[i + 2], data[i + 3]};
    }
};

// If the file cannot be opened the result has no columns, no rows and no data, so check the size
// before reading a pixel when the file may be missing.
TiffPixels readPixels(const QString& path)
{
    TiffPixels pixels;
    // GDAL can open a file only after its drivers are registered; repeating the call does no harm.
    GDALAllRegister();
    GDALDatasetH ds = GDALOpen(path.toUtf8().constData(), GA_ReadOnly);
    if (!ds)
        return pixels;
    pixels.columns = GDALGetRasterXSize(ds);
    pixels.rows = GDALGetRasterYSize(ds);
    pixels.data.resize(std::size_t(pixels.columns) * pixels.rows * 4);
    int bands[4] = {1, 2, 3, 4};
    EXPECT_EQ(GDALGetRasterCount(ds), 4);
    // The spacings put the four bands side by side: 4 bytes to the next pixel, 4 * columns to the
    // next row and 1 to the next band. TiffPixels::at relies on this layout.
    EXPECT_EQ(GDALDatasetRasterIO(ds, GF_Read, 0, 0, pixels.columns, pixels.rows, pixels.data.data(), pixels.columns,
                                  pixels.rows, GDT_Byte, 4, bands, 4, GSpacing(4) * pixels.columns, 1),
              CE_None);
    GDALClose(ds);
    return pixels;
}

// GDAL's order is left edge, column width, row skew, top edge, column skew, row height. The height
// is negative because rows run downwards. This function registers no drivers, so something must
// have done so before it runs.
std::array<double, 6> geoTransformOf(const QString& path)
{
    std::array<double, 6> gt{};
    GDALDatasetH ds = GDALOpen(path.toUtf8().constData(), GA_ReadOnly);
    EXPECT_TRUE(ds);
    if (ds) {
        EXPECT_EQ(GDALGetGeoTransform(ds, gt.data()), CE_None);
        GDALClose(ds);
    }
    return gt;
}

// Without control points the TIFF is placed by a plain geotransform in section units. Mode 0 fades
// the pixels below the DOI line and mode 1 makes them transparent.
SectionTiffOptions plainOptions(int belowDoiMode = 0)
{
    SectionTiffOptions options;
    options.useGcps = false;
    options.belowDoiMode = belowDoiMode;
    return options;
}

TEST(SectionTiff, RefusalsComeBeforeAnyFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("s.tif");
    QString error;
    // The display range runs from 5 to 5, which leaves no width to spread the colours over.
    EXPECT_FALSE(saveSectionTiff(path, filledRaster(4, 4, 1), {qRgb(0, 0, 0), qRgb(255, 255, 255)}, 5, 5,
                                 plainOptions(), {}, &error, nullptr));
    EXPECT_EQ(error, QStringLiteral("Invalid display range for GeoTIFF export."));
    SectionRaster empty;
    EXPECT_FALSE(saveSectionTiff(path, empty, {}, 0, 1, plainOptions(), {}, &error, nullptr));
    EXPECT_EQ(error, QStringLiteral("Invalid section raster dimensions."));
    // The folder must be empty after both refusals, with no staging file either.
    EXPECT_TRUE(entriesOf(dir.path()).isEmpty());
}

TEST(SectionTiff, OneColourIsWhiteAndMissingValuesAreTransparent)
{
    QTemporaryDir dir;
    SectionRaster raster = filledRaster(3, 1, 5);
    // One ordinary value, the raster's null value and a NaN, to show that both kinds of gap look
    // the same.
    raster.values = {5.0f, raster.nullValue, float(kNaN)};
    const QString path = dir.filePath("s.tif");
    QString error;
    ASSERT_TRUE(saveSectionTiff(path, raster, {qRgb(10, 20, 30)}, 0, 10, plainOptions(), {}, &error, nullptr))
        << error.toStdString();
    const TiffPixels pixels = readPixels(path);
    // The single colour given is not used: a table of one entry falls back to white. Gaps are
    // white as well and differ only in alpha.
    EXPECT_EQ(pixels.at(0, 0), (Rgba{255, 255, 255, 255}));
    EXPECT_EQ(pixels.at(1, 0), (Rgba{255, 255, 255, 0}));
    EXPECT_EQ(pixels.at(2, 0), (Rgba{255, 255, 255, 0}));
    // Section units without a reference, and the software tag.
    EXPECT_EQ(geoTransformOf(path), (std::array<double, 6>{1000, 10, 0, 100, 0, -5}));
    GDALDatasetH ds = GDALOpen(path.toUtf8().constData(), GA_ReadOnly);
    ASSERT_TRUE(ds);
    EXPECT_EQ(QString::fromUtf8(GDALGetMetadataItem(ds, "TIFFTAG_SOFTWARE", nullptr)), geoTiffSoftwareTag());
    EXPECT_EQ(QString::fromUtf8(GDALGetProjectionRef(ds)), QString());
    GDALClose(ds);
    EXPECT_EQ(entriesOf(dir.path()), QStringList{"s.tif"});
}

TEST(SectionTiff, DoiLineColumns)
{
    // 10 columns 10 wide from station 1000, 10 rows 5 high from RL 100; colour index = value.
    const QList<QRgb> colours{qRgb(255, 0, 0), qRgb(0, 0, 255)};
    // With rows of 5 from 100 down, elevation 90 is row 2, 70 is row 6 and 60 is row 8. A sloping
    // line outside the raster is not extended into it. A vertical line gets the middle of its rows
    // in the nearest column: rows 2 and 8 give 5, so column 0 is hidden from row 6. The row of the
    // line itself stays visible.
    struct Case {
        const char* name;
        QList<QPointF> doi;
        QList<int> firstHiddenRow;  // per column; 10 = nothing hidden
    } cases[] = {
        {"sloping, left of the raster", {{900, 90}, {950, 60}}, QList<int>(10, 10)},
        {"vertical, left of the raster", {{900, 90}, {900, 60}}, {6, 10, 10, 10, 10, 10, 10, 10, 10, 10}},
        // Column 3.4 between rows 2 and 6: column 3 gets row 4, pixels from row 5 are below it.
        {"vertical at column 3.4", {{1034, 90}, {1034, 70}}, {10, 10, 10, 5, 10, 10, 10, 10, 10, 10}},
        // Level at row 6 across the whole raster.
        {"level", {{990, 70}, {1110, 70}}, QList<int>(10, 7)},
        {"single point", {{1034, 90}}, QList<int>(10, 10)},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        const QString path = dir.filePath("doi.tif");
        QString error;
        // The cases share one path, so each save must also replace the file of the case before.
        ASSERT_TRUE(saveSectionTiff(path, filledRaster(10, 10, 0), colours, 0, 1, plainOptions(1), {}, &error, &c.doi))
            << c.name << error.toStdString();
        const TiffPixels pixels = readPixels(path);
        for (int col = 0; col < 10; ++col) {
            for (int row = 0; row < 10; ++row) {
                const bool hidden = row >= c.firstHiddenRow[col];
                EXPECT_EQ(pixels.at(col, row).a, hidden ? 0 : 255) << c.name << " column " << col << " row " << row;
            }
        }
    }
}

TEST(SectionTiff, BelowTheDoiLineIsMutedInMode0)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("m.tif");
    const QList<QPointF> doi{{990, 80}, {1110, 80}};  // row 4
    QString error;
    ASSERT_TRUE(saveSectionTiff(path, filledRaster(2, 8, 1), {qRgb(0, 0, 255), qRgb(255, 0, 0)}, 0, 1, plainOptions(0),
                                {}, &error, &doi));
    const TiffPixels pixels = readPixels(path);
    // The pixel on the line itself keeps its full colour. Value 1 is the top of the range and
    // takes the last colour, red.
    EXPECT_EQ(pixels.at(0, 4), (Rgba{255, 0, 0, 255}));
    // One row further down the red is faded to the same colour that mutedColour gives, and it
    // stays opaque.
    const Rgba pale = pixels.at(0, 5);
    EXPECT_EQ(pale.a, 255);
    EXPECT_NEAR(pale.r, 224, 1);
    EXPECT_NEAR(pale.g, 184, 1);
    EXPECT_NEAR(pale.b, 184, 1);
}

TEST(SectionTiff, GcpsPlaceTheSectionUpright)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("g.tif");
    // The section hangs like a curtain: it runs 500 east at a fixed northing and from 100 down to
    // -400.
    SectionGcpParameters gcps;
    gcps.columns = 100;
    gcps.rows = 50;
    gcps.startEast = 1000;
    gcps.startNorth = 2000;
    gcps.endEast = 1500;
    gcps.endNorth = 2000;
    gcps.topElevation = 100;
    gcps.bottomElevation = -400;
    gcps.available = true;
    SectionTiffOptions options;
    options.useGcps = true;
    QString error;
    ASSERT_TRUE(saveSectionTiff(path, filledRaster(100, 50, 0.5f), heatmap::buildDefaultColourTable(), 0, 1, options,
                                gcps, &error, nullptr))
        << error.toStdString();
    GDALDatasetH ds = GDALOpen(path.toUtf8().constData(), GA_ReadOnly);
    ASSERT_TRUE(ds);
    ASSERT_EQ(GDALGetGCPCount(ds), 3);
    const GDAL_GCP* p = GDALGetGCPs(ds);
    // Each row is pixel, line, X, Y, Z. Three corners are written: top left, top right and bottom
    // left. Going right changes X, going down changes only Z, and that keeps the section upright.
    const double expected[3][5] = {{0, 0, 1000, 2000, 100}, {100, 0, 1500, 2000, 100}, {0, 50, 1000, 2000, -400}};
    for (int i = 0; i < 3; ++i) {
        // The point identifiers count from 1, the loop from 0.
        EXPECT_EQ(QString::fromUtf8(p[i].pszId), QString::number(i + 1));
        EXPECT_DOUBLE_EQ(p[i].dfGCPPixel, expected[i][0]);
        EXPECT_DOUBLE_EQ(p[i].dfGCPLine, expected[i][1]);
        EXPECT_DOUBLE_EQ(p[i].dfGCPX, expected[i][2]);
        EXPECT_DOUBLE_EQ(p[i].dfGCPY, expected[i][3]);
        EXPECT_DOUBLE_EQ(p[i].dfGCPZ, expected[i][4]);
    }
    GDALClose(ds);

    // Without parameters the earlier TIFF stays as it was and nothing else is left behind.
    const QByteArray before = fileBytes(path);
    gcps.available = false;
    EXPECT_FALSE(saveSectionTiff(path, filledRaster(7, 7, 0.1f), heatmap::buildDefaultColourTable(), 0, 1, options, gcps,
                                 &error, nullptr));
    EXPECT_EQ(error, QStringLiteral("Saved TIFF, but no section georeference GCP parameters were available."));
    EXPECT_EQ(fileBytes(path), before);
    // Parameters marked as available are still checked: one NaN coordinate is refused with its own
    // message.
    gcps.available = true;
    gcps.endEast = kNaN;
    EXPECT_FALSE(saveSectionTiff(path, filledRaster(7, 7, 0.1f), heatmap::buildDefaultColourTable(), 0, 1, options, gcps,
                                 &error, nullptr));
    EXPECT_EQ(error, QStringLiteral("Invalid section georeference GCP parameters."));
    EXPECT_EQ(fileBytes(path), before);
    EXPECT_EQ(entriesOf(dir.path()), QStringList{"g.tif"});
}

TEST(SectionTiff, AFailedPublicationKeepsTheEarlierFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("p.tif");
    QString error;
    ASSERT_TRUE(saveSectionTiff(path, filledRaster(4, 4, 0.2f), {qRgb(0, 0, 0), qRgb(9, 9, 9)}, 0, 1, plainOptions(), {},
                                &error, nullptr));
    const QByteArray before = fileBytes(path);
    // The second hook sees each move and returns true to make it fail. It picks moves that start
    // from a staging name, so the new file is complete but cannot be put in place.
    processing::polygonclip::setPublishTestHooks({{}, [](const QString& from, const QString&) {
                                                       return from.contains(QStringLiteral(".section-tiff-"));
                                                   }});
    EXPECT_FALSE(saveSectionTiff(path, filledRaster(8, 8, 0.7f), {qRgb(0, 0, 0), qRgb(9, 9, 9)}, 0, 1, plainOptions(),
                                 {}, &error, nullptr));
    // Must be reset here, or the hook would break later tests in the same process. The check
    // before it is EXPECT and not ASSERT so that a failure cannot skip this line.
    processing::polygonclip::setPublishTestHooks({});
    EXPECT_TRUE(error.startsWith(QStringLiteral("Cannot publish "))) << error.toStdString();
    EXPECT_EQ(fileBytes(path), before);
    EXPECT_EQ(entriesOf(dir.path()), QStringList{"p.tif"});
}

// Every test starts with its own folder and a fresh TIFF without a map reference. If the save in
// SetUp fails, the test body does not run.
class EmbedGeoreference : public ::testing::Test {
protected:
    void SetUp() override
    {
        path = dir.filePath("e.tif");
        QString error;
        ASSERT_TRUE(saveSectionTiff(path, filledRaster(4, 4, 0.2f), {qRgb(0, 0, 0), qRgb(9, 9, 9)}, 0, 1, plainOptions(),
                                    {}, &error, nullptr));
    }
    // The geotransform is the same on each call, so offsets from successive calls do not add up.
    // Note that the offsets come last in the call, after the message.
    bool embed(const QString& reference, double east, double north, QString* message)
    {
        return embedTiffGeoreference(path, {500000, 10, 0, 7000000, 0, -10}, reference, message, east, north);
    }
    // Asks GDAL's command line tool, so the answer comes from the file and not from anything held
    // in this process. The tool must be on the search path; if it cannot start, the wait returns
    // false and the test fails.
    QString epsgReported()
    {
        QProcess info;
        info.start(QStringLiteral("gdalsrsinfo"), {QStringLiteral("-o"), QStringLiteral("epsg"), path});
        EXPECT_TRUE(info.waitForFinished(30000));
        return QString::fromUtf8(info.readAllStandardOutput()).trimmed();
    }
    QTemporaryDir dir;
    QString path;
};

TEST_F(EmbedGeoreference, OffsetsInMetresAndFeet)
{
    // Full success leaves the message alone, so old text in it does not mean trouble.
    QString message = QStringLiteral("kept");
    ASSERT_TRUE(embed(QStringLiteral("EPSG:28354"), 10, 5, &message));
    EXPECT_EQ(message, QStringLiteral("kept"));
    std::array<double, 6> gt = geoTransformOf(path);
    EXPECT_DOUBLE_EQ(gt[0], 500010);
    EXPECT_DOUBLE_EQ(gt[3], 7000005);
    EXPECT_EQ(epsgReported(), QStringLiteral("EPSG:28354"));

    // Offsets are given in metres and converted to the units of the reference: 10 / 0.3048 is
    // about 32.81 feet and 5 / 0.3048 about 16.40.
    ASSERT_TRUE(embed(QStringLiteral("EPSG:2222"), 10, 5, &message));  // international feet
    gt = geoTransformOf(path);
    EXPECT_NEAR(gt[0], 500000 + 10 / 0.3048, 1e-6);
    EXPECT_NEAR(gt[3], 7000000 + 5 / 0.3048, 1e-6);

    // This reference counts in degrees, and metres have no fixed length in degrees, so an offset
    // is refused.
    EXPECT_FALSE(embed(QStringLiteral("EPSG:4326"), 10, 5, &message));
    EXPECT_EQ(message, QStringLiteral("Saved TIFF, but a projected CRS with known linear units is required for "
                                      "registration offsets in metres."));
    // With no reference the units are unknown, so an offset in one direction alone is refused too.
    EXPECT_FALSE(embed(QString(), 10, 0, &message));
    EXPECT_FALSE(embed(QStringLiteral("EPSG:28354"), kNaN, 0, &message));
    EXPECT_EQ(message, QStringLiteral("Saved TIFF, but the registration offset is invalid."));
}

// A zero offset needs no units, so a reference in degrees is accepted. When the reference is
// unknown or empty the call still returns true and writes the geotransform, and the message alone
// tells that the reference is missing. Callers must look at both.
TEST_F(EmbedGeoreference, ZeroOffsetTakesAnyReference)
{
    QString message;
    ASSERT_TRUE(embed(QStringLiteral("EPSG:4326"), 0, 0, &message));
    EXPECT_EQ(geoTransformOf(path)[0], 500000);
    ASSERT_TRUE(embed(QStringLiteral("no such reference"), 0, 0, &message));
    EXPECT_EQ(message, QStringLiteral("Saved TIFF with geotransform, but CRS could not be resolved."));
    ASSERT_TRUE(embed(QString(), 0, 0, &message));
    EXPECT_EQ(message, QStringLiteral("Saved TIFF with geotransform, but CRS could not be resolved."));
}

TEST_F(EmbedGeoreference, WktIsIdentifiedByItsCodeNotByNumbersInIt)
{
    // The WKT mentions "GRS 1980" and 6378137: the code comes from the reference itself.
    OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
    ASSERT_EQ(OSRImportFromEPSG(srs, 28354), OGRERR_NONE);
    // GDAL allocates this text. It is copied into a QString first and then given back with
    // CPLFree.
    char* wkt = nullptr;
    OSRExportToWkt(srs, &wkt);
    const QString text = QString::fromUtf8(wkt);
    CPLFree(wkt);
    OSRDestroySpatialReference(srs);
    // Guards the test itself: if the text held no such number, the check of the code would prove
    // nothing.
    ASSERT_TRUE(text.contains(QStringLiteral("1980")));
    QString message;
    ASSERT_TRUE(embed(text, 10, 0, &message));
    EXPECT_EQ(epsgReported(), QStringLiteral("EPSG:28354"));
    EXPECT_DOUBLE_EQ(geoTransformOf(path)[0], 500010);
}

// The format is a pair of files: the header "s.ers" and the data in "s" without an extension. They
// describe each other, so a new header beside old data would be unreadable or wrong, and the two
// must be replaced together or not at all.
TEST(SectionErMapper, ReadsBackInSectionUnitsAndReplacesWhole)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("s.ers");
    SectionRaster raster = filledRaster(3, 2, 1.5f);
    // One null among the values shows that it is stored as it is and also declared as the no-data
    // value.
    raster.values = {1, 2, 3, 4, raster.nullValue, 6};
    QString error;
    ASSERT_TRUE(writeSectionErMapperGrid(path, raster, &error)) << error.toStdString();
    EXPECT_EQ(entriesOf(dir.path()), (QStringList{"s", "s.ers"}));
    GDALDatasetH ds = GDALOpen(path.toUtf8().constData(), GA_ReadOnly);
    ASSERT_TRUE(ds);
    std::array<double, 6> gt{};
    ASSERT_EQ(GDALGetGeoTransform(ds, gt.data()), CE_None);
    EXPECT_EQ(gt, (std::array<double, 6>{1000, 10, 0, 100, 0, -5}));
    EXPECT_EQ(QString::fromUtf8(GDALGetProjectionRef(ds)), QString());
    float values[6] = {};
    ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Read, 0, 0, 3, 2, values, 3, 2, GDT_Float32, 0, 0), CE_None);
    EXPECT_EQ(QList<float>(values, values + 6), raster.values);
    int hasNoData = 0;
    EXPECT_FLOAT_EQ(float(GDALGetRasterNoDataValue(GDALGetRasterBand(ds, 1), &hasNoData)), raster.nullValue);
    GDALClose(ds);

    // A publication that fails leaves header and data file as they were.
    const QByteArray header = fileBytes(path);
    const QByteArray data = fileBytes(dir.filePath("s"));
    // Fails just the move of the staged data file. The header's move is allowed, so the writer has
    // to undo whatever it has already put in place.
    processing::polygonclip::setPublishTestHooks({{}, [](const QString& from, const QString&) {
                                                       return from.endsWith(QStringLiteral("/s"))
                                                           && from.contains(QStringLiteral(".section-ers-"));
                                                   }});
    // The 5 by 5 raster would change both files if either were published.
    EXPECT_FALSE(writeSectionErMapperGrid(path, filledRaster(5, 5, 9), &error));
    processing::polygonclip::setPublishTestHooks({});
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(fileBytes(path), header);
    EXPECT_EQ(fileBytes(dir.filePath("s")), data);
    EXPECT_EQ(entriesOf(dir.path()), (QStringList{"s", "s.ers"}));
}

TEST(SectionHelpers, NamesNumbersAndSizes)
{
    // Sizes go down to a round step and not to the nearest one: 7.5 becomes 5, 23 becomes 20 and
    // 149 becomes 140. Below 5 the result is 1, which also covers zero, negative and missing
    // sizes.
    struct Size {
        double in;
        double out;
    } sizes[] = {{0.7, 1}, {4.9, 1}, {7.5, 5}, {23, 20}, {149, 140}, {10, 10}, {kNaN, 1}, {-3, 1}, {0, 1}};
    for (const Size& s : sizes)
        EXPECT_DOUBLE_EQ(roundSectionCellSize(s.in), s.out) << s.in;

    core::Line line;
    // The stem is the trimmed id, then the name, then the index plus one. The number is looked for
    // in the same order but on its own: id "A" has no digits, so the 7 comes from "L7" while the
    // stem stays "A". In "L 100/2" the first run of digits counts. 99999999999 does not fit an
    // int, so the name supplies 8.
    struct Name {
        const char* id;
        const char* name;
        const char* stem;
        int number;
    } names[] = {
        {"L 100/2", "", "L_100_2", 100}, {"", "", "5", 5},        {"Line 20-A", "x", "Line_20-A", 20},
        {"A", "L7", "A", 7},             {"", " N 3 ", "N_3", 3}, {"99999999999", "L8", "99999999999", 8},
    };
    for (const Name& n : names) {
        line.id = QString::fromUtf8(n.id);
        line.name = QString::fromUtf8(n.name);
        EXPECT_EQ(sectionFileStem(line, 4), QString::fromUtf8(n.stem)) << n.id;
        EXPECT_EQ(sectionLineNumber(line, 4), n.number) << n.id;
    }
    // Kinds outside 0 to 3 turn into 1, the log resistivity; valid kinds pass through unchanged.
    for (int kind : {-1, 1, 4, 7})
        EXPECT_EQ(normaliseSectionValueKind(kind), 1);
    for (int kind : {0, 2, 3})
        EXPECT_EQ(normaliseSectionValueKind(kind), kind);
}

TEST(SectionTiff, PictureOfAGeneratedLine)
{
    // A generated line: ground rolling along 200 stations, a conductor dipping through a resistive host.
    core::Line line;
    // Each station has 30 layers that thicken from 3 to 20.4, about 351 in all. The conductor's
    // centre goes from 40 below ground at the first station to about 199 at the last. Resistivity
    // falls from 300 in the host to 300 / 61, about 4.9, at that centre.
    for (int i = 0; i < 200; ++i) {
        core::Station s;
        s.station = 10.0 * i;
        s.rl = 300 + 15 * std::sin(i / 25.0);
        double top = s.rl;
        for (int k = 0; k < 30; ++k) {
            const double thickness = 3 + 0.6 * k;
            // Depth of the middle of the layer below the ground, taken before top moves down to
            // the next layer.
            const double depth = s.rl - (top - thickness / 2);
            const double conductorDepth = 40 + 0.8 * i;
            const double resistivity = 300.0 / (1 + 60 * std::exp(-std::pow((depth - conductorDepth) / 25.0, 2)));
            s.layers.append(core::CdiLayer{top, float(top - thickness), float(resistivity)});
            top -= thickness;
        }
        line.stations.append(s);
    }
    SectionRaster raster;
    QString error;
    ASSERT_TRUE(rasteriseSectionCells(heatmap::buildSectionCells(line).cells, 5, 2, -99999.9f, 0, 1, &raster, &error,
                                      nullptr, 1.0));
    const QList<QPointF> doi{{0, 215}, {1990, 165}};
    QTemporaryDir dir;
    const QString path = dir.filePath("section.tif");
    // The raster holds log10 values from about 0.69 to 2.48, so the range 0.5 to 2.6 shows them
    // without cutting any off.
    ASSERT_TRUE(saveSectionTiff(path, raster, heatmap::buildDefaultColourTable(), 0.5, 2.6, plainOptions(0), {}, &error,
                                &doi))
        << error.toStdString();
    const TiffPixels pixels = readPixels(path);
    ASSERT_EQ(pixels.columns, raster.columns);
    // The checks above run in any case. Only the picture depends on this variable, and without it
    // the test is reported as skipped.
    const QString shots = qEnvironmentVariable("TESSARON_SCREENSHOT_DIR");
    if (shots.isEmpty())
        GTEST_SKIP() << "no screenshot folder";
    QImage image(pixels.columns, pixels.rows, QImage::Format_ARGB32);
    // Transparent pixels are not copied, so gaps show this white background.
    image.fill(Qt::white);
    for (int r = 0; r < pixels.rows; ++r)
        for (int c = 0; c < pixels.columns; ++c) {
            const Rgba p = pixels.at(c, r);
            if (p.a)
                image.setPixel(c, r, qRgba(p.r, p.g, p.b, 255));
        }
    QDir().mkpath(shots);
    ASSERT_TRUE(image.save(QDir(shots).filePath(QStringLiteral("section-tiff-doi.png"))));
}

}  // namespace
