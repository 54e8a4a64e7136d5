// Writers killed (SIGKILL) right after each step of their publishing in turn (making and marking
// folders, committing, renaming: the seam TESSARON_PUBLISH_KILL_AT_STEP), and at random points with
// the publication's renames slowed: every output must then be whole-old or whole-new to a reader
// run right after the kill and once the next writer into that folder has run, and no staging may
// be left behind. The stepwise kills decide the verdict; the random ones only add cases.

#include "CliRunner.h"

#include "apps/tilvane/cli/CliFixtures.h"
#include "common/LockHolders.h"
#include "common/SurveyProject.h"
#include "common/WriterProcesses.h"
#include "ImportedSurvey.h"

#include "core/Paths.h"
#include "core/ProjectDataset.h"
#include "core/archive/ArchiveDataset.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QFileInfo>

#include <cpl_string.h>
#include <cpl_vsi.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <random>
#include <vector>

#include <sys/stat.h>

namespace {

constexpr int kPauseMs = 150;  // before each rename into place
constexpr int kKillsPerWriter = 8;
constexpr int kMostSteps = 60;  // a bound on the steps of one writer's publishing

using Snapshot = std::map<QString, QByteArray>;

struct Command {
    QString program;
    QStringList arguments;
    QString workingDir;
};

struct Writer {
    const char* name;
    QString folder;           // where the outputs are
    QStringList outputs;      // names of the files that must stay one set
    Command old, fresh;       // two runs that write different content
    Command next;             // another writer into the same folder (a different target)
    QString publishing;       // a path pattern (in folder) that shows the publication has begun
    // Whether the outputs as found are those of `fresh` (default: byte for byte).
    std::function<bool(const Snapshot& found, const Snapshot& fresh)> sameAsFresh;
    // One of the suite's readers of the outputs, run right after a kill (none: no reader).
    std::optional<Command> reader;
    bool twoAtOnce = true;  // false where two runs of `old` and `fresh` change each other's input
    int leastSteps = 2;     // steps the fresh run takes at least (folders made, files renamed)
    // Readers of another account than the writer's, run right after a kill before any other:
    // they may read the folder but not write it.
    std::vector<Command> otherAccountReaders{};
    // `fresh` and `next` run as another account (a colleague replacing the user's set in a folder
    // both may write), `old` and `reader` as the user's: the user's reader finishes nothing of it.
    bool freshByAnotherAccount = false;
};

// A reader refuses a set it cannot finish with this text.
const char* const kHalfPublished = "left half-published";

// The environment of a program run as another account: a home of its own to write in.
QProcessEnvironment otherAccountEnvironment(const QString& home)
{
    QProcessEnvironment environment = headlessProgramEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    environment.remove(QStringLiteral("XDG_CONFIG_HOME"));
    environment.remove(QStringLiteral("XDG_CACHE_HOME"));
    return environment;
}

QProcessEnvironment childEnvironment(bool slowed, int killAtStep = 0)
{
    QProcessEnvironment environment = headlessProgramEnvironment();
    if (slowed)
        environment.insert(QStringLiteral("TESSARON_PUBLISH_PAUSE_MS"), QString::number(kPauseMs));
    if (killAtStep > 0)
        environment.insert(QStringLiteral("TESSARON_PUBLISH_KILL_AT_STEP"), QString::number(killAtStep));
    return environment;
}

// Sets `process` up to run as the other account with its home `home` (none: as the tests' own).
void asAccount(QProcess& process, const QString& home, bool slowed = false, int killAtStep = 0)
{
    if (home.isEmpty())
        return;
    QProcessEnvironment environment = otherAccountEnvironment(home);
    for (const QString& name : childEnvironment(slowed, killAtStep).keys())
        if (name.startsWith(QLatin1String("TESSARON_PUBLISH_")))
            environment.insert(name, childEnvironment(slowed, killAtStep).value(name));
    process.setProcessEnvironment(environment);
    process.setChildProcessModifier([] {
        if (!testsupport::becomeAccount(testsupport::kOtherAccount))
            ::_exit(126);
    });
}

// The program `command` runs as the account of `home` (none: the tests' own), which may not enter
// the checkout: another account starts the copy it can reach.
QString programFor(const Command& command, const QString& home)
{
    return home.isEmpty() ? command.program : programForOtherAccounts(command.program);
}

int runToEnd(const Command& command, const QString& otherAccountHome = QString())
{
    QProcess process;
    process.setProcessEnvironment(childEnvironment(false));
    asAccount(process, otherAccountHome);
    process.setWorkingDirectory(command.workingDir);
    process.start(programFor(command, otherAccountHome), command.arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return -1;
    if (process.exitCode() != 0)
        ADD_FAILURE() << command.program.toStdString() << ": " << process.readAllStandardError().toStdString();
    return process.exitCode();
}

Snapshot snapshot(const Writer& writer)
{
    Snapshot files;
    for (const QString& name : writer.outputs) {
        QFile file(QDir(writer.folder).filePath(name));
        files[name] = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    return files;
}

bool publicationBegun(const Writer& writer)
{
    QDirIterator it(writer.folder, {writer.publishing.section('/', 0, 0)},
                    QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        const QString found = it.next();
        const QString inside = writer.publishing.section('/', 1);
        if (inside.isEmpty() || QFileInfo::exists(QDir(found).filePath(inside)))
            return true;
    }
    return false;
}

// Hidden entries in the folder and in its own subfolders (a colour-bar folder).
QStringList hiddenEntries(const QString& folder)
{
    const QDir dir(folder);
    QStringList found;
    for (const QString& name : dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
        if (name.startsWith(QLatin1Char('.')))
            found << name;
        else if (QFileInfo(dir.filePath(name)).isDir())
            found << hiddenEntries(dir.filePath(name)).replaceInStrings(QRegularExpression("^"), name + '/');
    }
    return found;
}

// Entry names of a ZIP that reads back whole (every entry's CRC checked), else empty.
QStringList wholeZipEntries(const QByteArray& bytes)
{
    const QString name = QStringLiteral("/vsimem/kill-harness.zip");
    VSILFILE* mem = VSIFileFromMemBuffer(name.toUtf8().constData(), reinterpret_cast<GByte*>(const_cast<char*>(bytes.data())),
                                         vsi_l_offset(bytes.size()), FALSE);
    if (!mem)
        return {};
    VSIFCloseL(mem);
    QStringList entries;
    char** list = VSIReadDirRecursive(("/vsizip/" + name).toUtf8().constData());
    bool whole = list != nullptr;
    for (char** entry = list; entry && *entry; ++entry) {
        const QString path = QStringLiteral("/vsizip/%1/%2").arg(name, QString::fromUtf8(*entry));
        entries << QString::fromUtf8(*entry);
        VSIStatBufL stat;
        if (VSIStatL(path.toUtf8().constData(), &stat) != 0 || VSI_ISDIR(stat.st_mode))
            continue;
        VSILFILE* file = VSIFOpenL(path.toUtf8().constData(), "rb");
        QByteArray content(qsizetype(stat.st_size), Qt::Uninitialized);
        whole = whole && file && VSIFReadL(content.data(), 1, size_t(content.size()), file) == size_t(content.size());
        if (file)
            VSIFCloseL(file);
    }
    CSLDestroy(list);
    VSIUnlink(name.toUtf8().constData());
    entries.sort();
    return whole ? entries : QStringList();
}

class KillHarness : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(root.isValid()); }

    // Kills `writer.fresh` at random points and checks what is left.
    void killAndCheck(const Writer& writer)
    {
        SCOPED_TRACE(writer.name);
        // The account the fresh and next runs are of: its home, or none for the tests' own.
        const QString freshHome = writer.freshByAnotherAccount ? otherAccountHome() : QString();
        ASSERT_EQ(runToEnd(writer.fresh, freshHome), 0);
        const Snapshot fresh = snapshot(writer);
        ASSERT_EQ(runToEnd(writer.old), 0);
        const Snapshot old = snapshot(writer);
        ASSERT_NE(old, fresh);
        const auto sameAsFresh = [&](const Snapshot& found) {
            return writer.sameAsFresh ? writer.sameAsFresh(found, fresh) : found == fresh;
        };
        ASSERT_FALSE(sameAsFresh(old));
        // The next writer into the folder finishes what a killed one had committed: the set is
        // whole and no staging stays. The old set is then put back for the next kill.
        const auto nextFinds = [&] {
            ASSERT_EQ(runToEnd(writer.next, freshHome), 0);
            const Snapshot found = snapshot(writer);
            const bool isOld = found == old;
            EXPECT_TRUE(isOld || sameAsFresh(found)) << "outputs are neither the old nor the new set";
            EXPECT_EQ(hiddenEntries(writer.folder).join(QLatin1Char(' ')).toStdString(), "") << "staging left behind";
            if (!isOld) {
                ASSERT_EQ(runToEnd(writer.old), 0);
            }
        };

        // Right after a kill a reader of another account, which can finish nothing, reads a whole
        // set or refuses naming the folder and whose set it is; then one of the writer's own sees
        // a whole set (it finishes the publication) or refuses.
        const auto readerFinds = [&] {
            for (const Command& command : writer.otherAccountReaders) {
                SCOPED_TRACE(command.arguments.join(' ').toStdString());
                QProcess reader;
                reader.setProcessEnvironment(otherAccountEnvironment(otherAccountHome()));
                reader.setChildProcessModifier([] {
                    if (!testsupport::becomeAccount(testsupport::kOtherAccount))
                        ::_exit(126);
                });
                reader.setWorkingDirectory(command.workingDir);
                reader.start(programForOtherAccounts(command.program), command.arguments);
                ASSERT_TRUE(reader.waitForFinished(60000));
                const QByteArray said = reader.readAllStandardError() + reader.readAllStandardOutput();
                if (reader.exitStatus() == QProcess::NormalExit && reader.exitCode() == 0) {
                    const Snapshot read = snapshot(writer);
                    EXPECT_TRUE(read == old || sameAsFresh(read)) << "a reader of another account ran on a mixed set";
                } else {
                    EXPECT_TRUE(said.contains(kHalfPublished) && said.contains(QFile::encodeName(writer.folder))
                                && said.contains("account root"))
                        << said.toStdString();
                }
            }
            if (!writer.reader)
                return;
            QProcess reader;
            reader.setProcessEnvironment(childEnvironment(false));
            reader.setWorkingDirectory(writer.reader->workingDir);
            reader.start(writer.reader->program, writer.reader->arguments);
            ASSERT_TRUE(reader.waitForFinished(60000));
            const QByteArray said = reader.readAllStandardError() + reader.readAllStandardOutput();
            if (reader.exitCode() == 0) {
                const Snapshot read = snapshot(writer);
                EXPECT_TRUE(read == old || sameAsFresh(read)) << "a reader ran on a mixed set";
            } else {
                EXPECT_TRUE(said.contains(kHalfPublished)) << said.toStdString();
                // Another account's set names that account.
                if (writer.freshByAnotherAccount) {
                    EXPECT_TRUE(said.contains("interrupted export of account " + QByteArray::number(testsupport::kOtherAccount)))
                        << said.toStdString();
                }
            }
        };

        // Killed right after each step of publishing in turn, until a run gets through.
        int steps = 0;
        for (int step = 1; step <= kMostSteps; ++step) {
            SCOPED_TRACE(testing::Message() << "killed after step " << step);
            QProcess process;
            process.setProcessEnvironment(childEnvironment(false, step));
            asAccount(process, freshHome, false, step);
            process.setWorkingDirectory(writer.fresh.workingDir);
            process.start(programFor(writer.fresh, freshHome), writer.fresh.arguments);
            ASSERT_TRUE(process.waitForFinished(60000));
            if (process.exitStatus() == QProcess::NormalExit) {
                ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
                EXPECT_TRUE(sameAsFresh(snapshot(writer)));
                steps = step - 1;
                ASSERT_EQ(runToEnd(writer.old), 0);
                break;
            }
            ASSERT_NO_FATAL_FAILURE(readerFinds());
            ASSERT_NO_FATAL_FAILURE(nextFinds());
        }
        EXPECT_GE(steps, writer.leastSteps) << "the writer was not stopped at every step of its publication";

        // How long an undisturbed slowed run takes bounds the random kill points.
        QElapsedTimer timer;
        timer.start();
        {
            QProcess process;
            process.setProcessEnvironment(childEnvironment(true));
            asAccount(process, freshHome, true);
            process.setWorkingDirectory(writer.fresh.workingDir);
            process.start(programFor(writer.fresh, freshHome), writer.fresh.arguments);
            ASSERT_TRUE(process.waitForFinished(60000));
        }
        const int span = int(timer.elapsed());
        ASSERT_TRUE(sameAsFresh(snapshot(writer)));
        ASSERT_EQ(runToEnd(writer.old), 0);

        std::mt19937 random(125);
        for (int kill = 0; kill < kKillsPerWriter; ++kill) {
            SCOPED_TRACE(kill);
            QProcess process;
            process.setProcessEnvironment(childEnvironment(true));
            asAccount(process, freshHome, true);
            process.setWorkingDirectory(writer.fresh.workingDir);
            process.start(programFor(writer.fresh, freshHome), writer.fresh.arguments);
            ASSERT_TRUE(process.waitForStarted(10000));
            if (kill % 2 == 0) {
                // Anywhere in the run.
                QThread::msleep(std::uniform_int_distribution<int>(0, span)(random));
            } else {
                // Between the renames of the publication.
                QElapsedTimer waiting;
                waiting.start();
                while (!publicationBegun(writer) && process.state() == QProcess::Running && waiting.elapsed() < 30000)
                    QThread::msleep(2);
                // Before the first rename or (every other time) before the second.
                QThread::msleep(std::uniform_int_distribution<int>(20, kPauseMs - 20)(random)
                                + (kill % 4 == 3 ? kPauseMs : 0));
            }
            process.kill();
            ASSERT_TRUE(process.waitForFinished(10000));

            ASSERT_NO_FATAL_FAILURE(readerFinds());
            ASSERT_NO_FATAL_FAILURE(nextFinds());
        }

        // Two writers of the set at once, one of them killed, and a third after them.
        for (int kill = 0; writer.twoAtOnce && kill < kKillsPerWriter / 2; ++kill) {
            SCOPED_TRACE(QStringLiteral("two writers at once, kill %1").arg(kill).toStdString());
            QProcess killed;
            QProcess rival;
            for (QProcess* process : {&killed, &rival}) {
                process->setProcessEnvironment(childEnvironment(true));
                process->setWorkingDirectory(writer.fresh.workingDir);
            }
            asAccount(killed, freshHome, true);
            killed.start(programFor(writer.fresh, freshHome), writer.fresh.arguments);
            ASSERT_TRUE(killed.waitForStarted(10000));
            rival.start(writer.old.program, writer.old.arguments);
            ASSERT_TRUE(rival.waitForStarted(10000));
            // In the middle of a publication, the other writer's or its own, while the other runs.
            QElapsedTimer waiting;
            waiting.start();
            while (!publicationBegun(writer) && killed.state() == QProcess::Running && waiting.elapsed() < 30000)
                QThread::msleep(2);
            QThread::msleep(std::uniform_int_distribution<int>(20, kPauseMs - 20)(random) + (kill % 2 ? kPauseMs : 0));
            killed.kill();
            ASSERT_TRUE(killed.waitForFinished(10000));
            ASSERT_TRUE(rival.waitForFinished(60000));
            EXPECT_EQ(rival.exitCode(), 0) << rival.readAllStandardError().toStdString();
            ASSERT_NO_FATAL_FAILURE(nextFinds());
        }
    }

    // A folder another account may write in (its home, its outputs).
    QString otherAccountHome()
    {
        const QString home = QFileInfo(root.path()).canonicalFilePath() + QStringLiteral("/other-account");
        if (!QFileInfo(home).isDir()) {
            EXPECT_TRUE(QDir().mkpath(home));
            EXPECT_EQ(::chmod(QFile::encodeName(home).constData(), 01777), 0);
            EXPECT_EQ(::chmod(QFile::encodeName(root.path()).constData(), 0755), 0);
        }
        return home;
    }

    QTemporaryDir root;
};

TEST_F(KillHarness, EveryOutputSetIsWholeOldOrWholeNew)
{
    const QString base = QFileInfo(root.path()).canonicalFilePath();

    // GDF export: DAT and DFN, two projects of different content into one target.
    testsupport::SurveyProjectOptions options;
    options.lines = 2;
    options.stations = 200;
    options.components = 1;
    options.gates = 20;
    QString error;
    const QString small = testsupport::makeSurveyProject(base + "/small", options, &error);
    ASSERT_FALSE(small.isEmpty()) << error.toStdString();
    options.lines = 3;
    options.gates = 25;  // the definition file differs too
    const QString large = testsupport::makeSurveyProject(base + "/large", options, &error);
    ASSERT_FALSE(large.isEmpty()) << error.toStdString();
    const QString gdf = base + "/gdf";
    QDir().mkpath(gdf);
    const QString tessaron = QStringLiteral(TESSARON_EXE);
    const QString quorrel = QStringLiteral(QUORREL_PROGRAM);
    const QString otherHome = otherAccountHome();
    // The other account reads the set also through links of its own.
    const QString links = otherHome + "/links";
    ASSERT_TRUE(QDir().mkpath(links));
    for (const char* name : {"survey.dat", "survey.dfn"})
        ASSERT_TRUE(QFile::link(gdf + '/' + name, links + '/' + name));
    Writer gdfExport{"GDF export", gdf, {"survey.dat", "survey.dfn"},
                     {tessaron, {"--export-gdf", gdf + "/survey.gdf", small}, base},
                     {tessaron, {"--export-gdf", gdf + "/survey.gdf", large}, base},
                     {tessaron, {"--export-gdf", gdf + "/other.gdf", small}, base},
                     ".publish-*",
                     {},
                     Command{quorrel, {gdf + "/survey.dat", "--export-csv", base + "/read.csv"}, base}};
    gdfExport.otherAccountReaders = {{quorrel, {gdf + "/survey.dat", "--export-csv", otherHome + "/v.csv"}, otherHome},
                                     {quorrel, {links + "/survey.dat", "--export-csv", otherHome + "/l.csv"}, otherHome}};
    killAndCheck(gdfExport);

    // Another account's export over the user's set, in a folder both may write: the user's reader
    // refuses it naming that account, that account's next writer finishes it.
    const QString shared = base + "/gdf-shared";
    QDir().mkpath(shared);
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 0777), 0);
    Writer colleagues{"GDF export of another account over the user's set", shared, {"survey.dat", "survey.dfn"},
                      {tessaron, {"--export-gdf", shared + "/survey.gdf", small}, base},
                      {tessaron, {"--export-gdf", shared + "/survey.gdf", large}, otherHome},
                      {tessaron, {"--export-gdf", shared + "/other.gdf", large}, otherHome},
                      ".publish-*",
                      {},
                      Command{quorrel, {shared + "/survey.dat", "--export-csv", base + "/read-shared.csv"}, base}};
    colleagues.freshByAnotherAccount = true;
    killAndCheck(colleagues);

    // A grid write: the combined ER Mapper header and its data file, bands in two orders.
    const QString grids = base + "/grids";
    QDir().mkpath(grids);
    QList<double> ramp, wave;
    for (int i = 0; i < 400 * 300; ++i) {
        ramp << double(i % 400);
        wave << double((i / 400) % 17);
    }
    ASSERT_TRUE(tilvanetest::writeRaster(grids + "/a.ers", "ERS", 400, 300, ramp));
    ASSERT_TRUE(tilvanetest::writeRaster(grids + "/b.ers", "ERS", 400, 300, wave));
    const QString tilvane = QStringLiteral(TILVANE_PROGRAM);
    Writer combine{"combine", grids, {"stack.ers", "stack"},
                   {tilvane, {"a.ers", "b.ers", "--epsg", "28355", "--combine-multiband", "stack"}, grids},
                   {tilvane, {"b.ers", "a.ers", "--epsg", "28355", "--combine-multiband", "stack"}, grids},
                   {tilvane, {"a.ers", "b.ers", "--epsg", "28355", "--combine-multiband", "other"}, grids},
                   ".publish-*",
                   {},
                   Command{tilvane, {"stack.ers", "--epsg", "28355", "--export-geotiff=" + base + "/read/stack.tif"}, grids}};
    combine.otherAccountReaders = {
        {tilvane, {grids + "/stack.ers", "--epsg", "28355", "--export-geotiff=" + otherHome + "/stack.tif"}, otherHome}};
    killAndCheck(combine);

    // A GeoTIFF and its colour bar and histogram in ColourBar/: one set over two folders.
    const QString geo = base + "/geo";
    QDir().mkpath(geo);
    const auto geoTiff = [&](const char* input, const QString& name) {
        return Command{tilvane, {input, "--epsg", "28355", "--export-geotiff=" + geo + '/' + name}, grids};
    };
    Writer withBars{"GeoTIFF with colour bars", geo, {"x.tif", "ColourBar/x_cb.svg", "ColourBar/x_hist.svg"},
                    geoTiff("a.ers", "x.tif"), geoTiff("b.ers", "x.tif"), geoTiff("a.ers", "other.tif"), ".publish-*", {},
                    Command{tilvane, {"x.tif", "--epsg", "28355", "--export-geotiff=" + base + "/read/x.tif"}, geo}};
    withBars.otherAccountReaders = {
        {tilvane, {geo + "/x.tif", "--epsg", "28355", "--export-geotiff=" + otherHome + "/x.tif"}, otherHome}};
    killAndCheck(withBars);

    // The packager's ZIP (beside the project: it must not pack itself): one file renamed over the
    // old one. Its entries carry their dates, so the new ZIP is known by its entries and a whole
    // read. The two runs differ by a file in the project, written or removed just before.
    const QString zips = base + "/zips";
    QDir().mkpath(zips);
    const QString smallFolder = QFileInfo(small).isDir() ? small : QFileInfo(small).absolutePath();
    const QString notes = smallFolder + "/notes.txt";
    {
        QFile ini(smallFolder + "/tessaron.ini");
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[project]\nname=small\n");
    }
    const auto zipRun = [&](const QString& name, std::optional<bool> withNotes) {
        const QString prepare = !withNotes ? QStringLiteral(":") : *withNotes ? QStringLiteral("echo notes > \"$1\"")
                                                                              : QStringLiteral("rm -f \"$1\"");
        return Command{QStringLiteral("/bin/sh"),
                       {"-c", prepare + QStringLiteral(" && exec \"$0\" \"$2\" \"$3\""),
                        QStringLiteral(PACKAGER_ZIP_RUN), notes, smallFolder, zips + '/' + name},
                       base};
    };
    killAndCheck({"packager ZIP", zips, {"survey.zip"}, zipRun("survey.zip", false), zipRun("survey.zip", true),
                  zipRun("other.zip", std::nullopt), ".packager-zip-*/project.zip",
                  [](const Snapshot& found, const Snapshot& fresh) {
                      const QStringList entries = wholeZipEntries(found.at("survey.zip"));
                      return !entries.isEmpty() && entries == wholeZipEntries(fresh.at("survey.zip"));
                  },
                  std::nullopt, false});
}

