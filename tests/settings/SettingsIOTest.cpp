/*
 * Exercises the two-scope settings store on real INI files: staging values, flushing them,
 * switching project folders, failing saves and copying one project's settings to another folder.
 * Most tests build their own SettingsIO, while those about failing saves go through the
 * process-wide AppSettings and look at its io(). The fixture supplies an empty application file
 * and a project path below a temporary directory, so both scopes may be written freely. What
 * reached the disk is judged by a second store, a new QSettings or the raw bytes, since the
 * writing store can also answer from values it has only staged.
 */
#include "SettingsTestSupport.h"

#include "common/FifoRescue.h"

#include "settings/SettingsIO.h"
#include "settings/SettingsKeys.h"

#include <QColor>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <fcntl.h>
#include <linux/fs.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

using settings::Scope;
using settings::SettingsIO;

namespace {

// Adds nothing to the shared fixture; it gives these tests a suite name of their own.
class SettingsIOTest : public settingstest::StoreTest {};

// Reads one key through a new QSettings object and returns the status afterwards, so that a caller
// can tell an absent key from a file that could not be read. The result is written
// unconditionally, so value must not be null.
QSettings::Status statusOfFreshRead(const QString& file, const QString& key, QVariant* value)
{
    QSettings s(file, QSettings::IniFormat);
    *value = s.value(key);
    return s.status();
}

// value() answers strictly from the scope it is given, while effectiveValue() goes on to the
// application scope when the project has no entry. The fallback runs one way: asking for the
// application's effective value gives "app" even after the project has its own "proj".
TEST_F(SettingsIOTest, ProjectScopeNeverFallsBackButEffectiveValueDoes)
{
    SettingsIO io;
    io.setProjectFolder(projectFolder());
    io.setValue(Scope::Application, QStringLiteral("g/k"), QStringLiteral("app"));

    EXPECT_FALSE(io.value(Scope::Project, QStringLiteral("g/k")).isValid());
    // The default shows that the lookup missed; a fallback would have given "app" here.
    EXPECT_EQ(io.value(Scope::Project, QStringLiteral("g/k"), QStringLiteral("def")).toString(), "def");
    EXPECT_EQ(io.effectiveValue(Scope::Project, QStringLiteral("g/k")).toString(), "app");
    EXPECT_FALSE(io.contains(Scope::Project, QStringLiteral("g/k")));
    EXPECT_TRUE(io.contains(Scope::Application, QStringLiteral("g/k")));  // staged counts

    io.setValue(Scope::Project, QStringLiteral("g/k"), QStringLiteral("proj"));
    EXPECT_EQ(io.effectiveValue(Scope::Project, QStringLiteral("g/k")).toString(), "proj");
    EXPECT_EQ(io.effectiveValue(Scope::Application, QStringLiteral("g/k")).toString(), "app");

    // The raw int form of the scope.
    EXPECT_EQ(io.value(0, QStringLiteral("g/k")).toString(), "proj");
    EXPECT_EQ(io.value(1, QStringLiteral("g/k")).toString(), "app");
    // 7 names no scope, so the caller's 3 comes back. Both stored texts would have turned into 0
    // as an int.
    EXPECT_EQ(io.value(7, QStringLiteral("g/k"), 3).toInt(), 3);

    // Raw keys have no descriptor: the caller's default, and no fallback.
    EXPECT_EQ(io.value(Scope::Application, settings::keys::ThemeMode, QStringLiteral("system")).toString(), "system");
    // The application scope now holds true, so the false read from the project scope below is the
    // caller's default and not a value that leaked across.
    io.setValue(Scope::Application, settings::keys::LineContextXyzEnabled, true);
    EXPECT_FALSE(io.value(Scope::Project, settings::keys::LineContextXyzEnabled, false).toBool());
}

TEST_F(SettingsIOTest, StagingRules)
{
    SettingsIO io;
    io.setProjectFolder(projectFolder());
    io.setValue(Scope::Project, QStringLiteral("s/n"), 5);
    io.setValue(Scope::Project, QStringLiteral("s/list"), QStringList{QStringLiteral("one")});
    io.setValue(Scope::Project, QStringLiteral("s/empty"), QStringList{});
    io.setValue(Scope::Project, QStringLiteral("s/flag"), true);
    io.setValue(Scope::Project, QStringLiteral("s/x"), 0.1);
    ASSERT_TRUE(io.flush());
    // A successful flush leaves nothing staged, so later calls are compared with what was written.
    EXPECT_FALSE(io.hasPendingChanges());

    // A second store reads the file as written, where numbers and bools are text, a one-element
    // list a QString and an empty list @Invalid. Setting the same values again stages nothing.
    SettingsIO second;
    second.setProjectFolder(projectFolder());
    second.setValue(Scope::Project, QStringLiteral("s/n"), 5);
    second.setValue(Scope::Project, QStringLiteral("s/list"), QStringList{QStringLiteral("one")});
    second.setValue(Scope::Project, QStringLiteral("s/empty"), QStringList{});
    second.setValue(Scope::Project, QStringLiteral("s/flag"), true);
    second.setValue(Scope::Project, QStringLiteral("s/x"), 0.1);
    ASSERT_TRUE(second.flush());
    // Nothing was rewritten: the file still has exactly the first store's text.
    QFile ini(settings::projectSettingsFilePath(projectFolder()));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    // These bytes are the baseline for the end of the test: whatever is staged and taken back from
    // here on must leave them as they are.
    const QByteArray before = ini.readAll();

    // Set, then set back: the staged entry goes.
    io.setValue(Scope::Project, QStringLiteral("s/n"), 6);
    EXPECT_EQ(io.value(Scope::Project, QStringLiteral("s/n")).toInt(), 6);  // value() sees staged values
    io.setValue(Scope::Project, QStringLiteral("s/n"), 5);
    EXPECT_EQ(io.value(Scope::Project, QStringLiteral("s/n")).toInt(), 5);
    // The same for a list: it grows to two elements and returns to one, so the second call has to
    // cancel the first rather than stage a rewrite.
    io.setValue(Scope::Project, QStringLiteral("s/list"), QStringList{QStringLiteral("one"), QStringLiteral("two")});
    io.setValue(Scope::Project, QStringLiteral("s/list"), QStringList{QStringLiteral("one")});
    ASSERT_TRUE(io.flush());
    // Closed and opened again so that the read starts at the beginning and follows the name.
    // QSettings can save by putting a new file in place of the old one, which an open handle would
    // not show.
    ini.close();
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    EXPECT_EQ(ini.readAll(), before);
}

TEST_F(SettingsIOTest, NothingReachesTheDiskBeforeFlushAndASecondStoreSeesFlushedValues)
{
    SettingsIO io;
    io.setValue(Scope::Application, QStringLiteral("shared/key"), QStringLiteral("v1"));
    EXPECT_TRUE(io.hasPendingChanges());
    {
        // Staged values belong to the store that took them, so another store in the same process
        // finds nothing until the flush. The block ends this store early, and the check after the
        // flush uses a new one.
        SettingsIO other;
        EXPECT_FALSE(other.contains(Scope::Application, QStringLiteral("shared/key")));
    }
    ASSERT_TRUE(io.flush());
    EXPECT_FALSE(io.hasPendingChanges());
    SettingsIO other;
    EXPECT_EQ(other.value(Scope::Application, QStringLiteral("shared/key")).toString(), "v1");
}

TEST_F(SettingsIOTest, SetProjectFolderDropsStagedProjectValuesAndCreatesNothing)
{
    // Several levels of this path are missing on purpose: naming a folder that is not there counts
    // as no error, and reads from it simply find nothing.
    const QString folder = path(QStringLiteral("not/yet/there"));
    SettingsIO io;
    io.setProjectFolder(folder);
    EXPECT_EQ(io.projectFolder(), folder);
    EXPECT_EQ(io.projectStatus(), QSettings::NoError);
    EXPECT_FALSE(io.value(Scope::Project, QStringLiteral("a/b")).isValid());
    io.setValue(Scope::Project, QStringLiteral("a/b"), 1);
    io.setValue(Scope::Application, QStringLiteral("a/app"), 2);

    // The staged a/b must go with the old folder; if it stayed, the next flush would write it into
    // the new project's file.
    io.setProjectFolder(path(QStringLiteral("other")));
    EXPECT_FALSE(io.contains(Scope::Project, QStringLiteral("a/b")));
    EXPECT_TRUE(io.contains(Scope::Application, QStringLiteral("a/app")));  // application values stay
    // This flush has just the application value to write. With no project value staged, neither
    // the old nor the new project folder may appear.
    ASSERT_TRUE(io.flush());
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("other"))));

    // The first write creates the folder.
    io.setValue(Scope::Project, QStringLiteral("a/b"), 1);
    ASSERT_TRUE(io.flush());
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("other/tessaron.ini"))));
}

