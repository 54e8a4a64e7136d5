/*
 * Checks the ZIP export from start to finish. inspectArchive turns a project folder into a plan of
 * documents, entries, folders and errors, and exportZip stages, compresses and publishes what the
 * plan lists. Tests change the plan or the files on disk between those two calls, then examine the
 * result with the unzip program, which has to be installed. One test works on a handmade archive
 * and checks only how entry times are set. A rule that runs through the failure cases is that a
 * refused or stopped export leaves no new ZIP behind.
 */
#include "PackagerFixture.h"

#include "common/SurveyProject.h"
#include "core/Paths.h"
#include "core/ZipEntryTimes.h"
#include "core/archive/Manifest.h"
#include "packager/PackageOperations.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <sys/time.h>

#include <cpl_string.h>
#include <cpl_vsi.h>

using namespace ui::packager;
using packagertest::PackagerTest;

namespace {

// A generated survey project with a GeoTIFF (and world file) and a VRT over it linked from outside.
class ZipExportTest : public PackagerTest {
protected:
    void SetUp() override
    {
        // The base has to run first, because it creates the root and outside folders used below.
        PackagerTest::SetUp();
        testsupport::SurveyProjectOptions options;
        options.lines = 2;
        options.stations = 7;
        options.gates = 20;
        QString error;
        // This replaces the empty project folder of the base class with a generated one, so later
        // calls to writeIni and packedValue work on real survey data.
        project = testsupport::makeSurveyProject(root + "/survey", options, &error);
        ASSERT_FALSE(project.isEmpty()) << error.toStdString();
        project = QFileInfo(project).canonicalFilePath();
        tif = outside + "/grid.tif";
        // This also writes grid.tfw, which no setting names, so the packager has to find it
        // through the raster it belongs to.
        packagertest::writeGeoTiff(tif, true);
        vrt = outside + "/mosaic.vrt";
        packagertest::writeFile(vrt, packagertest::vrtOver(tif, false, QString()).toUtf8());
        // writeIni adds to the ini in the current project folder, so it must come after project
        // has been replaced.
        writeIni({{"project/gridRecords", QStringList{"g1", "g2"}}, {"grid/g1/path", tif}, {"grid/g2/path", vrt}});
    }

    // The -Z1 option prints bare entry names, one per line, in the order of the ZIP's directory.
    static QStringList zipNames(const QString& zip)
    {
        return packagertest::runTool("unzip", {"-Z1", zip});
    }

