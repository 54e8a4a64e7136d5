// Whatever other programs or users left in an output folder, the suite's writers change nothing
// but their own set: every other file in and around the folder is the same, byte for byte, after
// a run of the real program.

#include "CliRunner.h"

#include "apps/tilvane/cli/CliFixtures.h"
#include "common/FileBytes.h"
#include "common/LockHolders.h"
#include "common/SurveyProject.h"
#include "common/WriterProcesses.h"
#include "ImportedSurvey.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <map>
#include <memory>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

using testsupport::journalIdentity;

using Hashes = std::map<QString, QByteArray>;

Hashes hashAll(const QString& root)
{
    return testsupport::folderEntries(root);
}

// Two grids of 60 by 40 cells that differ everywhere: a.ers (a ramp) and b.ers (bands).
void writeTwoGrids(const QDir& folder)
{
    QList<double> ramp, wave;
    for (int i = 0; i < 60 * 40; ++i) {
        ramp << double(i % 60);
        wave << double((i / 60) % 7);
    }
    ASSERT_TRUE(tilvanetest::writeRaster(folder.filePath("a.ers"), "ERS", 60, 40, ramp));
    ASSERT_TRUE(tilvanetest::writeRaster(folder.filePath("b.ers"), "ERS", 60, 40, wave));
}

void writeBytes(const QString& path, const QByteArray& bytes, int mode = 0644)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
    file.close();
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode_t(mode)), 0);
}

// Operations for --calculate-fields that add one field to the survey's table.
void writeAddFieldOperations(const QString& path)
{
    writeBytes(path, R"({"operations":[{"target_field":"plus10","source_a":"MagTMI","operator":"add",)"
                     R"("rhs":{"type":"constant","value":10}}]})");
}

// A private folder marked as the writer `pid` started at `start`, with a journal when one is given.
void publicationFolder(const QString& path, qint64 pid, const QByteArray& start, const QByteArray& journal)
{
    ASSERT_TRUE(QDir().mkpath(path));
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0700), 0);
    writeBytes(QDir(path).filePath(".tessaron-writer"), QByteArray::number(pid) + ' ' + start + '\n', 0600);
    if (!journal.isEmpty())
        writeBytes(QDir(path).filePath("journal"), journal, 0600);
}

// Writes `path` new with `bytes` and `mode`, from a child of another account; false when it cannot.
bool writeNew(const QString& path, const QByteArray& bytes, int mode)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::NewOnly) && file.write(bytes) == bytes.size() && file.flush()
           && ::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0;
}

// A publication planted at `txn` as its writer `marker` would have left it: a staged file "0" and a
// journal whose lines `lines` gives (knowing the staged file); from a child of another account.
bool plantedPublication(const QString& txn, const QByteArray& marker, const std::function<QByteArray(const QString&)>& lines,
                        int folderMode = 0700)
{
    return ::mkdir(QFile::encodeName(txn).constData(), 0700) == 0 && writeNew(txn + "/0", "planted", 0600)
           && writeNew(txn + "/.tessaron-writer", marker + '\n', 0600)
           && writeNew(txn + "/journal", "publish 3\nwriter " + marker + '\n' + lines(txn + "/0"), 0644)
           && ::chmod(QFile::encodeName(txn).constData(), mode_t(folderMode)) == 0;
}

struct Program {
    const char* name;
    QString executable;
    QStringList arguments;  // %OUT stands for the output folder
};

// One hostile thing put into the output folder (and around it: `root` holds the folder "out").
struct Hostile {
    const char* what;
    std::function<void(const QDir& root, const QDir& out)> plant;
    QStringList mayGo;  // entries under root that the writer may remove (its own dead writers' folders)
};

class HostileFolders : public ::testing::Test {
protected:
    // The inputs of every program: a small survey project beside the folder, two grids in it.
    void prepare(const QDir& root, const QDir& out)
    {
        testsupport::SurveyProjectOptions options;
        options.lines = 2;
        options.stations = 50;
        options.components = 1;
        options.gates = 20;
        QString error;
        project = testsupport::makeSurveyProject(root.filePath("project"), options, &error);
        ASSERT_FALSE(project.isEmpty()) << error.toStdString();
        ASSERT_NO_FATAL_FAILURE(writeTwoGrids(out));
    }

    int run(const Program& program, const QDir& out, QString* said)
    {
        QStringList arguments;
        for (const QString& argument : program.arguments)
            arguments << QString(argument).replace("%OUT", out.path()).replace("%PROJECT", project);
        QProcess process;
        process.setProcessEnvironment(headlessProgramEnvironment());
        process.setWorkingDirectory(out.path());
        process.start(program.executable, arguments);
        if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
            return -1;
        *said = QString::fromUtf8(process.readAllStandardError() + process.readAllStandardOutput());
        return process.exitCode();
    }

    QString project;
};

TEST_F(HostileFolders, NoUserFileOutsideTheSetChanges)
{
    const QString tessaron = QStringLiteral(TESSARON_EXE);
    const QString tilvane = QStringLiteral(TILVANE_PROGRAM);
    const Program programs[] = {
        {"GDF export", tessaron, {"--export-gdf", "%OUT/survey.gdf", "%PROJECT"}},
        {"GeoTIFF export", tilvane, {"a.ers", "--epsg", "28355", "--export-geotiff=%OUT/g.tif"}},
        {"combine", tilvane, {"a.ers", "b.ers", "--epsg", "28355", "--combine-multiband", "stack"}},
    };
    const qint64 dead = testsupport::endedProcessId();
    const QByteArray deadMarker = QByteArray::number(dead) + " 4242";
    // A dead writer's publication in `txn` of its file "0" over out/notes.txt as that is now; its journal.
    const auto overNotes = [&](const QDir& out, const QString& txn, const QByteArray& content) {
        publicationFolder(txn, dead, "4242", {});
        writeBytes(txn + "/0", content, 0600);
        return "publish 2\nwriter " + deadMarker + "\nput\t0\tnotes.txt\t" + journalIdentity(out.filePath("notes.txt"))
               + '\t' + journalIdentity(txn + "/0") + '\n';
    };
    const std::vector<Hostile> rows{
        {"a planted journal with a .. slot",
         [&](const QDir& root, const QDir& out) {
             writeBytes(root.filePath("outside_secret.txt"), "outside secret");
             writeBytes(out.filePath("notes.txt"), "user notes");
             publicationFolder(out.filePath(".publish-999999-AAAAAA"), dead, "4242",
                               "publish 2\nwriter " + deadMarker + "\nput\t../../outside_secret.txt\tsurvey.dat\t-\t-\n"
                                                                   "remove\t-\tnotes.txt\t-\n");
         },
         {}},
        // Planted by another account in a folder both may write.
        {"a journal of another account",
         [&](const QDir& root, const QDir& out) {
             writeBytes(out.filePath("notes.txt"), "user notes");
             ASSERT_EQ(::chmod(QFile::encodeName(root.path()).constData(), 0755), 0);
             ASSERT_EQ(::chmod(QFile::encodeName(out.path()).constData(), 0777), 0);
             const QString txn = out.filePath(QStringLiteral(".publish-%1-BBBBBB").arg(dead));
             const QByteArray notes = journalIdentity(out.filePath("notes.txt"));
             const testsupport::AccountRun planted = testsupport::runAsAccount([&](int) {
                 return plantedPublication(txn, deadMarker, [&](const QString& slot) {
                     return "put\t0\tnotes.txt\t" + notes + '\t' + journalIdentity(slot) + "\tlink\n";
                 }) ? 0 : 1;
             });
             ASSERT_EQ(planted.exitCode, 0);
         },
         {}},
        {"a stale journal after a finished set",
         [&](const QDir&, const QDir& out) {
             writeBytes(out.filePath("notes.txt"), "notes as the dead writer saw them");
             const QString txn = out.filePath(QStringLiteral(".publish-%1-CCCCCC").arg(dead));
             const QByteArray journal = overNotes(out, txn, "the dead writer's notes");
             // Another set went in since: the notes are a newer file.
             ASSERT_TRUE(QFile::remove(out.filePath("notes.txt")));
             writeBytes(out.filePath("notes.txt"), "newer notes");
             writeBytes(txn + "/journal", journal, 0600);
         },
         {QStringLiteral("out/.publish-%1-CCCCCC").arg(dead)}},
        {"hidden folders of the user named like staging",
         [&](const QDir&, const QDir& out) {
             for (const char* name : {".stage-backup", ".packager-drafts", ".gdf-export-my-notes-2024ab",
                                      ".gdf-export-survey.dat-a1B2c3", ".tessaron-stage-Ab12Cd"}) {
                 ASSERT_TRUE(out.mkpath(QString::fromLatin1(name) + "/sub"));
                 writeBytes(out.filePath(QString::fromLatin1(name) + "/sub/thesis.txt"), "user bytes");
             }
         },
         {}},
        // Named like dead writers' staging (the writer a folder's name carries is gone), the user's
        // files in folders of their own inside; and a folder under a part file's name.
        {"look-alike staging folders with the user's files inside",
         [&](const QDir&, const QDir& out) {
             const QString under = testsupport::stagingName(".survey.dfn.part-", dead, "12345", "Folder");
             for (const QString& name : {testsupport::stagingName(".gdf-export-survey.dat-", dead, "12345", "Sub001"),
                                         testsupport::stagingName(".tessaron-stage-", dead, "12345", "Sub002"),
                                         testsupport::stagingName(".publish-", dead, "12345", "Sub003")}) {
                 ASSERT_TRUE(out.mkpath(name + "/sub"));
                 writeBytes(out.filePath(name + "/sub/notes.txt"), "mine");
             }
             ASSERT_TRUE(out.mkpath(under));
             writeBytes(out.filePath(under + "/notes.txt"), "mine too");
         },
         {}},
        // Folders the user made under names like dead writers' staging (no writer marked them), the
        // user's own files in them, one under a name such a writer stages.
        {"the user's files in folders named like dead writers' staging",
         [&](const QDir&, const QDir& out) {
             const std::pair<QString, const char*> folders[] = {
                 {testsupport::stagingName(".gdf-export-survey.dat-", dead, "12345", "Sub001"), "top.txt"},
                 {testsupport::stagingName(".gdf-export-survey.dat-", dead, "12345", "Sub002"), "survey.dat"},
                 {testsupport::stagingName(".tessaron-stage-", dead, "12345", "Sub003"), "g.tif"},
                 {testsupport::stagingName(".tilvane-thing-", dead, "12345", "Any003"), "notes.txt"},
                 {testsupport::stagingName(".y-", dead, "12345", "Own003"), "mine.txt"},
             };
             for (const auto& [folder, name] : folders) {
                 ASSERT_EQ(::mkdir(QFile::encodeName(out.filePath(folder)).constData(), 0700), 0);
                 writeBytes(out.filePath(folder + '/' + name), "the user's own\n");
             }
         },
         {}},
        // A user's copy of a killed writer's folder, marker and all: only the marker is a writer's name.
        {"a hidden folder with a copied marker",
         [&](const QDir&, const QDir& out) {
             publicationFolder(out.filePath(".rescue"), dead, "12345", {});
             writeBytes(out.filePath(".rescue/thesis.txt"), "thesis");
         },
         {"out/.rescue/.tessaron-writer"}},
        {"another writer's live staging",
         [&](const QDir&, const QDir& out) {
             for (const char* name : {".tessaron-stage-live01", ".gdf-export-survey.dat-live01", ".publish-1-live01"}) {
                 publicationFolder(out.filePath(QString::fromLatin1(name)), ::getpid(), testsupport::processStartTime(::getpid()), {});
                 writeBytes(out.filePath(QString::fromLatin1(name) + "/survey.dat"), "in flight", 0600);
             }
         },
         {}},
    };
    for (const Program& program : programs) {
        for (const Hostile& row : rows) {
            SCOPED_TRACE(std::string(program.name) + ": " + row.what);
            QTemporaryDir folder;
            const QDir root(QFileInfo(folder.path()).canonicalFilePath());
            ASSERT_TRUE(root.mkdir("out"));
            const QDir out(root.filePath("out"));
            ASSERT_NO_FATAL_FAILURE(prepare(root, out));
            const Hashes inputs = hashAll(root.path());
            QString said;
            ASSERT_EQ(run(program, out, &said), 0) << said.toStdString();
            QStringList set;
            for (const auto& [path, hash] : hashAll(root.path())) {
                if (!inputs.count(path))
                    set << path;
            }
            ASSERT_FALSE(set.isEmpty());
            EXPECT_FALSE(set.join(' ').contains(".tessaron-writer")) << "a writer marker was published";
            ASSERT_NO_FATAL_FAILURE(row.plant(root, out));
            Hashes before = hashAll(root.path());
            for (auto it = before.begin(); it != before.end();) {
                const bool ours = set.contains(it->first) || std::any_of(row.mayGo.begin(), row.mayGo.end(), [&](const QString& go) {
                                      return it->first == go || it->first.startsWith(go + '/');
                                  });
                it = ours ? before.erase(it) : std::next(it);
            }

            EXPECT_EQ(run(program, out, &said), 0) << said.toStdString();
            const Hashes after = hashAll(root.path());
            for (const auto& [path, hash] : before) {
                const auto found = after.find(path);
                EXPECT_TRUE(found != after.end() && found->second == hash) << path.toStdString() << " changed";
            }
            for (const QString& go : row.mayGo)
                EXPECT_EQ(after.count(go), 0u) << go.toStdString() << ": a dead writer's folder stays";
        }
    }
}

