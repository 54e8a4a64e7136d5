/*
 * Checks the rules for naming, listing and copying settings snapshots, which are .ini files lying
 * beside the program's own settings file. The listing and copying tests work in temporary folders
 * of their own and compare names or raw bytes.
 */
#include "mainwindow/project/SettingsSnapshots.h"

#include "common/FileBytes.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using mainwindow::SnapshotNameCheck;

using testsupport::readFileBytes;

// The assertion ends just this helper: a failed write marks the test as failed, but the caller
// goes on.
void putBytes(const QString& path, const QByteArray& bytes)
{
    ASSERT_TRUE(testsupport::writeFileBytes(path, bytes)) << path.toStdString();
}

// Blanks around a name are ignored, so " TESSARON " is still reserved. The reserved name must
// match in full, whatever its case: "Tessaron2" is valid. A dot may stand inside a name but not at
// its end.
TEST(SettingsSnapshots, NameChecks)
{
    const struct {
        const char* name;
        SnapshotNameCheck expected;
    } cases[] = {
        {"before", SnapshotNameCheck::Valid},
        {"  before  ", SnapshotNameCheck::Valid},
        {"v1.2 final", SnapshotNameCheck::Valid},
        {"", SnapshotNameCheck::Invalid},
        {"   ", SnapshotNameCheck::Invalid},
        {"a/b", SnapshotNameCheck::Invalid},
        {"a\\b", SnapshotNameCheck::Invalid},
        {"a:b", SnapshotNameCheck::Invalid},
        {"a*", SnapshotNameCheck::Invalid},
        {"a?", SnapshotNameCheck::Invalid},
        {"say \"hi\"", SnapshotNameCheck::Invalid},
        {"<a>", SnapshotNameCheck::Invalid},
        {"a|b", SnapshotNameCheck::Invalid},
        {"run.", SnapshotNameCheck::Invalid},
        {"tessaron", SnapshotNameCheck::Reserved},
        {" TESSARON ", SnapshotNameCheck::Reserved},
        {"Tessaron2", SnapshotNameCheck::Valid},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mainwindow::checkSnapshotName(QString::fromUtf8(c.name)), c.expected) << c.name;
}

TEST(SettingsSnapshots, ListsIniFilesByNameIgnoringCaseWithoutTheSettingsFile)
{
    QTemporaryDir temp;
    const QDir dir(temp.path());
    for (const char* name : {"zeta.ini", "Alpha.ini", "before.ini", "TESSARON.INI", "notes.txt", "run.v2.ini"})
        putBytes(dir.filePath(name), "x");
    // A folder with a matching suffix must not be listed as a snapshot.
    dir.mkdir("folder.ini");
    QStringList names;
    for (const mainwindow::SnapshotFile& file : mainwindow::listSnapshotFiles(temp.path())) {
        names << file.name;
        EXPECT_EQ(file.path, dir.absoluteFilePath(file.name + ".ini"));
    }
    // Just the last suffix is cut off, so "run.v2.ini" becomes "run.v2".
    EXPECT_EQ(names, (QStringList{"Alpha", "before", "run.v2", "zeta"}));

    QTemporaryDir onlySettings;
    putBytes(QDir(onlySettings.path()).filePath("Tessaron.ini"), "x");
    EXPECT_TRUE(mainwindow::listSnapshotFiles(onlySettings.path()).isEmpty());
}

TEST(SettingsSnapshots, CopyKeepsBytesAndAFailureKeepsTheOldFile)
{
    QTemporaryDir temp;
    const QDir dir(temp.path());
    // Carriage returns and bytes out of place in a text file would show any conversion made while
    // copying.
    const QByteArray bytes("[General]\r\na=\"1, 2\"\r\n\xEF\xBB\xBF");
    putBytes(dir.filePath("before.ini"), bytes);
    putBytes(dir.filePath("tessaron.ini"), "old");
    ASSERT_TRUE(mainwindow::copyFileBytesSafely(dir.filePath("before.ini"), dir.filePath("tessaron.ini")));
    EXPECT_EQ(readFileBytes(dir.filePath("tessaron.ini")), bytes);

    // The target gets its old content back, so the failures below can be seen to leave it alone.
    putBytes(dir.filePath("tessaron.ini"), "old");
    putBytes(dir.filePath("blocker"), "a file where a folder must go");
    const struct {
        QString source;
        QString target;
    } failures[] = {
        {dir.filePath("missing.ini"), dir.filePath("tessaron.ini")},
        {dir.filePath("before.ini"), dir.filePath("blocker/tessaron.ini")},
    };
    for (const auto& f : failures) {
        QString error;
        EXPECT_FALSE(mainwindow::copyFileBytesSafely(f.source, f.target, &error)) << f.target.toStdString();
        EXPECT_FALSE(error.isEmpty());
    }
    EXPECT_EQ(readFileBytes(dir.filePath("tessaron.ini")), "old");
    // The three are before.ini, tessaron.ini and blocker; a leftover temporary file, even a hidden
    // one, would make four.
    EXPECT_EQ(dir.entryList(QDir::Files | QDir::Hidden).size(), 3) << dir.entryList(QDir::Files | QDir::Hidden).join(',').toStdString();
}

}  // namespace
