#include "core/Paths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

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