// In a sticky folder two accounts may write, the other account forges publications naming the user's
// outputs (its writer dead, or a live process of that account; readable, or not): the user's
// readers read them, without waiting, and the user's next export goes in; the forged folders are
// left as they are.
TEST_F(HostileFolders, AForgedJournalOfAnotherAccountMakesNoReaderRefuseTheUsersFiles)
{
    QTemporaryDir folder;
    const QDir root(QFileInfo(folder.path()).canonicalFilePath());
    ASSERT_TRUE(root.mkdir("out"));
    const QDir out(root.filePath("out"));
    ASSERT_NO_FATAL_FAILURE(prepare(root, out));
    ASSERT_EQ(::chmod(QFile::encodeName(root.path()).constData(), 0755), 0);
    // Sticky: the other account could not have moved the user's files there.
    ASSERT_EQ(::chmod(QFile::encodeName(out.path()).constData(), 01777), 0);
    const QString tessaron = QStringLiteral(TESSARON_EXE);
    const Program exportGdf{"GDF export", tessaron, {"--export-gdf", "%OUT/survey.gdf", "%PROJECT"}};
    QString said;
    ASSERT_EQ(run(exportGdf, out, &said), 0) << said.toStdString();

    // A live process of the other account, held still until the end.
    const pid_t sleeper = ::fork();
    if (sleeper == 0) {
        if (testsupport::becomeAccount(testsupport::kOtherAccount))
            for (;;)
                ::pause();
        ::_exit(1);
    }
    ASSERT_GT(sleeper, 0);
    const std::unique_ptr<void, std::function<void(void*)>> reap(&said, [&](void*) {
        ::kill(sleeper, SIGKILL);
        ::waitpid(sleeper, nullptr, 0);
    });
    const QByteArray live = QByteArray::number(sleeper) + ' ' + testsupport::processStartTime(sleeper) + ' '
                            + testsupport::bootIdDigits() + ' ' + testsupport::pidNamespace();
    const qint64 dead = testsupport::endedProcessId();
    QByteArray lines;
    for (const char* name : {"survey.dat", "survey.dfn", "a.ers", "a"})
        if (QFileInfo::exists(out.filePath(name)))
            lines += "remove\t-\t" + QByteArray(name) + '\t' + journalIdentity(out.filePath(name)) + '\n';
    struct Forged {
        QString name;
        QByteArray marker;
        int mode;
    };
    const Forged forged[] = {
        {testsupport::stagingName(".publish-", sleeper, testsupport::processStartTime(sleeper), "Forg02"), live, 0755},
        {testsupport::stagingName(".publish-", sleeper, testsupport::processStartTime(sleeper), "Forg03"), live, 0700},
        {testsupport::stagingName(".publish-", dead, "4242", "Forg04"), QByteArray::number(dead) + " 4242", 0755},
    };
    for (const Forged& f : forged) {
        const QString txn = out.filePath(f.name);
        const testsupport::AccountRun planted = testsupport::runAsAccount([&](int) {
            return plantedPublication(txn, f.marker, [&](const QString&) { return lines; }, f.mode) ? 0 : 1;
        });
        ASSERT_EQ(planted.exitCode, 0) << f.name.toStdString();
    }
    const Hashes before = hashAll(root.path());

    const Program readers[] = {
        {"quorrel", QStringLiteral(QUORREL_PROGRAM), {"%OUT/survey.dat", "--export-csv", "%OUT/../read.csv"}},
        {"tilvane", QStringLiteral(TILVANE_PROGRAM), {"a.ers", "--epsg", "28355", "--export-geotiff=%OUT/../read.tif"}},
    };
    for (const Program& reader : readers) {
        SCOPED_TRACE(reader.name);
        EXPECT_EQ(run(reader, out, &said), 0) << said.toStdString();
        EXPECT_FALSE(said.contains("half-published")) << said.toStdString();
    }
    EXPECT_EQ(run(exportGdf, out, &said), 0) << said.toStdString();
    const Hashes after = hashAll(root.path());
    for (const Forged& f : forged) {
        for (const QString& name : {QString(), QStringLiteral("/journal"), QStringLiteral("/0")}) {
            const QString path = "out/" + f.name + name;
            EXPECT_TRUE(after.count(path) && after.at(path) == before.at(path)) << path.toStdString() << " changed";
        }
    }
}

// An account a program runs as: root (the tests' own) or another, of a group that others share or
// of its own; its home is a folder of its own.
struct Account {
    const char* name;
    uid_t uid;
    gid_t gid;
};

