// Writes that fail part-way through the real programs: a disk that fills up at many points (a small
// tmpfs in a private mount namespace of the child), and each file of a project read-only in turn
// to another account. Every failure names a file and the system's reason, the project or output
// is whole old or whole new, and the next run with room finishes it with nothing hidden left.

#include "CliRunner.h"

#include "apps/tilvane/cli/CliFixtures.h"
#include "common/WriterProcesses.h"
#include "ImportedSurvey.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

// Named: the suite's test files share one unity build.
namespace failingwrites {

const QString kTessaron = QStringLiteral(TESSARON_EXE);
const QString kTilvane = QStringLiteral(TILVANE_PROGRAM);

QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Hidden entries in the folder and in its subfolders.
QStringList hiddenEntries(const QString& folder)
{
    QStringList found;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (it.fileName().startsWith(QLatin1Char('.')))
            found << QDir(folder).relativeFilePath(path);
    }
    return found;
}

// Regular files (not hidden) in the folder and its subfolders.
QStringList visibleFiles(const QString& folder)
{
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << QDir(folder).relativeFilePath(it.next());
    found.sort();
    return found;
}

class FailingWrites : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        base = QFileInfo(root.path()).canonicalFilePath();
        // Another account must reach the inputs and the projects.
        ASSERT_EQ(::chmod(QFile::encodeName(base).constData(), 0755), 0);
        four = surveyConfig("four", 11, 4, 50);
        other = surveyConfig("other", 12, 3, 50);
        grown = surveyConfig("grown", 11, 6, 60);
        pristine = base + "/pristine";
        const ProgramRun made = runTessaron({"--import-json", four, "--output", pristine});
        ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
        ASSERT_EQ(hiddenEntries(pristine).join(' ').toStdString(), "");
    }

    QString surveyConfig(const char* name, std::uint64_t seed, int lines, int stations)
    {
        const QString folder = base + '/' + name;
        const QString config = generateCsvSurvey(folder, seed, lines, stations);
        QDirIterator it(folder, QDir::Files);
        while (it.hasNext())
            ::chmod(QFile::encodeName(it.next()).constData(), 0644);
        ::chmod(QFile::encodeName(folder).constData(), 0755);
        return config;
    }

    // The DAT of the project's GDF export (what a user reads of it); empty with `said` set when
    // the export failed.
    QByteArray exported(const QString& project, QString* said = nullptr)
    {
        const QString out = base + "/read";
        QFile::remove(out + ".dat");
        QFile::remove(out + ".dfn");
        const ProgramRun run = runTessaron({"--export-gdf", out, project});
        if (said)
            *said = run.err;
        return run.exitCode == 0 ? bytesOf(out + ".dat") : QByteArray();
    }

    // A copy of the pristine project.
    QString copyOfPristine(const QString& name)
    {
        const QString copy = base + '/' + name;
        if (QFileInfo::exists(copy))
            QDir(copy).removeRecursively();
        EXPECT_EQ(QProcess::execute("/bin/cp", {"-a", pristine, copy}), 0);
        return copy;
    }

    // What the project reads as after the import `arguments` (with "@P" for the project) ran with room.
    QByteArray freshAfter(const QStringList& arguments)
    {
        const QString project = copyOfPristine("fresh");
        QStringList filled = arguments;
        filled.replaceInStrings("@P", project);
        const ProgramRun run = runTessaron(filled, base);
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        return exported(project);
    }

    QTemporaryDir root;
    QString base;
    QString four, other, grown, pristine;
};