    QString tif;
    QString vrt;
};

TEST_F(ZipExportTest, PortableZipHoldsTheProjectAndItsLinkedFilesThinned)
{
    // A folder with nothing in it reaches a ZIP only through an entry of its own, whose name ends
    // in a slash.
    QDir().mkpath(project + "/notes/empty");
    const QByteArray archiveBefore = packagertest::readFile(project + "/project.archive");
    // The arguments after the folder list choose whether to take subprojects, whether to take
    // every project file, and the thinning step.
    const ArchivePlan plan = inspectArchive(io, {project}, false, true, 3);
    ASSERT_TRUE(plan.plan.errors.isEmpty()) << plan.plan.errors.join("\n").toStdString();
    const QString zip = project + "/out.zip";
    // A bare output name is placed in the project folder, and the empty callback means that
    // nothing follows or stops the run.
    const Result result = exportZip(plan, "out.zip", {});
    ASSERT_TRUE(result.error.isEmpty()) << result.error.toStdString();
    // The linked files are copied into the ZIP, but the open project goes on using its own paths,
    // so no moves are reported.
    EXPECT_TRUE(result.relocations.isEmpty());

    int exitCode = -1;
    packagertest::runTool("unzip", {"-t", zip}, &exitCode);
    EXPECT_EQ(exitCode, 0);
    const QStringList names = zipNames(zip);
    for (const QString& name : QStringList{"project.archive", "tessaron.ini", "External/Grid/grid.tif",
                                           "External/Grid/grid.tfw", "External/Grid/mosaic.vrt", "notes/", "notes/empty/"})
        EXPECT_TRUE(names.contains(name)) << name.toStdString();
    // Names must be relative and must not climb with a .. part, or unpacking could write outside
    // the chosen folder.
    for (const QString& name : names)
        EXPECT_FALSE(name.startsWith('/') || name == ".." || name.startsWith("../") || name.contains("/../"))
            << name.toStdString();
    // The staging folder's name starts with a dot, so it would not be listed without the Hidden
    // filter.
    EXPECT_TRUE(QDir(project).entryList({".packager-*"}, QDir::Dirs | QDir::Hidden).isEmpty());

    // Unpacked elsewhere: thinned lines, relative references, the open project untouched.
    const QString unpacked = root + "/unpacked";
    packagertest::runTool("unzip", {"-q", zip, "-d", unpacked}, &exitCode);
    ASSERT_EQ(exitCode, 0);
    std::error_code ec;
    const core::archive::Manifest original = core::archive::loadManifest(core::toFsPath(project + "/project.archive"), ec);
    const core::archive::Manifest thinned = core::archive::loadManifest(core::toFsPath(unpacked + "/project.archive"), ec);
    ASSERT_FALSE(ec) << ec.message();
    ASSERT_EQ(thinned.lines.size(), original.lines.size());
    // Adding 2 before dividing by 3 rounds up, since the first station is always kept: 7 stations
    // keep indexes 0, 3 and 6, and (7 + 2) / 3 is 3.
    for (size_t i = 0; i < thinned.lines.size(); ++i)
        EXPECT_EQ(thinned.lines[i].stationCount, (original.lines[i].stationCount + 2) / 3);
    // Thinning must work on a staged copy, so the project's own manifest keeps its exact bytes.
    EXPECT_EQ(packagertest::readFile(project + "/project.archive"), archiveBefore);
    EXPECT_TRUE(packedValue(unpacked + "/tessaron.ini", "project/packagedFilePathsRelativeToIni").toBool());
    EXPECT_EQ(packedValue(unpacked + "/tessaron.ini", "grid/g1/path").toString(), "External/Grid/grid.tif");
    const QString packedVrt = QString::fromUtf8(packagertest::readFile(unpacked + "/External/Grid/mosaic.vrt"));
    EXPECT_TRUE(packedVrt.contains("relativeToVRT=\"1\">grid.tif<")) << packedVrt.toStdString();
    // The flag belongs in the packed ini alone; in the open project the key must not even exist.
    EXPECT_FALSE(packedValue(project + "/tessaron.ini", "project/packagedFilePathsRelativeToIni").isValid());
}

TEST_F(ZipExportTest, RefusesBadOutputNames)
{
    ArchivePlan plan = inspectArchive(io, {project}, false, false, 1);
    const struct {
        QString name;
        QString error;
    } cases[] = {
        {"  ", "Choose a ZIP filename in an existing folder."},
        {"out.txt", "Choose a ZIP filename in an existing folder."},
        {root + "/missing/out.zip", "Choose a ZIP filename in an existing folder."},
        {"TESSARON.INI.zip", ""},
    };
    for (const auto& c : cases) {
        if (c.error.isEmpty())
            continue;
        // A blank name, a wrong extension and a missing folder all get the same message.
        EXPECT_EQ(exportZip(plan, c.name, {}).error, c.error) << c.name.toStdString();
    }
    // A linked input is never overwritten, whatever the case of its name.
    const QString linkedZip = outside + "/Linked.zip";
    packagertest::writeFile(linkedZip, "zip");
    // The entry is added by hand to stand for a linked ZIP, with its size of 3 bytes. The output
    // name then differs from it only in case, and on a file system that ignores case both would be
    // one file.
    plan.plan.entries.append(Entry{linkedZip, project + "/External/Map/Linked.zip", {}, 3, {}, true, true, {}, {}});
    EXPECT_EQ(exportZip(plan, outside + "/linked.ZIP", {}).error, "The ZIP output cannot replace a project input file.");
    // The values 0 and 101 lie just outside the range on either side. The plan is changed
    // directly, so exportZip must check the step itself and not rely on inspectArchive.
    plan.subsample = 0;
    EXPECT_EQ(exportZip(plan, "out.zip", {}).error, "Sub-sample must be between 1 and 100.");
    plan.subsample = 101;
    EXPECT_EQ(exportZip(plan, "out.zip", {}).error, "Sub-sample must be between 1 and 100.");
    EXPECT_FALSE(QFileInfo::exists(project + "/out.zip"));
}

TEST_F(ZipExportTest, NamesDifferingOnlyInCaseConflict)
{
    ArchivePlan plan = inspectArchive(io, {project}, false, false, 1);
    const QString other = outside + "/GRID.TIF";
    packagertest::writeFile(other, "x");
    // The fixture's ini already brings in External/Grid/grid.tif. Both names can stand side by
    // side in a ZIP, but unpacking on a file system that ignores case would make one overwrite the
    // other.
    plan.plan.entries.append(Entry{other, project + "/External/Grid/GRID.TIF", {}, 1,
                                   QFileInfo(other).fileTime(QFileDevice::FileModificationTime), true, true, {}, {}});
    EXPECT_EQ(exportZip(plan, "out.zip", {}).error, "Conflicting archive destination: External/Grid/GRID.TIF");
    EXPECT_FALSE(QFileInfo::exists(project + "/out.zip"));
}

TEST_F(ZipExportTest, EntryNamesThatCouldLeaveTheTargetFolderAreRefused)
{
    // Each round copies this plan and adds one bad entry, so an error can come only from the
    // destination under test.
    const ArchivePlan base = inspectArchive(io, {project}, false, false, 1);
    const QString source = outside + "/evil.txt";
    packagertest::writeFile(source, "x");
    const QDateTime time = QFileInfo(source).fileTime(QFileDevice::FileModificationTime);
    // Each a legal file name here; extractors that honour '\\' or drive letters write them elsewhere.
    const QStringList destinations{project + "/..\\..\\evil.txt", project + "/Docs\\evil.txt",
                                   project + "/C:evil.txt", project + "/../evil.txt", project + "/Docs/../../evil.txt"};
    for (const QString& destination : destinations) {
        ArchivePlan plan = base;
        plan.plan.entries.append(Entry{source, destination, {}, 1, time, true, true, {}, {}});
        EXPECT_EQ(exportZip(plan, "out.zip", {}).error, "Archive destination escapes the project: " + destination)
            << destination.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(project + "/out.zip"));
    // Dots are refused only where a whole path part is two dots. Inside a longer name, or in front
    // of one, they are ordinary characters, and a leading C without a colon is no drive letter.
    for (const QString& name : {QStringLiteral("a..b.txt"), QStringLiteral("Docs/..x/y"), QStringLiteral("C.txt")})
        EXPECT_TRUE(core::isSafeArchiveEntryName(name)) << name.toStdString();
}

TEST_F(ZipExportTest, EntriesCarryTheirSourcesModificationTimes)
{
    QDir().mkpath(project + "/notes/empty");
    // The seconds are all even because the time field of a ZIP entry counts in steps of two
    // seconds; an odd second could not be matched exactly.
    const struct {
        QString path;
        QString entry;
        QDateTime time;
    } cases[] = {
        {tif, "External/Grid/grid.tif", QDateTime(QDate(2019, 3, 4), QTime(5, 6, 8))},
        {project + "/tessaron.ini", "tessaron.ini", QDateTime(QDate(2024, 12, 31), QTime(23, 59, 58))},
        {project + "/notes/empty", "notes/empty/", QDateTime(QDate(2020, 1, 2), QTime(3, 4, 6))},
    };
    for (const auto& c : cases) {
        // utimes takes the access time and then the modification time, and both get the same whole
        // second. This runs after the files and folders are made, since writing to them would move
        // the times again, and before the plan, since exportZip refuses files that changed after
        // it.
        const timeval both[2] = {{c.time.toSecsSinceEpoch(), 0}, {c.time.toSecsSinceEpoch(), 0}};
        ASSERT_EQ(::utimes(QFile::encodeName(c.path).constData(), both), 0) << c.path.toStdString();
    }
    const ArchivePlan plan = inspectArchive(io, {project}, false, true, 1);
    ASSERT_TRUE(plan.plan.errors.isEmpty()) << plan.plan.errors.join("\n").toStdString();
    ASSERT_EQ(exportZip(plan, "out.zip", {}).error, QString());
    // The -T option prints times as yyyymmdd.hhmmss, the form the stamps below are built in.
    const QStringList listing = packagertest::runTool("unzip", {"-Z", "-T", project + "/out.zip"});
    for (const auto& c : cases) {
        const QString stamp = c.time.toString("yyyyMMdd.hhmmss");
        // The space in front and the end anchor make the whole entry name match, so a longer path
        // ending in the same name does not count.
        EXPECT_TRUE(listing.filter(QRegularExpression(" " + QRegularExpression::escape(stamp) + " "
                                                      + QRegularExpression::escape(c.entry) + "$")).size() == 1)
            << c.entry.toStdString() << " at " << stamp.toStdString() << "\n" << listing.join("\n").toStdString();
    }
    // An entry whose date field is zero is listed as 19800000, with month and day 0.
    EXPECT_TRUE(listing.filter(QRegularExpression(" 19800000\\.")).isEmpty()) << "no entry without a date";
}

// Little-endian fields, as ZIP records hold them.
QByteArray le(quint64 value, int bytes)
{
    QByteArray out;
    // The lowest byte goes first, so 0x04034b50 in four bytes comes out as 50 4b 03 04, the mark
    // that opens a local file header.
    for (int i = 0; i < bytes; ++i)
        out += char((value >> (8 * i)) & 0xff);
    return out;
}

TEST(ZipEntryTimes, Zip64ArchivesAreFollowedThroughTheirOwnRecords)
{
    // One stored empty entry whose offsets and counts stand only in the ZIP64 records, as a
    // writer leaves them for an archive past 4 GiB or 65,535 entries.
    const QByteArray local = le(0x04034b50, 4) + le(45, 2) + le(0, 2) + le(0, 2) + le(0, 4) + le(0, 4) + le(0, 4)
        + le(0, 4) + le(1, 2) + le(0, 2) + "a";
    // The offset field holds 0xffffffff, which sends the reader to the extra field for the real
    // value. That field takes 12 bytes: a 2-byte id of 1, a 2-byte length of 8, and the 8-byte
    // offset, here 0 because the local header opens the file.
    const QByteArray central = le(0x02014b50, 4) + le(45, 2) + le(45, 2) + le(0, 2) + le(0, 2) + le(0, 4) + le(0, 4)
        + le(0, 4) + le(0, 4) + le(1, 2) + le(12, 2) + le(0, 2) + le(0, 2) + le(0, 2) + le(0, 4) + le(0xffffffff, 4)
        + "a" + le(1, 2) + le(8, 2) + le(0, 8);
    // These offsets follow from the sizes of the parts: the local header with its name is 31 bytes
    // and the directory entry 59, so the directory starts at 31 and the ZIP64 record at 90. The
    // parts must be written in this order for the offsets to hold.
    const quint64 centralAt = quint64(local.size());
    const quint64 recordAt = centralAt + quint64(central.size());
    // The 44 is the length of what follows that field: the full record has 56 bytes, less 4 for
    // the signature and 8 for the length itself.
    const QByteArray record = le(0x06064b50, 4) + le(44, 8) + le(45, 2) + le(45, 2) + le(0, 4) + le(0, 4) + le(1, 8)
        + le(1, 8) + le(quint64(central.size()), 8) + le(centralAt, 8);
    // A reader starts from the end record, finds this locator in the 20 bytes before it, and
    // follows the stored offset to the ZIP64 record.
    const QByteArray locator = le(0x07064b50, 4) + le(0, 4) + le(recordAt, 8) + le(1, 4);
    // Counts of 0xffff and sizes of 0xffffffff mean that the true values stand in the ZIP64
    // record. Taken literally, they would point far past the end of this small file.
    const QByteArray end = le(0x06054b50, 4) + le(0, 2) + le(0, 2) + le(0xffff, 2) + le(0xffff, 2)
        + le(0xffffffff, 4) + le(0xffffffff, 4) + le(0, 2);
    QTemporaryDir dir;
    const QString zip = dir.filePath("zip64.zip");
    packagertest::writeFile(zip, local + central + record + locator + end);

    QString error;
    ASSERT_TRUE(core::setZipEntryTimes(zip, {{"a", QDateTime(QDate(2021, 6, 7), QTime(8, 9, 10))}}, &error))
        << error.toStdString();
    const QStringList listing = packagertest::runTool("unzip", {"-Z", "-T", zip});
    EXPECT_EQ(listing.filter(QRegularExpression(" 20210607\\.080910 a$")).size(), 1) << listing.join("\n").toStdString();
    int exitCode = -1;
    // The listing shows what the directory holds, while a test run also opens the entry through
    // its local header, so both copies of the entry's data are read.
    packagertest::runTool("unzip", {"-tq", zip}, &exitCode);
    EXPECT_EQ(exitCode, 0) << "local header and directory agree";
    // Before ZIP dates begin: the first one they have.
    ASSERT_TRUE(core::setZipEntryTimes(zip, {{"a", QDateTime(QDate(1975, 1, 1), QTime(1, 2, 3))}}, &error));
    // The year in a ZIP date counts from 1980 and cannot be negative, so 1975 is raised to the
    // start of 1980, time of day included.
    EXPECT_EQ(packagertest::runTool("unzip", {"-Z", "-T", zip}).filter(QRegularExpression(" 19800101\\.000000 a$")).size(), 1);
}

TEST_F(ZipExportTest, CancelWhilePublishingKeepsTheOlderZip)
{
    const ArchivePlan plan = inspectArchive(io, {project}, false, false, 1);
    const QString zip = project + "/out.zip";
    // The older file at the output path is only text, which is enough to tell whether it was
    // replaced.
    packagertest::writeFile(zip, "older archive");
    const QByteArray before = QCryptographicHash::hash(packagertest::readFile(zip), QCryptographicHash::Sha256);
    // The callback returns false once the reported file is the output itself. Staging and
    // compressing go through, and the stop falls at the last step, where the old file is most at
    // risk.
    const Result result = exportZip(plan, zip, [&](qint64, qint64, const QString& file) { return file != zip; });
    EXPECT_EQ(result.error, "ZIP export cancelled. The project is unchanged.");
    EXPECT_EQ(QCryptographicHash::hash(packagertest::readFile(zip), QCryptographicHash::Sha256), before);
    EXPECT_TRUE(QDir(project).entryList({".packager-*"}, QDir::Dirs | QDir::Hidden).isEmpty());
}

TEST_F(ZipExportTest, SourceEditedAfterThePreviewStopsTheExport)
{
    const ArchivePlan plan = inspectArchive(io, {project}, false, false, 1);
    // The world file is rewritten after the plan was made. It is a sidecar that the settings never
    // mention, so the error shows that such files are checked against the preview too.
    packagertest::writeFile(outside + "/grid.tfw", "10\n0\n0\n-10\n1\n2\n");
    const Result result = exportZip(plan, "out.zip", {});
    EXPECT_EQ(result.error, "File changed since preview: " + outside + "/grid.tfw");
    EXPECT_FALSE(QFileInfo::exists(project + "/out.zip"));
}

TEST_F(ZipExportTest, ArchivePlanRules)
{
    // Out-of-range sub-sampling is reported and the plan is otherwise complete.
    const ArchivePlan bad = inspectArchive(io, {project}, false, false, 101);
    EXPECT_TRUE(bad.plan.errors.contains("Sub-sample must be between 1 and 100."));
    // The plan keeps the step as it was given and does not move it into range.
    EXPECT_EQ(bad.subsample, 101);
    EXPECT_GT(bad.plan.filesToCopy, 3);

    // Backups, staging folders and ZIPs stay out; a link is refused.
    QDir().mkpath(project + "/packager-backup-20260101-000000-000-abcdef12");
    QDir().mkpath(project + "/.packager-xyz");
    packagertest::writeFile(project + "/old.zip", "zip");
    packagertest::writeFile(project + "/notes.txt", "n");
    // Every project file is asked for here, so whatever is left out is left out by rule and not
    // for want of asking.
    ArchivePlan all = inspectArchive(io, {project}, false, true, 1);
    for (const Entry& entry : all.plan.entries) {
        EXPECT_FALSE(entry.path.contains("packager-")) << entry.path.toStdString();
        EXPECT_FALSE(entry.path.endsWith(".zip")) << entry.path.toStdString();
    }
    // The link is made after the first plan, which was checked without it. Its target is a raster
    // the project already uses, yet the link itself is still an error.
    QFile::link(tif, project + "/linked.tif");
    all = inspectArchive(io, {project}, false, true, 1);
    EXPECT_TRUE(all.plan.errors.contains(
        "Project contains a linked file/folder; copy it into the project before exporting: " + project + "/linked.tif"));
}

TEST_F(ZipExportTest, SubprojectsMapIntoTheArchiveOnceEach)
{
    // Both folders have the same last name, so the second one mapped needs a number to keep the
    // two apart in the ZIP.
    const QString subA = root + "/a/site";
    const QString subB = root + "/b/site";
    for (const QString& sub : {subA, subB}) {
        QDir().mkpath(sub);
        QSettings ini(sub + "/tessaron.ini", QSettings::IniFormat);
        ini.setValue("parentProject/subProjects", QStringList{project});  // lists its parent: no loop
        ini.sync();
    }
    // The list names subA twice. It must be mapped only once, while the rewritten list below still
    // has three items in their old order.
    writeIni({{"parentProject/subProjects", QStringList{subA, subB, subA}}, {"parentProject/activeSubProject", subB}});
    const ArchivePlan plan = inspectArchive(io, {project}, true, false, 1);
    EXPECT_EQ(plan.folderMap.value(subA), project + "/Subprojects/site");
    EXPECT_EQ(plan.folderMap.value(subB), project + "/Subprojects/site-2");
    // The three folders are the project and its two subprojects; neither the repeated item nor the
    // link back to the parent adds another.
    EXPECT_EQ(plan.folderMap.size(), 3);
    const Document& ini = plan.plan.documents.first();
    EXPECT_EQ(ini.values.value("parentProject/subProjects").toStringList(),
              QStringList({"Subprojects/site", "Subprojects/site-2", "Subprojects/site"}));
    EXPECT_EQ(ini.values.value("parentProject/activeSubProject").toString(), "Subprojects/site-2");
    const ArchivePlan without = inspectArchive(io, {project}, false, false, 1);
    // When subprojects are left out, the active one would not be in the ZIP, so the setting falls
    // back to a dot, the project folder itself.
    EXPECT_EQ(without.plan.documents.first().values.value("parentProject/activeSubProject").toString(), ".");
}

TEST_F(ZipExportTest, DigitisingCsvsOfManifestLinesAreProjectData)
{
    std::error_code ec;
    const core::archive::Manifest manifest = core::archive::loadManifest(core::toFsPath(project + "/project.archive"), ec);
    ASSERT_FALSE(manifest.lines.empty());
    const QString line = QString::fromStdString(manifest.lines.front().lineId);
    // Two names follow the pattern of a line id and a plain number. The other two come close: one
    // has a leading zero, and the other starts with an id that is not meant to be in the manifest.
    for (const QString& name : QStringList{line + "-inter1.csv", line + "-inter12.csv", line + "-inter01.csv", "999999-inter1.csv"})
        packagertest::writeFile(project + "/" + name, "station,depth\n");
    // Other project files are not asked for, so a CSV gets in only if it is recognised as project
    // data.
    const ArchivePlan plan = inspectArchive(io, {project}, false, false, 1);
    QStringList names;
    for (const Entry& entry : plan.plan.entries)
        if (entry.path.endsWith(".csv"))
            names << QFileInfo(entry.path).fileName();
    // Sorting makes the check independent of the plan's order. The dot sorts before the digit 2,
    // so inter1.csv comes ahead of inter12.csv.
    names.sort();
    EXPECT_EQ(names, QStringList({line + "-inter1.csv", line + "-inter12.csv"}));
    for (const Group& group : plan.plan.groups)
        if (group.path.endsWith("-inter1.csv")) {
            EXPECT_EQ(group.labels, QStringList("Digitising"));
        }
    const ArchivePlan all = inspectArchive(io, {project}, false, true, 1);
    int csvs = 0;
    for (const Entry& entry : all.plan.entries)
        csvs += entry.path.endsWith(".csv");
    // Asking for all files adds the two unrecognised CSVs. A total of 4 and not 6 shows that the
    // recognised ones are not listed a second time.
    EXPECT_EQ(csvs, 4);
}

// Entries are compressed side by side and joined in order: a large file (compressed outside
// memory) among small ones comes back whole, and a run stopped while compressing leaves no ZIP,
// no staging folder and no compressed parts behind.
TEST_F(ZipExportTest, EntriesJoinInOrderWholeAndAStopLeavesNothing)
{
    const QString big = outside + "/survey.hst";
    // The odd 123 bytes keep the size off a whole number of mebibytes, so the last block read is a
    // short one.
    QByteArray bytes(17 * 1048576 + 123, '\0');
    // Marks fall every 4093 bytes and count upwards. That step is just short of 4096, so they
    // shift from one 4 KiB block to the next, and swapped or repeated blocks would change the
    // content.
    for (qsizetype i = 0; i < bytes.size(); i += 4093)
        bytes[i] = char(i / 4093);
    packagertest::writeFile(big, bytes);
    writeIni({{"section/histogramFile", big}});
    QDir().mkpath(project + "/notes/empty");
    const ArchivePlan plan = inspectArchive(io, {project}, false, true, 1);
    ASSERT_TRUE(plan.plan.errors.isEmpty()) << plan.plan.errors.join("\n").toStdString();

    const QString zip = project + "/out.zip";
    const Result result = exportZip(plan, zip, {});
    ASSERT_TRUE(result.error.isEmpty()) << result.error.toStdString();
    // Every entry's data checked against its CRC, which GDAL took from the source bytes.
    int exitCode = -1;
    packagertest::runTool("unzip", {"-t", zip}, &exitCode);
    EXPECT_EQ(exitCode, 0);
    // Folders first, then the files in the plan's order.
    QStringList expected;
    // The plan's folders can include the project itself, whose relative path is a dot; it gets no
    // entry of its own.
    for (const QString& folder : plan.folders)
        if (QDir(project).relativeFilePath(folder) != ".")
            expected << QDir(project).relativeFilePath(folder) + "/";
    // Entries that are not ready are left out of the expected names.
    for (const Entry& entry : plan.plan.entries)
        if (entry.ready)
            expected << QDir(project).relativeFilePath(entry.destination);
    // Comparing the full lists checks the order as well as the names, and leaves no room for an
    // extra entry.
    EXPECT_EQ(zipNames(zip), expected);
    EXPECT_EQ(expected.filter(QRegularExpression("/survey\\.hst$")).size(), 1) << expected.join(" ").toStdString();

    // Stopped once compressing has begun (staging ends with a report naming no file).
    const QString second = project + "/second.zip";
    bool compressing = false;
    // Reports during staging name a file and are let through. The first one without a name sets
    // the flag and also continues; the next report that names a file returns false, so the stop
    // comes while entries are being compressed.
    const Result stopped = exportZip(plan, second, [&](qint64, qint64, const QString& file) {
        compressing = compressing || file.isEmpty();
        return !compressing || file.isEmpty();
    });
    // Without this check, a run that never sent an unnamed report would not be stopped where the
    // test means it to be.
    EXPECT_TRUE(compressing);
    EXPECT_EQ(stopped.error, "ZIP export cancelled. The project is unchanged.");
    EXPECT_FALSE(QFileInfo::exists(second));
    EXPECT_TRUE(QDir(project).entryList({".packager-*"}, QDir::Dirs | QDir::Hidden).isEmpty());
    // GDAL's in-memory files belong to the process and outlive the export, so leftover parts would
    // still be listed here. The list is null when there is nothing to show, which the loop allows
    // for.
    char** memoryFiles = VSIReadDir("/vsimem/");
    for (char** name = memoryFiles; name && *name; ++name)
        EXPECT_FALSE(QString::fromUtf8(*name).startsWith("tessaron-packager")) << *name;
    // The caller owns the list that VSIReadDir returns; CSLDestroy frees it and accepts null.
    CSLDestroy(memoryFiles);
}

}  // namespace