TEST_F(SettingsIOTest, WithoutAProjectFolderTheProjectScopeIsMemoryOnly)
{
    const QString before = QDir::currentPath();
    // With no project folder, a bare file name would resolve against the working directory. Moving
    // that into the temporary folder gives such a stray tessaron.ini a known place, where the
    // check below looks for it.
    QDir::setCurrent(temp.path());
    SettingsIO io;
    EXPECT_TRUE(io.projectFolder().isEmpty());
    io.setValue(Scope::Project, QStringLiteral("m/k"), 4);
    EXPECT_EQ(io.value(Scope::Project, QStringLiteral("m/k")).toInt(), 4);
    // There is no file to write to, yet the flush reports success, and the value must still be
    // readable after it.
    EXPECT_TRUE(io.flush());
    EXPECT_EQ(io.projectStatus(), QSettings::NoError);
    EXPECT_EQ(io.value(Scope::Project, QStringLiteral("m/k")).toInt(), 4);
    EXPECT_FALSE(QFileInfo::exists(temp.filePath(QStringLiteral("tessaron.ini"))));
    // The working directory belongs to the whole process and the temporary folder is deleted with
    // the fixture, so later tests need the old one back.
    QDir::setCurrent(before);
}

TEST_F(SettingsIOTest, ColoursAreStagedAsNames)
{
    SettingsIO io;
    io.setValue(Scope::Application, QStringLiteral("c/opaque"), QColor(0x12, 0x34, 0x56));
    io.setValue(Scope::Application, QStringLiteral("c/alpha"), QColor(0x12, 0x34, 0x56, 0x78));
    // The colour is already text before any flush. An opaque one is written as #RRGGBB; otherwise
    // alpha comes first, as #AARRGGBB, so 12 34 56 with alpha 78 becomes "#78123456".
    EXPECT_EQ(io.value(Scope::Application, QStringLiteral("c/opaque")).toString(), "#123456");
    EXPECT_EQ(io.value(Scope::Application, QStringLiteral("c/alpha")).toString(), "#78123456");
}

