/*
 * Runs the whole-file write, the append open and the hard-link unsharing against real files in
 * temporary folders. A test plants something at the target name, makes one write, and then looks
 * at the name, at what lies beside it and at the error text. Most cases sit in tables whose rows
 * pair a planter with the refusal expected, so writes that go through and writes that are refused
 * share one body. The planters use ASSERT macros, which end only the planter itself, so the table
 * tests wrap the call in ASSERT_NO_FATAL_FAILURE to stop there too.
 */
#include "platform/SafeWrite.h"

#include "common/WriterProcesses.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextStream>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The marker keeps a file that cannot be opened apart from an empty one, so a comparison fails
// with a telling value. Use it on regular files: opening a FIFO that has no writer would wait.
QByteArray contentAt(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Returns void because the ASSERT macros return from the function they stand in. The mode is set
// with chmod after the close, since the mode a new file gets from open is cut by the umask: under
// 077 a wanted 0644 would come out as 0600.
void plantFile(const QString& path, const QByteArray& bytes, mode_t mode = 0644)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
    file.close();
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

// Uses lstat, so a link reports S_IFLNK and not the type of its target; a link left at the name
// therefore fails an S_ISREG check. A missing name gives 0, which matches no file type.
mode_t modeAt(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode : 0;
}

// bind is what creates the socket's entry in the folder. The entry outlives the descriptor, so
// closing it at once still leaves a socket at the name.
void plantSocket(const QString& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    // The strict comparison keeps room for the closing zero byte, which the zeroed address already
    // holds. With the 108 bytes Linux gives sun_path, a name of 107 bytes fits and one of 108 does
    // not.
    ASSERT_LT(size_t(name.size()), sizeof(address.sun_path));
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(fd);
}

// Everything in `folder` but the name written: a write leaves no hidden file behind.
QStringList leftBeside(const QString& folder, const QString& name)
{
    // Hidden brings in names that start with a dot, as the part files do. System brings in FIFOs,
    // sockets and dangling links, which entryList would otherwise pass over.
    QStringList others = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    others.removeAll(name);
    return others;
}

// What stands at the name before the write; `outside` is a file beside the folder.
struct InTheWay {
    const char* what;
    // Runs when the folder and the file at `outside` already exist and nothing stands at `name`
    // yet.
    std::function<void(const QString& name, const QString& outside)> plant;
    const char* refusedAs;  // the kind in the refusal; null when the write goes through
};

// A link is judged as a link and not by what it leads to: the link to a FIFO is replaced and the
// write succeeds, while a FIFO standing at the name itself is refused.
const std::vector<InTheWay>& inTheWay()
{
    static const std::vector<InTheWay> rows{
        {"nothing", [](const QString&, const QString&) {}, nullptr},
        {"an older file", [](const QString& name, const QString&) { plantFile(name, "old content"); }, nullptr},
        {"a link to a file outside",
         [](const QString& name, const QString& outside) { ASSERT_TRUE(QFile::link(outside, name)); }, nullptr},
        {"a dangling link",
         [](const QString& name, const QString& outside) { ASSERT_TRUE(QFile::link(outside + ".missing", name)); },
         nullptr},
        {"a link to a FIFO outside",
         [](const QString& name, const QString& outside) {
             // The test body looks for this `.fifo` suffix afterwards, to see that the target
             // behind the link is still a FIFO.
             ASSERT_EQ(::mkfifo(QFile::encodeName(outside + ".fifo").constData(), 0600), 0);
             ASSERT_TRUE(QFile::link(outside + ".fifo", name));
         },
         nullptr},
        {"a FIFO",
         [](const QString& name, const QString&) { ASSERT_EQ(::mkfifo(QFile::encodeName(name).constData(), 0600), 0); },
         "a FIFO"},
        {"a folder", [](const QString& name, const QString&) { ASSERT_TRUE(QDir().mkdir(name)); }, "a folder"},
        {"a socket", [](const QString& name, const QString&) { plantSocket(name); }, "a socket"},
    };
    return rows;
}

struct Road {
    const char* what;
    // Returns true only when the content was committed; on failure the text in `error` is compared
    // word for word.
    std::function<bool(const QString& path, const QByteArray& bytes, QString* error)> write;
};

TEST(SafeWrite, ALinkInTheWayIsReplacedAndNoOtherKindIsWrittenThrough)
{
    const Road roads[] = {
        {"SafeFile through a text stream",
         [](const QString& path, const QByteArray& bytes, QString* error) {
             platform::SafeFile file(path);
             // An obstacle may be refused here or at commit, so both ways out hand over the file's
             // error string.
             if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
                 *error = file.errorString();
                 return false;
             }
             // The stream is a temporary that ends with this statement, and its destructor flushes
             // the text into the file. A named stream could still hold the text in its buffer when
             // commit runs.
             QTextStream(&file) << QString::fromUtf8(bytes);
             const bool committed = file.commit();
             *error = file.errorString();
             return committed;
         }},
        {"writeWholeFile", [](const QString& path, const QByteArray& bytes, QString* error) {
             return platform::writeWholeFile(path, bytes, error);
         }},
    };
    for (const Road& road : roads) {
        for (const InTheWay& row : inTheWay()) {
            SCOPED_TRACE(std::string(road.what) + ", " + row.what);
            QTemporaryDir root;
            ASSERT_TRUE(root.isValid());
            // The target gets a folder of its own, so the outside file and its `.fifo` neighbour
            // do not show up when that folder is listed for leftovers.
            ASSERT_TRUE(QDir(root.path()).mkdir("project"));
            const QString folder = root.filePath("project");
            const QString outside = root.filePath("thesis.txt");
            const QString name = QDir(folder).filePath("project.archive");
            plantFile(outside, "the thesis");
            ASSERT_NO_FATAL_FAILURE(row.plant(name, outside));
            // Taken before the write, so that a refused row can show that the kind of entry at the
            // name did not change.
            const mode_t before = modeAt(name);

            QString error;
            const bool written = road.write(name, "new index\n", &error);

            // Had the write followed the link, the new index would stand here.
            EXPECT_EQ(contentAt(outside), "the thesis");
            EXPECT_TRUE(leftBeside(folder, "project.archive").isEmpty()) << leftBeside(folder, "project.archive").join(' ').toStdString();
            if (row.refusedAs) {
                EXPECT_FALSE(written);
                // For the FIFO row this reads "Not a regular file (a FIFO): " and then the full
                // path. Both places are filled by one arg call, so a percent sign in the path is
                // not taken for a placeholder.
                EXPECT_EQ(error, QStringLiteral("Not a regular file (%1): %2").arg(row.refusedAs, name));
                EXPECT_EQ(modeAt(name) & S_IFMT, before & S_IFMT) << "what was in the way is kept";
            } else {
                EXPECT_TRUE(written) << error.toStdString();
                // Tells a replaced link from one written through: the content check below follows
                // links and would accept both.
                EXPECT_TRUE(S_ISREG(modeAt(name)));
                EXPECT_EQ(contentAt(name), "new index\n");
            }
            // Only the row with a link to a FIFO creates this file, so the check is passed over
            // for the others.
            if (QFileInfo::exists(outside + ".fifo")) {
                EXPECT_TRUE(S_ISFIFO(modeAt(outside + ".fifo")));
            }
        }
    }
}