// Runs `program` as `account` with umask 002 (a group's), from `folder`; a program of another
// account than root has its own home, and no runtime, config or cache folder of root's.
std::unique_ptr<QProcess> startAs(const Account& account, const QString& home, const QString& program,
                                  const QStringList& arguments, const QString& folder, const QMap<QString, QString>& extra = {})
{
    QProcessEnvironment environment = headlessProgramEnvironment();
    if (account.uid != 0) {
        environment.insert("HOME", home);
        for (const char* name : {"XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
            environment.remove(QString::fromLatin1(name));
    }
    for (auto it = extra.begin(); it != extra.end(); ++it)
        environment.insert(it.key(), it.value());
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(environment);
    process->setWorkingDirectory(folder);
    const uid_t uid = account.uid;
    const gid_t gid = account.gid;
    process->setChildProcessModifier([uid, gid] {
        ::umask(002);
        if (uid != 0 && !testsupport::becomeAccount(uid, gid))
            ::_exit(126);
    });
    process->start(uid != 0 ? programForOtherAccounts(program) : program, arguments);
    return process;
}

ProgramRun finishedRun(QProcess& process)
{
    ProgramRun run;
    if (!process.waitForFinished(120000))
        return run;
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;  // -2: killed
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

ProgramRun runAs(const Account& account, const QString& home, const QString& program, const QStringList& arguments,
                 const QString& folder, const QMap<QString, QString>& extra = {})
{
    return finishedRun(*startAs(account, home, program, arguments, folder, extra));
}

// In a 2775 group share, the owner's GDF export is killed with the DAT new and the DFN old, then
// the owner shares the folder as users do (chmod -R g+w). Through the real programs: a colleague
// of the owner's group, an account of no group and root each refuse out.dat, saying that the
// publication is open to others' writes and what its owner can do, and change nothing; the
// owner's reader, or the owner's next export, settles the set whatever its mode; then everyone
// reads the whole new set and no hidden folder stays.
TEST_F(HostileFolders, AGroupShareWidenedAfterAKillIsSettledByItsOwnerAndReadHalfDoneByNobody)
{
    QTemporaryDir folder;
    const QDir root(QFileInfo(folder.path()).canonicalFilePath());
    ASSERT_EQ(::chmod(QFile::encodeName(root.path()).constData(), 0755), 0);
    testsupport::SurveyProjectOptions options;
    options.lines = 2;
    options.stations = 60;
    options.components = 1;
    options.gates = 20;
    QString error;
    const QString small = testsupport::makeSurveyProject(root.filePath("small"), options, &error);
    ASSERT_FALSE(small.isEmpty()) << error.toStdString();
    options.lines = 3;
    options.gates = 25;  // the definition file differs too
    const QString large = testsupport::makeSurveyProject(root.filePath("large"), options, &error);
    ASSERT_FALSE(large.isEmpty()) << error.toStdString();
    ASSERT_TRUE(root.mkdir("homes"));
    ASSERT_EQ(::chmod(QFile::encodeName(root.filePath("homes")).constData(), 01777), 0);

    const Account owner{"the owner", 4321, 4300};
    const Account colleague{"a colleague of the owner's group", 4322, 4300};
    const Account loner{"an account of no group", 4323, 4323};
    const Account superuser{"root", 0, 0};
    const auto homeOf = [&](const Account& account) { return root.filePath(QStringLiteral("homes/%1").arg(account.uid)); };
    const QString tessaron = QStringLiteral(TESSARON_EXE);
    const QString quorrel = QStringLiteral(QUORREL_PROGRAM);
    for (const Account& account : {owner, colleague, loner})
        ASSERT_EQ(runAs(account, homeOf(account), "/bin/mkdir", {"-m", "0755", homeOf(account)}, root.path()).exitCode, 0);
    // The owner works on projects of its own.
    const QString projectSmall = homeOf(owner) + "/small";
    const QString projectLarge = homeOf(owner) + "/large";
    ASSERT_EQ(runAs(owner, homeOf(owner), "/bin/cp", {"-r", small, projectSmall}, root.path()).exitCode, 0);
    ASSERT_EQ(runAs(owner, homeOf(owner), "/bin/cp", {"-r", large, projectLarge}, root.path()).exitCode, 0);

    int share = 0;
    int mixedStep = 0;
    const auto bytesOf = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    };
    const auto hiddenFolders = [](const QString& path) {
        return QDir(path).entryList({".publish-*", ".gdf-export-*"}, QDir::Dirs | QDir::Hidden).join(' ');
    };
    struct Finisher {
        const char* what;
        std::function<ProgramRun(const QString& share)> run;
    };
    const Finisher finishers[] = {
        {"the owner's reader",
         [&](const QString& path) {
             return runAs(owner, homeOf(owner), quorrel, {path + "/out.dat", "--export-csv", homeOf(owner) + "/r.csv"}, homeOf(owner));
         }},
        {"the owner's next export",
         [&](const QString& path) {
             return runAs(owner, homeOf(owner), tessaron, {"--export-gdf", path + "/other.gdf", projectSmall}, homeOf(owner));
         }},
    };
    for (const Finisher& finisher : finishers) {
        SCOPED_TRACE(finisher.what);
        const QString path = homeOf(owner) + QStringLiteral("/share%1").arg(++share);
        ASSERT_EQ(runAs(owner, homeOf(owner), "/bin/mkdir", {"-m", "2775", path}, root.path()).exitCode, 0);
        const QStringList exportOld{"--export-gdf", path + "/out.gdf", projectSmall};
        const QStringList exportNew{"--export-gdf", path + "/out.gdf", projectLarge};
        ASSERT_EQ(runAs(owner, homeOf(owner), tessaron, exportOld, homeOf(owner)).exitCode, 0);
        const QByteArray oldDat = bytesOf(path + "/out.dat");
        const QByteArray oldDfn = bytesOf(path + "/out.dfn");
        // Killed at each step in turn until the DAT is new and the DFN old (the old set put back
        // after each other kill); the step found serves the next rows.
        const auto killedMixed = [&](int step) {
            const ProgramRun killed = runAs(owner, homeOf(owner), tessaron, exportNew, homeOf(owner),
                                            {{"TESSARON_PUBLISH_KILL_AT_STEP", QString::number(step)}});
            EXPECT_EQ(killed.exitCode, -2) << "the export ended before step " << step << ": " << killed.err.toStdString();
            return bytesOf(path + "/out.dat") != oldDat && bytesOf(path + "/out.dfn") == oldDfn;
        };
        if (mixedStep == 0) {
            for (int step = 1; step <= 60 && mixedStep == 0; ++step) {
                if (killedMixed(step))
                    mixedStep = step;
                else
                    ASSERT_EQ(runAs(owner, homeOf(owner), tessaron, exportOld, homeOf(owner)).exitCode, 0);
            }
            ASSERT_GT(mixedStep, 0) << "no kill left the DAT new and the DFN old";
        } else {
            ASSERT_TRUE(killedMixed(mixedStep));
        }
        const QByteArray newDat = bytesOf(path + "/out.dat");
        ASSERT_FALSE(hiddenFolders(path).isEmpty());
        ASSERT_EQ(runAs(owner, homeOf(owner), "/bin/chmod", {"-R", "g+w", path}, root.path()).exitCode, 0);
        const std::map<QString, QByteArray> halfDone = hashAll(path);

        for (const Account& reader : {colleague, loner, superuser}) {
            SCOPED_TRACE(reader.name);
            const QString csv = reader.uid == 0 ? root.filePath("r.csv") : homeOf(reader) + "/r.csv";
            QFile::remove(csv);
            const ProgramRun read =
                runAs(reader, homeOf(reader), quorrel, {path + "/out.dat", "--export-csv", csv}, reader.uid == 0 ? root.path() : homeOf(reader));
            const QString said = read.err + read.out;
            EXPECT_NE(read.exitCode, 0) << "read a set that is neither old nor new: " << said.toStdString();
            EXPECT_TRUE(said.contains(path + "/out.dat") && said.contains("open to others' writes")
                        && said.contains("Only account 4321 can: ask its user to open the file, or to run any export into " + path))
                << said.toStdString();
            EXPECT_FALSE(QFileInfo::exists(csv));
            EXPECT_EQ(hashAll(path), halfDone) << "a reader of another account changed the share";
        }

        const ProgramRun finished = finisher.run(path);
        EXPECT_EQ(finished.exitCode, 0) << (finished.err + finished.out).toStdString();
        EXPECT_EQ(bytesOf(path + "/out.dat"), newDat);
        EXPECT_NE(bytesOf(path + "/out.dfn"), oldDfn) << "the set is still half-published";
        EXPECT_TRUE(QDir(path).entryList({".publish-*"}, QDir::Dirs | QDir::Hidden).isEmpty()) << "the publication stays";
        // The dead writer's staging goes with the owner's next writer.
        ASSERT_EQ(runAs(owner, homeOf(owner), tessaron, {"--export-gdf", path + "/next.gdf", projectSmall}, homeOf(owner)).exitCode, 0);
        EXPECT_EQ(hiddenFolders(path).toStdString(), "") << "the dead writer's folders stay";
        const ProgramRun read = runAs(colleague, homeOf(colleague), quorrel,
                                      {path + "/out.dat", "--export-csv", homeOf(colleague) + "/whole.csv"}, homeOf(colleague));
        EXPECT_EQ(read.exitCode, 0) << (read.err + read.out).toStdString();
    }
}

// What the tests of writers of one account over another's set share: a root folder with homes
// for each account, and the programs.
struct ShareAccounts {
    Account owner{"the owner", 4242, 4300};
    Account colleague{"a colleague of the owner's group", 4343, 4300};
    Account loner{"an account of no group", 4444, 4444};
    Account superuser{"root", 0, 0};
    QString root;
    // `folder` (0755) as the root, with two survey projects in it (the large one's definition
    // differs too) and a home of its own for each account.
    void prepare(const QString& folder, QString* small, QString* large)
    {
        root = folder;
        const QDir dir(root);
        ASSERT_EQ(::chmod(QFile::encodeName(root).constData(), 0755), 0);
        testsupport::SurveyProjectOptions options;
        options.lines = 2;
        options.stations = 60;
        options.components = 1;
        options.gates = 20;
        QString error;
        *small = testsupport::makeSurveyProject(dir.filePath("small"), options, &error);
        ASSERT_FALSE(small->isEmpty()) << error.toStdString();
        options.lines = 3;
        options.gates = 25;
        *large = testsupport::makeSurveyProject(dir.filePath("large"), options, &error);
        ASSERT_FALSE(large->isEmpty()) << error.toStdString();
        ASSERT_TRUE(dir.mkdir("homes"));
        ASSERT_EQ(::chmod(QFile::encodeName(dir.filePath("homes")).constData(), 01777), 0);
        for (const Account& account : {owner, colleague, loner})
            ASSERT_EQ(run(account, "/bin/mkdir", {"-m", "0755", homeOf(account)}).exitCode, 0);
    }
    // prepare(), and the share's inputs: grids/a.ers (the owner's) and grids/b.ers (the
    // colleague's), and a project of its own in each home (the owner's small, the colleague's large).
    void prepareProjectsAndGrids(const QString& folder)
    {
        QString small, large;
        ASSERT_NO_FATAL_FAILURE(prepare(folder, &small, &large));
        const QDir dir(root);
        ASSERT_TRUE(dir.mkdir("grids"));
        ASSERT_NO_FATAL_FAILURE(writeTwoGrids(QDir(dir.filePath("grids"))));
        ASSERT_EQ(run(owner, "/bin/cp", {"-r", small, homeOf(owner) + "/project"}).exitCode, 0);
        ASSERT_EQ(run(colleague, "/bin/cp", {"-r", large, homeOf(colleague) + "/project"}).exitCode, 0);
    }
    // prepare(), and both projects in the owner's home, as small and large.
    void prepareOwnersProjects(const QString& folder)
    {
        QString small, large;
        ASSERT_NO_FATAL_FAILURE(prepare(folder, &small, &large));
        ASSERT_EQ(run(owner, "/bin/cp", {"-r", small, homeOf(owner) + "/small"}).exitCode, 0);
        ASSERT_EQ(run(owner, "/bin/cp", {"-r", large, homeOf(owner) + "/large"}).exitCode, 0);
    }
    // The owner's GDF export of `project` in its home (prepareOwnersProjects) as `share`/`name`.
    ProgramRun ownersGdfExport(const QString& share, const char* project, const QString& name,
                               const QMap<QString, QString>& extra = {}) const
    {
        return run(owner, QStringLiteral(TESSARON_EXE), {"--export-gdf", share + '/' + name, homeOf(owner) + '/' + project},
                   extra);
    }
    QString homeOf(const Account& account) const
    {
        return account.uid == 0 ? root : root + QStringLiteral("/homes/%1").arg(account.uid);
    }
    ProgramRun run(const Account& account, const QString& program, const QStringList& arguments,
                   const QMap<QString, QString>& extra = {}) const
    {
        return finishedRun(*start(account, program, arguments, extra));
    }
    std::unique_ptr<QProcess> start(const Account& account, const QString& program, const QStringList& arguments,
                                    const QMap<QString, QString>& extra = {}) const
    {
        const QString home = homeOf(account);
        return startAs(account, home, program, arguments, QFileInfo(home).isDir() ? home : root, extra);
    }
    // Runs that touch nothing the others read, all at once.
    struct Job {
        const Account* account;
        QString program;
        QStringList arguments;
        QMap<QString, QString> extra{};
    };
    std::vector<ProgramRun> runTogether(const std::vector<Job>& jobs) const
    {
        std::vector<std::unique_ptr<QProcess>> started;
        for (const Job& job : jobs)
            started.push_back(start(*job.account, job.program, job.arguments, job.extra));
        std::vector<ProgramRun> runs;
        for (const auto& process : started)
            runs.push_back(finishedRun(*process));
        return runs;
    }
};

// What a program said, for a failed check.
std::string say(const ProgramRun& run)
{
    return (run.err + run.out).toStdString();
}

// A set's files (as bytes) under `folder`.
std::map<QString, QByteArray> setBytes(const QString& folder, const QStringList& names)
{
    std::map<QString, QByteArray> bytes;
    for (const QString& name : names) {
        QFile file(QDir(folder).filePath(name));
        bytes[name] = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    return bytes;
}

// The hidden folders writers leave in `folder` and in its subfolders.
QStringList writersFolders(const QString& folder)
{
    QStringList found;
    QDirIterator it(folder, {".publish-*", ".*-export-*", ".*-w*-*"}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found << QDir(folder).relativeFilePath(it.next());
    return found;
}

// A set a program writes into a share, and the program that reads it.
struct SetWriter {
    const char* what;
    QStringList outputs;  // the set, in the share
    QString program;
    std::function<QStringList(const Account&, const QString& share)> exportSet;  // the owner's old set, the colleague's new one
    std::function<QStringList(const QString& share)> exportAnother;             // the colleague's export of another name
    QString reader;
    std::function<QStringList(const Account&, const QString& share)> readSet;
    bool colleagueFirst;  // the colleague's set goes in first (its ColourBar/ takes the owner's)
};

// A GDF export of each account's project, and a GeoTIFF of its grid with its colour bar and
// histogram in ColourBar/ (ShareAccounts::prepareProjectsAndGrids).
std::vector<SetWriter> setWriters(const ShareAccounts& accounts)
{
    const QString grids = accounts.root + "/grids";
    const uid_t owner = accounts.owner.uid;
    const QString colleaguesProject = accounts.homeOf(accounts.colleague) + "/project";
    return {
        {"GDF export", {"out.dat", "out.dfn"}, QStringLiteral(TESSARON_EXE),
         [&accounts](const Account& account, const QString& share) {
             return QStringList{"--export-gdf", share + "/out.gdf", accounts.homeOf(account) + "/project"};
         },
         [colleaguesProject](const QString& share) { return QStringList{"--export-gdf", share + "/next.gdf", colleaguesProject}; },
         QStringLiteral(QUORREL_PROGRAM),
         [&accounts](const Account& account, const QString& share) {
             return QStringList{share + "/out.dat", "--export-csv", accounts.homeOf(account) + "/r.csv"};
         },
         false},
        {"GeoTIFF export", {"x.tif", "ColourBar/x_cb.svg", "ColourBar/x_hist.svg"}, QStringLiteral(TILVANE_PROGRAM),
         [grids, owner](const Account& account, const QString& share) {
             return QStringList{grids + (account.uid == owner ? "/a.ers" : "/b.ers"), "--epsg", "28355",
                                "--export-geotiff=" + share + "/x.tif"};
         },
         [grids](const QString& share) {
             return QStringList{grids + "/b.ers", "--epsg", "28355", "--export-geotiff=" + share + "/next.tif"};
         },
         QStringLiteral(TILVANE_PROGRAM),
         [&accounts](const Account& account, const QString& share) {
             return QStringList{share + "/x.tif", "--epsg", "28355", "--export-geotiff=" + accounts.homeOf(account) + "/r.tif"};
         },
         true},
    };
}

// The owner's files open to the group (the colleague's export keeps each by a link), or kept
// to the owner (no link may be made to them: the export moves each aside in its turn).
struct OwnersSet {
    const SetWriter& writer;
    bool ownersOwn;
};

// A folder of root's at `path` with `mode` and group `group`, as an administrator makes a share.
bool makeShare(const QString& path, mode_t mode, gid_t group)
{
    const QByteArray name = QFile::encodeName(path);
    return ::mkdir(name.constData(), 0755) == 0 && ::chown(name.constData(), 0, group) == 0 && ::chmod(name.constData(), mode) == 0;
}

// A colleague's export over the owner's set in a 2775 share of root's, killed after each step it
// reaches in turn (a GDF export; a GeoTIFF with its colour bar and histogram in ColourBar/):
// right after the kill the owner, root and an account of no group read the set through the real
// programs. Nobody reads a mixed set with exit 0, every refusal names the interrupted export and
// its account (a file the export moved aside, too), and no reader of another account changes the
// share; then the colleague's next reader or writer leaves the set whole and nothing hidden.
TEST_F(HostileFolders, AColleaguesExportOverTheOwnersSetIsReadHalfDoneByNobodyAndFinishedByTheColleague)
{
    QTemporaryDir folder;
    ShareAccounts accounts;
    ASSERT_NO_FATAL_FAILURE(accounts.prepareProjectsAndGrids(QFileInfo(folder.path()).canonicalFilePath()));
    const QDir root(accounts.root);
    const Account& owner = accounts.owner;
    const Account& colleague = accounts.colleague;
    // The share: root's, of the group's gid, set-group-ID.
    const QString share = root.filePath("share");
    ASSERT_EQ(accounts.run(accounts.superuser, "/usr/bin/setpriv", {"--regid", "4300", "--clear-groups", "/bin/mkdir", "-m", "2775", share})
                  .exitCode,
              0);

    const std::vector<SetWriter> writers = setWriters(accounts);
    constexpr int kMostSteps = 80;
    for (const OwnersSet& variant : {OwnersSet{writers[0], false}, OwnersSet{writers[0], true}, OwnersSet{writers[1], false}}) {
        const SetWriter& writer = variant.writer;
        SCOPED_TRACE(writer.what);
        SCOPED_TRACE(variant.ownersOwn ? "the owner's files its own" : "the owner's files open to the group");
        // The colleague's whole new set, then the owner's old one over it.
        ProgramRun done = accounts.run(colleague, writer.program, writer.exportSet(colleague, share));
        ASSERT_EQ(done.exitCode, 0) << say(done);
        const std::map<QString, QByteArray> fresh = setBytes(share, writer.outputs);
        const auto ownersSet = [&] {
            ProgramRun run = accounts.run(owner, writer.program, writer.exportSet(owner, share));
            QStringList files{"g-w"};
            for (const QString& name : writer.outputs)
                files << share + '/' + name;
            if (run.exitCode == 0 && variant.ownersOwn)
                run.exitCode = accounts.run(owner, "/bin/chmod", files).exitCode;
            return run;
        };
        done = ownersSet();
        ASSERT_EQ(done.exitCode, 0) << say(done);
        const std::map<QString, QByteArray> old = setBytes(share, writer.outputs);
        ASSERT_NE(old, fresh);
        int reached = 0;
        int mixed = 0;
        int movedAside = 0;
        for (int step = 1; step <= kMostSteps; ++step) {
            SCOPED_TRACE(testing::Message() << "killed at step " << step);
            const ProgramRun killed = accounts.run(colleague, writer.program, writer.exportSet(colleague, share),
                                                   {{"TESSARON_PUBLISH_KILL_AT_STEP", QString::number(step)}});
            if (killed.exitCode == 0)
                break;  // past its last step
            ASSERT_EQ(killed.exitCode, -2) << say(killed);
            reached = step;
            const std::map<QString, QByteArray> found = setBytes(share, writer.outputs);
            const bool isMixed = found != old && found != fresh;
            mixed += isMixed ? 1 : 0;
            const Hashes halfDone = hashAll(share);
            const bool moved = !QFileInfo::exists(share + '/' + writer.outputs.first());
            movedAside += moved ? 1 : 0;
            for (const Account& reader : {owner, accounts.superuser, accounts.loner}) {
                SCOPED_TRACE(reader.name);
                const ProgramRun read = accounts.run(reader, writer.reader, writer.readSet(reader, share));
                const QString said = read.err + read.out;
                if (read.exitCode == 0) {
                    EXPECT_FALSE(isMixed) << "read a set that is neither old nor new";
                } else {
                    EXPECT_TRUE(said.contains("interrupted export of account 4343")
                                && said.contains("Only account 4343 can"))
                        << said.toStdString();
                    if (moved) {
                        EXPECT_TRUE(said.contains(share + '/' + writer.outputs.first() + " is held by an interrupted export of account 4343"))
                            << said.toStdString();
                    }
                }
                EXPECT_EQ(hashAll(share), halfDone) << "a reader of another account changed the share";
            }
            // The colleague's own reader, or its next writer, finishes it.
            const bool byReader = step % 2 == 1;
            const ProgramRun finished = byReader ? accounts.run(colleague, writer.reader, writer.readSet(colleague, share))
                                                 : accounts.run(colleague, writer.program, writer.exportAnother(share));
            EXPECT_EQ(finished.exitCode, 0) << (byReader ? "the colleague's reader: " : "the colleague's writer: ")
                                            << say(finished);
            const std::map<QString, QByteArray> after = setBytes(share, writer.outputs);
            EXPECT_TRUE(after == old || after == fresh) << "the colleague's next program left a mixed set";
            // A reader settles the set it reads; a writer, every publication its account left.
            if (!byReader) {
                EXPECT_TRUE(QDir(share).entryList({".publish-*"}, QDir::Dirs | QDir::Hidden).isEmpty()
                            && QDir(share + "/ColourBar").entryList({".publish-*"}, QDir::Dirs | QDir::Hidden).isEmpty())
                    << writersFolders(share).join(' ').toStdString();
            }
            for (const Account& reader : {owner, accounts.loner}) {
                const ProgramRun read = accounts.run(reader, writer.reader, writer.readSet(reader, share));
                EXPECT_EQ(read.exitCode, 0) << reader.name << ": " << say(read);
            }
            done = ownersSet();
            ASSERT_EQ(done.exitCode, 0) << say(done);
            ASSERT_EQ(setBytes(share, writer.outputs), old);
        }
        EXPECT_GE(reached, 5) << "the colleague's export reached too few steps";
        EXPECT_GT(mixed, 0) << "no kill left a mixed set";
        if (variant.ownersOwn) {
            EXPECT_GT(movedAside, 0) << "no kill left a file moved aside";
        }
        // The colleague's next writer removes what its killed ones left.
        done = accounts.run(colleague, writer.program, writer.exportAnother(share));
        EXPECT_EQ(done.exitCode, 0) << say(done);
        EXPECT_EQ(writersFolders(share).join(' ').toStdString(), "");
    }
}

// A colleague's export over the owner's set in a 2775 share of root's, killed after each step it
// reaches in turn, then the share changed as an administrator would lock it down: made sticky
// (chmod +t), closed to the group (chmod g-w), handed to the owner (chown) or to another group
// (chgrp), or closed to accounts outside the group (chmod 2770). Through the real programs the
// owner, root and an account of no group read the set: nobody reads a mixed set with exit 0,
// every refusal names account 4343 and what works (where the colleague may no longer write there,
// that the folder's owner can let it); where nothing had moved and the colleague may no longer
// replace the owner's files, every reader reads the whole old set; an account that may not search
// the share is told so, and whose the share is. Where the colleague may still write, its next
// reader or writer leaves the set whole (the owner then reads it) and its writer leaves nothing
// hidden; where it may not, its reader refuses saying so. Each change gets a share of its own;
// they run at once.
TEST_F(HostileFolders, AShareChangedAfterAColleaguesKilledExportIsReadHalfDoneByNobody)
{
    QTemporaryDir folder;
    ShareAccounts accounts;
    ASSERT_NO_FATAL_FAILURE(accounts.prepareProjectsAndGrids(QFileInfo(folder.path()).canonicalFilePath()));
    const QDir root(accounts.root);
    const Account& owner = accounts.owner;
    const Account& colleague = accounts.colleague;

    const std::vector<SetWriter> writers = setWriters(accounts);
    struct Change {
        const char* what;
        std::function<bool(const QString& share)> apply;
        bool colleagueMayWrite;
        // The colleague may no longer replace the owner's files there: with nothing moved, every
        // reader reads the owner's whole old set.
        bool lockedOut;
        // The account of no group may still search the share.
        bool lonerMaySearch = true;
    };
    const auto modeChange = [](mode_t set, mode_t cleared) {
        return [=](const QString& share) {
            struct stat st {};
            const QByteArray path = QFile::encodeName(share);
            return ::stat(path.constData(), &st) == 0 && ::chmod(path.constData(), ((st.st_mode & 07777) | set) & ~cleared) == 0;
        };
    };
    constexpr gid_t kOtherGroup = 4500;  // a group none of the accounts is in
    const Change changes[] = {
        {"chmod +t", modeChange(S_ISVTX, 0), true, true},
        {"chmod g-w", modeChange(0, S_IWGRP), false, true},
        {"chown to the owner", [&](const QString& share) {
             return ::chown(QFile::encodeName(share).constData(), owner.uid, gid_t(-1)) == 0;
         }, true, false},
        {"chgrp to another group", [&](const QString& share) {
             // chown(2) drops the set-group-ID bit; an administrator's chgrp of a share sets it again.
             const QByteArray path = QFile::encodeName(share);
             return ::chown(path.constData(), uid_t(-1), kOtherGroup) == 0 && ::chmod(path.constData(), 02775) == 0;
         }, false, true},
        {"chmod 2770", modeChange(0, S_IRWXO), true, false, false},
    };
    constexpr int kChanges = int(std::size(changes));
    int made = 0;
    // A share of root's for the group.
    const auto newShare = [&] {
        const QString share = root.filePath(QStringLiteral("share%1").arg(++made));
        EXPECT_TRUE(makeShare(share, 02775, 4300));
        return share;
    };
    using Job = ShareAccounts::Job;
    for (const OwnersSet& variant : {OwnersSet{writers[0], false}, OwnersSet{writers[0], true}, OwnersSet{writers[1], false}}) {
        const SetWriter& writer = variant.writer;
        SCOPED_TRACE(writer.what);
        SCOPED_TRACE(variant.ownersOwn ? "the owner's files its own" : "the owner's files open to the group");
        // Each share of a step gets the owner's set (over the colleague's whole one, where it goes first).
        const auto prepareShares = [&](std::vector<QString>* shares) {
            bool ok = true;
            shares->clear();
            std::vector<Job> jobs;
            for (int i = 0; i < kChanges; ++i) {
                shares->push_back(newShare());
                if (writer.colleagueFirst)
                    jobs.push_back({&colleague, writer.program, writer.exportSet(colleague, shares->back())});
            }
            for (const ProgramRun& run : accounts.runTogether(jobs)) {
                EXPECT_EQ(run.exitCode, 0) << say(run);
                ok = ok && run.exitCode == 0;
            }
            jobs.clear();
            for (const QString& share : *shares)
                jobs.push_back({&owner, writer.program, writer.exportSet(owner, share)});
            for (const ProgramRun& run : accounts.runTogether(jobs)) {
                EXPECT_EQ(run.exitCode, 0) << say(run);
                ok = ok && run.exitCode == 0;
            }
            for (const QString& share : *shares) {
                for (const QString& name : writer.outputs)
                    ok = ok && (!variant.ownersOwn || ::chmod(QFile::encodeName(share + '/' + name).constData(), 0644) == 0);
            }
            return ok;
        };
        std::vector<QString> shares;
        ASSERT_TRUE(prepareShares(&shares));
        const std::map<QString, QByteArray> old = setBytes(shares.front(), writer.outputs);
        std::map<QString, QByteArray> fresh;
        {
            const QString share = newShare();
            ASSERT_EQ(accounts.run(colleague, writer.program, writer.exportSet(colleague, share)).exitCode, 0);
            fresh = setBytes(share, writer.outputs);
        }
        ASSERT_NE(old, fresh);
        int reached = 0;
        int mixed = 0;
        for (int step = 1; step <= 80; ++step) {
            SCOPED_TRACE(testing::Message() << "killed at step " << step);
            if (step > 1) {
                ASSERT_TRUE(prepareShares(&shares));
            }
            for (const QString& share : shares)
                ASSERT_EQ(setBytes(share, writer.outputs), old);
            std::vector<Job> jobs;
            for (const QString& share : shares)
                jobs.push_back({&colleague, writer.program, writer.exportSet(colleague, share),
                                {{"TESSARON_PUBLISH_KILL_AT_STEP", QString::number(step)}}});
            const std::vector<ProgramRun> killed = accounts.runTogether(jobs);
            if (killed.front().exitCode == 0)
                break;  // past its last step
            for (const ProgramRun& run : killed)
                ASSERT_EQ(run.exitCode, -2) << say(run);
            reached = step;
            std::vector<bool> isMixed, moved, nothingMoved;
            std::vector<Hashes> halfDone;
            for (int i = 0; i < kChanges; ++i) {
                const std::map<QString, QByteArray> found = setBytes(shares[i], writer.outputs);
                isMixed.push_back(found != old && found != fresh);
                nothingMoved.push_back(found == old);
                moved.push_back(!QFileInfo::exists(shares[i] + '/' + writer.outputs.first()));
                ASSERT_TRUE(changes[i].apply(shares[i])) << changes[i].what;
                halfDone.push_back(hashAll(shares[i]));
            }
            mixed += isMixed.front() ? 1 : 0;
            // The owner, root and an account of no group, in every share at once.
            const Account* others[] = {&owner, &accounts.superuser, &accounts.loner};
            jobs.clear();
            for (int i = 0; i < kChanges; ++i)
                for (const Account* reader : others)
                    jobs.push_back({reader, writer.reader, writer.readSet(*reader, shares[i])});
            const std::vector<ProgramRun> reads = accounts.runTogether(jobs);
            for (size_t j = 0; j < reads.size(); ++j) {
                const int i = int(j / std::size(others));
                const Account* reader = others[j % std::size(others)];
                SCOPED_TRACE(changes[i].what);
                SCOPED_TRACE(reader->name);
                const QString said = reads[j].err + reads[j].out;
                if (reader == &accounts.loner && !changes[i].lonerMaySearch) {
                    EXPECT_NE(reads[j].exitCode, 0) << said.toStdString();
                    EXPECT_TRUE(said.contains("Cannot open " + shares[i] + '/' + writer.outputs.first()
                                              + ": this account may not search the folder " + shares[i]
                                              + " (mode 2770, account root, group 4300). Ask the folder's owner "
                                                "(account root) to let this account in, or open the file from an "
                                                "account of group 4300."))
                        << said.toStdString();
                    continue;
                }
                if (changes[i].lockedOut && nothingMoved[i]) {
                    EXPECT_EQ(reads[j].exitCode, 0) << "nothing had moved: " << said.toStdString();
                }
                if (reads[j].exitCode == 0) {
                    EXPECT_FALSE(isMixed[i]) << "read a set that is neither old nor new";
                    continue;
                }
                EXPECT_TRUE(said.contains("interrupted export of account 4343") && said.contains("Only account 4343 can")
                            && said.contains("run any export into " + shares[i]))
                    << said.toStdString();
                if (!changes[i].colleagueMayWrite) {
                    EXPECT_TRUE(said.contains("account 4343 may no longer write to " + shares[i])
                                && said.contains("ask the folder's owner (account root) to let it"))
                        << said.toStdString();
                }
                if (moved[i]) {
                    EXPECT_TRUE(said.contains(shares[i] + '/' + writer.outputs.first()
                                              + " is held by an interrupted export of account 4343"))
                        << said.toStdString();
                }
            }
            for (int i = 0; i < kChanges; ++i)
                EXPECT_EQ(hashAll(shares[i]), halfDone[i]) << changes[i].what << ": a reader of another account changed the share";
            // The colleague: its reader (odd steps) or its next writer (even steps) finishes the set
            // where it may still write there; where it may not, its reader says so.
            const bool byReader = step % 2 == 1;
            jobs.clear();
            for (int i = 0; i < kChanges; ++i) {
                if (byReader || !changes[i].colleagueMayWrite)
                    jobs.push_back({&colleague, writer.reader, writer.readSet(colleague, shares[i])});
                else
                    jobs.push_back({&colleague, writer.program, writer.exportAnother(shares[i])});
            }
            const std::vector<ProgramRun> finished = accounts.runTogether(jobs);
            jobs.clear();
            for (int i = 0; i < kChanges; ++i) {
                SCOPED_TRACE(changes[i].what);
                const std::map<QString, QByteArray> after = setBytes(shares[i], writer.outputs);
                if (!changes[i].colleagueMayWrite) {
                    const QString said = finished[i].err + finished[i].out;
                    if (changes[i].lockedOut && nothingMoved[i]) {
                        EXPECT_EQ(finished[i].exitCode, 0) << "nothing had moved: " << said.toStdString();
                    }
                    if (finished[i].exitCode == 0) {
                        EXPECT_FALSE(isMixed[i]) << "the colleague read a set that is neither old nor new";
                    } else {
                        EXPECT_TRUE(said.contains("interrupted export of this account")
                                    && said.contains("this account may no longer write to " + shares[i])
                                    && said.contains("ask the folder's owner (account root) to let it"))
                            << said.toStdString();
                    }
                    EXPECT_EQ(hashAll(shares[i]), halfDone[i]) << "the colleague's reader changed a share it may not write";
                    continue;
                }
                EXPECT_EQ(finished[i].exitCode, 0) << (byReader ? "the colleague's reader: " : "the colleague's writer: ")
                                                   << say(finished[i]);
                EXPECT_TRUE(after == old || after == fresh) << "the colleague's next program left a mixed set";
                if (!byReader) {
                    EXPECT_EQ(writersFolders(shares[i]).join(' ').toStdString(), "") << "hidden folders stay";
                }
                jobs.push_back({&owner, writer.reader, writer.readSet(owner, shares[i])});
            }
            for (const ProgramRun& run : accounts.runTogether(jobs))
                EXPECT_EQ(run.exitCode, 0) << say(run);
        }
        EXPECT_GE(reached, 5) << "the colleague's export reached too few steps";
        EXPECT_GT(mixed, 0) << "no kill left a mixed set";
    }
}

// A colleague's export over the owner's set in a sticky share (3775 of root's) is refused before
// anything moves, saying that the share is sticky, whose files they are and what works; the
// share is left as it was, and an export under another name goes in. The owner's files open to
// the group (a link could keep them) or kept to the owner (they would be moved aside).
TEST_F(HostileFolders, AColleaguesExportOverTheOwnersSetInAStickyShareSaysWhoseFilesTheyAreAndWhatWorks)
{
    QTemporaryDir folder;
    ShareAccounts accounts;
    ASSERT_NO_FATAL_FAILURE(accounts.prepareProjectsAndGrids(QFileInfo(folder.path()).canonicalFilePath()));
    const QDir root(accounts.root);
    const Account& owner = accounts.owner;
    const Account& colleague = accounts.colleague;
    const std::vector<SetWriter> writers = setWriters(accounts);
    int made = 0;
    for (const SetWriter& writer : writers) {
        for (const bool ownersOwn : {false, true}) {
            SCOPED_TRACE(writer.what);
            SCOPED_TRACE(ownersOwn ? "the owner's files its own" : "the owner's files open to the group");
            const QString share = root.filePath(QStringLiteral("sticky%1").arg(++made));
            ASSERT_TRUE(makeShare(share, 03775, 4300));
            const ProgramRun ownersSet = accounts.run(owner, writer.program, writer.exportSet(owner, share));
            ASSERT_EQ(ownersSet.exitCode, 0) << say(ownersSet);
            for (const QString& name : writer.outputs) {
                if (ownersOwn) {
                    ASSERT_EQ(::chmod(QFile::encodeName(share + '/' + name).constData(), 0644), 0);
                }
            }
            const Hashes before = hashAll(share);
            const ProgramRun refused = accounts.run(colleague, writer.program, writer.exportSet(colleague, share));
            const QString said = refused.err + refused.out;
            EXPECT_NE(refused.exitCode, 0) << said.toStdString();
            EXPECT_TRUE(said.contains("Cannot replace " + share + '/' + QFileInfo(writer.outputs.first()).completeBaseName() + '.')
                        && said.contains(": it is a file of account 4242, and " + share
                                         + " is a sticky folder, where only a file's owner, the folder's owner (account "
                                           "root) or root may replace or remove it. Export under another name, or ask "
                                           "the user of account 4242 to run this export."))
                << said.toStdString();
            EXPECT_FALSE(said.contains("possibly locked")) << said.toStdString();
            EXPECT_EQ(hashAll(share), before) << "the refused export changed the share";
            // What the refusal says works does.
            const ProgramRun elsewhere = accounts.run(colleague, writer.program, writer.exportAnother(share));
            EXPECT_EQ(elsewhere.exitCode, 0) << say(elsewhere);
            EXPECT_EQ(writersFolders(share).join(' ').toStdString(), "");
        }
    }
}

// The owner's export into a sticky share (3775 of root's, or a 1777 scratch folder) killed after
// each step it reaches, its files kept to the owner; where the kill left a hidden publication,
// only the hidden folders are then opened to the group (chmod -R g+w). Where the set was already
// whole, the owner's next export, of another name, closes and removes them, and leaves the set
// whole. Where it was not, that export closes and settles them, or says where they are and the
// chmod that lets it; once that is run, its next export settles the set and leaves nothing hidden.
TEST_F(HostileFolders, AWidenedHiddenFolderOfTheOwnersWholeSetGoesWithItsNextExport)
{
    QTemporaryDir folder;
    ShareAccounts accounts;
    ASSERT_NO_FATAL_FAILURE(accounts.prepareOwnersProjects(QFileInfo(folder.path()).canonicalFilePath()));
    const QDir root(accounts.root);
    const Account& owner = accounts.owner;
    const QStringList outputs{"out.dat", "out.dfn"};
    struct Share {
        const char* what;
        mode_t mode;
        gid_t group;
    };
    int made = 0;
    for (const Share& kind : {Share{"a sticky group share", 03775, 4300}, Share{"a scratch folder", 01777, 0}}) {
        SCOPED_TRACE(kind.what);
        const auto newShare = [&] {
            const QString share = root.filePath(QStringLiteral("share%1").arg(++made));
            EXPECT_TRUE(makeShare(share, kind.mode, kind.group));
            return share;
        };
        std::map<QString, QByteArray> fresh;
        {
            const QString share = newShare();
            ASSERT_EQ(accounts.ownersGdfExport(share, "large", "out.gdf").exitCode, 0);
            fresh = setBytes(share, outputs);
        }
        int whole = 0;
        int named = 0;
        int reached = 0;
        std::map<QString, QByteArray> old;
        for (int step = 1; step <= 60; ++step) {
            SCOPED_TRACE(testing::Message() << "killed at step " << step);
            const QString share = newShare();
            const ProgramRun done = accounts.ownersGdfExport(share, "small", "out.gdf");
            ASSERT_EQ(done.exitCode, 0) << say(done);
            for (const QString& name : outputs)
                ASSERT_EQ(::chmod(QFile::encodeName(share + '/' + name).constData(), 0644), 0);
            old = setBytes(share, outputs);
            const ProgramRun killed = accounts.ownersGdfExport(share, "large", "out.gdf", {{"TESSARON_PUBLISH_KILL_AT_STEP", QString::number(step)}});
            if (killed.exitCode == 0)
                break;
            ASSERT_EQ(killed.exitCode, -2) << say(killed);
            reached = step;
            const QStringList hidden = QDir(share).entryList({".publish-*"}, QDir::Dirs | QDir::Hidden);
            if (hidden.isEmpty())
                continue;
            const bool wasWhole = setBytes(share, outputs) == fresh;
            whole += wasWhole ? 1 : 0;
            QStringList widen{"-R", "g+w"};
            for (const QString& name : QDir(share).entryList({".*-w*"}, QDir::Dirs | QDir::Hidden))
                widen << share + '/' + name;
            ASSERT_EQ(accounts.run(owner, "/bin/chmod", widen).exitCode, 0);
            ProgramRun next = accounts.ownersGdfExport(share, "small", "other.gdf");
            EXPECT_EQ(next.exitCode, 0) << say(next);
            if (wasWhole || writersFolders(share).isEmpty()) {
                EXPECT_EQ(writersFolders(share).join(' ').toStdString(), "") << "hidden folders stay";
                const std::map<QString, QByteArray> after = setBytes(share, outputs);
                EXPECT_TRUE(after == fresh || (!wasWhole && after == old)) << "the set is not whole";
                continue;
            }
            // Left as it is: the export says where, and what lets it settle the set.
            ++named;
            const QString said = next.err + next.out;
            EXPECT_TRUE(said.contains(share + "/out.dat, " + share + "/out.dfn are a set of files that an interrupted "
                                                                     "export of this account left half-published")
                        && said.contains("then run any export into " + share + " again or open one of its files."))
                << said.toStdString();
            const QRegularExpressionMatch match = QRegularExpression("\\(chmod -R go-w ([^)]*)\\)").match(said);
            ASSERT_TRUE(match.hasMatch()) << said.toStdString();
            for (const QString& path : match.captured(1).split(' ')) {
                EXPECT_TRUE(path.startsWith(share + "/.publish-")) << path.toStdString();
            }
            ASSERT_EQ(accounts.run(owner, "/bin/chmod", QStringList{"-R", "go-w"} + match.captured(1).split(' ')).exitCode, 0);
            next = accounts.ownersGdfExport(share, "small", "next.gdf");
            EXPECT_EQ(next.exitCode, 0) << say(next);
            EXPECT_FALSE(say(next).find("half-published") != std::string::npos) << say(next);
            EXPECT_EQ(writersFolders(share).join(' ').toStdString(), "") << "hidden folders stay";
            const std::map<QString, QByteArray> after = setBytes(share, outputs);
            EXPECT_TRUE(after == fresh || after == old) << "the set is not whole";
        }
        EXPECT_GE(reached, 5);
        EXPECT_GT(whole, 0) << "no kill left the set whole with its hidden folder";
        EXPECT_GT(named, 0) << "no kill left a half-published set the export had to name";
    }
}

// The owner's own GDF export into a sticky share (3775 of root's, or a 1777 scratch folder) killed
// after each step it reaches, then the owner shares everything as users do (`chmod -R g+w`): a
// colleague refuses a mixed set naming the owner; the owner's reader, or its next export, takes
// the group's write off its own hidden folders and finishes the set, and its next export leaves
// nothing hidden. Where the owner opened only its hidden folders, not the files they name, its
// reader refuses the set and its next export leaves it, both naming those folders and the chmod
// that works, which is then run.
TEST_F(HostileFolders, AStickyShareWidenedAfterTheOwnersKilledExportIsSettledByItsOwner)
{
    QTemporaryDir folder;
    ShareAccounts accounts;
    ASSERT_NO_FATAL_FAILURE(accounts.prepareOwnersProjects(QFileInfo(folder.path()).canonicalFilePath()));
    const QDir root(accounts.root);
    const Account& owner = accounts.owner;
    const Account& colleague = accounts.colleague;
    const QString quorrel = QStringLiteral(QUORREL_PROGRAM);
    const QStringList outputs{"out.dat", "out.dfn"};

    struct Share {
        const char* what;
        const char* mode;
        const char* group;
    };
    int made = 0;
    for (const Share& kind : {Share{"a sticky group share", "3775", "4300"}, Share{"a scratch folder", "1777", "0"}}) {
        SCOPED_TRACE(kind.what);
        const auto readAs = [&](const Account& reader, const QString& share) {
            return accounts.run(reader, quorrel, {share + "/out.dat", "--export-csv", accounts.homeOf(reader) + "/r.csv"});
        };
        // A share of its own for each step: what one step leaves never meets the next.
        const auto newShare = [&](std::map<QString, QByteArray>* old, std::map<QString, QByteArray>* fresh) {
            const QString share = root.filePath(QStringLiteral("share%1").arg(++made));
            EXPECT_EQ(accounts.run(accounts.superuser, "/usr/bin/setpriv",
                                   {"--regid", kind.group, "--clear-groups", "/bin/mkdir", "-m", kind.mode, share})
                          .exitCode,
                      0);
            if (fresh) {
                EXPECT_EQ(accounts.ownersGdfExport(share, "large", "out.gdf").exitCode, 0);
                *fresh = setBytes(share, outputs);
            }
            const ProgramRun done = accounts.ownersGdfExport(share, "small", "out.gdf");
            EXPECT_EQ(done.exitCode, 0) << say(done);
            *old = setBytes(share, outputs);
            return share;
        };
        std::map<QString, QByteArray> old, fresh;
        newShare(&old, &fresh);
        int reached = 0;
        int mixedStep = 0;
        for (int step = 1; step <= 60; ++step) {
            SCOPED_TRACE(testing::Message() << "killed at step " << step);
            const QString share = newShare(&old, nullptr);
            const ProgramRun killed = accounts.ownersGdfExport(share, "large", "out.gdf", {{"TESSARON_PUBLISH_KILL_AT_STEP", QString::number(step)}});
            if (killed.exitCode == 0)
                break;
            ASSERT_EQ(killed.exitCode, -2) << say(killed);
            reached = step;
            const bool isMixed = setBytes(share, outputs) != old && setBytes(share, outputs) != fresh;
            if (isMixed && mixedStep == 0)
                mixedStep = step;
            // The share itself is root's: only the owner's own entries change.
            accounts.run(owner, "/bin/chmod", {"-R", "g+w", share});
            const ProgramRun theirs = readAs(colleague, share);
            if (theirs.exitCode == 0)
                EXPECT_FALSE(isMixed) << "the colleague read a set that is neither old nor new";
            else
                EXPECT_TRUE(say(theirs).find("interrupted export of account 4242") != std::string::npos
                            && say(theirs).find("Only account 4242 can") != std::string::npos)
                    << say(theirs);
            const bool byReader = step % 2 == 1;
            const ProgramRun finished = byReader ? readAs(owner, share) : accounts.ownersGdfExport(share, "small", "other.gdf");
            EXPECT_EQ(finished.exitCode, 0) << (byReader ? "the owner's reader: " : "the owner's next export: ") << say(finished);
            const std::map<QString, QByteArray> after = setBytes(share, outputs);
            EXPECT_TRUE(after == old || after == fresh) << "the set is still half-published";
            // A reader settles the set it reads; a writer, every publication its account left.
            if (!byReader) {
                EXPECT_TRUE(QDir(share).entryList({".publish-*"}, QDir::Dirs | QDir::Hidden).isEmpty())
                    << writersFolders(share).join(' ').toStdString();
            }
            const ProgramRun next = accounts.ownersGdfExport(share, "small", "next.gdf");
            EXPECT_EQ(next.exitCode, 0) << say(next);
            EXPECT_EQ(writersFolders(share).join(' ').toStdString(), "") << "hidden folders stay";
            const ProgramRun whole = readAs(colleague, share);
            EXPECT_EQ(whole.exitCode, 0) << say(whole);
        }
        EXPECT_GE(reached, 5);
        ASSERT_GT(mixedStep, 0) << "no kill left a mixed set";

        // Only the hidden folders opened to the group, the files they name kept to the owner.
        const QString share = newShare(&old, nullptr);
        ASSERT_EQ(accounts.run(owner, "/bin/chmod", {"g-w", share + "/out.dat", share + "/out.dfn"}).exitCode, 0);
        ASSERT_EQ(accounts.ownersGdfExport(share, "large", "out.gdf", {{"TESSARON_PUBLISH_KILL_AT_STEP", QString::number(mixedStep)}}).exitCode, -2);
        const QStringList hidden = QDir(share).entryList({".*-w*"}, QDir::Dirs | QDir::Hidden);
        ASSERT_FALSE(hidden.isEmpty());
        QStringList widen{"-R", "g+w"};
        for (const QString& name : hidden)
            widen << share + '/' + name;
        ASSERT_EQ(accounts.run(owner, "/bin/chmod", widen).exitCode, 0);
        const std::map<QString, QByteArray> halfDone = setBytes(share, outputs);
        for (const bool byReader : {false, true}) {
            const ProgramRun refused = byReader ? readAs(owner, share) : accounts.ownersGdfExport(share, "small", "other.gdf");
            const QString said = refused.err + refused.out;
            if (byReader) {
                EXPECT_NE(refused.exitCode, 0) << said.toStdString();
            } else {
                // The export writes what it was asked and says what it leaves, and what works.
                EXPECT_EQ(refused.exitCode, 0) << said.toStdString();
                EXPECT_TRUE(said.contains("interrupted export of this account") && said.contains("chmod -R go-w " + share + "/.publish-"))
                    << said.toStdString();
            }
            EXPECT_EQ(setBytes(share, outputs), halfDone);
            if (byReader) {
                EXPECT_TRUE(said.contains("interrupted export of this account") && said.contains("chmod -R go-w " + share + "/.publish-"))
                    << said.toStdString();
                // The text's command, as the owner would run it.
                const QRegularExpression command("\\(chmod -R go-w ([^)]*)\\)");
                const QRegularExpressionMatch match = command.match(said);
                ASSERT_TRUE(match.hasMatch()) << said.toStdString();
                ASSERT_EQ(accounts.run(owner, "/bin/chmod", QStringList{"-R", "go-w"} + match.captured(1).split(' ')).exitCode, 0);
            }
        }
        const ProgramRun read = readAs(owner, share);
        EXPECT_EQ(read.exitCode, 0) << say(read);
        EXPECT_EQ(setBytes(share, outputs), fresh);
        EXPECT_TRUE(QDir(share).entryList({".publish-*"}, QDir::Dirs | QDir::Hidden).isEmpty());
    }
}

// Every regular file under `root` outside `skipped` (a folder under it), by its SHA-256. Nothing
// else is opened: a FIFO in the way would block the reader.
Hashes regularFilesOutside(const QString& root, const QString& skipped)
{
    Hashes hashes;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st {};
        if (path.startsWith(skipped + '/') || ::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        QFile file(path);
        hashes[path] = file.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256)
                                                      : QByteArray("<unreadable>");
    }
    return hashes;
}

mode_t modeOf(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode : 0;
}

void copyFolder(const QString& from, const QString& to)
{
    ASSERT_TRUE(QDir().mkpath(to));
    for (const QFileInfo& entry : QDir(from).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot))
        ASSERT_TRUE(QFile::copy(entry.filePath(), QDir(to).filePath(entry.fileName()))) << entry.filePath().toStdString();
}

// A project whose own files stand as links to files outside it, or as FIFOs, run through the real
// commands that write those files: no byte outside the project changes; a link is replaced by a
// regular file of the project; an append through a link, and every FIFO, is refused naming the
// file, with a non-zero exit.
TEST_F(HostileFolders, ProjectFilesAsLinksOutOrFifosAreNeverWrittenThrough)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QDir root(QFileInfo(folder.path()).canonicalFilePath());
    const QString base = root.filePath("base");
    QString config;
    ASSERT_NO_FATAL_FAILURE(importSmallSurvey(root, 11, base, &config));
    const QStringList lineFiles = QDir(base).entryList({"*.qirline"}, QDir::Files, QDir::Name);
    ASSERT_FALSE(lineFiles.isEmpty());
    for (const char* name : {"project.archive", "project.log", "tessaron.ini"})
        ASSERT_TRUE(QFileInfo(QDir(base).filePath(name)).isFile()) << name;
    const QString ops = root.filePath("ops.json");
    writeAddFieldOperations(ops);

    enum class Link { Replaced, LeftOrReplaced, Refused };
    struct Row {
        const char* command;
        QStringList arguments;  // %P stands for the project folder
        QString file;           // the project's file put in the way
        Link link;
        bool fifo;              // the same name as a FIFO is refused
    };
    const QStringList rebuild{"--rebuild", "%P"};
    const QStringList import{"--import-json", config, "--output", "%P", "--overwrite"};
    const QStringList calculate{"--calculate-fields", ops, "--calculate-output", ".", "--overwrite", "%P"};
    const QStringList exportGdf{"--export-gdf", "%P/survey", "%P"};
    const std::vector<Row> rows{
        {"rebuild", rebuild, "project.archive", Link::Replaced, true},
        {"import", import, "project.archive", Link::Replaced, true},
        {"import", import, "project.log", Link::Refused, true},
        {"import", import, "tessaron.ini", Link::Replaced, true},
        {"import", import, lineFiles.first(), Link::LeftOrReplaced, false},
        {"calculate in place", calculate, "project.archive", Link::Replaced, true},
        {"calculate in place", calculate, lineFiles.first(), Link::LeftOrReplaced, true},
        {"calculate in place", calculate, "tessaron.ini", Link::LeftOrReplaced, true},
        {"GDF export", exportGdf, "survey.dat", Link::Replaced, true},
        {"GDF export", exportGdf, "survey.dfn", Link::Replaced, true},
    };
    int caseNumber = 0;
    for (const Row& row : rows) {
        for (const bool asFifo : {false, true}) {
            if (asFifo && !row.fifo)
                continue;
            SCOPED_TRACE(std::string(row.command) + ", " + row.file.toStdString() + (asFifo ? " as a FIFO" : " as a link out"));
            const QString project = root.filePath(QStringLiteral("p%1").arg(++caseNumber));
            ASSERT_NO_FATAL_FAILURE(copyFolder(base, project));
            const QString name = QDir(project).filePath(row.file);
            // The link leads to a copy of the file itself, so that every reader takes it.
            const QString outside = root.filePath(QStringLiteral("outside%1/%2").arg(caseNumber).arg(row.file));
            ASSERT_TRUE(QDir().mkpath(QFileInfo(outside).path()));
            if (QFileInfo::exists(name))
                ASSERT_TRUE(QFile::rename(name, outside));
            else
                writeBytes(outside, "the user's thesis\n");
            if (asFifo)
                ASSERT_EQ(::mkfifo(QFile::encodeName(name).constData(), 0644), 0);
            else
                ASSERT_TRUE(QFile::link(outside, name));
            const Hashes before = regularFilesOutside(root.path(), project);

            QStringList arguments;
            for (const QString& argument : row.arguments)
                arguments << QString(argument).replace("%P", project);
            const ProgramRun run = runTessaron(arguments, root.path());
            const QString said = run.err + run.out;

            ASSERT_NE(run.exitCode, -1) << "the command did not end";
            EXPECT_EQ(regularFilesOutside(root.path(), project), before) << said.toStdString();
            const mode_t now = modeOf(name);
            if (asFifo) {
                EXPECT_NE(run.exitCode, 0) << said.toStdString();
                EXPECT_TRUE(said.contains(row.file)) << said.toStdString();
                EXPECT_TRUE(S_ISFIFO(now)) << "the FIFO is left where it was";
            } else if (row.link == Link::Refused) {
                EXPECT_NE(run.exitCode, 0) << said.toStdString();
                EXPECT_TRUE(said.contains(QStringLiteral("Not a regular file (a link): %1").arg(name))) << said.toStdString();
                EXPECT_TRUE(S_ISLNK(now));
            } else {
                EXPECT_EQ(run.exitCode, 0) << said.toStdString();
                if (row.link == Link::Replaced) {
                    EXPECT_TRUE(S_ISREG(now)) << "the link is replaced by a file of the project";
                    EXPECT_GT(QFileInfo(name).size(), 0);
                } else {
                    EXPECT_TRUE(now == 0 || S_ISREG(now) || (S_ISLNK(now) && QFileInfo(name).symLinkTarget() == outside));
                }
            }
        }
    }
}

// A project copied with `cp -al` (a cheap snapshot) shares every file with the copy: the commands
// that write the project, its history appended to included, leave every byte of the copy as it was.
TEST_F(HostileFolders, ASnapshotMadeWithHardLinksKeepsEveryByte)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QDir root(QFileInfo(folder.path()).canonicalFilePath());
    const QString base = root.filePath("base");
    QString config;
    ASSERT_NO_FATAL_FAILURE(importSmallSurvey(root, 12, base, &config));
    const QString ops = root.filePath("ops.json");
    writeAddFieldOperations(ops);
    const struct {
        const char* command;
        QStringList arguments;  // %P stands for the project folder
        bool history;           // the command adds a line to the project's history
    } rows[] = {
        {"import over", {"--import-json", config, "--output", "%P", "--overwrite"}, true},
        {"import into", {"--import-json", config, "--output", "%P"}, true},
        {"rebuild", {"--rebuild", "%P"}, false},
        {"calculate in place", {"--calculate-fields", ops, "--calculate-output", ".", "--overwrite", "%P"}, false},
        {"GDF export", {"--export-gdf", "%P/survey", "%P"}, false},
    };
    int caseNumber = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.command);
        const QString project = root.filePath(QStringLiteral("p%1").arg(++caseNumber));
        const QString snapshot = project + "-snapshot";
        ASSERT_NO_FATAL_FAILURE(copyFolder(base, project));
        ASSERT_EQ(QProcess::execute("cp", {"-al", project, snapshot}), 0);
        const Hashes before = regularFilesOutside(snapshot, snapshot + "/none");
        const QByteArray history = testsupport::readFileBytes(project + "/project.log");
        ASSERT_FALSE(history.isEmpty());

        QStringList arguments;
        for (const QString& argument : row.arguments)
            arguments << QString(argument).replace("%P", project);
        const ProgramRun run = runTessaron(arguments, root.path());
        ASSERT_EQ(run.exitCode, 0) << (run.err + run.out).toStdString();

        EXPECT_EQ(regularFilesOutside(snapshot, snapshot + "/none"), before);
        const QByteArray now = testsupport::readFileBytes(project + "/project.log");
        EXPECT_TRUE(now.startsWith(history)) << "the project keeps its history";
        if (row.history) {
            EXPECT_GT(now.size(), history.size()) << "the new line is in the project's history";
        }
    }
}