// Makes a file unwritable even for root (which ignores mode bits) with the immutable flag.
class ReadOnlyFile {
public:
    // Dropping the write bits is enough for an ordinary user. Root needs the immutable flag as
    // well, and setting that can fail, for instance on a file system without such flags; ok() is
    // then false and the caller must skip what depends on the lock.
    explicit ReadOnlyFile(const QString& path)
        : m_path(QFile::encodeName(path))
    {
        ::chmod(m_path.constData(), 0444);
        if (::geteuid() != 0) {
            m_ok = true;
            return;
        }
        m_ok = setImmutable(true);
    }
    // Runs on an early return or a skip too. The guard goes before the fixture does, so the
    // temporary folder can still be deleted; an immutable file would block that.
    ~ReadOnlyFile() { release(); }
    // May be called again, as the destructor does after an explicit call: m_ok is false by then,
    // so the flag is left alone and the chmod just repeats the same mode.
    void release()
    {
        // The flag has to be cleared before the chmod, because an immutable file refuses a change
        // of mode.
        if (::geteuid() == 0 && m_ok)
            setImmutable(false);
        ::chmod(m_path.constData(), 0644);
        m_ok = false;
    }
    bool ok() const { return m_ok; }

private:
    // Reads all the flags, changes the one bit and writes them back, so the file's other flags
    // survive. Returns false if the open or either ioctl fails.
    bool setImmutable(bool on)
    {
        // Read access is enough for these ioctls, and it is the only access possible when the flag
        // is to be removed: an immutable file cannot be opened for writing.
        const int fd = ::open(m_path.constData(), O_RDONLY);
        if (fd < 0)
            return false;
        int flags = 0;
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (done) {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return done;
    }

    // The path in the file system's encoding, ready for the C calls.
    QByteArray m_path;
    // True from a successful lock until release(); for root it also says that there is a flag to
    // clear.
    bool m_ok = false;
};

TEST_F(SettingsIOTest, ReadOnlyProjectFileFailsTheSaveAndKeepsTheValuesForTheNextOne)
{
    settings::AppSettings& store = settings::AppSettings::instance();
    store.setCoordinateReference(QStringLiteral("EPSG:28350"));
    // The first save creates the file, since only an existing one can be made read-only.
    ASSERT_TRUE(store.save());
    const QString ini = settings::projectSettingsFilePath(projectFolder());
    ASSERT_TRUE(QFileInfo::exists(ini));

    ReadOnlyFile guard(ini);
    if (!guard.ok())
        GTEST_SKIP() << "cannot make a file read-only here";
    store.setCoordinateReference(QStringLiteral("EPSG:7850"));
    EXPECT_FALSE(store.save());
    EXPECT_EQ(store.io().projectStatus(), QSettings::AccessError);
    EXPECT_EQ(store.coordinateReference(), "EPSG:7850");  // still in effect for this session
    EXPECT_FALSE(store.save());                           // and still failing

    guard.release();
    // Nothing is set again before this save: it must write the value kept from the failed ones.
    EXPECT_TRUE(store.save());
    EXPECT_EQ(store.io().projectStatus(), QSettings::NoError);
    QVariant stored;
    ASSERT_EQ(statusOfFreshRead(ini, QStringLiteral("project/coordinateReference"), &stored), QSettings::NoError);
    EXPECT_EQ(stored.toString(), "EPSG:7850");
}

// The project file replaced by a FIFO while the program runs: no save opens it, whether it has
// project values to write or only re-reads the file beside the application's (QSettings would wait
// in its open for a writer for ever); each says why, and the values stay for a later save.
TEST_F(SettingsIOTest, AFifoPutInPlaceOfTheProjectFileIsNeverOpenedAndTheSaveSaysWhy)
{
    settings::AppSettings& store = settings::AppSettings::instance();
    store.setCoordinateReference(QStringLiteral("EPSG:28350"));
    ASSERT_TRUE(store.save());
    const QString ini = settings::projectSettingsFilePath(projectFolder());
    ASSERT_TRUE(QFile::remove(ini));
    // An open for reading waits on a FIFO until something opens it for writing, and nothing does
    // so here by itself.
    ASSERT_EQ(::mkfifo(QFile::encodeName(ini).constData(), 0600), 0);
    QStringList said;
    store.io().setSaveRefusedHandler([&said](const QString& refusal) { said << refusal; });
    const QString refusal = QStringLiteral("Not a regular file (a FIFO): %1").arg(ini);
    {
        // Lives for the two saves only, so it is gone before the FIFO is removed and a regular
        // file takes over its name.
        const testsupport::FifoRescue rescue(ini);
        // Only the application's values: the project file is synced without anything to write.
        store.setRecentProjectFolders({projectFolder()});
        EXPECT_FALSE(store.save());
        // Compared with a list of one, so a handler called twice in a single save would fail here
        // too.
        EXPECT_EQ(said, QStringList{refusal});
        store.setCoordinateReference(QStringLiteral("EPSG:7850"));
        EXPECT_FALSE(store.save());
        // The reason can also be asked for afterwards, and the status reads as AccessError
        // although no open was tried.
        EXPECT_EQ(store.io().projectFileRefusal(), refusal);
        EXPECT_EQ(store.io().projectStatus(), QSettings::AccessError);
        EXPECT_FALSE(rescue.readerCameBy()) << "the FIFO was opened";
    }
    // The store outlives this test, and the handler refers to the local list. It must be taken out
    // before that list goes out of scope, or a later refusal would write to a dead object.
    store.io().setSaveRefusedHandler({});
    // With the FIFO gone the name is free again, so the next save can create a regular file and
    // write the value that was held back.
    ASSERT_TRUE(QFile::remove(ini));
    EXPECT_TRUE(store.save());
    QVariant stored;
    ASSERT_EQ(statusOfFreshRead(ini, QStringLiteral("project/coordinateReference"), &stored), QSettings::NoError);
    EXPECT_EQ(stored.toString(), "EPSG:7850");
}

TEST_F(SettingsIOTest, CopyProjectSettingsErrors)
{
    SettingsIO io;
    io.setProjectFolder(projectFolder());
    io.setValue(Scope::Project, QStringLiteral("project/activeLine"), QStringLiteral("L1"));
    ASSERT_TRUE(io.flush());
    QDir().mkpath(path(QStringLiteral("Sub")));
    const QString ini = settings::projectSettingsFilePath(projectFolder());

    struct Case {
        const char* name;
        QString destination;
        QString expected;
    };
    const QString missing = path(QStringLiteral("missing"));
    const QString plainFile = path(QStringLiteral("file.txt"));
    // Opened just to create an empty file; the temporary object closes it at once.
    QFile(plainFile).open(QIODevice::WriteOnly);
    // A destination must be an existing folder other than the project itself.
    // "project/../project/." names the same folder as "project", so comparing the raw texts would
    // not catch the last case.
    const Case cases[] = {
        {"missing folder", missing, QStringLiteral("Project folder does not exist: %1").arg(missing)},
        {"a file", plainFile, QStringLiteral("Project folder does not exist: %1").arg(plainFile)},
        {"the project itself", projectFolder(), QStringLiteral("The destination is the parent project folder.")},
        {"the project by another spelling", projectFolder() + QStringLiteral("/../project/."),
         QStringLiteral("The destination is the parent project folder.")},
    };
    for (const Case& c : cases) {
        QString error;
        EXPECT_FALSE(io.copyProjectSettingsToFolder(c.destination, QStringLiteral("parentProject"), &error)) << c.name;
        EXPECT_EQ(error, c.expected) << c.name;
    }
    // A refused copy must not have created its destination.
    EXPECT_FALSE(QFileInfo::exists(missing));

    // A project file that cannot be saved stops the copy before anything is written.
    io.setValue(Scope::Project, QStringLiteral("project/activeLine"), QStringLiteral("L2"));
    ReadOnlyFile guard(ini);
    // Where the file cannot be locked just this part is left out, because the cases after it do
    // not need the lock.
    if (guard.ok()) {
        QString error;
        EXPECT_FALSE(io.copyProjectSettingsToFolder(path(QStringLiteral("Sub")), QStringLiteral("parentProject"), &error));
        EXPECT_EQ(error, "Unable to save parent project settings.");
        EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("Sub/tessaron.ini"))));
    }
    // L2 is still staged. With the file still locked, the copies below would stop at saving the
    // parent and never reach the failures they are meant to provoke.
    guard.release();

    // A destination whose tessaron.ini cannot be replaced gives the file's own error text.
    QDir().mkpath(path(QStringLiteral("Blocked/tessaron.ini")));
    // tessaron.ini is a folder there, and a file cannot take the place of a folder, whatever
    // rights the user has.
    QString error;
    EXPECT_FALSE(io.copyProjectSettingsToFolder(path(QStringLiteral("Blocked")), QStringLiteral("parentProject"), &error));
    EXPECT_FALSE(error.isEmpty());

    // No private temporary folder: its own error text, and the destination is left alone.
    const bool hadTmp = qEnvironmentVariableIsSet("TMPDIR");
    // The variable is shared by the whole process, so it is put back right after the copy. hadTmp
    // keeps "not set" apart from "set to empty text".
    const QByteArray tmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(plainFile));  // a file, not a folder
    // The case before left its text here; without clearing it, the check for a non-empty error
    // would pass on the old message.
    error.clear();
    EXPECT_FALSE(io.copyProjectSettingsToFolder(path(QStringLiteral("Sub")), QStringLiteral("parentProject"), &error));
    if (hadTmp)
        qputenv("TMPDIR", tmp);
    else
        qunsetenv("TMPDIR");
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("Sub/tessaron.ini"))));
}

