#include "core/Paths.h"

#include "common/WriterProcesses.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

TEST(Paths, SamePathResolvesAndComparesCaseSensitively)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("Survey"));
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QFile::link(folder, dir.filePath(QStringLiteral("alias"))));

    EXPECT_TRUE(core::samePath(folder, folder + QStringLiteral("/")));
    EXPECT_TRUE(core::samePath(folder, dir.filePath(QStringLiteral("Survey/../Survey"))));
    EXPECT_TRUE(core::samePath(folder, dir.filePath(QStringLiteral("alias"))));
    EXPECT_TRUE(core::samePath(QStringLiteral("  ") + folder, folder));
    EXPECT_FALSE(core::samePath(folder, dir.filePath(QStringLiteral("survey"))));
    // A file not there yet, named through the linked folder and directly.
    EXPECT_TRUE(core::samePath(dir.filePath(QStringLiteral("alias/new.ers")), folder + QStringLiteral("/new.ers")));
    EXPECT_TRUE(core::samePath(QString(), QString()));
    EXPECT_FALSE(core::samePath(folder, QString()));
}

// The one check before a named file is opened: what is not a regular file is named for what it
// is, and only a path that exists and is not a regular file is refused.
TEST(Paths, RegularFileCheckNamesWhatAPathIs)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("data.csv"));
    QFile(file).open(QIODevice::WriteOnly);
    const QString fifo = dir.filePath(QStringLiteral("pipe"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(fifo, dir.filePath(QStringLiteral("to-pipe"))));
    ASSERT_TRUE(QFile::link(file, dir.filePath(QStringLiteral("to-file"))));
    const struct {
        QString path;
        QString kind;
    } cases[] = {
        {file, QString()},
        {dir.filePath(QStringLiteral("to-file")), QString()},
        {dir.filePath(QStringLiteral("missing")), QString()},
        {QString(), QString()},
        {dir.path(), QStringLiteral("a folder")},
        {fifo, QStringLiteral("a FIFO")},
        {dir.filePath(QStringLiteral("to-pipe")), QStringLiteral("a FIFO")},
        {QStringLiteral("/dev/null"), QStringLiteral("a device")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(core::nonRegularFileKind(c.path), c.kind);
        QString error = QStringLiteral("untouched");
        EXPECT_EQ(core::checkRegularFile(c.path, &error), c.kind.isEmpty());
        EXPECT_EQ(error, c.kind.isEmpty() ? QStringLiteral("untouched")
                                          : QStringLiteral("Failed to open %1: not a regular file").arg(c.path));
    }
}

// A file behind a folder this account may not search is not said to be missing: the first such
// folder on its way is named with its mode, owner and group, and what works (an account of its
// group only where the group may search it). A missing file behind folders it may search, and
// every path of root, get no such text.
TEST(Paths, AFolderThisAccountMayNotSearchIsToldApartFromAMissingFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString root = QFileInfo(dir.path()).canonicalFilePath();
    ASSERT_EQ(::chmod(QFile::encodeName(root).constData(), 0755), 0);
    constexpr gid_t kGroup = 4300;
    const auto folder = [&](const QString& name, mode_t mode, gid_t group) {
        const QByteArray path = QFile::encodeName(root + '/' + name);
        return ::mkdir(path.constData(), 0700) == 0 && ::chown(path.constData(), 0, group) == 0
               && ::chmod(path.constData(), mode) == 0;
    };
    ASSERT_TRUE(folder("private", 0700, 0));
    ASSERT_TRUE(folder("share", 02770, kGroup));
    ASSERT_TRUE(folder("open", 0755, 0));
    ASSERT_TRUE(folder("open/deep", 0750, kGroup));
    QFile(root + "/share/out.dat").open(QIODevice::WriteOnly);
    const QString askOwner = QStringLiteral("Ask the folder's owner (account root) to let this account in");
    const struct {
        const char* path;
        QString said;  // for another account of no group
    } cases[] = {
        {"private/out.dat", "Cannot open " + root + "/private/out.dat: this account may not search the folder " + root
                                + "/private (mode 700, account root, group root). " + askOwner + '.'},
        {"share/out.dat", "Cannot open " + root + "/share/out.dat: this account may not search the folder " + root
                              + "/share (mode 2770, account root, group 4300). " + askOwner
                              + ", or open the file from an account of group 4300."},
        {"open/deep/a/b.ers", "Cannot open " + root + "/open/deep/a/b.ers: this account may not search the folder "
                                  + root + "/open/deep (mode 750, account root, group 4300). " + askOwner
                                  + ", or open the file from an account of group 4300."},
        {"open/missing.dat", QString()},
        {"missing/out.dat", QString()},
        {"private", QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const QString path = root + '/' + QLatin1String(c.path);
        EXPECT_EQ(core::unsearchableFolderText(path), QString()) << "root may search every folder";
        const testsupport::AccountRun run = testsupport::runAsAccount([&](int said) {
            const QByteArray text = core::unsearchableFolderText(path).toUtf8();
            return ::write(said, text.constData(), size_t(text.size())) == ssize_t(text.size()) ? 0 : 1;
        });
        ASSERT_EQ(run.exitCode, 0);
        EXPECT_EQ(QString::fromUtf8(run.said), c.said);
    }
}
