/*
 * Runs the packaging step on real files and checks what it leaves on disk. A test writes a project
 * whose settings name files outside it, makes a plan with inspect, and hands that plan to
 * packageInPlace, which copies the files, backs up the documents it will change and then rewrites
 * their references. The state between the two calls matters: some tests alter a file in that gap
 * to show that the run checks again. The failure tests compare documents byte for byte with copies
 * read before the run.
 */
#include "PackagerFixture.h"

#include "packager/DatasetDependencies.h"
#include "packager/PackageOperations.h"
#include "platform/PublishFiles.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QThread>

using namespace ui::packager;
using packagertest::PackagerTest;

namespace {

// Returns bare folder names, not paths, so callers put the project folder in front.
QStringList backupFolders(const QString& project)
{
    return QDir(project).entryList({"packager-backup-*"}, QDir::Dirs);
}

QStringList stagingFolders(const QString& project)
{
    // Names with a leading dot are hidden on Unix. Without QDir::Hidden the list would be empty
    // there, and the checks that no staging folder remains would pass whatever was left.
    return QDir(project).entryList({".packager-*"}, QDir::Dirs | QDir::Hidden);
}

}  // namespace

TEST_F(PackagerTest, CopiesLinkedFilesAndPointsTheSettingsAtThem)
{
    const QString tif = outside + "/grid.tif";
    packagertest::writeGeoTiff(tif, true);
    // One reference can be copied and the other points at a file that does not exist. The missing
    // one is no plan error; its setting is emptied by the run.
    writeIni({{"project/gridRecords", QStringList{"g1"}}, {"grid/g1/path", tif}, {"section/demPath", outside + "/gone.tif"}});
    const Plan plan = inspect(io, {}, "External");
    ASSERT_TRUE(plan.errors.isEmpty());
    const Result result = packageInPlace(plan, {});
    ASSERT_TRUE(result.error.isEmpty()) << result.error.toStdString();
    EXPECT_TRUE(QFileInfo(project + "/External/Grid/grid.tif").isFile());
    EXPECT_TRUE(QFileInfo(project + "/External/Grid/grid.tfw").isFile());
    EXPECT_TRUE(QFileInfo(tif).isFile());  // sources stay
    EXPECT_EQ(packedValue(project + "/tessaron.ini", "grid/g1/path").toString(), "External/Grid/grid.tif");
    EXPECT_EQ(packedValue(project + "/tessaron.ini", "section/demPath").toString(), "");
    ASSERT_EQ(backupFolders(project).size(), 1);
    EXPECT_EQ(result.backupFolder, project + "/" + backupFolders(project).first());
    const QJsonArray manifest = QJsonDocument::fromJson(packagertest::readFile(result.backupFolder + "/manifest.json")).array();
    // The manifest lists documents that were rewritten, not files that were copied: two files were
    // copied here, yet it has one entry. Backup names carry a number from 1 in front.
    ASSERT_EQ(manifest.size(), 1);
    EXPECT_EQ(manifest[0].toObject().value("backup").toString(), "1-tessaron.ini");
    EXPECT_EQ(manifest[0].toObject().value("original").toString(), project + "/tessaron.ini");
    EXPECT_TRUE(stagingFolders(project).isEmpty());
}

TEST_F(PackagerTest, NothingToDoIsRefused)
{
    // The setting holds ordinary text, so the plan has neither a file to copy nor a reference to
    // drop, and the run reports this instead of succeeding without effect.
    writeIni({{"section/comment", "none"}});
    EXPECT_EQ(packageInPlace(inspect(io, {}, "External"), {}).error, "No files to copy or references to remove.");
}

