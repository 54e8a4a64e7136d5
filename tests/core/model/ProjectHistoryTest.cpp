/*
 * Checks that a project's log gains one whole line for a successful append and keeps its content
 * after a failed one. The tests work in temporary folders, call appendProjectHistory and read
 * project.log back, using logLines and kEntry where the layout matters. Failures are provoked by a
 * bad folder, a held lock, a folder or link in the log's place and a full disk, and the error text
 * is checked too. The last test lets several threads compete for one log.
 */
#include "core/ProjectHistory.h"
#include "platform/FileLock.h"
#include "common/LockHolders.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// An unreadable or missing log gives an empty list. The final newline yields an empty last piece,
// which is dropped, so "a\nb\n" counts as two lines; a blank line elsewhere is kept and counted.
QStringList logLines(const QString& folder)
{
    QFile f(QDir(folder).filePath(QStringLiteral("project.log")));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Capture 1 is the action, up to the first colon, and capture 2 is the rest of the line, which may
// be empty.
const QRegularExpression kEntry(
    QStringLiteral("^\\[\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\] INFO ([^:]*): (.*)$"));

}  // namespace

TEST(ProjectHistory, AppendsOneFormattedLine)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Preset so that the check below proves that success clears an old error.
    QString error = QStringLiteral("stale");
    // The blanks around the folder must be trimmed, or no such folder would be found.
    ASSERT_TRUE(core::appendProjectHistory(QStringLiteral("  ") + dir.path() + QStringLiteral(" "),
                                           QStringLiteral("Import"), QStringLiteral("3 lines, Güte"), &error));
    EXPECT_TRUE(error.isEmpty());
    ASSERT_TRUE(core::appendProjectHistory(dir.path(), QStringLiteral("Export"), QString()));
    const QStringList lines = logLines(dir.path());
    ASSERT_EQ(lines.size(), 2);
    const auto m = kEntry.match(lines[0]);
    ASSERT_TRUE(m.hasMatch()) << lines[0].toStdString();
    EXPECT_EQ(m.captured(1), QStringLiteral("Import"));
    EXPECT_EQ(m.captured(2), QStringLiteral("3 lines, Güte"));
    // An empty detail still leaves the colon and the blank after it.
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("] INFO Export: ")));
    // The lock is released afterwards.
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("project.log.lock"))));
}

TEST(ProjectHistory, NewlinesBecomeBlanks)
{
    QTemporaryDir dir;
    ASSERT_TRUE(core::appendProjectHistory(dir.path(), QStringLiteral("Re\nassign"),
                                           QStringLiteral("line1\r\nline2\rline3\n")));
    const QStringList lines = logLines(dir.path());
    ASSERT_EQ(lines.size(), 1);
    // Each CR and each LF becomes one blank, so "\r\n" turns into two and the final "\n" leaves
    // one at the end.
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("INFO Re assign: line1  line2 line3 ")));
}

TEST(ProjectHistory, MissingFolder)
{
    QTemporaryDir dir;
    const QString aFile = dir.filePath(QStringLiteral("plain.txt"));
    {
        QFile f(aFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // Empty, blank, missing and not a folder: all four get the same message. The second call omits
    // the error pointer, which must be allowed on failure too.
    for (const QString& folder : {QString(), QStringLiteral("   "), dir.filePath(QStringLiteral("gone")), aFile}) {
        QString error;
        EXPECT_FALSE(core::appendProjectHistory(folder, QStringLiteral("a"), QStringLiteral("b"), &error));
        EXPECT_EQ(error, QStringLiteral("Project history requires an existing project folder."));
        EXPECT_FALSE(core::appendProjectHistory(folder, QStringLiteral("a"), QStringLiteral("b")));
    }
    // A failed append must not create the missing folder.
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("gone"))));
}