// Imports into an existing project (--append, --update) killed by strace's fault injection at each
// rename, sync and removal that any of their threads makes, round after round (which thread makes
// the N-th such call changes from run to run): the window's loader, and a GDF export of the user's
// and of another account, find the project whole as it was or whole as the import leaves it; an
// index rebuild (after every other kill) and the next import leave nothing hidden, the import the
// project whole as new. It runs one program at a time: about two minutes in all (three rows, two
// rounds, some 30 kills a round), on two cores as on more.
TEST_F(KillHarness, AnImportIntoAProjectKilledAtAnyCallLeavesItWholeOldOrWholeNew)
{
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    ASSERT_FALSE(strace.isEmpty()) << "strace is not installed (scripts/setup.sh installs it): this test kills "
                                      "imports at their system calls through strace's fault injection";
    {
        QProcess probe;
        probe.start(strace, {"-f", "-qq", "-o", "/dev/null", "/bin/true"});
        ASSERT_TRUE(probe.waitForFinished(30000));
        ASSERT_EQ(probe.exitCode(), 0) << "strace cannot trace programs here: "
                                       << probe.readAllStandardError().toStdString();
    }
    const QString base = QFileInfo(root.path()).canonicalFilePath();
    const QString tessaron = QStringLiteral(TESSARON_EXE);
    const auto surveyConfig = [&](const char* name, std::uint64_t seed, int lines, int stations) {
        return generateCsvSurvey(base + '/' + name, seed, lines, stations);
    };
    // A project of 4 lines; other lines (seeds 11 and 12 number their lines apart), and the
    // project's own lines longer with two more beside them.
    const QString project = base + "/project";
    const QString pristine = base + "/pristine";
    ASSERT_EQ(runToEnd({tessaron, {"--import-json", surveyConfig("four", 11, 4, 50), "--output", pristine}, base}), 0);
    ASSERT_EQ(hiddenEntries(pristine).join(' ').toStdString(), "");
    const QString otherLines = surveyConfig("other", 12, 3, 50);
    const QString grown = surveyConfig("grown", 11, 6, 60);
    const QString otherHome = otherAccountHome();

    const auto restore = [&] {
        ASSERT_TRUE(!QFileInfo::exists(project) || QDir(project).removeRecursively());
        ASSERT_EQ(runToEnd({"/bin/cp", {"-a", pristine, project}, base}), 0);
    };
    // The DAT of the project's GDF export by the user (or by the other account): empty with
    // `said` set when the export failed.
    const auto exported = [&](bool byOtherAccount, QByteArray* said) {
        const QString out = (byOtherAccount ? otherHome : base) + "/read";
        QFile::remove(out + ".dat");
        QProcess reader;
        reader.setProcessEnvironment(childEnvironment(false));
        asAccount(reader, byOtherAccount ? otherHome : QString());
        reader.setWorkingDirectory(base);
        reader.start(programFor({tessaron, {}, base}, byOtherAccount ? otherHome : QString()),
                     {"--export-gdf", out, project});
        EXPECT_TRUE(reader.waitForFinished(60000));
        *said = reader.readAllStandardError() + reader.readAllStandardOutput();
        QFile dat(out + ".dat");
        if (reader.exitStatus() != QProcess::NormalExit || reader.exitCode() != 0 || !dat.open(QIODevice::ReadOnly))
            return QByteArray();
        return dat.readAll();
    };

    // What the window's loader reads of the project, every line file whole: each line and its stations.
    const auto windowFinds = [&] {
        core::ProjectDataset dataset;
        core::archive::Manifest manifest;
        core::archive::ArchiveOpenReport report;
        core::archive::ArchiveLoadOptions options;
        options.readLineData = true;
        std::error_code ec;
        if (!core::archive::openArchiveDataset(core::toFsPath(project), dataset, manifest, ec, options, &report))
            return QStringLiteral("unreadable: ") + QString::fromStdString(ec.message());
        QStringList lines;
        for (const core::Line& line : dataset.lines)
            lines << QStringLiteral("%1:%2").arg(line.id).arg(line.stations.size());
        return lines.join(' ');
    };

    const struct {
        const char* name;
        QStringList import;
    } rows[] = {
        {"three more lines appended", {"--import-json", otherLines, "--output", project, "--append"}},
        {"its lines appended to, and two more", {"--import-json", grown, "--output", project, "--append"}},
        {"its lines updated, and two more", {"--import-json", grown, "--output", project, "--update"}},
    };
    const char* const calls[] = {"rename,renameat,renameat2", "fsync,fdatasync", "unlink,unlinkat,rmdir"};
    constexpr int kRounds = 2;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QByteArray said;
        ASSERT_NO_FATAL_FAILURE(restore());
        const QByteArray old = exported(false, &said);
        ASSERT_FALSE(old.isEmpty()) << said.toStdString();
        const QString oldInWindow = windowFinds();
        ASSERT_EQ(runToEnd({tessaron, row.import, base}), 0);
        const QByteArray fresh = exported(false, &said);
        ASSERT_FALSE(fresh.isEmpty()) << said.toStdString();
        const QString freshInWindow = windowFinds();
        ASSERT_NE(old, fresh);
        ASSERT_NE(oldInWindow, freshInWindow);
        for (int round = 1; round <= kRounds; ++round) {
            for (const char* call : calls) {
                int kills = 0;
                for (int n = 1; n <= kMostSteps * 4; ++n) {
                    SCOPED_TRACE(testing::Message() << "round " << round << ", killed at call " << n << " of " << call);
                    ASSERT_NO_FATAL_FAILURE(restore());
                    QProcess killed;
                    killed.setProcessEnvironment(childEnvironment(false));
                    killed.setWorkingDirectory(base);
                    killed.start(strace, QStringList{"-f", "-qq", "-o", "/dev/null", "-e", QStringLiteral("trace=") + call,
                                                     "-e", QStringLiteral("inject=%1:signal=KILL:when=%2").arg(call).arg(n),
                                                     tessaron} + row.import);
                    ASSERT_TRUE(killed.waitForFinished(60000));
                    if (killed.exitStatus() == QProcess::NormalExit) {
                        // No thread made that many such calls: the import ran to its end.
                        ASSERT_EQ(killed.exitCode(), 0) << killed.readAllStandardError().toStdString();
                        EXPECT_EQ(exported(false, &said), fresh);
                        break;
                    }
                    ++kills;
                    const QString inWindow = windowFinds();
                    EXPECT_TRUE(inWindow == oldInWindow || inWindow == freshInWindow) << inWindow.toStdString();
                    for (const bool byOtherAccount : {true, false}) {
                        SCOPED_TRACE(byOtherAccount ? "a reader of another account" : "a reader of the user's");
                        const QByteArray read = exported(byOtherAccount, &said);
                        EXPECT_TRUE(read == old || read == fresh)
                            << (read.isEmpty() ? said.toStdString() : std::string("a mixed project was read"));
                    }
                    if (n % 2 == 1) {
                        // An index rebuild clears what the killed import left, as the next import does.
                        ASSERT_EQ(runToEnd({tessaron, {"--rebuild", project}, base}), 0);
                        EXPECT_EQ(hiddenEntries(project).join(' ').toStdString(), "") << "the rebuild left these";
                        const QString rebuilt = windowFinds();
                        EXPECT_TRUE(rebuilt == oldInWindow || rebuilt == freshInWindow) << rebuilt.toStdString();
                    }
                    ASSERT_EQ(runToEnd({tessaron, row.import, base}), 0);
                    EXPECT_EQ(exported(false, &said), fresh) << "the next import did not leave the project whole";
                    EXPECT_EQ(hiddenEntries(project).join(' ').toStdString(), "") << "the next import left these";
                }
                EXPECT_GT(kills, 0) << "no import was killed at " << call;
            }
        }
    }
}