// A settings file standing as a link to a file far beyond any settings file is refused naming the
// file and the reason; the file it leads to is never read or written.
TEST_F(HostileFolders, ASettingsFileLinkedToAHugeFileIsRefusedWithItsNameAndReason)
{
    QTemporaryDir folder;
    const QDir root(QFileInfo(folder.path()).canonicalFilePath());
    const QString project = root.filePath("p");
    QString config;
    ASSERT_NO_FATAL_FAILURE(importSmallSurvey(root, 13, project, &config));
    const QString huge = root.filePath("video.mp4");
    {
        QFile file(huge);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(qint64(300) << 20));
    }
    const QString ini = project + "/tessaron.ini";
    ASSERT_TRUE(QFile::remove(ini));
    ASSERT_TRUE(QFile::link(huge, ini));
    const QDateTime modified = QFileInfo(huge).lastModified();

    const ProgramRun run = runTessaron({"--import-json", config, "--output", project, "--overwrite"}, root.path());
    const QString said = run.err + run.out;
    ASSERT_NE(run.exitCode, -1) << "the command did not end";
    EXPECT_NE(run.exitCode, 0) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("Cannot read project file: %1 (larger than 256 MB)").arg(ini))) << said.toStdString();
    EXPECT_EQ(QFileInfo(huge).size(), qint64(300) << 20);
    EXPECT_EQ(QFileInfo(huge).lastModified(), modified);
}

