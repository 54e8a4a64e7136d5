#include "core/Paths.h"

#include <QDir>
#include <QFile>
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