TEST(ProjectHistory, LockHeldElsewhere)
{
    QTemporaryDir dir;
    const QString lockPath = QDir(dir.path()).filePath(QStringLiteral("project.log.lock"));
    platform::FileLock other(lockPath);
    ASSERT_TRUE(other.lock(0));
    QString error;
    QElapsedTimer waited;
    waited.start();
    EXPECT_FALSE(core::appendProjectHistory(dir.path(), QStringLiteral("a"), QStringLiteral("b"), &error));
    // The writer has to wait for the lock before it gives up; 900 ms tells that apart from an
    // immediate refusal.
    EXPECT_GE(waited.elapsed(), 900);
    // The lock is held by this very process, so the message must name its own process id and
    // program.
    EXPECT_EQ(error, QStringLiteral("Cannot lock project history: %1 (locked by %2)")
                         .arg(lockPath, testsupport::lockHolderText(::getpid(), testsupport::thisProgram())));
    EXPECT_TRUE(logLines(dir.path()).isEmpty());
    other.unlock();
    EXPECT_TRUE(core::appendProjectHistory(dir.path(), QStringLiteral("a"), QStringLiteral("b"), &error));
}

TEST(ProjectHistory, OpenAndWriteFailures)
{
    QTemporaryDir dir;
    const QString log = QDir(dir.path()).filePath(QStringLiteral("project.log"));
    ASSERT_TRUE(QDir().mkdir(log));  // a folder where the log should be
    QString error;
    EXPECT_FALSE(core::appendProjectHistory(dir.path(), QStringLiteral("a"), QStringLiteral("b"), &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("Cannot append project history %1: ").arg(log)))
        << error.toStdString();
    // Longer than the fixed prefix, so some reason follows it; its wording is left open.
    EXPECT_GT(error.size(), QStringLiteral("Cannot append project history %1: ").arg(log).size());

    // A log that links out of the project is never appended to.
    QTemporaryDir linked;
    const QString outside = QDir(linked.path()).filePath(QStringLiteral("thesis.txt"));
    {
        QFile thesis(outside);
        ASSERT_TRUE(thesis.open(QIODevice::WriteOnly));
        thesis.write("the thesis");
    }
    // The project is the subfolder p, which puts the link's target outside it.
    ASSERT_TRUE(QDir(linked.path()).mkdir(QStringLiteral("p")));
    const QString linkedLog = QDir(linked.path()).filePath(QStringLiteral("p/project.log"));
    ASSERT_TRUE(QFile::link(outside, linkedLog));
    EXPECT_FALSE(core::appendProjectHistory(QFileInfo(linkedLog).path(), QStringLiteral("a"), QStringLiteral("b"), &error));
    // One arg() call fills both places marked %1, so the path is expected twice.
    EXPECT_EQ(error, QStringLiteral("Cannot append project history %1: Not a regular file (a link): %1").arg(linkedLog));
    QFile thesis(outside);
    ASSERT_TRUE(thesis.open(QIODevice::ReadOnly));
    EXPECT_EQ(thesis.readAll(), "the thesis");
}