// A definition file far beyond any real one (a sparse 8 GiB file) is refused at once, in words.
TEST_F(HostileFolders, AHugeDefinitionFileIsRefusedInWords)
{
    QTemporaryDir folder;
    const QDir root(QFileInfo(folder.path()).canonicalFilePath());
    writeBytes(root.filePath("x.dat"), "DATA 1 2\n");
    {
        QFile file(root.filePath("x.dfn"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(qint64(8) << 30));
    }
    QProcess quorrel;
    quorrel.setProcessEnvironment(headlessProgramEnvironment());
    quorrel.setWorkingDirectory(root.path());
    quorrel.start(QStringLiteral(QUORREL_PROGRAM), {root.filePath("x.dat"), "--export-csv", root.filePath("v.csv")});
    // A watchdog, not a measure: reading the file whole would take far longer or fail for memory.
    ASSERT_TRUE(quorrel.waitForFinished(120000)) << "quorrel did not end";
    const QString said = QString::fromUtf8(quorrel.readAllStandardError() + quorrel.readAllStandardOutput());
    EXPECT_NE(quorrel.exitCode(), 0) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("Cannot read header %1: larger than 256 MB").arg(root.filePath("x.dfn"))))
        << said.toStdString();
    EXPECT_FALSE(said.contains("bad_alloc")) << said.toStdString();
    EXPECT_FALSE(QFileInfo::exists(root.filePath("v.csv")));
}