// What is put at the name while the content is written is checked again at commit: a FIFO or a
// folder there is refused and kept, and the written content is dropped.
TEST(SafeWrite, AFifoOrFolderPutAtTheNameDuringTheWriteIsRefusedAtCommit)
{
    const struct {
        const char* what;
        std::function<void(const QString& name)> plant;
        const char* refusedAs;
    } rows[] = {
        {"a FIFO", [](const QString& name) { ASSERT_EQ(::mkfifo(QFile::encodeName(name).constData(), 0600), 0); }, "a FIFO"},
        {"a folder", [](const QString& name) { ASSERT_TRUE(QDir().mkdir(name)); }, "a folder"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        QTemporaryDir root;
        const QString name = root.filePath("project.archive");
        plantFile(name, "old index");
        platform::SafeFile file(name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write("new index"), 9);
        // A regular file stood at the name when open looked at it. Removing it and planting
        // something else gives commit a state that open cannot have seen.
        ASSERT_TRUE(QFile::remove(name));
        ASSERT_NO_FATAL_FAILURE(row.plant(name));
        // A plain rename fails on a folder by itself but silently replaces a FIFO, so the FIFO row
        // passes only if commit looks at the name again.
        EXPECT_FALSE(file.commit());
        EXPECT_EQ(file.errorString(), QStringLiteral("Not a regular file (%1): %2").arg(row.refusedAs, name));
        // The expected type is chosen from the row's text: "a FIFO" gives S_IFIFO and anything
        // else S_IFDIR. A row of a third kind needs a case of its own here.
        EXPECT_EQ(modeAt(name) & S_IFMT, std::string(row.refusedAs) == "a FIFO" ? mode_t(S_IFIFO) : mode_t(S_IFDIR));
        EXPECT_TRUE(leftBeside(root.path(), "project.archive").isEmpty());
    }
}

TEST(SafeWrite, KeepsTheModeOfTheFileItReplaces)
{
    QTemporaryDir root;
    const QString kept = root.filePath("kept.ini");
    // 0640 differs from the 0644 that a new file gets under the umask used below, so the two
    // halves of the test cannot be mistaken for one another.
    plantFile(kept, "old", 0640);
    ASSERT_TRUE(platform::writeWholeFile(kept, "new"));
    // The mask drops the file type and keeps the permission bits along with setuid, setgid and
    // sticky.
    EXPECT_EQ(modeAt(kept) & 07777, mode_t(0640));

    // With no old file to take a mode from, the result depends on the umask: 0666 without the bits
    // of 022 is 0644. The umask belongs to the whole process and differs between environments, so
    // it is pinned for this write.
    const mode_t mask = ::umask(022);
    const QString fresh = root.filePath("fresh.ini");
    ASSERT_TRUE(platform::writeWholeFile(fresh, "new"));
    ::umask(mask);
    EXPECT_EQ(modeAt(fresh) & 07777, mode_t(0644));
}

TEST(SafeWrite, AnUncommittedWriteLeavesTheNameAsItWas)
{
    QTemporaryDir root;
    const QString name = root.filePath("layout.json");
    plantFile(name, "old");
    // Covers both ways of giving up: an explicit cancel, after which commit must fail, and a
    // SafeFile destroyed without a commit.
    for (const bool cancel : {true, false}) {
        SCOPED_TRACE(cancel ? "cancelled" : "dropped");
        {
            // The inner scope matters: the destructor has to run before the folder is checked,
            // since in the dropped case it is what clears the part file away.
            platform::SafeFile file(name);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            EXPECT_EQ(file.fileName(), name);
            ASSERT_EQ(file.write("half"), 4);
            if (cancel) {
                file.cancelWriting();
                EXPECT_FALSE(file.commit());
            }
        }
        EXPECT_EQ(contentAt(name), "old");
        EXPECT_TRUE(leftBeside(root.path(), "layout.json").isEmpty());
    }
    platform::SafeFile appending(name);
    EXPECT_FALSE(appending.open(QIODevice::WriteOnly | QIODevice::Append)) << "an append is no whole write";
}

TEST(SafeWrite, AnAppendOpensOnlyARegularFileReachedWithoutALink)
{
    struct Row {
        const char* what;
        std::function<void(const QString& name, const QString& outside)> plant;
        const char* refusedAs;
        // What the name holds after the append; refused rows leave it empty and it is not looked
        // at.
        QByteArray expected;
    };
    const Row rows[] = {
        {"nothing", [](const QString&, const QString&) {}, nullptr, "line\n"},
        {"an older log", [](const QString& name, const QString&) { plantFile(name, "first\n"); }, nullptr, "first\nline\n"},
        {"a link to a file outside",
         [](const QString& name, const QString& outside) { ASSERT_TRUE(QFile::link(outside, name)); }, "a link", {}},
        {"a hard link to a file outside (cp -al)",
         [](const QString& name, const QString& outside) {
             // A hard link is a regular file by type, so it is not refused. The name must end up
             // with its own copy instead: "the thesis" plus "line\n" there, while the outside file
             // keeps its ten bytes.
             ASSERT_EQ(::link(QFile::encodeName(outside).constData(), QFile::encodeName(name).constData()), 0);
         },
         nullptr, "the thesisline\n"},
        {"a FIFO nobody reads",
         [](const QString& name, const QString&) { ASSERT_EQ(::mkfifo(QFile::encodeName(name).constData(), 0600), 0); },
         "a FIFO", {}},
        {"a folder", [](const QString& name, const QString&) { ASSERT_TRUE(QDir().mkdir(name)); }, "a folder", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        QTemporaryDir root;
        const QString outside = root.filePath("thesis.txt");
        const QString name = root.filePath("project.log");
        plantFile(outside, "the thesis");
        ASSERT_NO_FATAL_FAILURE(row.plant(name, outside));
        // Handed over unopened; openAppendFile opens it, and the caller writes to it and closes
        // it.
        QFile file;
        QString error;
        const bool opened = platform::openAppendFile(file, name, &error);
        if (opened) {
            EXPECT_EQ(file.write("line\n"), 5);
            // QFile buffers, so the 5 returned by write does not mean the bytes have reached the
            // file. The close puts them there before the content is read back.
            file.close();
        }
        EXPECT_EQ(contentAt(outside), "the thesis");
        if (row.refusedAs) {
            EXPECT_FALSE(opened);
            EXPECT_EQ(error, QStringLiteral("Not a regular file (%1): %2").arg(row.refusedAs, name));
        } else {
            EXPECT_TRUE(opened) << error.toStdString();
            EXPECT_EQ(contentAt(name), row.expected);
            // For the hard-link row the count was 2 before the call, so 1 shows that the name was
            // parted from the outside file.
            EXPECT_EQ(platform::hardLinkCount(name), 1u);
        }
        // The outside file lies in the same folder in this test, so it is the one neighbour
        // expected.
        EXPECT_EQ(leftBeside(root.path(), "project.log"), QStringList{"thesis.txt"}) << "no copy is left beside it";
    }
}

// The copy a hard-linked file is given keeps its mode, and a file that is no regular one is
// refused as the whole write refuses it.
TEST(SafeWrite, AHardLinkedFileIsGivenACopyOfItsOwnWithItsMode)
{
    QTemporaryDir root;
    const QString outside = root.filePath("p-snapshot.log");
    const QString name = root.filePath("project.log");
    plantFile(outside, "history\n", 0640);
    // Both names now lead to one file with a link count of 2, and a change through either would
    // show in both.
    ASSERT_EQ(::link(QFile::encodeName(outside).constData(), QFile::encodeName(name).constData()), 0);
    QString error;
    ASSERT_TRUE(platform::unshareHardLinkedFile(name, &error)) << error.toStdString();
    EXPECT_EQ(modeAt(name) & 07777, mode_t(0640));
    EXPECT_EQ(platform::hardLinkCount(name), 1u);
    // The other name's count falls to 1 as well, since the copy took the place of one of its two
    // links.
    EXPECT_EQ(platform::hardLinkCount(outside), 1u);
    EXPECT_EQ(contentAt(name), "history\n");
    EXPECT_TRUE(platform::unshareHardLinkedFile(root.filePath("missing.log"), &error)) << "nothing to do";

    const QString fifo = root.filePath("run.log");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_FALSE(platform::unshareHardLinkedFile(fifo, &error));
    EXPECT_EQ(error, QStringLiteral("Not a regular file (a FIFO): %1").arg(fifo));
}

// On a full file system a write fails saying so, whatever part of it the disk still took (a short
// write carries no reason of its own), and what was there is kept whole: unsharing a hard-linked
// log before an append, and a whole write over a file.
TEST(SafeWrite, AFullFileSystemIsNamedAndTheOldFileKeptWhole)
{
    // One line has 32 bytes, so the history has 96000. Each amount of free space tried below is
    // smaller than that, so the copy and the whole write both have to run out.
    const QByteArray history = QByteArray("2026-12-31 import of 5000 lines\n").repeated(3000);
    struct Row {
        const char* what;
        std::function<bool(const QString& name, QString* error)> write;
        const char* failure;  // %1: the name
    };
    const std::vector<Row> rows{
        {"unsharing a hard-linked log",
         [](const QString& name, QString* error) { return platform::unshareHardLinkedFile(name, error); },
         "Cannot copy %1 apart from its other hard links: No space left on device"},
        {"an append to a hard-linked log",
         [](const QString& name, QString* error) {
             // Nothing is appended here: the copy is made while the file is being opened, and that
             // is where the space runs out.
             QFile file;
             return platform::openAppendFile(file, name, error);
         },
         "Cannot copy %1 apart from its other hard links: No space left on device"},
        {"a whole write",
         [&](const QString& name, QString* error) { return platform::writeWholeFile(name, history + "more\n", error); },
         "Cannot write %1: No space left on device"},
    };
    for (const Row& row : rows) {
        // The disk takes nothing, a small part, or more than two thirds of the content; the error
        // text must be the same for all three.
        for (const qint64 space : {qint64(0), qint64(100), qint64(70000)}) {
            SCOPED_TRACE(testing::Message() << row.what << ", " << space << " bytes free");
            QTemporaryDir root;
            const QString snapshot = root.filePath("p-snapshot.log");
            const QString name = root.filePath("project.log");
            plantFile(snapshot, history);
            ASSERT_EQ(::link(QFile::encodeName(snapshot).constData(), QFile::encodeName(name).constData()), 0);
            QString error;
            // The limit is set after the history is planted and reset with -1 before the checks,
            // so it covers the tested write alone and does not carry over into the next round.
            platform::setWriteSpaceForTesting(space);
            const bool written = row.write(name, &error);
            platform::setWriteSpaceForTesting(-1);
            EXPECT_FALSE(written);
            EXPECT_EQ(error.toStdString(), QString::fromLatin1(row.failure).arg(name).toStdString());
            EXPECT_EQ(contentAt(name), history);
            // A count of 2 shows that the name still leads to the same file as the snapshot and
            // not to a copy with equal bytes.
            EXPECT_EQ(platform::hardLinkCount(name), 2u) << "the original is kept as it was";
            EXPECT_EQ(leftBeside(root.path(), "project.log"), QStringList{"p-snapshot.log"}) << "no copy is left beside it";
        }
    }
}

TEST(SafeWrite, AnAppendRefusesAFifoThatHasAReader)
{
    QTemporaryDir root;
    const QString name = root.filePath("run.log");
    ASSERT_EQ(::mkfifo(QFile::encodeName(name).constData(), 0600), 0);
    // O_NONBLOCK lets the read end open without a writer. With a reader there, even a non-blocking
    // open for writing would succeed, so the refusal has to come from looking at the type.
    const int reader = ::open(QFile::encodeName(name).constData(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    QFile file;
    QString error;
    EXPECT_FALSE(platform::openAppendFile(file, name, &error));
    EXPECT_EQ(error, QStringLiteral("Not a regular file (a FIFO): %1").arg(name));
    char byte;
    // read gives 0 when no writer has the FIFO open and -1 when one has it open but sent nothing;
    // 1 would mean that a byte got in.
    EXPECT_LE(::read(reader, &byte, 1), 0) << "nothing was written into the FIFO";
    ::close(reader);
}

// A writer killed between making its part file and renaming it leaves that file; the next write
// of another process into the folder removes it, and nothing that is not a dead writer's own.
TEST(SafeWrite, APartFileAKillLeftIsRemovedByTheNextWriteIntoItsFolder)
{
    QTemporaryDir root;
    const QDir folder(root.path());
    plantFile(folder.filePath("layout.json"), "old");
    // The writer has to be a process of its own: it must die without cleaning up, and the write
    // that clears up after it must come from another process.
    const pid_t child = ::fork();
    if (child == 0) {
        platform::SafeFile file(folder.filePath("layout.json"));
        // SIGKILL cannot be caught, so no destructor gets to remove the part file. If a step
        // before it fails, _exit ends the child with an ordinary status, and the parent's
        // WIFSIGNALED check reports it.
        if (file.open(QIODevice::WriteOnly) && file.write("half") == 4 && file.flush())
            ::kill(::getpid(), SIGKILL);
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer was not killed with its part file made";
    const QStringList left = leftBeside(folder.path(), "layout.json");
    // Must be fatal, since first() below needs a list that is not empty.
    ASSERT_EQ(left.size(), 1) << left.join(' ').toStdString();
    EXPECT_TRUE(left.first().startsWith(".layout.json.part-w")) << left.first().toStdString();

    // What must stay: a live writer's part file (this process's), one in another PID namespace,
    // names of the old kind or the user's own, and a link, a folder and (as root) another
    // account's file under a dead writer's name.
    const qint64 dead = testsupport::endedProcessId();
    const QByteArray start = testsupport::processStartTime(::getpid());
    // Carries this process's own id and start time, so its writer counts as running.
    const QString live = testsupport::stagingName(".a.dat.part-", ::getpid(), start);
    // A process id means something only within its PID namespace: the number that is dead here may
    // belong to a running writer elsewhere.
    const QString elsewhere = testsupport::stagingName(".b.dat.part-", dead, "4242", "Ab12Cd",
                                                       testsupport::bootIdDigits(), "4026531999");
    const QString deadName = testsupport::stagingName(".c.dat.part-", dead, "4242");
    QStringList kept{live, elsewhere, ".d.dat.part-Ab12Cd", ".notes.part-wedding"};
    for (const QString& name : kept)
        plantFile(folder.filePath(name), "someone's bytes");
    // Lies beside the temporary folder, so the listing does not show it and it is removed by hand
    // at the end. Its name is built from the folder's unique name to avoid clashes in the shared
    // parent.
    const QString outside = QDir(root.path()).filePath("../" + QFileInfo(root.path()).fileName() + "-outside.txt");
    plantFile(outside, "outside");
    ASSERT_TRUE(QFile::link(outside, folder.filePath(deadName)));
    kept << deadName;
    const QString asFolder = testsupport::stagingName(".e.dat.part-", dead, "4242");
    ASSERT_TRUE(folder.mkdir(asFolder));
    kept << asFolder;
    // Giving a file to another account takes root, so this case joins the list only then.
    if (::geteuid() == 0) {
        const QString foreign = testsupport::stagingName(".f.dat.part-", dead, "4242");
        plantFile(folder.filePath(foreign), "another account's");
        ASSERT_EQ(::chown(QFile::encodeName(folder.filePath(foreign)).constData(), 54321, 54321), 0);
        kept << foreign;
    }
    // The one planted file that must go: a regular file of our own under a dead writer's name.
    const QString deadFile = testsupport::stagingName(".g.dat.part-", dead, "4242");
    plantFile(folder.filePath(deadFile), "a dead writer's half");

    // Writes a name other than layout.json, which shows that the clearing covers the folder and
    // not just part files of the name being written.
    ASSERT_TRUE(platform::writeWholeFile(folder.filePath("other.json"), "next"));
    QStringList found = leftBeside(folder.path(), "layout.json");
    found.removeAll("other.json");
    found.sort();
    kept.sort();
    // Equality checks both directions: the killed child's file and the planted dead one are gone,
    // and nothing from the list of kept names went with them.
    EXPECT_EQ(found, kept);
    EXPECT_EQ(contentAt(folder.filePath("layout.json")), "old");
    EXPECT_EQ(contentAt(outside), "outside");
    QFile::remove(outside);
}

}  // namespace
