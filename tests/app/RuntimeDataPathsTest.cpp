/*
 * Checks the search for PROJ and GDAL data folders, the hand-over of the result to GDAL, and the
 * setting of GX_GEOSOFT_BIN_PATH. The fixture builds a fake installation in a temporary folder and
 * fills a RuntimeDataSearch with paths inside it; its tests adjust that struct, create marker
 * files and compare the candidate lists or the folders chosen. The tests without the fixture work
 * on GDAL options and environment variables, which the whole process shares.
 */
#include "app/RuntimeDataPaths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cpl_conv.h>
#include <gtest/gtest.h>

namespace {

// A fake installation tree: <root>/a/b/bin is the program's folder.
class RuntimeDataPathsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        root = QDir(tmp.path()).canonicalPath();
        app = root + "/a/b/bin";
        ASSERT_TRUE(QDir().mkpath(app));
        search.applicationDir = app;
        // The system folders are redirected into the temporary tree, where they do not exist until
        // a test creates them, so data installed on the machine cannot be found by chance.
        search.systemProjDirs = {root + "/system/proj"};
        search.systemGdalDirs = {root + "/system/gdal"};
    }

    // Creates an empty file with its parent folders. A failed ASSERT leaves this helper but not
    // the calling test.
    void file(const QString& relative)
    {
        const QString path = root + "/" + relative;
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }

    QTemporaryDir tmp;
    QString root;
    QString app;
    RuntimeDataSearch search;
};

TEST_F(RuntimeDataPathsTest, CandidateOrder)
{
    // The blanks around this value and the slash at the end of the next one must be gone in the
    // expected list.
    search.projLib = " " + root + "/env/lib ";
    search.projData = root + "/env/data/";
    search.vcpkgRoot = root + "/vcpkg";
    // Variables come first, then the program's folder and its parents, then vcpkg_installed from
    // one to three levels up, then the vcpkg root, and the system folder last.
    const QStringList expected = {
        root + "/env/lib",
        root + "/env/data",
        app + "/proj",
        app + "/share/proj",
        root + "/a/b/share/proj",
        root + "/a/share/proj",
        root + "/a/b/vcpkg_installed/x64-linux/share/proj",
        root + "/a/vcpkg_installed/x64-linux/share/proj",
        root + "/vcpkg_installed/x64-linux/share/proj",
        root + "/vcpkg/installed/x64-linux/share/proj",
        root + "/system/proj",
    };
    EXPECT_EQ(projDataCandidates(search), expected);

    search.gdalData = root + "/env/gdal";
    const QStringList gdal = gdalDataCandidates(search);
    // GDAL has one variable where PROJ has two, so there are ten entries instead of eleven.
    ASSERT_EQ(gdal.size(), 10);
    EXPECT_EQ(gdal.first(), root + "/env/gdal");
    EXPECT_EQ(gdal[1], app + "/gdal-data");
    EXPECT_EQ(gdal.last(), root + "/system/gdal");

    // Debian's folders are the defaults
    EXPECT_EQ(RuntimeDataSearch().systemProjDirs, QStringList{"/usr/share/proj"});
    EXPECT_EQ(RuntimeDataSearch().systemGdalDirs, QStringList{"/usr/share/gdal"});
}

TEST_F(RuntimeDataPathsTest, NothingIsLookedUpBelowTheWorkingFolder)
{
    search.projLib = "proj";  // relative
    search.vcpkgRoot = "";
    search.applicationDir = "";
    for (const QString& candidate : projDataCandidates(search) + gdalDataCandidates(search))
        EXPECT_TRUE(QDir::isAbsolutePath(candidate)) << candidate.toStdString();
    // Empty settings must add nothing: a path such as "/proj", built from an empty program folder,
    // would pass the check for absolute paths but not this one.
    EXPECT_EQ(projDataCandidates(search), QStringList{root + "/system/proj"});
}