// The locks that serialise writers of a project or output folder, in a folder others may write
// (a group folder), run through the real commands: something other than a file at a lock's name
// is refused at once by name, for this user's FIFO and another account's; a lock file planted by
// another account (naming pid 1, or a live process of its own) or left empty by a killed writer
// holds nobody; a live writer holds it and is named (account, process, program), and once it is
// killed the next writer goes ahead.
TEST_F(HostileFolders, OnlyALiveWriterHoldsALockAndItIsNamed)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QDir root(QFileInfo(folder.path()).canonicalFilePath());
    ::chmod(QFile::encodeName(root.path()).constData(), 0755);  // another account reaches the projects in it
    const QString base = root.filePath("base");
    QString config;
    ASSERT_NO_FATAL_FAILURE(importSmallSurvey(root, 12, base, &config));
    const QString ops = root.filePath("ops.json");
    writeAddFieldOperations(ops);

    struct Writer {
        const char* command;
        QStringList arguments;  // %P stands for the project folder
        QString lock;           // the lock file in the project folder
        QString busy;           // what the command says while a live writer holds it
    };
    const QStringList import{"--import-json", config, "--output", "%P", "--overwrite"};
    const std::vector<Writer> writers{
        {"rebuild", {"--rebuild", "%P"}, "project.archive.lock", "project is locked by another writer: "},
        {"calculate in place", {"--calculate-fields", ops, "--calculate-output", ".", "--overwrite", "%P"},
         "project.archive.lock", "project is locked by another writer: "},
        {"import", import, "project.archive.lock", "project is locked by another writer: "},
        {"import", import, "project.log.lock", ""},
        {"GDF export", {"--export-gdf", "%P/survey", "%P"}, ".survey.dat.gdf-export.lock", "Another GDF export is writing "},
    };
    struct Attack {
        const char* what;
        std::function<void(const QString& lock)> plant;
        bool refused;
    };
    pid_t sleeper = -1;
    const std::vector<Attack> attacks{
        {"a FIFO", [](const QString& lock) { ASSERT_EQ(::mkfifo(QFile::encodeName(lock).constData(), 0644), 0); }, true},
        {"another account's FIFO",
         [](const QString& lock) {
             ASSERT_GT(testsupport::anotherAccountChild([path = QFile::encodeName(lock)] { ::mkfifo(path.constData(), 0644); }, false), 0);
         },
         true},
        {"another account's file naming pid 1",
         [](const QString& lock) {
             ASSERT_GT(testsupport::anotherAccountChild([path = QFile::encodeName(lock)] {
                           const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
                           (void)!::write(fd, "1\ntessaron\nhost\n", 16);
                           ::close(fd);
                       }, false),
                       0);
         },
         false},
        {"another account's file naming a live process of its own",
         [&](const QString& lock) {
             sleeper = testsupport::anotherAccountChild([] {}, true);
             ASSERT_GT(sleeper, 0);
             const QByteArray content = QByteArray::number(sleeper) + "\nsleep\nhost\n";
             ASSERT_GT(testsupport::anotherAccountChild([path = QFile::encodeName(lock), content] {
                           const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
                           (void)!::write(fd, content.constData(), size_t(content.size()));
                           ::close(fd);
                       }, false),
                       0);
         },
         false},
        {"an empty file a writer killed at its creation left", [](const QString& lock) { writeBytes(lock, {}); }, false},
    };
    const auto argumentsFor = [](const Writer& writer, const QString& project) {
        QStringList arguments;
        for (const QString& argument : writer.arguments)
            arguments << QString(argument).replace("%P", project);
        return arguments;
    };
    int caseNumber = 0;
    const auto freshProject = [&] {
        const QString project = root.filePath(QStringLiteral("p%1").arg(++caseNumber));
        copyFolder(base, project);
        ::chmod(QFile::encodeName(project).constData(), 0777);  // a group folder
        return project;
    };
    for (const Writer& writer : writers) {
        for (const Attack& attack : attacks) {
            SCOPED_TRACE(std::string(writer.command) + ", " + writer.lock.toStdString() + ": " + attack.what);
            const QString project = freshProject();
            const QString lock = QDir(project).filePath(writer.lock);
            ASSERT_NO_FATAL_FAILURE(attack.plant(lock));
            const ProgramRun run = runTessaron(argumentsFor(writer, project), root.path(), 60000);
            const QString said = run.err + run.out;
            testsupport::endChild(sleeper);
            sleeper = -1;
            ASSERT_NE(run.exitCode, -1) << "the command did not end";
            if (attack.refused) {
                EXPECT_NE(run.exitCode, 0) << said.toStdString();
                EXPECT_TRUE(said.contains(QStringLiteral("Not a regular file (a FIFO): %1").arg(lock))) << said.toStdString();
                EXPECT_TRUE(S_ISFIFO(modeOf(lock))) << "the FIFO is left where it was";
                // A lock refused is no failed write, and another account's FIFO names that account.
                EXPECT_FALSE(said.contains("Failed to write")) << said.toStdString();
                if (std::string(attack.what).rfind("another account's", 0) == 0) {
                    EXPECT_TRUE(said.contains(QStringLiteral(", of account %1.")
                                                  .arg(platform::accountName(testsupport::kOtherAccount))))
                        << said.toStdString();
                }
            } else {
                EXPECT_EQ(run.exitCode, 0) << said.toStdString();
            }
        }

        // A live writer of the same command, held still right after it took the lock.
        SCOPED_TRACE(std::string(writer.command) + ", " + writer.lock.toStdString() + ": a live writer");
        const QString project = freshProject();
        const QString lock = QDir(project).filePath(writer.lock);
        QProcess holder;
        qint64 holderPid = 0;
        for (int step = 1; step <= 60 && holderPid == 0; ++step) {
            QProcessEnvironment environment = headlessProgramEnvironment();
            environment.insert("TESSARON_PUBLISH_STOP_AT_STEP", QString::number(step));
            holder.setProcessEnvironment(environment);
            holder.start(QStringLiteral(TESSARON_EXE), argumentsFor(writer, project));
            ASSERT_TRUE(holder.waitForStarted(10000));
            QElapsedTimer waited;
            waited.start();
            while (holder.state() == QProcess::Running && !testsupport::processStopped(holder.processId()) && waited.elapsed() < 60000)
                holder.waitForFinished(5);
            ASSERT_EQ(holder.state(), QProcess::Running) << "the writer ended before it held " << writer.lock.toStdString();
            if (testsupport::lockHeld(lock)) {
                holderPid = holder.processId();
                break;
            }
            holder.kill();
            holder.waitForFinished(10000);
        }
        ASSERT_NE(holderPid, 0);
        const ProgramRun blocked = runTessaron(argumentsFor(writer, project), root.path(), 60000);
        const QString said = blocked.err + blocked.out;
        EXPECT_NE(blocked.exitCode, 0) << said.toStdString();
        EXPECT_TRUE(said.contains(testsupport::lockHolderText(holderPid, "tessaron"))) << said.toStdString();
        EXPECT_TRUE(said.contains(writer.busy)) << said.toStdString();
        holder.kill();
        ASSERT_TRUE(holder.waitForFinished(10000));
        EXPECT_FALSE(testsupport::lockHeld(lock)) << "the kill did not free the lock";
        const ProgramRun next = runTessaron(argumentsFor(writer, project), root.path(), 60000);
        EXPECT_EQ(next.exitCode, 0) << (next.err + next.out).toStdString();
    }
}

