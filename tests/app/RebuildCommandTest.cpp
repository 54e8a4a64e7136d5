/*
 * Runs the program with its rebuild options on a small project on disk and checks the exit code,
 * the printed text and the index left behind. The fixture writes a new project for each test; a
 * test then deletes or damages the index or line files, calls runTessaron, and reads the index
 * back through manifest() or compares its raw bytes. Paths and messages are compared as text, so a
 * change of the program's wording has to be made here too.
 */
#include "CliRunner.h"

#include "ProjectFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <system_error>

namespace {

namespace archive = core::archive;

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A small project of three lines written with the archive writer.
class RebuildCommandTest : public ::testing::Test {
protected:
    // A failed ASSERT here makes GoogleTest skip the test body, so the tests can take the project
    // and its index as present.
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        // The folder name differs from the label "North Block" stored in the index, which lets a
        // test tell whether a rebuilt label came from the old index or from the folder. The path
        // is canonical because the program's messages are compared with it as text.
        project = QDir(tmp.path()).canonicalPath() + "/Survey A";
        std::error_code ec;
        ASSERT_TRUE(fixture::writeSmallProject(project, 3, ec)) << ec.message();
        index = project + "/project.archive";
    }

    // Reports a load error with EXPECT because GoogleTest's ASSERT macros return without a value
    // and cannot be used in a function that returns one.
    archive::Manifest manifest() const
    {
        std::error_code ec;
        archive::Manifest m = archive::loadManifest(core::toFsPath(index), ec);
        EXPECT_FALSE(ec) << ec.message();
        return m;
    }

    // Folder, count and mode must each match a whole output line, so "Lines indexed: 3" does not
    // pass for 30; the status is only searched for, as other text stands before it on its line.
    static void expectReport(const ProgramRun& run, const QString& project, int lines, const char* mode)
    {
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
        const QStringList out = run.out.split('\n');
        EXPECT_TRUE(out.contains("Refreshed project index at " + project)) << run.out.toStdString();
        EXPECT_TRUE(out.contains(QString("Lines indexed: %1").arg(lines))) << run.out.toStdString();
        EXPECT_TRUE(out.contains(QString("Mode: ") + mode)) << run.out.toStdString();
        EXPECT_TRUE(run.out.contains("status=ok")) << run.out.toStdString();
    }

    QTemporaryDir tmp;
    QString project;
    QString index;
};

TEST_F(RebuildCommandTest, RestoresADeletedIndex)
{
    ASSERT_TRUE(QFile::remove(index));
    const ProgramRun fast = runTessaron({"--rebuild", project});
    expectReport(fast, project, 3, "fast");
    EXPECT_TRUE(fast.out.startsWith("Tessaron v"));
    EXPECT_TRUE(fast.out.contains("CLI rebuild start: "));
    EXPECT_TRUE(readAll(index).contains("QIRARCH"));
    const archive::Manifest m = manifest();
    ASSERT_EQ(m.lines.size(), 3u);
    EXPECT_EQ(m.lines[0].lineId, "L1000");
    // Line index 2 was written with 5 + 2 % 3 = 7 stations; with the old index gone, the count has
    // to come from the line file.
    EXPECT_EQ(m.lines[2].stationCount, 7);
    EXPECT_EQ(m.projectLabel, "Survey A");  // no old index: the folder's name

    // The fast run has just written a new index; it is deleted so that the full rebuild also
    // starts without one.
    ASSERT_TRUE(QFile::remove(index));
    const ProgramRun full = runTessaron({"--rebuild-full", project});
    expectReport(full, project, 3, "full");
    EXPECT_TRUE(full.out.contains("CLI rebuild-full end: "));
    EXPECT_EQ(manifest().lines.size(), 3u);
}

