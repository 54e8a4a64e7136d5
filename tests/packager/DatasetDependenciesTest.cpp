/*
 * Checks how dependencies of a dataset file are found on disk, from path comparison up to the scan
 * on several threads. Most tests write small files under the fixture's folders, ask for the
 * dependencies of one of them, and compare the returned paths and the error text, where an empty
 * error means success. The last test takes the one-file functions as its reference, so a change in
 * their rules moves both sides of that comparison, while the earlier tests pin the rules
 * themselves.
 */
#include "PackagerFixture.h"

#include "packager/DatasetDependencies.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>

using namespace ui::packager;
using packagertest::PackagerTest;

namespace {

// Reduces paths to sorted file names so that a comparison does not depend on the order of
// discovery. The sort is by character code, which puts upper case first: GRID.TIF.AUX.XML comes
// before grid.hst.
QStringList names(const QStringList& paths)
{
    QStringList out;
    for (const QString& path : paths)
        out << QFileInfo(path).fileName();
    out.sort();
    return out;
}

}  // namespace

TEST_F(PackagerTest, CanonicalPathResolvesTheExistingPartAndAppendsTheRest)
{
    QDir().mkpath(root + "/p/q");
    // The missing part keeps its spelling; the existing part is resolved on disk.
    EXPECT_EQ(canonicalPath("../x/new.tif", root + "/p/q"), root + "/p/x/new.tif");
    // Once p/x exists, just the file name is missing. The answer must stay the same, or a
    // destination would change its path when its folder is created.
    QDir().mkpath(root + "/p/x");
    EXPECT_EQ(canonicalPath("../x/new.tif", root + "/p/q"), root + "/p/x/new.tif");
    EXPECT_EQ(canonicalPath(root + "/p/./q/../q", QString()), root + "/p/q");
}