// Another account squats the GDF export's lock name in a sticky scratch folder (a link, its own
// 0600 file, a FIFO), which this account may neither replace nor remove: the user's export goes on
// under a lock of the user's own, every time, and the squatter's thing stays. Without the sticky
// bit the link and the file are replaced as before. Both are accounts of their own (root may
// replace anything), the writer's home a folder it makes.
TEST_F(HostileFolders, ALockNameAnotherAccountSquatsInAStickyFolderNeverStopsTheExport)
{
    constexpr uid_t kWriter = 4321;
    constexpr uid_t kSquatter = 4343;
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QDir root(QFileInfo(folder.path()).canonicalFilePath());
    ASSERT_EQ(::chmod(QFile::encodeName(root.path()).constData(), 0755), 0);
    const QString project = root.filePath("project");
    QString config;
    ASSERT_NO_FATAL_FAILURE(importSmallSurvey(root, 157, project, &config));
    ASSERT_EQ(::chmod(QFile::encodeName(project).constData(), 0777), 0);  // a group's project
    const QString homes = root.filePath("homes");
    ASSERT_TRUE(QDir().mkpath(homes));
    ASSERT_EQ(::chmod(QFile::encodeName(homes).constData(), 01777), 0);
    struct Attack {
        const char* what;
        std::function<void(const QByteArray& lock)> plant;  // in a child of the squatter
    };
    const std::vector<Attack> attacks{
        {"a link", [](const QByteArray& lock) { (void)!::symlink("elsewhere", lock.constData()); }},
        {"its own 0600 file",
         [](const QByteArray& lock) { ::close(::open(lock.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600)); }},
        {"a FIFO", [](const QByteArray& lock) { ::mkfifo(lock.constData(), 0600); }},
    };
    int caseNumber = 0;
    for (const mode_t scratchMode : {mode_t(01777), mode_t(0777)}) {
        for (const Attack& attack : attacks) {
            const bool sticky = (scratchMode & S_ISVTX) != 0;
            if (!sticky && std::string(attack.what) == "a FIFO")
                continue;  // refused by name there, as OnlyALiveWriterHoldsALockAndItIsNamed shows
            SCOPED_TRACE(std::string(attack.what) + (sticky ? ", sticky folder" : ", no sticky bit"));
            const QString scratch = root.filePath(QStringLiteral("st%1").arg(++caseNumber));
            ASSERT_TRUE(QDir().mkpath(scratch));
            ASSERT_EQ(::chmod(QFile::encodeName(scratch).constData(), scratchMode), 0);
            const QString lock = QDir(scratch).filePath(".out.dat.gdf-export.lock");
            ASSERT_GT(testsupport::anotherAccountChild([plant = attack.plant, path = QFile::encodeName(lock)] { plant(path); },
                                                       false, kSquatter),
                      0);
            struct stat planted {};
            ASSERT_EQ(::lstat(QFile::encodeName(lock).constData(), &planted), 0);
            for (int round = 1; round <= 2; ++round) {
                SCOPED_TRACE(round);
                const ProgramRun run = runProgramAs(QStringLiteral(TESSARON_EXE),
                                                    {"--export-gdf", QDir(scratch).filePath("out"), project},
                                                    root.path(), kWriter, kWriter, homes);
                EXPECT_EQ(run.exitCode, 0) << (run.err + run.out).toStdString();
                EXPECT_FALSE(run.err.contains("Failed to write DFN")) << run.err.toStdString();
                struct stat out {};
                EXPECT_TRUE(::lstat(QFile::encodeName(QDir(scratch).filePath("out.dat")).constData(), &out) == 0
                            && out.st_uid == kWriter);
                struct stat now {};
                const bool stays = ::lstat(QFile::encodeName(lock).constData(), &now) == 0
                                   && now.st_ino == planted.st_ino && now.st_uid == kSquatter;
                EXPECT_EQ(stays, sticky) << "the squatter's name: kept in a sticky folder, else replaced";
            }
        }
    }
}

