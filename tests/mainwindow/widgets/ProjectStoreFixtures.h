#pragma once

// The stores a user makes in a project, written the way the window writes them: three labelled
// annotation points, and a drill design GeoPackage.

#include "digitising/AnnotationStore.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <gtest/gtest.h>

#include <QFile>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace shelltest {

inline const QStringList kAnnotationLabels{QStringLiteral("Conductor A"), QStringLiteral("Shear zone"),
                                           QStringLiteral("Base of cover")};

inline void writeAnnotationPoints(const QString& path)
{
    core::AnnotationRuntime store;
    QString error;
    ASSERT_TRUE(store.open(path, QStringLiteral("EPSG:28354"), &error)) << error.toStdString();
    for (int i = 0; i < kAnnotationLabels.size(); ++i) {
        core::NewAnnotationPoint point;
        point.lineKey = QStringLiteral("L1000");
        point.label = kAnnotationLabels.at(i);
        point.station = 100.0 * i;
        point.rl = 50.0 - 10 * i;
        point.x = 500000.0 + 100 * i;
        point.y = 7000000.0;
        qint64 fid = -1;
        ASSERT_TRUE(store.createPoint(point, &error, &fid)) << error.toStdString();
    }
    store.close();
}

inline void writeDrillDesign(const QString& path)
{
    GDALAllRegister();
    GDALDatasetH dataset = GDALCreate(GDALGetDriverByName("GPKG"), path.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr);
    ASSERT_NE(dataset, nullptr);
    OGRSpatialReferenceH reference = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(reference, 28354);
    OGRLayerH layer = GDALDatasetCreateLayer(dataset, "design_holes", reference, wkbPoint, nullptr);
    OSRDestroySpatialReference(reference);
    ASSERT_NE(layer, nullptr);
    OGRFeatureH feature = OGR_F_Create(OGR_L_GetLayerDefn(layer));
    OGRGeometryH point = OGR_G_CreateGeometry(wkbPoint);
    OGR_G_SetPoint_2D(point, 0, 500100.0, 7000050.0);
    OGR_F_SetGeometryDirectly(feature, point);
    EXPECT_EQ(OGR_L_CreateFeature(layer, feature), OGRERR_NONE);
    OGR_F_Destroy(feature);
    GDALClose(dataset);
}

// What another program reads of a GeoPackage: ogrinfo's full listing, warnings included.
inline QString ogrListing(const QString& path)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("ogrinfo"), {QStringLiteral("-ro"), QStringLiteral("-al"), QStringLiteral("-q"), path});
    process.waitForFinished(30000);
    return QString::fromUtf8(process.readAll());
}

// Whether another process finds the shared lock an open SQLite connection keeps on its database
// (the range after SQLite's pending byte), which a plain close() of the file by this process drops.
inline bool anotherProcessSeesTheStoreInUse(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    const pid_t child = fork();
    if (child == 0) {
        const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
        struct flock probe {};
        probe.l_type = F_WRLCK;
        probe.l_whence = SEEK_SET;
        probe.l_start = 0x40000000 + 2;
        probe.l_len = 510;
        const bool held = fd >= 0 && ::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
        _exit(held ? 0 : 1);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace shelltest
