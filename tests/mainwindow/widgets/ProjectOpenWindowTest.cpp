#include "WindowFixture.h"

#include "common/SurveyProject.h"
#include "mainwindow/LineOrder.h"
#include "mainwindow/project/ProjectController.h"


namespace shelltest {

// The window opens its project itself: lines listed at once, read in the background, and the
// saved line order matched to them.
TEST_F(WindowTest, OpensTheProjectAndKeepsItsLineOrder)
{
    QString error;
    const QString folder = testsupport::makeSurveyProject(temp.filePath("survey"), {}, &error);
    ASSERT_FALSE(folder.isEmpty()) << error.toStdString();
    store().setProjectFolder(folder);
    store().setLineOrder({QStringLiteral("no such line")});

    Fakes::uninstall();
    windows.push_back(std::make_unique<MainWindow>(0, folder, nullptr));
    MainWindow* window = windows.back().get();
    window->show();
    const mainwindow::project::ProjectController* controller = window->projectController();
    QTRY_VERIFY_WITH_TIMEOUT(controller->firstLoadCompleted() && !controller->hydrationRunning(), 10000);

    const core::ProjectDataset& dataset = window->dataModel()->dataset();
    ASSERT_EQ(dataset.linePaths().size(), 6);
    EXPECT_TRUE(window->dataModel()->hasManifest());
    for (const core::Line& line : dataset.lines)
        EXPECT_FALSE(line.stations.isEmpty());
    EXPECT_EQ(store().lineOrder(), dataset.linePaths()) << "every line saved once, in line order";
    EXPECT_EQ(window->lineOrder().order().size(), 6);

    // A saved order naming the last line first is kept and completed.
    store().setLineOrder({dataset.linePaths().constLast()});
    window->loadData(false);
    QTRY_VERIFY_WITH_TIMEOUT(!controller->projectLoadInProgress() && !controller->hydrationRunning(), 10000);
    const QStringList order = store().lineOrder();
    ASSERT_EQ(order.size(), 6);
    EXPECT_EQ(order.first(), window->dataModel()->dataset().linePaths().constLast());

    // A whole-project command right after a switch waits for the load and has every line.
    window->loadData(false);
    error.clear();
    ASSERT_TRUE(window->ensureAllLinesLoaded(QStringLiteral("Export"), &error)) << error.toStdString();
    for (const core::Line& line : window->dataModel()->dataset().lines)
        EXPECT_FALSE(line.stations.isEmpty());
}

}  // namespace shelltest