// A project whose line files are private keeps them private whichever writer rewrites its lines
// in place: fields calculated over it, an import that updates its lines or appends to them. A
// line's new file is as readable as the one it supersedes.
TEST_F(HostileFolders, RewrittenLineFilesKeepPrivateLineFilesPrivate)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QDir root(QFileInfo(folder.path()).canonicalFilePath());
    const QString ops = root.filePath("ops.json");
    writeAddFieldOperations(ops);
    const struct {
        const char* name;
        QStringList arguments;  // %CONFIG: the survey's import; %PROJECT
    } rewriters[] = {
        {"calculated fields", {"--calculate-fields", ops, "--calculate-output", ".", "--overwrite", "%PROJECT"}},
        {"an update import", {"--import-json", "%CONFIG", "--output", "%PROJECT", "--update"}},
        {"an append import", {"--import-json", "%CONFIG", "--output", "%PROJECT", "--append"}},
    };
    int row = 0;
    for (const auto& rewriter : rewriters) {
        SCOPED_TRACE(rewriter.name);
        const QDir here(root.filePath(QString::number(++row)));
        ASSERT_TRUE(QDir().mkpath(here.path()));
        const QString project = here.filePath("project");
        QString config;
        ASSERT_NO_FATAL_FAILURE(importSmallSurvey(here, 4, project, &config));
        const QStringList lines = QDir(project).entryList({"*.qirline"}, QDir::Files);
        ASSERT_FALSE(lines.isEmpty());
        for (const QString& line : lines)
            ASSERT_EQ(::chmod(QFile::encodeName(QDir(project).filePath(line)).constData(), 0600), 0);
        const QStringList arguments =
            QStringList(rewriter.arguments).replaceInStrings("%CONFIG", config).replaceInStrings("%PROJECT", project);
        const ProgramRun run = runTessaron(arguments, here.path());
        ASSERT_EQ(run.exitCode, 0) << (run.err + run.out).toStdString();
        const QStringList after = QDir(project).entryList({"*.qirline"}, QDir::Files);
        EXPECT_FALSE(after.filter("_2.qirline").isEmpty()) << "nothing rewritten: " << after.join(' ').toStdString();
        for (const QString& line : after)
            EXPECT_EQ(modeOf(QDir(project).filePath(line)) & 07777, mode_t(0600)) << line.toStdString();
    }
}

// A user whose runtime folder cannot serve (another user's, kept by `sudo -u`; a link at the lock
// folder's name) publishes under a lock in a private folder of the user's cache instead, and
// with no private folder at all the publication is refused, naming it: never published unlocked.
TEST_F(HostileFolders, APublicationIsNeverUnlocked)
{
    QTemporaryDir folder;
    const QDir root(QFileInfo(folder.path()).canonicalFilePath());
    for (const char* name : {"in", "out", "runtime", "cache", "nocache", "elsewhere"})
        ASSERT_TRUE(root.mkdir(name));
    ASSERT_EQ(::chmod(QFile::encodeName(root.filePath("runtime")).constData(), 0700), 0);
    for (const char* name : {"runtime", "nocache"})
        ASSERT_TRUE(QFile::link(root.filePath("elsewhere"), root.filePath(QString::fromLatin1(name) + "/tessaron-publish-locks")));
    QList<double> ramp;
    for (int i = 0; i < 60 * 40; ++i)
        ramp << double(i % 60);
    ASSERT_TRUE(tilvanetest::writeRaster(root.filePath("in/a.ers"), "ERS", 60, 40, ramp));
    const auto exportGeoTiff = [&](QProcess& process, const QString& cache) {
        QProcessEnvironment environment = headlessProgramEnvironment();
        environment.insert("XDG_RUNTIME_DIR", root.filePath("runtime"));
        environment.insert("XDG_CACHE_HOME", cache);
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(root.filePath("in"));
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral(TILVANE_PROGRAM), {"a.ers", "--epsg", "28355", "--export-geotiff=" + root.filePath("out/g.tif")});
        ASSERT_TRUE(process.waitForStarted(10000));
    };

    // The lock of the output folder in the cache's private folder, held here: the export waits for it.
    struct stat out {};
    ASSERT_EQ(::stat(QFile::encodeName(root.filePath("out")).constData(), &out), 0);
    ASSERT_TRUE(QDir().mkpath(root.filePath("cache/tessaron-publish-locks")));
    ASSERT_EQ(::chmod(QFile::encodeName(root.filePath("cache/tessaron-publish-locks")).constData(), 0700), 0);
    const QString key = root.filePath(QStringLiteral("cache/tessaron-publish-locks/%1-%2").arg(quint64(out.st_dev)).arg(quint64(out.st_ino)));
    const int held = ::open(QFile::encodeName(key).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    QProcess waiting;
    ASSERT_NO_FATAL_FAILURE(exportGeoTiff(waiting, root.filePath("cache")));
    QByteArray said;
    QElapsedTimer waited;
    waited.start();
    while (!said.contains("to finish publishing files in") && waiting.state() == QProcess::Running && waited.elapsed() < 60000) {
        waiting.waitForReadyRead(100);
        said += waiting.readAll();
    }
    EXPECT_TRUE(said.contains("to finish publishing files in")) << "published without waiting for the lock: " << said.toStdString();
    EXPECT_FALSE(QFileInfo::exists(root.filePath("out/g.tif")));
    ::close(held);
    ASSERT_TRUE(waiting.waitForFinished(60000));
    EXPECT_EQ(waiting.exitCode(), 0) << (said + waiting.readAll()).toStdString();
    EXPECT_TRUE(QFileInfo(root.filePath("out/g.tif")).isFile());

    // No private folder at all: refused, naming it, and nothing published.
    ASSERT_TRUE(QFile::remove(root.filePath("out/g.tif")));
    QProcess refused;
    ASSERT_NO_FATAL_FAILURE(exportGeoTiff(refused, root.filePath("nocache")));
    ASSERT_TRUE(refused.waitForFinished(60000));
    const QString text = QString::fromUtf8(refused.readAll());
    EXPECT_NE(refused.exitCode(), 0) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Cannot publish files: no private folder of this user holds the publish lock (%1 cannot be used).")
                                  .arg(root.filePath("nocache/tessaron-publish-locks"))))
        << text.toStdString();
    EXPECT_FALSE(QFileInfo::exists(root.filePath("out/g.tif")));
    EXPECT_TRUE(QDir(root.filePath("elsewhere")).isEmpty()) << "a lock went through the link";
}

// A writer in a PID namespace of its own (as a sandboxed desktop app runs) is at work, its pid
// meaningless here: a writer on the host into the same folder leaves its staging alone, and it
// finishes its set.
TEST_F(HostileFolders, AWriterInAnotherPidNamespaceKeepsItsStaging)
{
    QTemporaryDir folder;
    const QDir root(QFileInfo(folder.path()).canonicalFilePath());
    ASSERT_TRUE(root.mkdir("out"));
    const QDir out(root.filePath("out"));
    testsupport::SurveyProjectOptions options;
    options.lines = 4;
    options.stations = 3000;
    options.components = 1;
    options.gates = 30;
    QString error;
    project = testsupport::makeSurveyProject(root.filePath("project"), options, &error);
    ASSERT_FALSE(project.isEmpty()) << error.toStdString();
    const QString tessaron = QStringLiteral(TESSARON_EXE);
    // In a session of its own, so that it can be held still as a whole while it writes its staging.
    QProcess sandboxed;
    sandboxed.setProcessEnvironment(headlessProgramEnvironment());
    sandboxed.setWorkingDirectory(out.path());
    sandboxed.start("setsid", {"unshare", "--pid", "--fork", "--mount-proc", tessaron, "--export-gdf",
                               out.filePath("survey.gdf"), project});
    ASSERT_TRUE(sandboxed.waitForStarted(10000));
    // Whatever fails, the held session does not stay behind.
    const std::unique_ptr<void, std::function<void(void*)>> reap(&sandboxed, [&](void*) {
        if (sandboxed.state() != QProcess::NotRunning) {
            ::kill(-pid_t(sandboxed.processId()), SIGKILL);
            sandboxed.waitForFinished(10000);
        }
    });
    const auto staging = [&] { return !out.entryList({".gdf-export-survey.dat-*"}, QDir::Dirs | QDir::Hidden).isEmpty(); };
    // waitForFinished, not state(): without an event loop the state never learns of the exit, and
    // a launcher that failed at once would be waited for the whole minute.
    QElapsedTimer waited;
    waited.start();
    while (!staging() && !sandboxed.waitForFinished(1) && waited.elapsed() < 60000) {
    }
    if (!staging() && sandboxed.state() == QProcess::NotRunning) {
        const QString launcher = QString::fromUtf8(sandboxed.readAllStandardError()).trimmed();
        // setsid or unshare refusing (no PID namespace can be made here): nothing of ours ran.
        if (sandboxed.exitCode() != 0 && (launcher.startsWith("unshare:") || launcher.startsWith("setsid:")))
            GTEST_SKIP() << "no PID namespace can be made here: " << launcher.toStdString();
        FAIL() << "the sandboxed writer ended before it staged anything (exit " << sandboxed.exitCode() << "): "
               << launcher.toStdString();
    }
    const bool held = ::kill(-pid_t(sandboxed.processId()), SIGSTOP) == 0;
    ASSERT_TRUE(held && staging()) << sandboxed.readAllStandardError().toStdString();
    QString said;
    const int host = run({"GDF export", tessaron, {"--export-gdf", "%OUT/other.gdf", "%PROJECT"}}, out, &said);
    ::kill(-pid_t(sandboxed.processId()), SIGCONT);
    EXPECT_EQ(host, 0) << said.toStdString();
    ASSERT_TRUE(sandboxed.waitForFinished(120000));
    EXPECT_EQ(sandboxed.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(sandboxed.exitCode(), 0) << sandboxed.readAllStandardError().toStdString();
    for (const char* name : {"survey.dat", "survey.dfn", "other.dat", "other.dfn"})
        EXPECT_TRUE(QFileInfo(out.filePath(name)).isFile()) << name;
    EXPECT_EQ(out.entryList({".*"}, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).join(' ').toStdString(), "");
}

}  // namespace