// Writers killed right after each step in turn, the steps of taking their locks among them (the
// lock file made, then filled with its holder's name): what a kill leaves holds nobody, and the
// next writer of the same project goes ahead.
TEST_F(KillHarness, AWriterKilledAtItsLocksHoldsNobody)
{
    const QString base = QFileInfo(root.path()).canonicalFilePath();
    QString config;
    ASSERT_NO_FATAL_FAILURE(generateSmallSurvey(QDir(base), 13, &config));
    const QString project = base + "/p";
    const QString tessaron = QStringLiteral(TESSARON_EXE);
    ASSERT_EQ(runToEnd({tessaron, {"--import-json", config, "--output", project}, base}), 0);
    const QString ops = base + "/ops.json";
    {
        QFile file(ops);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(R"({"operations":[{"target_field":"plus10","source_a":"MagTMI","operator":"add","rhs":{"type":"constant","value":10}}]})");
    }
    const struct {
        const char* name;
        Command command;
        QStringList locks;  // that the command takes, in the project folder
    } writers[] = {
        {"rebuild", {tessaron, {"--rebuild", project}, base}, {"project.archive.lock"}},
        {"import", {tessaron, {"--import-json", config, "--output", project, "--overwrite"}, base},
         {"project.archive.lock", "project.log.lock"}},
        {"calculate in place", {tessaron, {"--calculate-fields", ops, "--calculate-output", ".", "--overwrite", project}, base},
         {"project.archive.lock"}},
        {"GDF export", {tessaron, {"--export-gdf", project + "/survey", project}, base}, {".survey.dat.gdf-export.lock"}},
    };
    for (const auto& writer : writers) {
        SCOPED_TRACE(writer.name);
        QSet<QString> made;    // kills right after a lock file was made, empty
        QSet<QString> filled;  // and right after it named its holder
        for (int step = 1; step <= kMostSteps; ++step) {
            SCOPED_TRACE(testing::Message() << "killed after step " << step);
            QProcess process;
            process.setProcessEnvironment(childEnvironment(false, step));
            process.setWorkingDirectory(writer.command.workingDir);
            process.start(writer.command.program, writer.command.arguments);
            ASSERT_TRUE(process.waitForStarted(10000));
            const QByteArray killed = QByteArray::number(process.processId()) + '\n';
            ASSERT_TRUE(process.waitForFinished(60000));
            if (process.exitStatus() == QProcess::NormalExit) {
                EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
                break;
            }
            for (const QString& name : writer.locks) {
                const QString path = project + '/' + name;
                if (!QFileInfo::exists(path))
                    continue;
                EXPECT_FALSE(testsupport::lockHeld(path)) << name.toStdString() << " is still held";
                QFile file(path);
                ASSERT_TRUE(file.open(QIODevice::ReadOnly));
                const QByteArray content = file.readAll();
                if (content.isEmpty())
                    made.insert(name);
                else if (content.startsWith(killed))
                    filled.insert(name);
            }
            ASSERT_EQ(runToEnd(writer.command), 0) << "the next writer did not go ahead";
            if (made.size() == writer.locks.size() && filled.size() == writer.locks.size())
                break;  // every lock's own steps were killed
        }
        for (const QString& name : writer.locks) {
            EXPECT_TRUE(made.contains(name)) << name.toStdString() << ": never killed right after it was made";
            EXPECT_TRUE(filled.contains(name)) << name.toStdString() << ": never killed right after it named its holder";
        }
    }
}

}  // namespace
