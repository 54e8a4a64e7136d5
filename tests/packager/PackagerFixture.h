/*
 * Builds the inputs that the packager tests run on and reads results back. Free functions write
 * plain files, a small raster, a point layer and VRT text, or run a command-line tool, while the
 * fixture class gives each test its own temporary tree. A test writes its data first and then
 * calls writeIni, which saves the settings and points the shared settings store at the project
 * folder. Helpers that use ASSERT macros return void, as GoogleTest requires, so a failure inside
 * one ends that helper but not the calling test.
 */
#pragma once

// Small projects for the packager: a folder with tessaron.ini, linked files written by GDAL
// outside it, and a settings store pointed at it.

#include "settings/SettingsIO.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>

namespace packagertest {

inline void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

// An unreadable file gives the same empty array as an empty one, so callers cannot tell the two
// apart.
inline QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A 4 x 4 GeoTIFF; with a world file when asked.
inline void writeGeoTiff(const QString& path, bool worldFile = false)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    GDALAllRegister();
    GDALDriverH driver = GDALGetDriverByName("GTiff");
    // GDAL expects a null-terminated option list. TFW=YES makes the driver write a .tfw beside the
    // image; TILED=NO is the driver's default and merely fills the slot.
    char* options[] = {const_cast<char*>(worldFile ? "TFW=YES" : "TILED=NO"), nullptr};
    GDALDatasetH dataset = GDALCreate(driver, path.toUtf8().constData(), 4, 4, 1, GDT_Float32, options);
    ASSERT_NE(dataset, nullptr) << path.toStdString();
    // The negative last term makes rows run south from the top edge: four 10-unit rows span
    // northings 7000040 down to 7000000.
    double transform[6] = {500000, 10, 0, 7000040, 0, -10};
    GDALSetGeoTransform(dataset, transform);
    float values[16];
    for (int i = 0; i < 16; ++i)
        values[i] = float(i);
    ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(dataset, 1), GF_Write, 0, 0, 4, 4, values, 4, 4, GDT_Float32, 0, 0), CE_None);
    // Closing flushes what GDAL still holds, so the file is complete only after this.
    GDALClose(dataset);
}

// A shapefile with one point.
inline void writeShapefile(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    GDALAllRegister();
    GDALDriverH driver = GDALGetDriverByName("ESRI Shapefile");
    GDALDatasetH dataset = GDALCreate(driver, path.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr);
    ASSERT_NE(dataset, nullptr);
    OGRLayerH layer = GDALDatasetCreateLayer(dataset, "roads", nullptr, wkbPoint, nullptr);
    OGRFeatureH feature = OGR_F_Create(OGR_L_GetLayerDefn(layer));
    OGRGeometryH point = OGR_G_CreateGeometry(wkbPoint);
    OGR_G_SetPoint_2D(point, 0, 500000, 7000000);
    // The feature takes ownership of the point here, so destroying the feature frees both;
    // destroying the point as well would free it twice.
    OGR_F_SetGeometryDirectly(feature, point);
    const OGRErr written = OGR_L_CreateFeature(layer, feature);
    OGR_F_Destroy(feature);
    EXPECT_EQ(written, OGRERR_NONE);
    GDALClose(dataset);
}

// The flag is written as given and does not change the path. A non-empty text replaces source as
// the written filename, which lets a test write a bare relative name.
inline QString vrtOver(const QString& source, bool relative, const QString& text)
{
    return QStringLiteral(
               "<VRTDataset rasterXSize=\"4\" rasterYSize=\"4\">\n"
               "  <GeoTransform>500000, 10, 0, 7000040, 0, -10</GeoTransform>\n"
               "  <VRTRasterBand dataType=\"Float32\" band=\"1\">\n"
               "    <SimpleSource>\n"
               "      <SourceFilename shared=\"0\" relativeToVRT=\"%1\">%2</SourceFilename>\n"
               "      <SourceBand>1</SourceBand>\n"
               "    </SimpleSource>\n"
               "  </VRTRasterBand>\n"
               "</VRTDataset>\n")
        .arg(relative ? 1 : 0)
        .arg(text.isEmpty() ? source : text);
}

inline QStringList runTool(const QString& program, const QStringList& arguments, int* exitCode = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(30000);
    // A crash is reported as -1, so it cannot pass for a clean exit code of 0.
    if (exitCode)
        *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// A project folder "project" and an outside folder "outside" in a temporary tree; the store
// points at the project.
class PackagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(temp.isValid());
        // The temporary folder may be reached through a symbolic link. Tests compare paths as
        // text, so the tree is named by its resolved path from the start.
        root = QFileInfo(temp.path()).canonicalFilePath();
        project = root + QStringLiteral("/project");
        outside = root + QStringLiteral("/outside");
        QDir().mkpath(project);
        QDir().mkpath(outside);
    }
    void writeIni(std::initializer_list<std::pair<QString, QVariant>> values)
    {
        {
            // Keys already in the file stay unless they are set again. The inner block destroys
            // this object before the store is pointed at the folder.
            QSettings ini(project + QStringLiteral("/tessaron.ini"), QSettings::IniFormat);
            for (const auto& [key, value] : values)
                ini.setValue(key, value);
            ini.sync();
        }
        io.setProjectFolder(project);
    }
    // A missing key gives an invalid QVariant, which tests use to show that a key was not written.
    QVariant packedValue(const QString& iniPath, const QString& key) const
    {
        QSettings ini(iniPath, QSettings::IniFormat);
        return ini.value(key);
    }

    // Declared first and so destroyed last: the tree is removed after the settings store is gone.
    QTemporaryDir temp;
    QString root;
    QString project;
    QString outside;
    settings::SettingsIO io;
};

}  // namespace packagertest
