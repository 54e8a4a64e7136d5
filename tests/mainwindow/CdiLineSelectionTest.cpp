/*
 * Checks how a CDI line gets its selector text, how a file path is matched to a selector item, and
 * which setting switches the global histogram mode. The path test works on real files in a
 * temporary folder, because spellings and links can only be resolved for files that exist.
 */
#include "mainwindow/CdiLineSelection.h"

#include "core/ProjectDataset.h"
#include "settings/SettingsGroups.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(CdiLineSelection, SelectorTextsFallBack)
{
    core::ProjectDataset d;
    d.lines = {core::Line{}, core::Line{}, core::Line{}};
    d.lines[0].name = "L100";
    d.cdiFiles = {"/s/a.cdi", "/s/b.cdi"};
    EXPECT_EQ(mainwindow::cdiSelectorText(d, 0, 0), "L100");
    EXPECT_EQ(mainwindow::cdiSelectorText(d, 1, 1), "b.cdi");
    // Without a line or file name the text is a number counted from 1: item 2 gives "CDI 3", and
    // with item -1 line index 4 gives "CDI 5".
    EXPECT_EQ(mainwindow::cdiSelectorText(d, 7, 2), "CDI 3");
    EXPECT_EQ(mainwindow::cdiSelectorText(d, 4, -1), "CDI 5");
}

TEST(CdiLineSelection, AnotherSpellingOfTheSameFileFindsItsItem)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath("L1.cdi");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // L2.cdi is never created, so this item has no canonical path and must not match another path
    // that has none.
    const QString other = dir.filePath("L2.cdi");
    const QStringList items{other, file};
    EXPECT_EQ(mainwindow::cdiSelectorItemForPath(items, file), 1);
    EXPECT_EQ(mainwindow::cdiSelectorItemForPath(items, dir.path() + "//./L1.cdi"), 1);
    ASSERT_TRUE(QFile::link(file, dir.filePath("link.cdi")));
    EXPECT_EQ(mainwindow::cdiSelectorItemForPath(items, dir.filePath("link.cdi")), 1);
    // Case matters on this file system, and a missing file has no canonical path.
    EXPECT_EQ(mainwindow::cdiSelectorItemForPath(items, dir.filePath("l1.cdi")), -1);
    EXPECT_EQ(mainwindow::cdiSelectorItemForPath(items, ""), -1);
}

TEST(CdiLineSelection, GlobalHistogramModeFollowsItsOwnKeyOnly)
{
    const struct { bool equalised; bool global; bool on; } rows[] = {
        {false, false, false}, {true, false, false}, {false, true, true}, {true, true, true}};
    for (const auto& row : rows) {
        settings::SectionSettings s;
        s.histogramEqualized = row.equalised;
        s.histogramGlobal = row.global;
        EXPECT_EQ(mainwindow::sectionHistogramGlobalMode(s), row.on);
    }
}

}  // namespace