TEST_F(SettingsIOTest, CopyProjectSettingsLeavesOutTheExcludedGroup)
{
    SettingsIO io;
    io.setProjectFolder(projectFolder());
    // The excluded name covers both this plain key and everything below "parentProject/". It is
    // matched as a whole name with its case, so of the six keys staged here three are dropped and
    // parentProjectX/kept, ParentProject/kept and section/colourLutPath are copied.
    io.setValue(Scope::Project, QStringLiteral("parentProject"), QStringLiteral("own key"));
    io.setValue(Scope::Project, QStringLiteral("parentProject/subProjects"), QStringList{QStringLiteral("a"), QStringLiteral("b")});
    io.setValue(Scope::Project, QStringLiteral("parentProject/x"), 1);
    io.setValue(Scope::Project, QStringLiteral("parentProjectX/kept"), 2);
    io.setValue(Scope::Project, QStringLiteral("ParentProject/kept"), 3);  // another key here
    io.setValue(Scope::Project, QStringLiteral("section/colourLutPath"), QStringLiteral("luts/a.lut"));
    // Staged values are flushed first and so copied too.
    const QString destination = path(QStringLiteral("Project"));  // differs only in case: another folder
    QDir().mkpath(destination);
    // The destination already has a file with a key the source lacks. It must not show up in the
    // result, so the copy replaces the contents and does not merge them.
    QFile old(QDir(destination).filePath(QStringLiteral("tessaron.ini")));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("[stale]\nkey=1\n");
    old.close();

    // A marker text: a successful copy leaves the caller's string as it was, so success is read
    // from the return value and not from an empty error.
    QString error = QStringLiteral("untouched");
    ASSERT_TRUE(io.copyProjectSettingsToFolder(destination, QStringLiteral("parentProject"), &error)) << qPrintable(error);
    EXPECT_EQ(error, "untouched");

    QSettings copy(QDir(destination).filePath(QStringLiteral("tessaron.ini")), QSettings::IniFormat);
    QStringList keys = copy.allKeys();
    // The sort goes by character code, which puts the capital P before the small one, as in the
    // expected list.
    keys.sort();
    EXPECT_EQ(keys, (QStringList{QStringLiteral("ParentProject/kept"), QStringLiteral("parentProjectX/kept"),
                                 QStringLiteral("section/colourLutPath")}));
    // The relative path is copied as text and not rewritten for the new folder.
    EXPECT_EQ(copy.value(QStringLiteral("section/colourLutPath")).toString(), "luts/a.lut");
    // The source keeps everything.
    EXPECT_TRUE(io.contains(Scope::Project, QStringLiteral("parentProject/x")));
}