TEST_F(RebuildCommandTest, KeepsTheMetadataOfAReadableIndex)
{
    const archive::Manifest before = manifest();
    // The second pass starts from the index the first one wrote, so the metadata has to survive
    // two rebuilds in a row.
    for (const char* option : {"--rebuild", "--rebuild-full"}) {
        const ProgramRun run = runTessaron({option, project});
        expectReport(run, project, 3, QString(option) == "--rebuild" ? "fast" : "full");
        const archive::Manifest after = manifest();
        EXPECT_EQ(after.projectLabel, "North Block");
        EXPECT_EQ(after.coordinateReference, "EPSG:28350");
        EXPECT_EQ(after.mappingHash, "abc123");
        EXPECT_EQ(after.importedAt, before.importedAt);
    }
}

TEST_F(RebuildCommandTest, DamagedIndexIsReplacedWithoutOldMetadata)
{
    QFile damaged(index);
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
    damaged.write("{ not an index");
    damaged.close();
    const ProgramRun run = runTessaron({"--rebuild", project});
    expectReport(run, project, 3, "fast");
    const archive::Manifest m = manifest();
    EXPECT_EQ(m.projectLabel, "Survey A");
    EXPECT_TRUE(m.coordinateReference.empty());
}

// A line file that cannot be read fails the rebuild in either mode, named with its cause, and the
// index stays as it was: a rebuild that dropped the line would lose it from the project.
TEST_F(RebuildCommandTest, UnreadableLineFileFailsAndLeavesTheIndex)
{
    const QString blob = project + "/" + QString::fromStdString(manifest().lines[1].blobFilename);
    // Kept so that each case cuts the intact file anew, not the remains of the case before. With
    // more than 40 bytes, both 10 and half the size are real cuts.
    const QByteArray whole = readAll(blob);
    ASSERT_GT(whole.size(), 40);
    struct Case {
        const char* option;
        qsizetype keep;  // bytes left of the line file
    };
    for (const Case& c : {Case{"--rebuild", 10}, Case{"--rebuild-full", whole.size() / 2}}) {
        QFile file(blob);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(whole.left(c.keep));
        file.close();

        const QByteArray indexBefore = readAll(index);
        const ProgramRun run = runTessaron({c.option, project});
        EXPECT_EQ(run.exitCode, 1) << c.option;
        EXPECT_TRUE(run.firstErrLine().startsWith("Rebuild failed: line file " + blob + " cannot be read ("))
            << run.err.toStdString();
        EXPECT_TRUE(run.out.contains("status=error"));
        EXPECT_EQ(readAll(index), indexBefore);
    }
}

// A path that is missing, empty or holds no line files is refused, and nothing is created.
TEST_F(RebuildCommandTest, Refusals)
{
    // Two missing levels, so the check of "/typo" at the end notices if a refused run had created
    // even the parent.
    const QString missing = QDir(tmp.path()).canonicalPath() + "/typo/project";
    const QString empty = QDir(tmp.path()).canonicalPath() + "/empty";
    ASSERT_TRUE(QDir().mkpath(empty));
    // An empty file whose ending is in capitals does not count as a line file here: the run must
    // report none found, and the file must still be there afterwards.
    QFile other(empty + "/old.QIRLINE");
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.close();

    struct Case {
        QStringList args;
        QString firstErrLine;
    };
    const QList<Case> cases = {
        {{"--rebuild"}, "Rebuild requires a positional project folder path."},
        {{"--rebuild-full", "  "}, "Rebuild requires a positional project folder path."},
        {{"--rebuild", missing}, "Rebuild failed: project folder not found: " + missing},
        {{"--rebuild-full", empty}, "Rebuild failed: no line files found in " + empty},
    };
    for (const Case& c : cases) {
        const ProgramRun run = runTessaron(c.args);
        const std::string label = c.args.join(' ').toStdString();
        EXPECT_EQ(run.exitCode, 1) << label;
        EXPECT_EQ(run.firstErrLine(), c.firstErrLine) << label;
        // A refused run still prints its closing line, with the error status; the optional group
        // covers both modes.
        EXPECT_TRUE(run.out.contains(QRegularExpression(R"(CLI rebuild(-full)? end: .* \| status=error\n)")))
            << label << run.out.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(QDir(tmp.path()).canonicalPath() + "/typo"));
    EXPECT_EQ(QDir(empty).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"old.QIRLINE"});
}