TEST_F(PackagerTest, TouchedFileStopsTheRunBeforeAnythingChanges)
{
    const QString tif = outside + "/grid.tif";
    packagertest::writeGeoTiff(tif);
    writeIni({{"section/demPath", tif}});
    const Plan plan = inspect(io, {}, "External");
    const QByteArray ini = packagertest::readFile(project + "/tessaron.ini");
    QFile touched(tif);
    ASSERT_TRUE(touched.open(QIODevice::ReadWrite));
    // The content stays the same and just the modification time moves, so the time alone must stop
    // the run. Sixty seconds is far more than the coarseness of file system timestamps, which
    // could hide a change made right after the file was written.
    ASSERT_TRUE(touched.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
    touched.close();
    EXPECT_EQ(packageInPlace(plan, {}).error, "File changed since preview: " + tif);
    EXPECT_EQ(packagertest::readFile(project + "/tessaron.ini"), ini);
    EXPECT_FALSE(QFileInfo::exists(project + "/External"));
    EXPECT_TRUE(backupFolders(project).isEmpty());
}

TEST_F(PackagerTest, CancelStopsAtTheNextChunkAndLeavesTheProjectAlone)
{
    const QString big = outside + "/big.hst";
    // Three MiB and 17 bytes, so the copy needs several chunks and there is work left when the
    // cancellation arrives.
    packagertest::writeFile(big, QByteArray(3 * 1048576 + 17, 'x'));
    writeIni({{"section/histogramPath", big}});
    const QByteArray ini = packagertest::readFile(project + "/tessaron.ini");
    int calls = 0;
    const Result result = packageInPlace(inspect(io, {}, "External"), [&](qint64 done, qint64, const QString&) {
        ++calls;
        // Returning true continues. The first call reports 0 bytes and goes on, the second reports
        // a positive count and cancels; a third call would mean that copying went on after the
        // refusal.
        return done == 0;  // cancel once the first chunk is in
    });
    EXPECT_EQ(result.error, "Packaging cancelled. Project references are unchanged.");
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(stagingFolders(project).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(project + "/External"));
    EXPECT_EQ(packagertest::readFile(project + "/tessaron.ini"), ini);
}

TEST_F(PackagerTest, AFailedFinalWriteRestoresTheEarlierOnes)
{
    const QString tif = outside + "/grid.tif";
    packagertest::writeGeoTiff(tif);
    const QString sub = root + "/sub";
    QDir().mkpath(sub);
    // Both projects hold the same bytes and the same file name in different folders, so their
    // backups would collide without numbers.
    const QString drillingProject = R"({"terrainPath": ")" + tif + R"("})";
    packagertest::writeFile(project + "/drilling.json", drillingProject.toUtf8());
    packagertest::writeFile(sub + "/drilling.json", drillingProject.toUtf8());
    writeIni({{"section/demPath", tif}});
    const Plan plan = inspect(io, {sub}, "External");
    ASSERT_EQ(plan.documents.size(), 3);
    const QByteArray ini = packagertest::readFile(project + "/tessaron.ini");
    const QByteArray drilling = packagertest::readFile(project + "/drilling.json");
    // The middle one of the three documents fails, so there is one before it and one after it to
    // find unchanged.
    setWriteFailureHookForTests([&](const QString& path) { return path == project + "/drilling.json"; });
    const Result result = packageInPlace(plan, {});
    // The hook was set through a free function and captures this test's variables by reference, so
    // it is cleared before anything else runs.
    setWriteFailureHookForTests({});
    EXPECT_TRUE(result.error.startsWith(project + "/drilling.json: ")) << result.error.toStdString();
    // The error tells the user where the backups are and that the copies were kept: a failed
    // document write restores the documents but does not delete the new folder.
    EXPECT_TRUE(result.error.endsWith("\nBackups: " + result.backupFolder + "\nCopied files retained at: " + project + "/External"));
    EXPECT_EQ(packagertest::readFile(project + "/tessaron.ini"), ini);
    EXPECT_EQ(packagertest::readFile(project + "/drilling.json"), drilling);
    EXPECT_EQ(packagertest::readFile(sub + "/drilling.json"), drillingProject.toUtf8());
    // Two drilling backups differ only in their leading numbers.
    EXPECT_TRUE(QFileInfo::exists(result.backupFolder + "/2-drilling.json"));
    EXPECT_TRUE(QFileInfo::exists(result.backupFolder + "/3-drilling.json"));
    EXPECT_TRUE(QFileInfo(project + "/External/Section/grid.tif").isFile());

    // The documents go in together: one that cannot be moved into place after the others leaves
    // them all as they were.
    ASSERT_TRUE(QDir(project + "/External").removeRecursively());
    platform::PublishTestHooks hooks;
    hooks.failRename = [&](const QString&, const QString& to) { return to == sub + "/drilling.json"; };
    platform::setPublishTestHooks(hooks);
    const Result late = packageInPlace(plan, {});
    platform::setPublishTestHooks({});
    EXPECT_TRUE(late.error.startsWith("Cannot publish " + sub + "/drilling.json.")) << late.error.toStdString();
    EXPECT_EQ(packagertest::readFile(project + "/tessaron.ini"), ini);
    EXPECT_EQ(packagertest::readFile(project + "/drilling.json"), drilling);
    EXPECT_EQ(packagertest::readFile(sub + "/drilling.json"), drillingProject.toUtf8());
}

// A VRT inside the project is not copied; its text is edited to name the copied source. That makes
// it a document like the settings file, with a backup numbered after it.
TEST_F(PackagerTest, VrtInsideTheProjectIsRewrittenInPlaceAfterABackup)
{
    const QString tif = outside + "/grid.tif";
    packagertest::writeGeoTiff(tif);
    const QString vrt = project + "/mosaic.vrt";
    packagertest::writeFile(vrt, packagertest::vrtOver(tif, false, QString()).toUtf8());
    const QByteArray before = packagertest::readFile(vrt);
    writeIni({{"section/demPath", vrt}});
    const Plan plan = inspect(io, {}, "External");
    ASSERT_TRUE(plan.errors.isEmpty()) << plan.errors.join("\n").toStdString();
    const Result result = packageInPlace(plan, {});
    ASSERT_TRUE(result.error.isEmpty()) << result.error.toStdString();
    const QString after = QString::fromUtf8(packagertest::readFile(vrt));
    // The copy goes to the Section folder because a section setting led to the VRT. The path is
    // relative to the folder of the VRT, which is the project folder itself.
    EXPECT_TRUE(after.contains("relativeToVRT=\"1\">External/Section/grid.tif<")) << after.toStdString();
    EXPECT_EQ(packagertest::readFile(result.backupFolder + "/2-mosaic.vrt"), before);
    // The rewritten VRT opens on the copy.
    QString error;
    const QStringList files = datasetDependencies(vrt, &error);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_TRUE(files.contains(project + "/External/Section/grid.tif"));
}

// The plan is made while the GeoPackage is closed and the -wal file appears afterwards, so the run
// has to repeat the lock check and not rely on the plan.
TEST_F(PackagerTest, GeoPackageOpenForEditingStopsTheRun)
{
    const QString gpkg = outside + "/design.gpkg";
    GDALAllRegister();
    // Zero width, height and bands create a vector dataset. It must be closed before the plan is
    // made so that GDAL has written it out and let go of it.
    GDALDatasetH dataset = GDALCreate(GDALGetDriverByName("GPKG"), gpkg.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr);
    ASSERT_NE(dataset, nullptr);
    GDALDatasetCreateLayer(dataset, "holes", nullptr, wkbPoint, nullptr);
    GDALClose(dataset);
    writeIni({{"drilling/designGeoPackage", gpkg}});
    const Plan plan = inspect(io, {}, "External");
    packagertest::writeFile(gpkg + "-wal", "");
    const Result result = packageInPlace(plan, {});
    EXPECT_TRUE(result.error.startsWith("GeoPackage has SQLite journal/locking files: " + gpkg)) << result.error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(project + "/External"));
}