TEST_F(RuntimeDataPathsTest, FirstPassingCandidateWins)
{
    // PROJ_LIB without proj.db is skipped; App/proj wins over App/share/proj
    file("env/lib/other.db");
    search.projLib = root + "/env/lib";
    file("a/b/bin/proj/proj.db");
    file("a/b/bin/share/proj/proj.db");
    file("system/proj/proj.db");
    // a GDAL folder holding only gdalvrt.xsd counts
    file("a/b/share/gdal/gdalvrt.xsd");
    file("system/gdal/epsg.wkt");
    RuntimeDataFolders found = findRuntimeDataFolders(search);
    EXPECT_EQ(found.projFolder, app + "/proj");
    EXPECT_EQ(found.gdalFolder, root + "/a/b/share/gdal");

    // two levels above the program folder: the eighth candidate
    QTemporaryDir other;
    RuntimeDataSearch deep;
    deep.applicationDir = QDir(other.path()).canonicalPath() + "/x/y/bin";
    ASSERT_TRUE(QDir().mkpath(deep.applicationDir));
    const QString vcpkg = QDir(other.path()).canonicalPath() + "/x/vcpkg_installed/x64-linux/share/proj";
    ASSERT_TRUE(QDir().mkpath(vcpkg));
    QFile db(vcpkg + "/proj.db");
    ASSERT_TRUE(db.open(QIODevice::WriteOnly));
    deep.systemProjDirs.clear();
    // the eighth candidate; the two unset variables are not in the list
    EXPECT_EQ(projDataCandidates(deep).indexOf(vcpkg), 5);
    EXPECT_EQ(findRuntimeDataFolders(deep).projFolder, vcpkg);
}

TEST_F(RuntimeDataPathsTest, NoCandidateFound)
{
    const RuntimeDataFolders found = findRuntimeDataFolders(search);
    EXPECT_TRUE(found.projFolder.isEmpty());
    EXPECT_TRUE(found.gdalFolder.isEmpty());
    EXPECT_FALSE(hasProjDatabase("  "));
    EXPECT_FALSE(hasGdalDataFiles(root + "/nowhere"));
}

// Debian's data is found from the test's own folder, handed to GDAL, and the environment is left
// alone.
TEST(RuntimeDataPaths, ConfigureSetsGdalOptionsOnly)
{
    const QByteArray envBefore = qgetenv("PROJ_LIB");
    configureGdalRuntimeDataPaths();
    const char* projLib = CPLGetConfigOption("PROJ_LIB", nullptr);
    const char* projData = CPLGetConfigOption("PROJ_DATA", nullptr);
    const char* gdalData = CPLGetConfigOption("GDAL_DATA", nullptr);
    ASSERT_NE(projLib, nullptr);
    ASSERT_NE(projData, nullptr);
    ASSERT_NE(gdalData, nullptr);
    // PROJ knows its data folder under either name, so both must give the same one.
    EXPECT_STREQ(projLib, projData);
    EXPECT_TRUE(hasProjDatabase(QString::fromUtf8(projLib)));
    EXPECT_TRUE(hasGdalDataFiles(QString::fromUtf8(gdalData)));
    EXPECT_EQ(qgetenv("PROJ_LIB"), envBefore);
}

TEST(RuntimeDataPaths, GeosoftBinPath)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A marker value: the refused paths below must leave it in place.
    qputenv("GX_GEOSOFT_BIN_PATH", "/kept");
    EXPECT_FALSE(applyGeosoftBinPath(dir.filePath("missing")));
    EXPECT_FALSE(applyGeosoftBinPath("   "));
    EXPECT_EQ(qgetenv("GX_GEOSOFT_BIN_PATH"), "/kept");

    EXPECT_TRUE(applyGeosoftBinPath("  " + dir.path() + "  "));
    EXPECT_EQ(qgetenv("GX_GEOSOFT_BIN_PATH"), QFile::encodeName(dir.path()));
    EXPECT_FALSE(applyGeosoftBinPath(dir.path()));  // unchanged value: the environment is not touched
    // The variable outlives the test within the process, so it is removed for those that run
    // later.
    qunsetenv("GX_GEOSOFT_BIN_PATH");
}

}  // namespace
