/*
 * Checks that the software tag is stamped on GeoTIFF files and on no other kind of dataset, and
 * that spatial files are recognised by their suffix. One error string runs through all the
 * stamping calls, so a message left by one call would show up in the check after the next.
 */
#include "grid/GeoTiffSoftwareTag.h"
#include "grid/GridGdal.h"

#include "core/SpatialFiles.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <gdal.h>

namespace {

TEST(GeoTiffSoftwareTagTest, StampsGeoTiffsOnlyAndOnFiles)
{
    initialiseGridGdal();
    QString error = QStringLiteral("stale");
    EXPECT_FALSE(stampGeoTiffSoftwareTag(nullptr, &error));
    EXPECT_EQ(error, QStringLiteral("Invalid GeoTIFF dataset."));

    // A dataset of another driver counts as success, not failure: the call returns true, clears
    // the error left by the null dataset and adds no tag.
    GDALDatasetH memory = GDALCreate(GDALGetDriverByName("MEM"), "", 2, 2, 1, GDT_Float32, nullptr);
    EXPECT_TRUE(stampGeoTiffSoftwareTag(memory, &error));
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(GDALGetMetadataItem(memory, "TIFFTAG_SOFTWARE", nullptr), nullptr);
    GDALClose(memory);

    QTemporaryDir dir;
    const QByteArray file = QDir(dir.path()).filePath(QStringLiteral("a.tif")).toUtf8();
    // Closing the new dataset writes the file out, which must happen before the stamp by path can
    // open it.
    GDALClose(GDALCreate(GDALGetDriverByName("GTiff"), file.constData(), 2, 2, 1, GDT_Float32, nullptr));
    ASSERT_TRUE(stampGeoTiffSoftwareTagOnFile(QString::fromUtf8(file), &error)) << error.toStdString();
    GDALDatasetH reopened = GDALOpen(file.constData(), GA_ReadOnly);
    EXPECT_EQ(QString::fromUtf8(GDALGetMetadataItem(reopened, "TIFFTAG_SOFTWARE", nullptr)), geoTiffSoftwareTag());
    GDALClose(reopened);
    EXPECT_TRUE(geoTiffSoftwareTag().startsWith(QStringLiteral("Tessaron ")));

    EXPECT_FALSE(stampGeoTiffSoftwareTagOnFile(QDir(dir.path()).filePath(QStringLiteral("none.tif")), &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(SpatialFilesTest, SupportedSuffixes)
{
    // Case is ignored and only the last suffix counts, so f.shp.xml is refused; a bare gpkg has no
    // suffix.
    const std::pair<const char*, bool> cases[] = {{"a.gpkg", true}, {"/x/B.SHP", true}, {"c.Tab", true},
                                                  {"d.dxf", true},  {"e.kml", false},   {"f.shp.xml", false},
                                                  {"gpkg", false},  {"", false}};
    for (const auto& [path, supported] : cases)
        EXPECT_EQ(core::isSupportedSpatialFile(QString::fromUtf8(path)), supported) << path;
}

}  // namespace