// Whether a private mount namespace with a tmpfs can be made here; empty when it can, else why not.
QString mountNamespaceRefusal(const QString& at)
{
    const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
    if (unshare.isEmpty())
        return QStringLiteral("unshare (util-linux) is not installed");
    QProcess probe;
    probe.setProcessChannelMode(QProcess::MergedChannels);
    probe.start(unshare, {"--mount", "--propagation", "private", "sh", "-c",
                          "mount -t tmpfs -o size=64k tmpfs \"$0\"", at});
    if (!probe.waitForFinished(30000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        return QStringLiteral("a private mount namespace with a tmpfs cannot be made here (it needs root): %1")
            .arg(QString::fromLocal8Bit(probe.readAll()).trimmed());
    return {};
}

// In a private mount namespace: a 4 MB tmpfs at the mount point holding a copy of `project` (when
// given) as "proj" and an empty "out", filled up to `freeKb` free; `command` runs there, then again
// once the filler is gone. What each run said and left is copied out into `results`.
const char* const kFullDiskScript = R"(
M=$1; SOURCE=$2; FREE=$3; R=$4; shift 4
mount -t tmpfs -o size=4m tmpfs "$M" || exit 97
if [ -n "$SOURCE" ]; then cp -a "$SOURCE" "$M/proj" || exit 98; fi
mkdir -p "$M/out" "$R"
avail=$(df -k --output=avail "$M" | tail -1)
fill=$((avail - FREE))
if [ "$fill" -gt 0 ]; then dd if=/dev/zero of="$M/filler" bs=1k count="$fill" 2>/dev/null; fi
"$@" >"$R/first.out" 2>"$R/first.err"; echo $? >"$R/first.rc"
[ -d "$M/proj" ] && cp -a "$M/proj" "$R/proj-first"
cp -a "$M/out" "$R/out-first"
rm -f "$M/filler"
"$@" >"$R/next.out" 2>"$R/next.err"; echo $? >"$R/next.rc"
[ -d "$M/proj" ] && cp -a "$M/proj" "$R/proj-next"
cp -a "$M/out" "$R/out-next"
exit 0
)";

struct FullDiskRun {
    int firstExit = -1;
    QString firstErr;
    int nextExit = -1;
    QString nextErr;
    QString results;
};

FullDiskRun runOnFullDisk(const QString& base, const QString& mountPoint, const QString& project, int freeKb,
                          const QString& program, const QStringList& arguments)
{
    FullDiskRun run;
    run.results = QStringLiteral("%1/results-%2").arg(base).arg(freeKb);
    QDir(run.results).removeRecursively();
    QProcess child;
    child.setProcessEnvironment(headlessProgramEnvironment());
    child.setWorkingDirectory(base);
    child.start(QStringLiteral("unshare"), QStringList{"--mount", "--propagation", "private", "sh", "-c",
                                                       QString::fromLatin1(kFullDiskScript), "sh", mountPoint, project,
                                                       QString::number(freeKb), run.results, program}
                                               + arguments);
    if (!child.waitForFinished(240000) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
        ADD_FAILURE() << "the full-disk child failed: " << child.readAllStandardError().toStdString();
        return run;
    }
    run.firstExit = bytesOf(run.results + "/first.rc").trimmed().toInt();
    run.firstErr = QString::fromUtf8(bytesOf(run.results + "/first.err"));
    run.nextExit = bytesOf(run.results + "/next.rc").trimmed().toInt();
    run.nextErr = QString::fromUtf8(bytesOf(run.results + "/next.err"));
    return run;
}

// Free space left before each run: every few KB where the failures crowd, wider beyond.
QList<int> freeSpaces()
{
    QList<int> kb;
    for (int k = 0; k < 32; k += 4)
        kb << k;
    for (int k = 32; k < 160; k += 8)
        kb << k;
    for (int k = 160; k <= 1200; k += 40)
        kb << k;
    return kb;
}

// Every failure on a full disk names a file of the run and the system's reason, and never calls a
// file that could not be written a wrong kind of file.
void expectFullDiskNamed(const FullDiskRun& run, const QString& mountPoint)
{
    EXPECT_TRUE(run.firstErr.contains(QLatin1String("No space left on device"))) << run.firstErr.toStdString();
    EXPECT_TRUE(run.firstErr.contains(mountPoint + '/')) << "no file named: " << run.firstErr.toStdString();
    EXPECT_FALSE(run.firstErr.contains(QLatin1String("regular file"), Qt::CaseInsensitive)) << run.firstErr.toStdString();
    EXPECT_FALSE(run.firstErr.contains(QLatin1String("(write failed)"))) << run.firstErr.toStdString();
}

TEST_F(FailingWrites, AnImportOnAFullDiskSaysSoAndTheNextImportWithRoomFinishesIt)
{
    const QString mountPoint = base + "/disk";
    ASSERT_TRUE(QDir().mkpath(mountPoint));
    if (const QString refusal = mountNamespaceRefusal(mountPoint); !refusal.isEmpty())
        GTEST_SKIP() << refusal.toStdString();
    const QString inDisk = mountPoint + "/proj";
    const QByteArray old = exported(pristine);
    ASSERT_FALSE(old.isEmpty());
    const struct {
        const char* name;
        QStringList import;
    } rows[] = {
        {"overwrite with other lines", {"--import-json", other, "--output", "@P", "--overwrite"}},
        {"three more lines appended", {"--import-json", other, "--output", "@P", "--append"}},
        {"its lines updated, and two more", {"--import-json", grown, "--output", "@P", "--update"}},
        {"extended by three lines", {"--import-json", other, "--output", "@P", "--extend"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QByteArray fresh = freshAfter(row.import);
        ASSERT_FALSE(fresh.isEmpty());
        ASSERT_NE(fresh, old);
        QStringList arguments = row.import;
        arguments.replaceInStrings("@P", inDisk);
        int failures = 0;
        for (const int freeKb : freeSpaces()) {
            SCOPED_TRACE(testing::Message() << freeKb << " KB free");
            const FullDiskRun run = runOnFullDisk(base, mountPoint, pristine, freeKb, kTessaron, arguments);
            ASSERT_GE(run.firstExit, 0);
            const QString first = run.results + "/proj-first";
            QString said;
            const QByteArray found = exported(first, &said);
            EXPECT_TRUE(found == old || found == fresh)
                << (found.isEmpty() ? said.toStdString() : std::string("a mixed project was read"));
            if (run.firstExit == 0) {
                EXPECT_EQ(found, fresh);
                break;  // room enough
            }
            ++failures;
            expectFullDiskNamed(run, mountPoint);
            if (found == fresh) {
                // The lines are in: only what is written after them is missing, and the text says so.
                EXPECT_TRUE(run.firstErr.contains(QLatin1String("lines are in"))
                            || run.firstErr.contains(QLatin1String("The archive was imported")))
                    << run.firstErr.toStdString();
                EXPECT_FALSE(run.firstErr.contains(QLatin1String("Import failed"))) << run.firstErr.toStdString();
                continue;  // a second import would bring its lines in again
            }
            EXPECT_TRUE(run.firstErr.contains(QLatin1String("Import failed: "))) << run.firstErr.toStdString();
            EXPECT_EQ(run.nextExit, 0) << run.nextErr.toStdString();
            EXPECT_EQ(exported(run.results + "/proj-next"), fresh) << "the next import did not finish it";
            EXPECT_EQ(hiddenEntries(run.results + "/proj-next").join(' ').toStdString(), "");
        }
        EXPECT_GE(failures, 5) << "the disk did not fill up at enough points";
    }
}

TEST_F(FailingWrites, AnExportOnAFullDiskSaysSoAndTheNextExportWithRoomWritesItWhole)
{
    const QString mountPoint = base + "/disk";
    ASSERT_TRUE(QDir().mkpath(mountPoint));
    if (const QString refusal = mountNamespaceRefusal(mountPoint); !refusal.isEmpty())
        GTEST_SKIP() << refusal.toStdString();
    const QString grid = base + "/a.ers";
    {
        QList<double> values;
        for (int i = 0; i < 200 * 150; ++i)
            values << double((i * 7) % 97);
        ASSERT_TRUE(tilvanetest::writeRaster(grid, "ERS", 200, 150, values));
        ::chmod(QFile::encodeName(grid).constData(), 0644);
    }
    const struct {
        const char* name;
        QString program;
        QStringList arguments;
        QStringList outputs;  // in the output folder, once written
    } rows[] = {
        {"--export-gdf", kTessaron, {"--export-gdf", mountPoint + "/out/s", pristine}, {"s.dat", "s.dfn"}},
        {"tilvane --export-geotiff", kTilvane, {grid, "--epsg", "28355", "--export-geotiff=" + mountPoint + "/out/x.tif"},
         {"ColourBar/x_cb.svg", "ColourBar/x_hist.svg", "x.tif"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        int failures = 0;
        for (const int freeKb : freeSpaces()) {
            SCOPED_TRACE(testing::Message() << freeKb << " KB free");
            const FullDiskRun run = runOnFullDisk(base, mountPoint, QString(), freeKb, row.program, row.arguments);
            ASSERT_GE(run.firstExit, 0);
            const QStringList first = visibleFiles(run.results + "/out-first");
            if (run.firstExit == 0) {
                for (const QString& name : row.outputs)
                    EXPECT_TRUE(first.contains(name)) << name.toStdString() << " is missing";
                break;
            }
            ++failures;
            expectFullDiskNamed(run, mountPoint);
            // Whole old (nothing there) or nothing at all: no output of a set without the others.
            for (const QString& name : row.outputs)
                EXPECT_FALSE(first.contains(name)) << name.toStdString() << " was published by a failed export";
            EXPECT_EQ(run.nextExit, 0) << run.nextErr.toStdString();
            const QStringList next = visibleFiles(run.results + "/out-next");
            for (const QString& name : row.outputs)
                EXPECT_TRUE(next.contains(name)) << name.toStdString() << " is missing after the next export";
            EXPECT_EQ(hiddenEntries(run.results + "/out-next").join(' ').toStdString(), "");
        }
        EXPECT_GE(failures, 5) << "the disk did not fill up at enough points";
    }
}

// Another account's project with one of its files read-only in turn (the folder writable), then
// the folder read-only: an append either brings its lines in or says which file it could not
// write and why; what it leaves reads whole, and the same import with the files writable again
// finishes it.
TEST_F(FailingWrites, AnImportIntoAProjectWithAReadOnlyFileSaysWhatHoldsAndWhy)
{
    constexpr uid_t kAccount = testsupport::kOtherAccount;
    const QStringList import{"--import-json", other, "--output", "@P", "--append"};
    const QByteArray old = exported(pristine);
    const QByteArray fresh = freshAfter(import);
    ASSERT_FALSE(old.isEmpty());
    ASSERT_FALSE(fresh.isEmpty());
    const QString homes = base + "/homes";
    ASSERT_TRUE(QDir().mkpath(homes));
    ASSERT_EQ(::chmod(QFile::encodeName(homes).constData(), 0777), 0);
    const QString lineFile = QDir(pristine).entryList({"*.qirline"}, QDir::Files, QDir::Name).value(0);
    ASSERT_FALSE(lineFile.isEmpty());
    const struct {
        const char* name;
        QString readOnly;  // in the project; "." for the folder
        bool linesGoIn;
        const char* named;  // the file the text names, when it fails
    } rows[] = {
        {"project.archive read-only", "project.archive", true, nullptr},
        {"a line file read-only", lineFile, true, nullptr},
        {"tessaron.ini read-only", "tessaron.ini", true, nullptr},
        {"project.log read-only", "project.log", true, "project.log"},
        {"the folder read-only", ".", false, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The account copies the project itself, so that it is its own.
        const QString project = homes + "/theirs";
        if (QFileInfo::exists(project)) {
            ASSERT_EQ(runProgramAs("/bin/rm", {"-rf", project}, base, kAccount, kAccount, homes).exitCode, 0);
        }
        ASSERT_EQ(runProgramAs("/bin/cp", {"-r", pristine, project}, base, kAccount, kAccount, homes).exitCode, 0);
        const QString target = QDir(project).filePath(row.readOnly);
        ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), row.readOnly == "." ? 0555 : 0444), 0);
        QStringList arguments = import;
        arguments.replaceInStrings("@P", project);
        const ProgramRun run = runProgramAs(kTessaron, arguments, base, kAccount, kAccount, homes);
        ASSERT_NE(run.exitCode, 126) << "could not run as account " << kAccount;
        ASSERT_NE(run.exitCode, -1) << "the import did not end";
        const QByteArray found = exported(project);
        EXPECT_EQ(found, row.linesGoIn ? fresh : old) << run.err.toStdString();
        if (!row.named) {
            EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        } else {
            EXPECT_NE(run.exitCode, 0);
            EXPECT_TRUE(run.err.contains(QLatin1String("Permission denied"))) << run.err.toStdString();
            EXPECT_TRUE(run.err.contains(QDir(project).filePath(row.named))) << run.err.toStdString();
            if (row.linesGoIn) {
                // Said once, as what holds: the lines are in, only the history line is not.
                EXPECT_FALSE(run.err.contains(QLatin1String("incomplete"), Qt::CaseInsensitive)) << run.err.toStdString();
                EXPECT_TRUE(run.err.contains(QLatin1String("The import's 3 lines are in ") + project))
                    << run.err.toStdString();
                EXPECT_EQ(run.err.count(QLatin1String("project.log: Permission denied")), 1) << run.err.toStdString();
            } else {
                EXPECT_TRUE(run.err.contains(QLatin1String("Import failed: "))) << run.err.toStdString();
            }
        }
        EXPECT_EQ(hiddenEntries(project).join(' ').toStdString(), "");
        if (!row.linesGoIn) {
            ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0755), 0);
            const ProgramRun next = runProgramAs(kTessaron, arguments, base, kAccount, kAccount, homes);
            EXPECT_EQ(next.exitCode, 0) << next.err.toStdString();
            EXPECT_EQ(exported(project), fresh);
            EXPECT_EQ(hiddenEntries(project).join(' ').toStdString(), "");
        }
    }
}

}  // namespace failingwrites
