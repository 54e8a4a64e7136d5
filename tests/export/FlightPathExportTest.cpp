/*
 * Exports a small in-memory survey through the flight path exporter and checks the result at three
 * levels: parsed reference texts, computed statistics, and the files on disk. The file checks go
 * through GDAL and the gdalsrsinfo program rather than the exporter's own code, so they show what
 * another reader would see. The expected values are tied to the stations in the shared survey, so
 * changing one of its lines means recalculating spacings, bearings, feature counts and warnings.
 * Every test builds that survey afresh, and those that write files use their own temporary folder.
 */
#include "export/FlightPathExport.h"

#include "core/ProjectDataset.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <cmath>

namespace {

using namespace exporting;

core::Station at(double e, double n)
{
    core::Station s;
    s.easting = e;
    s.northing = n;
    return s;
}

core::Line line(const QString& id, const QList<core::Station>& stations)
{
    core::Line l;
    l.id = id;
    l.stations = stations;
    return l;
}

// Three lines: a straight one with a repeated station, a loop back to its start with a stored
// azimuth, and one with a single located station.
core::ProjectDataset survey()
{
    core::ProjectDataset d;
    // The padded id must come out as "L100". Its segments are 0, 50 and 50 m long, since a step of
    // 30 east and 40 north measures 50.
    d.lines.append(line(QStringLiteral(" L100 "), {at(500000, 7000000), at(500000, 7000000), at(500030, 7000040),
                                                    at(500060, 7000080)}));
    // The id is empty so that the export has to fall back to the name set below.
    core::Line loop = line(QString(), {at(0, 0), at(100, 0), at(100, 10), at(0, 0)});
    loop.name = QStringLiteral("Loop");
    loop.azimuthDegrees = 45;
    d.lines.append(loop);
    // One NaN coordinate is enough to invalidate a station, which leaves this line one point short
    // of a path.
    d.lines.append(line(QStringLiteral("L300"), {at(1, 1), at(NAN, 2)}));
    return d;
}

// Returns standard output only. If the program cannot start or prints nothing there, the result is
// empty and the caller's comparison fails.
QByteArray tool(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(60000);
    return p.readAllStandardOutput();
}

TEST(FlightPathExport, CoordinateReferenceTexts)
{
    using K = FlightPathCoordinateReference;
    // A plain number counts as a code when it is long enough: 28354 is taken from the zone text,
    // while 94 and 54 are passed over. Two digits, eight digits and an all-zero code are invalid,
    // whereas empty text is a valid way to say unreferenced.
    const std::pair<const char*, std::pair<int, int>> cases[] = {
        {"EPSG:28354", {K::Epsg, 28354}},
        {"epsg = 4326", {K::Epsg, 4326}},
        {"GDA94 / MGA zone 54 (28354)", {K::Epsg, 28354}},
        {"Local Metres", {K::LocalMetres, 0}},
        {"LOCAL METERS", {K::LocalMetres, 0}},
        {"", {K::Unreferenced, 0}},
        {" UNREFERENCED ", {K::Unreferenced, 0}},
        {"EPSG:12", {K::Invalid, 0}},
        {"EPSG:0000", {K::Invalid, 0}},
        {"12345678", {K::Invalid, 0}},
    };
    for (const auto& [text, expected] : cases) {
        const FlightPathCoordinateReference r = classifyFlightPathCoordinateReference(QString::fromLatin1(text));
        EXPECT_EQ(r.kind, expected.first) << text;
        // The code is compared only for the Epsg kind; the 0 in the other rows is filler.
        if (expected.first == K::Epsg) {
            EXPECT_EQ(r.epsgCode, expected.second) << text;
        }
    }
}

TEST(FlightPathExport, StatisticsIgnoreZeroSegmentsAndFallBackToTheLongest)
{
    const FlightPathStatistics straight = computeFlightPathStatistics(collectFlightPathPoints(survey().lines[0]));
    // Easting comes first in atan2 because bearings run clockwise from north. From first to last
    // station the line moves 60 east and 80 north, about 36.87 degrees.
    EXPECT_NEAR(*straight.directionDegrees, std::atan2(60.0, 80.0) * 180 / M_PI, 1e-9);
    EXPECT_DOUBLE_EQ(*straight.minSpacing, 50);  // the repeated station adds no zero spacing
    EXPECT_DOUBLE_EQ(*straight.maxSpacing, 50);
    EXPECT_DOUBLE_EQ(*straight.lengthKm, 0.1);
    // Segments are 100, 10 and about 100.5 m. The closing one moves -100 east and -10 north, about
    // -95.71 degrees, so 360 is added to give 264.29. The stored azimuth of 45 plays no part at
    // this level.
    const FlightPathStatistics loop = computeFlightPathStatistics(collectFlightPathPoints(survey().lines[1]));
    // First and last coincide: the longest segment, (100, 10) back to (0, 0), gives the bearing.
    EXPECT_NEAR(*loop.directionDegrees, 360 + std::atan2(-100.0, -10.0) * 180 / M_PI, 1e-9);
    // A single point has no segment, so the spacing is absent rather than zero.
    EXPECT_FALSE(computeFlightPathStatistics({{1, 1}}).minSpacing);
}

TEST(FlightPathExport, BothFormatsReadBackWithTheirReferenceAndFields)
{
    QTemporaryDir dir;
    // The upper-case suffix shows that the extension check ignores case.
    for (const auto& [format, name] : {std::pair{FlightPathFormat::GeoPackage, "lines.GPKG"},
                                      std::pair{FlightPathFormat::MapInfoTab, "lines.tab"}}) {
        const QString path = dir.filePath(QLatin1String(name));
        QString error;
        QStringList warnings;
        ASSERT_TRUE(exportFlightPaths(survey(), QStringLiteral("EPSG:28354"), path, format, &error, &warnings))
            << error.toStdString();
        // A skipped line is reported as a warning and does not fail the export.
        EXPECT_EQ(warnings, QStringList{QStringLiteral("Skipped line L300: fewer than 2 valid XY points")});
        // Working entries with this prefix must be gone after success. The Hidden filter is needed
        // because names starting with a dot are otherwise left out of the listing.
        EXPECT_TRUE(QDir(dir.path()).entryList({QStringLiteral(".flightpaths-*")}, QDir::AllEntries | QDir::Hidden).isEmpty());

        // Drivers must be registered before GDALOpenEx can recognise either format; repeating the
        // call on the second pass is harmless.
        GDALAllRegister();
        GDALDatasetH ds = GDALOpenEx(path.toUtf8().constData(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr);
        ASSERT_TRUE(ds);
        OGRLayerH layer = GDALDatasetGetLayer(ds, 0);
        ASSERT_TRUE(layer);
        EXPECT_EQ(OGR_L_GetFeatureCount(layer, TRUE), 2);
        OGRFeatureDefnH defn = OGR_L_GetLayerDefn(layer);
        // Stops here on a mismatch, because the loop below indexes five definitions.
        ASSERT_EQ(OGR_FD_GetFieldCount(defn), 5);
        const char* names[] = {"LINE_NO", "DIR_DEG", "MIN_SP", "MAX_SP", "Length_km"};
        for (int i = 0; i < 5; ++i)
            EXPECT_STREQ(OGR_Fld_GetNameRef(OGR_FD_GetFieldDefn(defn, i)), names[i]);
        OGR_L_ResetReading(layer);
        OGRFeatureH first = OGR_L_GetNextFeature(layer);
        ASSERT_TRUE(first);
        EXPECT_STREQ(OGR_F_GetFieldAsString(first, 0), "L100");
        EXPECT_NEAR(OGR_F_GetFieldAsDouble(first, 4), 0.1, 1e-9);
        // The repeated station stays in the geometry, although it is ignored for the spacings.
        EXPECT_EQ(OGR_G_GetPointCount(OGR_F_GetGeometryRef(first)), 4);
        // The caller owns a feature returned by OGR_L_GetNextFeature and must destroy it.
        OGR_F_Destroy(first);
        OGRFeatureH second = OGR_L_GetNextFeature(layer);
        ASSERT_TRUE(second);
        EXPECT_STREQ(OGR_F_GetFieldAsString(second, 0), "Loop");
        EXPECT_DOUBLE_EQ(OGR_F_GetFieldAsDouble(second, 1), 45);  // the stored azimuth wins
        OGR_F_Destroy(second);
        GDALClose(ds);

        // GeoPackage names the code; a TAB file's reference is identified (with a confidence line).
        const QByteArray srs = tool(QStringLiteral("gdalsrsinfo"), {QStringLiteral("-o"), QStringLiteral("epsg"), path});
        // Stays empty when no output line starts with the prefix, so a missing reference fails the
        // comparison.
        QByteArray code;
        for (const QByteArray& text : srs.split('\n'))
            if (text.trimmed().startsWith("EPSG:"))
                code = text.trimmed();
        EXPECT_EQ(code, QByteArray("EPSG:28354")) << srs.constData();
    }
}

TEST(FlightPathExport, FailuresLeaveNoNewFileAndAnEarlierExportAsItWas)
{
    QTemporaryDir dir;
    QString error;
    // The name contains .gpkg but does not end with it, so a mere substring check would let it
    // through.
    EXPECT_FALSE(exportFlightPaths(survey(), QString(), dir.filePath(QStringLiteral("lines.gpkg.bak")),
                                   FlightPathFormat::GeoPackage, &error));
    EXPECT_EQ(error, QStringLiteral("Output path must end with .gpkg"));
    EXPECT_FALSE(exportFlightPaths(survey(), QStringLiteral("EPSG:12"), dir.filePath(QStringLiteral("l.gpkg")),
                                   FlightPathFormat::GeoPackage, &error));
    EXPECT_EQ(error, QStringLiteral("Unable to parse EPSG code from coordinate reference: EPSG:12"));
    // The empty reference is valid, which leaves the missing lines as the reason for failure.
    EXPECT_FALSE(exportFlightPaths(core::ProjectDataset(), QString(), dir.filePath(QStringLiteral("l.gpkg")),
                                   FlightPathFormat::GeoPackage, &error));
    EXPECT_EQ(error, QStringLiteral("Dataset has no flight lines to export."));

    // An earlier export stays byte-identical when a later one writes nothing.
    const QString path = dir.filePath(QStringLiteral("lines.gpkg"));
    ASSERT_TRUE(exportFlightPaths(survey(), QStringLiteral("Local Metres"), path, FlightPathFormat::GeoPackage, &error))
        << error.toStdString();
    QFile before(path);
    ASSERT_TRUE(before.open(QIODevice::ReadOnly));
    const QByteArray bytes = before.readAll();
    before.close();
    core::ProjectDataset skipped;
    // With neither id nor name, the warning identifies the line by its position counted from 1.
    skipped.lines.append(line(QString(), {at(NAN, NAN)}));
    QStringList warnings;
    EXPECT_FALSE(exportFlightPaths(skipped, QString(), path, FlightPathFormat::GeoPackage, &error, &warnings));
    EXPECT_EQ(error, QStringLiteral("No flight path features were exported."));
    EXPECT_EQ(warnings, QStringList{QStringLiteral("Skipped line 1: fewer than 2 valid XY points")});
    QFile after(path);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), bytes);
    // The full listing also proves that the rejected calls above left no l.gpkg and that no
    // working file remains, hidden ones included.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{QStringLiteral("lines.gpkg")});

    // A local reference reads as an engineering one in metres.
    GDALDatasetH ds = GDALOpenEx(path.toUtf8().constData(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr);
    ASSERT_TRUE(ds);
    // The reference belongs to the layer, so it is not released here and must be used before the
    // dataset closes.
    OGRSpatialReferenceH srs = OGR_L_GetSpatialRef(GDALDatasetGetLayer(ds, 0));
    ASSERT_TRUE(srs);
    EXPECT_TRUE(OSRIsLocal(srs));
    EXPECT_DOUBLE_EQ(OSRGetLinearUnits(srs, nullptr), 1.0);
    GDALClose(ds);
}

}  // namespace