// An ERS grid is a text header, grid.ers, beside a data file of the same name without a suffix.
// Copying the header alone would give a grid that cannot be read, hence two files to copy.
TEST_F(PackagerTest, ErMapperGridTravelsWithItsDataFile)
{
    const QString ers = outside + "/grid.ers";
    GDALAllRegister();
    GDALDatasetH dataset = GDALCreate(GDALGetDriverByName("ERS"), ers.toUtf8().constData(), 4, 4, 1, GDT_Float32, nullptr);
    ASSERT_NE(dataset, nullptr);
    // Origin 500000, 7000040 with cells of 10 by 10, rows running south: four rows end at 7000040
    // - 4 * 10 = 7000000.
    double transform[6] = {500000, 10, 0, 7000040, 0, -10};
    GDALSetGeoTransform(dataset, transform);
    GDALClose(dataset);
    writeIni({{"project/gridRecords", QStringList{"g1"}}, {"grid/g1/path", ers}});
    const Plan plan = inspect(io, {}, "External");
    ASSERT_TRUE(plan.errors.isEmpty()) << plan.errors.join("\n").toStdString();
    EXPECT_EQ(plan.filesToCopy, 2);
    const Result result = packageInPlace(plan, {});
    ASSERT_TRUE(result.error.isEmpty()) << result.error.toStdString();
    EXPECT_TRUE(QFileInfo(project + "/External/Grid/grid").isFile());
    QString error;
    // Asking for the dependencies of the copy shows that its header finds the data file at the new
    // place.
    datasetDependencies(project + "/External/Grid/grid.ers", &error);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
}