// A line the disk takes only in part (a full file system) is taken back: the history keeps its
// earlier lines whole, and the failure names the log and the system's reason. Run in a child with
// a private mount namespace and a small tmpfs; skipped where none can be made (it needs root).
TEST(ProjectHistory, ALineCutShortByAFullDiskIsTakenBack)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString disk = dir.filePath(QStringLiteral("disk"));
    ASSERT_TRUE(QDir().mkdir(disk));
    // The child cannot report through gtest, so it sends one text through this pipe and its exit
    // code says how to read it: 0 for the error text of the append, 1 for a failed check, 77 for
    // no tmpfs.
    int said[2];
    ASSERT_EQ(::pipe(said), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(said[0]);
        // _exit skips destructors and exit handlers; a normal exit could run the child's copy of
        // the QTemporaryDir and delete the folder the parent still uses.
        const auto tell = [&](const QByteArray& text, int code) {
            (void)!::write(said[1], text.constData(), size_t(text.size()));
            ::_exit(code);
        };
        // The mounts are made private first so that the tmpfs does not spread to the parent's
        // namespace. It goes away with the child and needs no unmount.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || ::mount("tmpfs", QFile::encodeName(disk).constData(), "tmpfs", 0, "size=64k") != 0)
            tell(QByteArray("no private tmpfs can be made here: ") + std::strerror(errno), 77);
        const QString project = QDir(disk).filePath(QStringLiteral("p"));
        QDir().mkdir(project);
        const QString log = QDir(project).filePath(QStringLiteral("project.log"));
        if (!core::appendProjectHistory(project, QStringLiteral("Import"), QStringLiteral("the first line")))
            tell("the first line was not written", 1);
        const QByteArray before = [&] {
            QFile file(log);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }();
        // Full, then one page given back: a long line fits only in part.
        {
            QFile filler(QDir(disk).filePath(QStringLiteral("filler")));
            // Unbuffered, so each write reaches the file system and a short count shows at once
            // that the disk is full.
            filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
            const QByteArray block(4096, 'x');
            while (filler.write(block) == block.size()) {
            }
            // One 4096-byte page is freed, while the 20000-byte detail needs about five. The max
            // keeps the size from going negative.
            filler.resize(std::max<qint64>(0, filler.size() - 4096));
        }
        QString error;
        if (core::appendProjectHistory(project, QStringLiteral("Import"), QString(20000, QLatin1Char('m')), &error))
            tell("a line larger than the room left was written", 1);
        QFile file(log);
        const QByteArray after = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        // Compared byte for byte, so a leftover fragment or a damaged earlier line fails alike.
        if (after != before)
            tell("the history holds a part of the line: " + QByteArray::number(after.size() - before.size())
                     + " bytes more",
                 1);
        tell(error.toUtf8(), 0);
    }
    ::close(said[1]);
    // The parent's copy of the write end is closed by now; otherwise the read loop would never see
    // the end of the pipe.
    QByteArray text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(said[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, qsizetype(n));
    ::close(said[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << text.toStdString();
    ASSERT_EQ(WEXITSTATUS(status), 0) << text.toStdString();
    // Used only to build the expected text: the log itself existed on the child's tmpfs and cannot
    // be read from here.
    const QString log = QDir(disk).filePath(QStringLiteral("p/project.log"));
    EXPECT_EQ(QString::fromUtf8(text),
              QStringLiteral("Cannot write project history %1: No space left on device").arg(log));
}

// Writers of one process keep appending for longer than the lock waits: none of them may be
// starved into a failure, and every entry arrives whole and once.
TEST(ProjectHistory, TwoThreadsKeepEveryEntryIntact)
{
    QTemporaryDir dir;
    constexpr int kThreads = 4;
    constexpr qint64 kRunMs = 1600;  // longer than a writer waits for the lock
    std::atomic<int> failures{0};
    std::atomic<int> written{0};
    // Captures by reference, which holds because all threads are joined before the locals go; the
    // counters are atomic as the threads share them.
    auto writer = [&](int t) {
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; !timer.hasExpired(kRunMs); ++i) {
            // The run of 200 z marks the end of an entry, so a line that was cut or mixed with
            // another fails the check below.
            if (core::appendProjectHistory(dir.path(), QStringLiteral("thread%1").arg(t),
                                           QStringLiteral("entry %1 %2").arg(i).arg(QString(200, QLatin1Char('z')))))
                ++written;
            else
                ++failures;
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(writer, t);
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);
    const QStringList lines = logLines(dir.path());
    // As many lines as successful calls: none missing, none split in two.
    ASSERT_EQ(lines.size(), written.load());
    QSet<QString> seen;
    for (const QString& line : lines) {
        const auto m = kEntry.match(line);
        ASSERT_TRUE(m.hasMatch()) << line.toStdString();
        ASSERT_TRUE(m.captured(2).endsWith(QString(200, QLatin1Char('z'))));
        // The key joins thread and entry number, such as thread2/17, taken from the second word of
        // the detail. A repeated entry would make the set smaller than the list.
        seen.insert(m.captured(1) + QLatin1Char('/') + m.captured(2).section(QLatin1Char(' '), 1, 1));
    }
    EXPECT_EQ(seen.size(), lines.size());
}
