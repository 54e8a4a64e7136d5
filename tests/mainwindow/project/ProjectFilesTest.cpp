/*
 * Checks how a line's TEM file is found on disk, how packaged sidecar paths are resolved, how a
 * failed history write is reported and how component summaries are sorted. The lookup tests create
 * real files under the fixture's temporary folder and compare absolute paths, first through the
 * free function and then through the controller, which adds a cache in front of it. The sidecar
 * test works through the settings store, which outlives a single test.
 */
#include "ProjectFixture.h"

#include "mainwindow/TemComponents.h"
#include "mainwindow/project/ComponentOrder.h"
#include "mainwindow/project/ProjectFiles.h"

#include <algorithm>

namespace projecttest {

using namespace mainwindow::project;

class TemFileTest : public ControllerTest {
protected:
    // Creates missing parent folders first, since QFile does not, and returns the absolute path,
    // the form in which the lookup gives its answers.
    QString touch(const QString& relative)
    {
        const QString file = QDir(path("p")).filePath(relative);
        QDir().mkpath(QFileInfo(file).absolutePath());
        writeBytes(file, "x");
        return QFileInfo(file).absoluteFilePath();
    }
};

TEST_F(TemFileTest, FindsTheTemFileOfALine)
{
    struct Case {
        const char* name;
        QStringList files;     // under the project folder
        QStringList linePaths; // relative to the project folder unless empty
        const char* lineId;
        // Position in linePaths; the last case passes 3 with a single path and expects no file.
        int index;
        const char* expected;  // relative, or "" for none
    };
    // Several cases list two line paths for one TEM file, so the lone-file rule cannot answer in
    // place of the name match under test. For the id "line10", survey_line10_z.tem is accepted,
    // but line100.tem is refused because another digit follows the matched text.
    const Case cases[] = {
        {"exact name beats scoring", {"cdi/L100.cdi", "cdi/L100.TEM", "L100_x.tem"}, {"cdi/L100.cdi"}, "L100", 0,
         "cdi/L100.TEM"},
        {"any letter case of the suffix", {"L7.cdi", "L7.Tem"}, {"L7.cdi"}, "", 0, "L7.Tem"},
        {"same normalised name wins", {"line100.tem", "line1001.tem", "a.cdi"}, {"a.cdi", "b.cdi"}, "Line 100", 0,
         "line100.tem"},
        {"line10 never takes line100", {"line100.tem", "a.cdi"}, {"a.cdi", "b.cdi"}, "line10", 0, ""},
        {"contained name scores", {"survey_line10_z.tem", "a.cdi"}, {"a.cdi", "b.cdi"}, "line10", 0,
         "survey_line10_z.tem"},
        {"tem subfolder", {"tem/L5.tem", "c/L5.cdi"}, {"c/L5.cdi", "c/L6.cdi"}, "L5", 0, "tem/L5.tem"},
        {"lone file in a one-line project", {"whatever.tem", "q1.cdi"}, {"q1.cdi"}, "L1", 0, "whatever.tem"},
        {"lone file, two lines: not taken", {"whatever.tem", "q1.cdi"}, {"q1.cdi", "q2.cdi"}, "L1", 0, ""},
        {"the line is a TEM file itself", {"L1.tem"}, {"L1.tem"}, "L1", 0, ""},
        {"index outside the paths", {"L1.tem"}, {"L1.cdi"}, "L1", 3, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Files left from the previous case would count as candidates, so each case starts with
        // the folder gone; touch creates it again.
        QDir(path("p")).removeRecursively();
        for (const QString& file : c.files)
            touch(file);
        core::ProjectDataset dataset;
        for (const QString& p : c.linePaths)
            dataset.linePaths().append(QDir(path("p")).filePath(p));
        core::Line line;
        line.id = QLatin1String(c.lineId);
        const QString found = findTemFileForLine(dataset, path("p"), c.index, line);
        // An empty expectation must stay empty: joined to the folder, it would give the folder's
        // own path instead of "no file".
        const QString expected = QLatin1String(c.expected).isEmpty() ? QString() : QFileInfo(QDir(path("p")).filePath(QLatin1String(c.expected))).absoluteFilePath();
        EXPECT_EQ(found, expected);
    }
}

TEST_F(TemFileTest, AnswersAreCachedUntilTheNextLoad)
{
    touch("L1.cdi");
    core::ProjectDataset dataset;
    dataset.linePaths() = {QDir(path("p")).filePath("L1.cdi"), QDir(path("p")).filePath("L2.cdi")};
    store().setProjectFolder(path("p"));
    controller->loadData(false);
    settle();
    // The dataset goes in only after the load has settled, so that no running load can change the
    // model under the test.
    host.model.replaceDataset(dataset);
    core::Line line;
    line.id = "L1";
    EXPECT_EQ(controller->resolveLineTemFile(0, line), QString());
    EXPECT_EQ(controller->resolveLineTemFile(-1, line), QString());
    const QString file = touch("L1.tem");
    EXPECT_EQ(controller->resolveLineTemFile(0, line), QString()) << "an empty answer is cached too";
    // The direct lookup searches the disk again, so it sees the new file while resolveLineTemFile
    // still gives the remembered empty answer.
    EXPECT_EQ(controller->findTemFileForLine(0, line), file);
    // Loading again drops the cached answers; the same dataset is then put back, so the file found
    // below is due to the emptied cache and not to other line paths.
    controller->loadData(false);
    settle();
    host.model.replaceDataset(dataset);
    EXPECT_EQ(controller->resolveLineTemFile(0, line), file);
}

TEST_F(ControllerTest, HistogramSidecarPaths)
{
    const QString folder = path("proj");
    QDir().mkpath(folder);
    store().setProjectFolder(folder);
    // With no histogram path set, the number picks the default name inside the folder: 7 gives
    // histogram.hst and 3 gives logcond.hst.
    EXPECT_EQ(resolvePackagedFilePath(store(), folder, 7), QDir(folder).filePath("histogram.hst"));
    EXPECT_EQ(resolvePackagedFilePath(store(), folder, 3), QDir(folder).filePath("logcond.hst"));
    EXPECT_EQ(resolvePackagedFilePath(store(), QString(), 0), QString());

    store().setHistogramFile("/data/x/../h.hst");
    // The ".." is folded away, so /data/x/../h.hst comes back as /data/h.hst and the project
    // folder plays no part.
    EXPECT_EQ(resolvePackagedFilePath(store(), folder, 0), "/data/h.hst");
    store().io().setValue(settings::Scope::Project, QStringLiteral("project/packagedFilePathsRelativeToIni"), true);
    EXPECT_EQ(resolvePackagedFilePath(store(), folder, 0), "/data/h.hst") << "absolute whatever the setting";

    store().setHistogramFile("sidecars/h.hst");
    // A relative path is joined to the folder passed in, with the same result whether the setting
    // is true or false.
    EXPECT_EQ(resolvePackagedFilePath(store(), folder, 0), QDir(folder).filePath("sidecars/h.hst"));
    store().io().setValue(settings::Scope::Project, QStringLiteral("project/packagedFilePathsRelativeToIni"), false);
    EXPECT_EQ(resolvePackagedFilePath(store(), folder, 0), QDir(folder).filePath("sidecars/h.hst"));
    // With no folder to join to, the relative path is returned as stored.
    EXPECT_EQ(resolvePackagedFilePath(store(), QString(), 0), "sidecars/h.hst");
    // The store is a single instance shared by the tests and TearDown saves it, so the path is
    // blanked here.
    store().setHistogramFile(QString());
}

TEST_F(ControllerTest, HistoryFailureIsShownAndTheCommandGoesOn)
{
    controller->appendProjectHistory("Rebuild index", "3 lines");
    // Stops the test here if nothing was reported, because last() must not be called on an empty
    // list.
    ASSERT_FALSE(host.status.isEmpty());
    EXPECT_TRUE(host.status.last().startsWith("Project history not saved: ")) << host.status.last().toStdString();
    // A text longer than the prefix shows that a reason follows it.
    EXPECT_GT(host.status.last().size(), QString("Project history not saved: ").size());
}

TEST(ComponentSummaryOrder, SortsByLabelThenCase)
{
    auto summary = [](const char* key, const char* label) {
        mainwindow::TemComponentSummary s;
        s.key = QLatin1String(key);
        s.label = QLatin1String(label);
        return s;
    };
    // "x" must come before "Z", which a plain character comparison would reverse, so letter case
    // is ignored at first. "Z" and "z" then tie, and case puts the capital first; their keys z and
    // y would give the opposite order.
    QList<mainwindow::TemComponentSummary> list = {summary("z", "Z"), summary("x", "x"), summary("b", ""),
                                                    summary("y", "z"), summary("a", "Bz")};
    std::sort(list.begin(), list.end(), componentSummaryLess);
    QStringList keys;
    for (const auto& s : list)
        keys.append(s.key);
    EXPECT_EQ(keys, QStringList({"b", "a", "x", "z", "y"}));
    // std::sort needs a strict ordering, in which an element is never less than its equal.
    EXPECT_FALSE(componentSummaryLess(summary("k", "Same"), summary("k", "Same")));
}

}  // namespace projecttest
