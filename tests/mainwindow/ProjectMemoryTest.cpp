/*
 * Tests what is remembered about projects between runs: the recent list, the comparison of folder
 * paths, the arguments for a restart, and the plan map settings on their way between store and
 * view. The path tests make real folders and files in the fixture's temporary directory, since a
 * path that does not exist is refused as a recent project. The settings tests write to the
 * process-wide store, read the plan map group back and convert it.
 */
#include "ProjectStore.h"

#include "mainwindow/ProjectMemory.h"

#include <QDir>
#include <QFile>

#include <cmath>

namespace {

class ProjectMemoryTest : public shelltest::ProjectStoreTest {
protected:
    QString makeFolder(const QString& name)
    {
        const QString path = temp.filePath(name);
        QDir().mkpath(path);
        return path;
    }
    // Opening for writing is enough to create the empty file; QFile closes it on leaving the
    // scope.
    QString makeFile(const QString& name)
    {
        const QString path = temp.filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        return path;
    }
};

TEST_F(ProjectMemoryTest, RecentListKeepsPathsAsTheFileSystemDoes)
{
    // The two folders differ only in case, so this needs a file system that tells them apart;
    // elsewhere both names would lead to one folder.
    const QString survey = makeFolder("Survey");
    const QString lower = makeFolder("survey");
    const QString tem = makeFile("line1.TEM");
    const QString csv = makeFile("line1.csv");

    auto list = mainwindow::withRecentProject({}, survey);
    ASSERT_TRUE(list);
    list = mainwindow::withRecentProject(*list, lower);
    ASSERT_TRUE(list);
    EXPECT_EQ(*list, (QStringList{lower, survey})) << "names differing in case are two projects here";
    // An entry already in the list moves to the front instead of being added twice, so two entries
    // remain.
    list = mainwindow::withRecentProject(*list, survey + "/");
    EXPECT_EQ(*list, (QStringList{survey, lower})) << "a trailing separator is the same project";
    list = mainwindow::withRecentProject(*list, tem);
    ASSERT_TRUE(list) << "\".tem\" in any case";
    EXPECT_EQ(list->front(), tem);
    // A refusal is an empty optional, not an unchanged list: here for a file of another type, a
    // missing path and a blank one.
    EXPECT_FALSE(mainwindow::withRecentProject(*list, csv));
    EXPECT_FALSE(mainwindow::withRecentProject(*list, temp.filePath("missing")));
    EXPECT_FALSE(mainwindow::withRecentProject(*list, "  "));

    QStringList full;
    for (int i = 0; i < 60; ++i)
        full.append(QStringLiteral("/gone/p%1").arg(i));
    // The old entries are kept although their paths do not exist; only the new one is checked.
    // survey and p0 to p48 make 50 entries, and p49 to p59 fall off the end.
    list = mainwindow::withRecentProject(full, survey);
    EXPECT_EQ(list->size(), mainwindow::kMaxRecentProjects);
    EXPECT_EQ(list->front(), survey);
    EXPECT_EQ(list->back(), "/gone/p48");
}

TEST_F(ProjectMemoryTest, SameProjectIsCaseSensitiveAndIgnoresATrailingSeparator)
{
    const QString survey = makeFolder("Survey");
    makeFolder("survey");
    EXPECT_TRUE(mainwindow::isSameProject(survey, survey + "/"));
    EXPECT_TRUE(mainwindow::isSameProject(survey, " " + survey + "/./ "));
    EXPECT_FALSE(mainwindow::isSameProject(survey, temp.filePath("survey")));
    EXPECT_FALSE(mainwindow::isSameProject(survey, QString()));
    EXPECT_EQ(mainwindow::normalizedProjectFolderPath("  "), QString());
    // The path is cleaned as text, without the folder having to exist: ".." removes "place" and
    // the last separator goes.
    EXPECT_EQ(mainwindow::normalizedProjectFolderPath("/no/such/place/../dir/"), "/no/such/dir");
}

TEST_F(ProjectMemoryTest, RestartArgumentsNeverReplayStartOptions)
{
    const QString other = makeFolder("Other");
    const QString current = makeFolder("Current");
    const QStringList args = {"/usr/bin/tessaron", "--select-project"};
    // The target folder replaces all arguments of this run, so --select-project is gone. A blank
    // target falls back to the current project.
    EXPECT_EQ(mainwindow::restartArguments(other, current, args, {}), QStringList{other});
    EXPECT_EQ(mainwindow::restartArguments("  ", current, args, {}), QStringList{current});
    const QStringList carried{"--perf-csv", "/tmp/perf.csv"};
    EXPECT_EQ(mainwindow::restartArguments(other, current, args, carried), (QStringList{other, "--perf-csv", "/tmp/perf.csv"}))
        << "the run options go with the project";
    // With neither a target nor a current project, the arguments after the program name are
    // repeated and the carried options are not added.
    EXPECT_EQ(mainwindow::restartArguments(QString(), QString(), {"/usr/bin/tessaron", "--new", "x.csv"}, carried),
              (QStringList{"--new", "x.csv"})) << "without a project the process starts as this one did";
}

TEST_F(ProjectMemoryTest, PlanMapSettingsConversion)
{
    using settings::KeyId;
    // Source 3 means Tau and reads as source 1 with tauMode set, keeping its field. Source 0 with
    // field 4 becomes source 1 with field 0. Values out of range are pulled back: field 7 becomes
    // 0, source 9 becomes 2.
    const struct {
        int source, field;
        int wantSource, wantField;
        bool tau;
    } reads[] = {
        {0, 4, 1, 0, false}, {3, 2, 1, 2, true}, {1, 1, 1, 1, false}, {0, 0, 0, 0, false},
        {2, 7, 2, 0, false}, {9, 3, 2, 3, false},
    };
    for (const auto& c : reads) {
        store().setTypedValue(KeyId::PlanMapValueSource, c.source);
        store().setTypedValue(KeyId::PlanMapValueField, c.field);
        settings::PlanMapSettings group = store().planMapGroup();
        group.valueSource = c.source;  // out-of-range values as a damaged file would hold them
        group.valueField = c.field;
        const auto s = mainwindow::buildPlanMapSettings(group, store());
        EXPECT_EQ(s.valueSource, c.wantSource) << c.source << "/" << c.field;
        EXPECT_EQ(s.valueField, c.wantField) << c.source << "/" << c.field;
        EXPECT_EQ(s.tauMode, c.tau) << c.source << "/" << c.field;
    }
}

TEST_F(ProjectMemoryTest, StoringPlanMapSettingsTellsWhenSamplesMustBeRebuilt)
{
    using settings::KeyId;
    store().setTypedValue(KeyId::PlanMapValueSource, 2);
    store().setTypedValue(KeyId::PlanMapValueField, 0);
    auto s = mainwindow::buildPlanMapSettings(store().planMapGroup(), store());
    s.coreChannel = QStringLiteral("Z");
    // Taken once, with channel Z, and passed to each store call below as the selection to compare
    // with.
    const auto channels = mainwindow::channelSelection(s);

    s.showGridOverlay = true;
    s.defaultPointWidth = std::nan("");
    EXPECT_FALSE(mainwindow::storePlanMapSettings(store(), s, channels)) << "a display flag alone rebuilds nothing";
    EXPECT_TRUE(store().io().value(0, "planMap/showGridOverlay").toBool());
    EXPECT_TRUE(std::isfinite(store().planMapGroup().defaultPointWidth)) << "a non-finite width is not stored";

    s.tauMode = true;
    s.valueSource = 0;
    EXPECT_TRUE(mainwindow::storePlanMapSettings(store(), s, channels));
    EXPECT_EQ(store().planMapGroup().valueSource, 3) << "Tau is stored as source 3 whatever the source";
    s.tauMode = false;
    s.valueSource = 2;
    // Puts source 2 without Tau back into the store, so that the next call differs from it only in
    // the field, 0 against 4.
    mainwindow::storePlanMapSettings(store(), s, channels);
    s.valueField = 4;
    EXPECT_TRUE(mainwindow::storePlanMapSettings(store(), s, channels)) << "digitised field flip";
    // Equal to what was stored last except for the channel, so only the comparison with the
    // selection taken at Z can ask for a rebuild.
    auto changed = s;
    changed.coreChannel = QStringLiteral("X");
    EXPECT_TRUE(mainwindow::storePlanMapSettings(store(), changed, channels)) << "a channel change";
}

}  // namespace