// A child keeps its own sub-project group, loses the keys the parent lacks, and keeps its old
// file beside the new one.
TEST_F(SettingsIOTest, CopyProjectSettingsKeepsTheChildsOwnGroupAndABackup)
{
    SettingsIO io;
    io.setProjectFolder(projectFolder());
    io.setValue(Scope::Project, QStringLiteral("parentProject/subProjects"), QStringList{QStringLiteral("../child")});
    io.setValue(Scope::Project, QStringLiteral("section/maxDepth"), 300);
    const QString child = path(QStringLiteral("child"));
    QDir().mkpath(child);
    const QString ini = QDir(child).filePath(QStringLiteral("tessaron.ini"));
    {
        // The block matters: QSettings writes its pending values when it is destroyed, so the file
        // is complete before its bytes are read below.
        QSettings own(ini, QSettings::IniFormat);
        own.setValue(QStringLiteral("parentProject/subProjects"), QStringList{QStringLiteral("grandchild")});
        own.setValue(QStringLiteral("parentProject/activeSubProject"), QStringLiteral("grandchild"));
        own.setValue(QStringLiteral("auxiliary/aux1/field"), QStringLiteral("Mag"));
        // The parent has 300 for this key, so the value found after the copy tells whose entry
        // won.
        own.setValue(QStringLiteral("section/maxDepth"), 150);
    }
    QFile original(ini);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    const QByteArray before = original.readAll();
    original.close();

    QString error;
    ASSERT_TRUE(io.copyProjectSettingsToFolder(child, QStringLiteral("parentProject"), &error)) << qPrintable(error);
    const QSettings copy(ini, QSettings::IniFormat);
    EXPECT_EQ(copy.value(QStringLiteral("section/maxDepth")).toInt(), 300);
    EXPECT_FALSE(copy.contains(QStringLiteral("auxiliary/aux1/field"))) << "keys the parent lacks are gone";
    // Parent and child both have this list. The child's "grandchild" stays and the parent's
    // "../child" is not carried over.
    EXPECT_EQ(copy.value(QStringLiteral("parentProject/subProjects")).toStringList(), QStringList{"grandchild"});
    EXPECT_EQ(copy.value(QStringLiteral("parentProject/activeSubProject")).toString(), QStringLiteral("grandchild"));
    // The backup has the full file name plus ".bak" and must match the old file byte for byte.
    QFile backup(ini + QStringLiteral(".bak"));
    ASSERT_TRUE(backup.open(QIODevice::ReadOnly));
    EXPECT_EQ(backup.readAll(), before);

    // A second copy keeps the file as it was just before, not the first one.
    backup.close();
    QFile current(ini);
    ASSERT_TRUE(current.open(QIODevice::ReadOnly));
    // This is the file as the first copy left it, which is what the backup has to hold after the
    // second one.
    const QByteArray second = current.readAll();
    current.close();
    ASSERT_TRUE(io.copyProjectSettingsToFolder(child, QStringLiteral("parentProject"), &error));
    ASSERT_TRUE(backup.open(QIODevice::ReadOnly));
    EXPECT_EQ(backup.readAll(), second);
}