TEST_F(PackagerTest, WithinFolderComparesAsTheFileSystemDoes)
{
    // A plain text prefix test would accept /data/project2 for /data/proj, so the match has to end
    // at a folder boundary. The folder counts as within itself, and dot segments are resolved
    // before comparing.
    const struct {
        const char* path;
        const char* folder;
        bool within;
    } cases[] = {
        {"/data/proj/a.tif", "/data/proj", true},
        {"/data/proj", "/data/proj", true},
        {"/data/project2/a.tif", "/data/proj", false},
        // Names differing in case are different folders here.
        {"/data/Proj/a.tif", "/data/proj", false},
        {"/data/proj/sub/../a.tif", "/data/proj", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isWithinFolder(c.path, c.folder), c.within) << c.path << " in " << c.folder;
}

TEST_F(PackagerTest, NonDatasetFilesHaveNoDependencies)
{
    packagertest::writeFile(outside + "/points.csv", "x,y\n");
    // Starts non-empty to show that a call without a problem clears the caller's error text, so
    // one variable can serve several calls.
    QString error = "stale";
    EXPECT_TRUE(datasetDependencies(outside + "/points.csv", &error).isEmpty());
    EXPECT_TRUE(error.isEmpty());
}

// Sidecars are matched by full name plus suffix (grid.tif.ovr) or by base name plus suffix
// (grid.hst), ignoring case. The name on disk is returned, not the spelling that was looked for.
TEST_F(PackagerTest, GeoTiffListsItsSidecarsWhateverTheirCase)
{
    const QString tif = outside + "/grid.tif";
    packagertest::writeGeoTiff(tif, true);
    packagertest::writeFile(outside + "/GRID.TIF.AUX.XML", "<PAMDataset/>");
    packagertest::writeFile(outside + "/grid.hst", "h");
    packagertest::writeFile(outside + "/grid.tif.ovr", "o");
    packagertest::writeFile(outside + "/grid.xml", "not a sidecar");
    packagertest::writeFile(outside + "/other.tfw", "not a sidecar");
    QString error;
    const QStringList files = datasetDependencies(tif, &error);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_EQ(names(files), QStringList({"GRID.TIF.AUX.XML", "grid.hst", "grid.tfw", "grid.tif", "grid.tif.ovr"}));
    // The dataset itself leads the list, ahead of its sidecars; the sorted names above cannot show
    // this.
    EXPECT_EQ(files.first(), tif);
}

TEST_F(PackagerTest, ShapefileSidecarsAndMissingComponents)
{
    const QString shp = outside + "/roads.shp";
    packagertest::writeShapefile(shp);
    packagertest::writeFile(outside + "/roads.shp.xml", "<metadata/>");
    packagertest::writeFile(outside + "/roads.xml", "<other/>");
    QString error;
    const QStringList files = names(datasetDependencies(shp, &error));
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_TRUE(files.contains("roads.shp.xml"));
    EXPECT_TRUE(files.contains("roads.dbf"));
    EXPECT_FALSE(files.contains("roads.xml"));

    // With both components gone the error names the .dbf, so a single missing component is
    // reported, not a list.
    QFile::remove(outside + "/roads.shx");
    QFile::remove(outside + "/roads.dbf");
    datasetDependencies(shp, &error);
    EXPECT_EQ(error, "Missing shapefile component: " + outside + "/roads.dbf");
}

TEST_F(PackagerTest, RemoteVrtSourcesAreRefusedAndNeverFetched)
{
    // A real listener on the loopback address makes a fetch observable: if the remote source were
    // opened, the connection would be counted here.
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    int connections = 0;
    QObject::connect(&server, &QTcpServer::newConnection, [&] { ++connections; });
    const QString local = outside + "/grid.tif";
    packagertest::writeGeoTiff(local);
    const QString remote = QStringLiteral("/vsicurl/http://127.0.0.1:%1/remote.tif").arg(server.serverPort());
    const QString vrt = outside + "/mosaic.vrt";
    QString xml = packagertest::vrtOver(local, false, QString());
    // The remote source goes in after the local one in the same band, so the result must hold the
    // refusal and still list the local grid.
    xml.replace("</VRTRasterBand>", "<SimpleSource><SourceFilename relativeToVRT=\"0\">" + remote
                                        + "</SourceFilename><SourceBand>1</SourceBand></SimpleSource></VRTRasterBand>");
    packagertest::writeFile(vrt, xml.toUtf8());
    QString error;
    const QStringList files = datasetDependencies(vrt, &error);
    EXPECT_EQ(error, "Non-local dataset dependency cannot be packaged: " + remote);
    EXPECT_TRUE(files.contains(local));
    for (const QString& file : files)
        EXPECT_FALSE(file.contains("://")) << file.toStdString();
    // newConnection is delivered through the event loop. Without these 200 ms of event processing
    // the count would stay 0 even if something had connected.
    QElapsedTimer wait;
    wait.start();
    while (wait.elapsed() < 200)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(connections, 0);
}

TEST_F(PackagerTest, GeoPackageWithLockFilesIsNotClosed)
{
    const QString gpkg = outside + "/survey.GPKG";
    // The content is no real database, so the outcome here turns on the neighbouring files; an
    // empty -shm file is enough to refuse. The upper case suffix must be recognised as well.
    packagertest::writeFile(gpkg, "db");
    QString error;
    EXPECT_TRUE(checkGeoPackageClosed(gpkg, &error));
    EXPECT_TRUE(checkGeoPackageClosed(outside + "/other.tif", &error));
    packagertest::writeFile(gpkg + "-shm", "");
    EXPECT_FALSE(checkGeoPackageClosed(gpkg, &error));
    EXPECT_TRUE(error.startsWith("GeoPackage has SQLite journal/locking files: " + gpkg + ". Finish editing"));
}

// The scan on several threads finds what scanning one file after the other finds, in the order of
// the files asked about, with or without a shared folder listing.
TEST_F(PackagerTest, ScanOnSeveralThreadsMatchesOneFileAtATime)
{
    QStringList paths;
    for (int i = 0; i < 48; ++i) {
        const QString tif = outside + QStringLiteral("/grids/grid%1.tif").arg(i);
        packagertest::writeGeoTiff(tif, i % 2 == 0);
        if (i % 3 == 0)
            packagertest::writeFile(tif + ".aux.xml", "<PAMDataset/>");
        paths << tif;
    }
    // Grid 5 has an odd number and so got no world file above; this one, in upper case, has to be
    // matched to grid5.tif.
    packagertest::writeFile(outside + "/grids/GRID5.TFW", "10\n0\n0\n-10\n500000\n7000040\n");
    const QString vrt = outside + "/mosaic/mosaic.vrt";
    packagertest::writeFile(vrt, packagertest::vrtOver(paths.at(7), false, QString()).toUtf8());
    packagertest::writeShapefile(outside + "/roads/roads.shp");
    packagertest::writeFile(outside + "/locked.gpkg", "db");
    packagertest::writeFile(outside + "/locked.gpkg-wal", "");
    // Inserting at rising positions leaves the earlier ones in place: the VRT stays at 10, the
    // shapefile at 20, the missing file at 30 and the locked GeoPackage at 40. Grid 7 lies before
    // the first insertion and keeps index 7.
    paths.insert(10, vrt);
    paths.insert(20, outside + "/roads/roads.shp");
    paths.insert(30, outside + "/missing.tif");
    paths.insert(40, outside + "/locked.gpkg");
    paths << outside + "/grids/grid3.tif.aux.xml";

    QList<DependencyScan> expected;
    for (const QString& path : paths) {
        DependencyScan scan;
        // The lock check comes first and a locked GeoPackage is not scanned further, so its file
        // list stays empty and its error is the one from the check.
        scan.geoPackageClosed = checkGeoPackageClosed(path, &scan.error);
        if (scan.geoPackageClosed)
            scan.files = datasetDependencies(path, &scan.error);
        expected << scan;
    }
    ASSERT_FALSE(expected.at(30).error.isEmpty());
    ASSERT_FALSE(expected.at(40).geoPackageClosed);
    ASSERT_TRUE(expected.at(10).files.contains(paths.at(7)));  // the VRT names grid7

    // A failed ASSERT_EQ returns from this lambda alone, which keeps the loop from indexing past
    // the shorter list; the test itself goes on.
    const auto check = [&](const QList<DependencyScan>& scans) {
        ASSERT_EQ(scans.size(), expected.size());
        for (qsizetype i = 0; i < scans.size(); ++i) {
            EXPECT_EQ(scans[i].geoPackageClosed, expected[i].geoPackageClosed) << paths[i].toStdString();
            EXPECT_EQ(scans[i].error, expected[i].error) << paths[i].toStdString();
            EXPECT_EQ(scans[i].files, expected[i].files) << paths[i].toStdString();
        }
    };
    check(scanDependencies(paths));
    {
        // Two scans run in one scope, so the second also has to be right with whatever listings
        // the first left behind.
        const FolderListingScope listings;
        check(scanDependencies(paths));
        check(scanDependencies(paths));
    }
    EXPECT_TRUE(scanDependencies({}).isEmpty());
}
