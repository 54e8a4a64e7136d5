/*
 * Exports a small grid in each of two formats for three coordinate systems, then checks each file
 * by independent routes. The gdalinfo and gdalsrsinfo tools run as separate processes and must be
 * startable by name, while identifiedEpsg reads the same file through the GDAL inside this
 * process. The file's own bytes are checked last. A second test covers gdalLastErrorMessage, which
 * depends on GDAL's stored last error, so it resets that state before and after.
 */
#include "grid/GridGdal.h"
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

#include <cpl_conv.h>
#include <cpl_error.h>
#include <gdal.h>
#include <ogr_srs_api.h>

namespace {

processing::plangrid::GridRegion region()
{
    // The limits are outer cell edges, not cell centres: (130 - 100) / 10 gives nx = 3 and (500 -
    // 480) / 10 gives ny = 2. Change them together.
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

struct Tool {
    // Stays -1 when the tool can't start, crashes or runs past the 60 second wait, so a check for
    // 0 fails in all three cases.
    int exitCode = -1;
    QByteArray out;
};

// A GDAL command-line tool's standard output.
Tool runTool(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    Tool t;
    if (p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit) {
        t.exitCode = p.exitCode();
        t.out = p.readAllStandardOutput();
    }
    return t;
}

// The EPSG code this process's GDAL identifies in the grid's coordinate reference; 0 for none.
int identifiedEpsg(const QString& path)
{
    initialiseGridGdal();
    GDALDatasetH ds = GDALOpen(path.toUtf8().constData(), GA_ReadOnly);
    if (!ds)
        return 0;
    int code = 0;
    if (OGRSpatialReferenceH srs = GDALGetSpatialRef(ds)) {
        // As gdalsrsinfo does: the best match of the EPSG catalogue, when it is a good one.
        int count = 0;
        int* confidence = nullptr;
        // The matches come back best first, with a parallel array of confidences from 0 to 100.
        // Both arrays belong to the caller, whereas srs is borrowed from the dataset and must not
        // be used after GDALClose.
        OGRSpatialReferenceH* matches = OSRFindMatches(srs, nullptr, &count, &confidence);
        if (count > 0 && confidence[0] >= 70) {
            const char* authority = OSRGetAuthorityCode(matches[0], nullptr);
            // The authority string belongs to matches[0], so it is turned into a number before the
            // matches are freed.
            code = authority ? atoi(authority) : 0;
        }
        OSRFreeSRSArray(matches);
        CPLFree(confidence);
    }
    GDALClose(ds);
    return code;
}

TEST(PlanGridFormats, ErsAndNetCdfReadBackWithTheirReferenceSizeAndTransform)
{
    QTemporaryDir dir;
    const QList<float> values{1, 2, 3, 4, -99999, 6};
    // A null ersDatum marks the system whose header names it by code; it skips the datum check and
    // turns on the gdalsrsinfo check for the .ers file too.
    const struct {
        int epsg;
        const char* ersProjection;  // the name in the .ers header
        const char* ersDatum;
    } systems[] = {{28352, "MGA52", "GDA94"}, {32752, "SUTM52", "WGS84"}, {7852, "EPSG:7852", nullptr}};
    for (const auto& s : systems) {
        for (quint32 format : {0u, 1u}) {
            GridWriteRequest request;
            request.outputPath = dir.filePath(QStringLiteral("g%1.%2").arg(s.epsg).arg(format == 0 ? "ers" : "nc"));
            request.format = format;
            request.region = region();
            request.epsg = s.epsg;
            request.values = &values;
            // Starts non-empty so that the check after the export proves success clears an old
            // message.
            QString error = QStringLiteral("stale");
            ASSERT_TRUE(exportGridWithEpsg(request, &error)) << error.toStdString();
            EXPECT_TRUE(error.isEmpty());

            const Tool info = runTool(QStringLiteral("gdalinfo"), {QStringLiteral("-json"), request.outputPath});
            ASSERT_EQ(info.exitCode, 0);
            const QJsonObject json = QJsonDocument::fromJson(info.out).object();
            EXPECT_EQ(json.value(QStringLiteral("size")).toArray(), (QJsonArray{3, 2}));
            // Order is left edge, cell width, 0, top edge, 0, negative cell height. The far corner
            // is therefore 100 + 3 * 10 = 130 and 500 - 2 * 10 = 480, matching the region.
            EXPECT_EQ(json.value(QStringLiteral("geoTransform")).toArray(), (QJsonArray{100, 10, 0, 500, 0, -10}));
            const QJsonObject band = json.value(QStringLiteral("bands")).toArray().first().toObject();
            EXPECT_EQ(band.value(QStringLiteral("noDataValue")).toDouble(), -99999.0);

            EXPECT_EQ(identifiedEpsg(request.outputPath), s.epsg) << request.outputPath.toStdString();
            if (format == 1 || !s.ersDatum) {
                // Files that name their reference by code read back in any GDAL.
                const Tool srs = runTool(QStringLiteral("gdalsrsinfo"),
                                         {QStringLiteral("-o"), QStringLiteral("epsg"), request.outputPath});
                EXPECT_EQ(srs.out.trimmed(), QByteArray("EPSG:") + QByteArray::number(s.epsg));
            }
            if (format == 0) {
                QFile header(request.outputPath);
                ASSERT_TRUE(header.open(QIODevice::ReadOnly));
                const QByteArray text = header.readAll();
                // Either a tab or a space before the equals sign is accepted.
                EXPECT_TRUE(text.contains(QByteArray("Projection\t= \"") + s.ersProjection + "\"")
                            || text.contains(QByteArray("Projection = \"") + s.ersProjection + "\""))
                    << text.constData();
                if (s.ersDatum) {
                    EXPECT_TRUE(text.contains(QByteArray("\"") + s.ersDatum + "\"")) << text.constData();
                }
            } else {
                QFile file(request.outputPath);
                ASSERT_TRUE(file.open(QIODevice::ReadOnly));
                // This is the HDF5 signature, so the netCDF file has to be of the HDF5-based kind.
                // The explicit length makes the comparison cover exactly eight bytes.
                EXPECT_EQ(file.read(8), QByteArray("\x89HDF\r\n\x1a\n", 8));
            }
        }
    }
}

TEST(GdalErrorText, LastMessageOrUnknown)
{
    CPLErrorReset();
    EXPECT_EQ(gdalLastErrorMessage(), QStringLiteral("Unknown GDAL error"));
    // The trailing spaces show that the message is returned untrimmed.
    CPLError(CE_Failure, CPLE_AppDefined, "bad thing  ");
    EXPECT_EQ(gdalLastErrorMessage(), QStringLiteral("bad thing  "));
    // Clears the failure so that it doesn't remain as the last error for later tests on this
    // thread.
    CPLErrorReset();
}

}  // namespace
