/*
 * Writes one small grid through exportGridWithEpsg and reads the result back with independent
 * readers: the GDAL command-line tools for ER Mapper and netCDF, readGeosoftGrid for Geosoft.
 * region() supplies the geometry the requests share, and runTool() starts a GDAL program with a
 * dictionary folder that the test fills first. The refusals, the clean-up after a failed write and
 * the GDAL error text are covered as well.
 */
#include "grid/GeosoftGrid.h"
#include "gdalenv/GdalDataPaths.h"
#include "grid/GridWriters.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cpl_error.h>

namespace {

// The counts must agree with the extent: (130 - 100) / 10 = 3 columns and (500 - 480) / 10 = 2
// rows, so a matching value list holds six numbers.
processing::plangrid::GridRegion region()
{
    processing::plangrid::GridRegion g;
    g.xmin = 100;
    g.xmax = 130;
    g.ymin = 480;
    g.ymax = 500;
    g.cellSize = 10;
    g.nx = 3;
    g.ny = 2;
    return g;
}

// The exit code stays -1 when the tool could not start, ran out of time or crashed, so a test for
// 0 catches those cases too.
struct Tool {
    int exitCode = -1;
    QByteArray out;
};

// A GDAL command-line tool, with the project's ER Mapper names where GDAL looks for them.
Tool runTool(const QString& program, const QStringList& args, const QString& dictionaryDir)
{
    QProcess p;
    // The copy of the system environment keeps PATH, by which the tools are found; the dictionary
    // setting applies to the child process alone.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("GDAL_DATA"), dictionaryDir);
    p.setProcessEnvironment(env);
    p.start(program, args);
    Tool t;
    if (p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit) {
        t.exitCode = p.exitCode();
        t.out = p.readAllStandardOutput();
    }
    return t;
}

TEST(GridWriters, ErsAndNetCdfReadBackWithTheirReferenceSizeAndTransform)
{
    QTemporaryDir dir;
    const QString dictionary = dir.filePath(QStringLiteral("gdal-data"));
    QDir().mkpath(dictionary);
    QFile dict(QDir(dictionary).filePath(QStringLiteral("ecw_cs.wkt")));
    ASSERT_TRUE(dict.open(QIODevice::WriteOnly));
    dict.write(erMapperDictionary());
    // Closing flushes the dictionary to disk before the tools, which are separate processes, read
    // it.
    dict.close();

    const QList<float> values{1, 2, 3, 4, -99999, 6};
    const struct {
        int epsg;
        const char* ersProjection;  // the name in the .ers header
        const char* ersDatum;
    } systems[] = {{28352, "MGA52", "GDA94"}, {32752, "SUTM52", "WGS84"}, {7852, "EPSG:7852", nullptr}};
    for (const auto& s : systems) {
        // Format 0 is ER Mapper and 1 is netCDF; the Geosoft format, 2, has its own test.
        for (quint32 format : {0u, 1u}) {
            GridWriteRequest request;
            request.outputPath = dir.filePath(QStringLiteral("g%1.%2").arg(s.epsg).arg(format == 0 ? "ers" : "nc"));
            request.format = format;
            request.region = region();
            request.epsg = s.epsg;
            request.values = &values;
            // The old text shows that a successful export clears the message.
            QString error = QStringLiteral("stale");
            ASSERT_TRUE(exportGridWithEpsg(request, &error)) << error.toStdString();
            EXPECT_TRUE(error.isEmpty());

            const Tool info = runTool(QStringLiteral("gdalinfo"), {QStringLiteral("-json"), request.outputPath}, dictionary);
            ASSERT_EQ(info.exitCode, 0);
            const QJsonObject json = QJsonDocument::fromJson(info.out).object();
            EXPECT_EQ(json.value(QStringLiteral("size")).toArray(), (QJsonArray{3, 2}));
            // GDAL's order is left edge, cell width, rotation, top edge, rotation, cell height.
            // The origin is the outer corner (xmin, ymax) = (100, 500), and the height is negative
            // because rows run from north to south.
            EXPECT_EQ(json.value(QStringLiteral("geoTransform")).toArray(), (QJsonArray{100, 10, 0, 500, 0, -10}));
            const QJsonObject band = json.value(QStringLiteral("bands")).toArray().first().toObject();
            EXPECT_EQ(band.value(QStringLiteral("noDataValue")).toDouble(), -99999.0);

            const Tool srs = runTool(QStringLiteral("gdalsrsinfo"), {QStringLiteral("-o"), QStringLiteral("epsg"),
                                                                    request.outputPath}, dictionary);
            EXPECT_EQ(srs.out.trimmed(), QByteArray("EPSG:") + QByteArray::number(s.epsg))
                << request.outputPath.toStdString();
            if (format == 0) {
                QFile header(request.outputPath);
                ASSERT_TRUE(header.open(QIODevice::ReadOnly));
                const QByteArray text = header.readAll();
                EXPECT_TRUE(text.contains(QByteArray("Projection\t= \"") + s.ersProjection + "\"")
                            || text.contains(QByteArray("Projection = \"") + s.ersProjection + "\""))
                    << text.constData();
                if (s.ersDatum)
                    EXPECT_TRUE(text.contains(QByteArray("\"") + s.ersDatum + "\"")) << text.constData();
            } else {
                QFile file(request.outputPath);
                ASSERT_TRUE(file.open(QIODevice::ReadOnly));
                // A netCDF-4 file is an HDF5 file and starts with this signature.
                EXPECT_EQ(file.read(8), QByteArray("\x89HDF\r\n\x1a\n", 8));
            }
        }
    }
    // Nothing but the grids is left in the folder: the staging folders are gone.
    EXPECT_TRUE(QDir(dir.path()).entryList({QStringLiteral(".grid-*")}, QDir::AllEntries | QDir::Hidden).isEmpty());
}

TEST(GridWriters, RefusalsAndTheGeosoftBranch)
{
    QTemporaryDir dir;
    const QList<float> five{1, 2, 3, 4, 5};
    const QList<float> six{1, 2, 3, 4, -99999, 6};
    // The request is mended one field at a time, so each refusal is reached once the check before
    // it passes: no values, then five values for 3 x 2 cells, then no EPSG code.
    GridWriteRequest request;
    request.outputPath = dir.filePath(QStringLiteral("g.ers"));
    request.region = region();
    request.epsg = 28352;
    QString error;
    EXPECT_FALSE(exportGridWithEpsg(request, &error));
    EXPECT_EQ(error, QStringLiteral("Invalid raster data request."));
    request.values = &five;
    EXPECT_FALSE(exportGridWithEpsg(request, &error));
    EXPECT_EQ(error, QStringLiteral("Grid dimensions and value count do not match."));
    request.values = &six;
    request.epsg = 0;
    EXPECT_FALSE(exportGridWithEpsg(request, &error));
    EXPECT_EQ(error, QStringLiteral("A valid EPSG code is required for grid export."));

    // Geosoft needs no reference; its first column centre is xmin + cell / 2.
    request.format = 2;
    request.outputPath = dir.filePath(QStringLiteral("g.grd"));
    ASSERT_TRUE(exportGridWithEpsg(request, &error)) << error.toStdString();
    GeosoftRaster raster;
    ASSERT_TRUE(readGeosoftGrid(request.outputPath, &raster, &error)) << error.toStdString();
    EXPECT_DOUBLE_EQ(raster.originX, 105);
    // The origin is the centre of the lowest row: 480 + 10 / 2.
    EXPECT_DOUBLE_EQ(raster.originY, 485);
    ASSERT_EQ(raster.values.size(), 6);
    EXPECT_FLOAT_EQ(raster.values[0], 1);
    // The -99999 given as no-data comes back as the dummy value of the Geosoft format.
    EXPECT_FLOAT_EQ(raster.values[4], kGeosoftDummy);

    // A folder where the grid must go: the write fails and leaves nothing behind.
    request.format = 0;
    // ER Mapper needs a reference again; with the code still 0 the request would be refused before
    // it touched the folder.
    request.epsg = 28352;
    request.outputPath = dir.filePath(QStringLiteral("taken.ers"));
    QDir().mkpath(request.outputPath);
    EXPECT_FALSE(exportGridWithEpsg(request, &error));
    EXPECT_FALSE(error.isEmpty());
    // A name filter matches whole names, so the folder taken.ers is not counted here. The bare
    // name "taken" is the data file that belongs to an ER Mapper header taken.ers.
    EXPECT_TRUE(QDir(dir.path()).entryList({QStringLiteral(".grid-*"), QStringLiteral("taken")},
                                           QDir::AllEntries | QDir::Hidden).isEmpty());
}

TEST(GridWriters, GdalErrorText)
{
    // Without a pending error the fallback text is returned. A real message keeps its trailing
    // blanks, and the last reset stops it from reaching later tests.
    CPLErrorReset();
    EXPECT_EQ(gdalLastErrorMessage(), QStringLiteral("Unknown GDAL error"));
    CPLError(CE_Failure, CPLE_AppDefined, "bad thing  ");
    EXPECT_EQ(gdalLastErrorMessage(), QStringLiteral("bad thing  "));
    CPLErrorReset();
}

}  // namespace