TEST_F(SettingsIOTest, IsolationKeepsTheRealUserSettingsUntouched)
{
    const QString app = settings::applicationSettingsFilePath();
    const QString configHome = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"));
    // The home folder is taken from the user database, because HOME in the environment may point
    // somewhere else during a test run.
    const passwd* user = ::getpwuid(::geteuid());
    ASSERT_NE(user, nullptr);
    const QString realHome = QString::fromLocal8Bit(user->pw_dir);
    const QString realFile = realHome + QStringLiteral("/.config/Vantrel/Tessaron/defaults.ini");
    const QFileInfo realBefore(realFile);

    // The added slash makes this a test for a real subfolder; without it "/tmpother/x" would count
    // as being below "/tmp".
    EXPECT_TRUE(app.startsWith(QDir::tempPath() + QLatin1Char('/'))) << qPrintable(app);
    EXPECT_FALSE(app.startsWith(realHome + QStringLiteral("/.config"))) << qPrintable(app);
    // An unset XDG_CONFIG_HOME reads as empty text, and every string starts with that, so the
    // check applies only when it has a value.
    EXPECT_FALSE(!configHome.isEmpty() && app.startsWith(configHome)) << qPrintable(app);
    EXPECT_EQ(SettingsIO().applicationFilePath(), app);

    // Gives the save something to write, so that the private file has to appear where app says.
    settings::AppSettings::instance().setGeosoftRuntimeDiagnostics(true);
    ASSERT_TRUE(settings::AppSettings::instance().save());
    EXPECT_TRUE(QFileInfo::exists(app));
    const QFileInfo realAfter(realFile);
    EXPECT_EQ(realAfter.exists(), realBefore.exists());
    if (realBefore.exists()) {
        EXPECT_EQ(realAfter.lastModified(), realBefore.lastModified());
    }

    // The switch alone isolates, and the path without isolation is the shared INI file.
    QStandardPaths::setTestModeEnabled(false);
    EXPECT_TRUE(settings::isolatedSettingsRequested());
    EXPECT_EQ(settings::applicationSettingsFilePath(), app);
    // With test mode off and the variable gone, nothing redirects the path any more. Until
    // isolation is back the test only asks for paths and saves nothing. The checks are EXPECT and
    // not ASSERT, because an early return would skip the restoring lines.
    qunsetenv("TESSARON_ISOLATED_SETTINGS");
    EXPECT_FALSE(settings::isolatedSettingsRequested());
    EXPECT_EQ(settings::applicationSettingsFilePath(),
              QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                  + QStringLiteral("/Vantrel/Tessaron/defaults.ini"));
    // Being set is not enough: "0" counts as no request for isolation.
    qputenv("TESSARON_ISOLATED_SETTINGS", "0");
    EXPECT_FALSE(settings::isolatedSettingsRequested());
    // Must be back before the test ends. The next SetUp empties whatever file
    // applicationSettingsFilePath() names, and without isolation that would be the user's shared
    // defaults.ini.
    qputenv("TESSARON_ISOLATED_SETTINGS", "1");
    QStandardPaths::setTestModeEnabled(true);
    EXPECT_EQ(settings::applicationSettingsFilePath(), app);
}

}  // namespace