// Each rebuild checks what its mode promises and names every line file it could not read, not
// only the first: the full rebuild reads every body, the fast one headers and summaries and says
// it read no more. --skip-missing-lines indexes the other lines and names those left out.
TEST_F(RebuildCommandTest, EveryUnreadableLineFileIsNamed)
{
    const QString damaged = fixture::lineFilePath(project, 1);
    const QString cut = fixture::lineFilePath(project, 2);
    // The changed byte leaves size and header as they were, so only a run that reads the body can
    // notice it; the file cut to 10 bytes fails in both modes.
    ASSERT_TRUE(fixture::damageLineBody(damaged));
    QFile file(cut);
    ASSERT_TRUE(file.resize(10));
    const QByteArray indexBefore = readAll(index);

    struct Case {
        const char* option;
        QStringList named;
    };
    for (const Case& c : {Case{"--rebuild", {cut}}, Case{"--rebuild-full", {damaged, cut}}}) {
        SCOPED_TRACE(c.option);
        const ProgramRun run = runTessaron({c.option, project});
        EXPECT_EQ(run.exitCode, 1);
        QStringList err = run.err.split('\n', Qt::SkipEmptyParts);
        ASSERT_EQ(err.size(), c.named.size() + 1) << run.err.toStdString();
        for (int i = 0; i < c.named.size(); ++i)
            EXPECT_TRUE(err[i].startsWith("Rebuild failed: line file " + c.named[i] + " cannot be read ("))
                << err[i].toStdString();
        EXPECT_EQ(err.last(), "Use --skip-missing-lines to index the other lines.");
        EXPECT_EQ(readAll(index), indexBefore);
    }

    // Skipping turns the same two failures into warnings: of three lines, L1010 and L1020 are left
    // out and one is indexed, with exit code 0.
    ProgramRun run = runTessaron({"--rebuild-full", "--skip-missing-lines", project});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains("\nLines indexed: 1\n")) << run.out.toStdString();
    const QStringList warnings = run.err.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(warnings.size(), 2) << run.err.toStdString();
    EXPECT_TRUE(warnings[0].startsWith("Warning: skipped line file " + damaged + " cannot be read ("));
    EXPECT_TRUE(warnings[1].startsWith("Warning: skipped line file " + cut + " cannot be read ("));
    const archive::Manifest m = manifest();
    ASSERT_EQ(m.lines.size(), 1u);
    EXPECT_EQ(m.lines[0].lineId, "L1000");
    EXPECT_TRUE(QFileInfo::exists(damaged) && QFileInfo::exists(cut));  // left out, never removed

    // With the cut file gone, the fast rebuild succeeds although the body of L1010 is still
    // damaged, which is why its report must say that bodies were not checked.
    ASSERT_TRUE(QFile::remove(cut));
    run = runTessaron({"--rebuild", project});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains("\nLine bodies were not checked; --rebuild-full reads and checks every line file.\n"))
        << run.out.toStdString();
}

// A save that fails names the folder it could not write in.
TEST_F(RebuildCommandTest, FailedSaveNamesTheFolder)
{
    ASSERT_TRUE(QFile::remove(index));
    ASSERT_TRUE(QDir().mkdir(index));  // a folder where the index must go
    const ProgramRun run = runTessaron({"--rebuild", project});
    EXPECT_EQ(run.exitCode, 1);
    // The line files are intact, so the run gets as far as saving. Start and end of the message
    // are checked, and the cause between them is left open.
    EXPECT_TRUE(run.firstErrLine().startsWith("Rebuild failed: unable to save project.archive (")) << run.err.toStdString();
    EXPECT_TRUE(run.firstErrLine().endsWith(") in " + project)) << run.err.toStdString();
}

}  // namespace
