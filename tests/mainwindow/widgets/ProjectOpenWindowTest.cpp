/*
 * Opens a generated survey in a MainWindow with the fixture's fakes removed, and checks what
 * loading leaves in the settings store: the line order and the recent projects. Both tests fill
 * the store first, then build the window, which starts loading unasked, and wait on its
 * ProjectController while events are processed. Loading has two stages, listing the lines and then
 * reading their stations in the background, so a test that needs stations must wait for both.
 */
#include "WindowFixture.h"
#include "mainwindow/widgets/WindowProjectLoad.h"

#include "common/SurveyProject.h"
#include "mainwindow/LineOrder.h"
#include "mainwindow/project/ProjectController.h"

#include "ui/common/widgets/ProjectSelection.h"
#include "common/Screenshot.h"

#include <QListWidget>
#include <QMenu>

namespace shelltest {

// The window opens its project itself: lines listed at once, read in the background, and the
// saved line order matched to them.
TEST_F(WindowTest, OpensTheProjectAndKeepsItsLineOrder)
{
    QString error;
    const QString folder = testsupport::makeSurveyProject(temp.filePath("survey"), {}, &error);
    ASSERT_FALSE(folder.isEmpty()) << error.toStdString();
    store().setProjectFolder(folder);
    // A name that matches no line has to disappear: the check below wants exactly the project's
    // own six paths.
    store().setLineOrder({QStringLiteral("no such line")});

    // Comes before the window is built, because the window begins its load without a further call.
    Fakes::uninstall();
    windows.push_back(std::make_unique<MainWindow>(0, folder, nullptr));
    MainWindow* window = windows.back().get();
    window->show();
    const mainwindow::project::ProjectController* controller = window->projectController();
    // The first flag alone is not enough: lines may be listed while their stations are still being
    // read, and the loop below would then find empty ones. qWaitFor returns as soon as both hold,
    // or fails after ten seconds.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return controller->firstLoadCompleted() && !controller->hydrationRunning(); }, 10000));

    const core::ProjectDataset& dataset = window->dataModel()->dataset();
    ASSERT_EQ(dataset.linePaths().size(), 6);
    EXPECT_TRUE(window->dataModel()->hasManifest());
    for (const core::Line& line : dataset.lines)
        EXPECT_FALSE(line.stations.isEmpty());
    EXPECT_EQ(store().lineOrder(), dataset.linePaths()) << "every line saved once, in line order";
    EXPECT_EQ(window->lineOrder().order().size(), 6);

    // A saved order naming the last line first is kept and completed.
    store().setLineOrder({dataset.linePaths().constLast()});
    // The one saved path stays first and the other five are added behind it, which makes six.
    window->project().loadData(false);
    // firstLoadCompleted is already true from the opening, so it cannot tell when a reload has
    // ended.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controller->projectLoadInProgress() && !controller->hydrationRunning(); },
                                10000));
    const QStringList order = store().lineOrder();
    ASSERT_EQ(order.size(), 6);
    EXPECT_EQ(order.first(), window->dataModel()->dataset().linePaths().constLast());

    // A whole-project command right after a switch waits for the load and has every line.
    window->project().loadData(false);
    error.clear();
    // There is no qWaitFor before this call; it has to see the running load through before it
    // returns true.
    ASSERT_TRUE(window->project().ensureAllLinesLoaded(QStringLiteral("Export"), &error)) << error.toStdString();
    for (const core::Line& line : window->dataModel()->dataset().lines)
        EXPECT_FALSE(line.stations.isEmpty());
}

// A project the window opened is offered first by Project, Open Project..., before projects
// remembered earlier.
TEST_F(WindowTest, OpenProjectOffersTheProjectsTheWindowOpened)
{
    QString error;
    const QString folder = testsupport::makeSurveyProject(temp.filePath("survey"), {}, &error);
    ASSERT_FALSE(folder.isEmpty()) << error.toStdString();
    // An empty folder that exists is enough for an entry to stay in the recent list.
    const QString earlier = temp.filePath(QStringLiteral("earlier"));
    ASSERT_TRUE(QDir().mkpath(earlier));
    store().setRecentProjectFolders({earlier});
    store().setProjectFolder(folder);

    Fakes::uninstall();
    windows.push_back(std::make_unique<MainWindow>(0, folder, nullptr));
    MainWindow* window = windows.back().get();
    window->show();
    const mainwindow::project::ProjectController* controller = window->projectController();
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller->firstLoadCompleted(); }, 10000));
    // The opened folder has been put in front by the time the first load completes, without
    // displacing the earlier one.
    EXPECT_EQ(store().recentProjectFolders(), QStringList({folder, earlier}));

    QAction* open = nullptr;
    // The action is found by its exact caption. If none matches, open stays null and the assertion
    // stops the test before trigger().
    for (QAction* action : window->findChild<QMenu*>(QStringLiteral("ProjectMenu"))->actions())
        if (action->text() == QStringLiteral("Open Project..."))
            open = action;
    ASSERT_TRUE(open && open->isEnabled());
    QStringList listed;
    testsupport::actOnModals({[&listed](QWidget* modal) {
        if (auto* dialog = qobject_cast<RecentProjectsDialog*>(modal)) {
            // The folder path is read from the item's UserRole data, not from the text it
            // displays.
            for (int row = 0; row < dialog->recentList()->count(); ++row)
                listed.append(dialog->recentList()->item(row)->data(Qt::UserRole).toString());
            testsupport::saveScreenshot(dialog, QStringLiteral("mainwindow-open-project-recent"));
        }
        // Whatever modal comes up is closed, so trigger() can return. If it was not the expected
        // dialog, listed stays empty and the comparison fails.
        modal->close();
    }});
    open->trigger();
    EXPECT_EQ(listed, QStringList({folder, earlier}));
}

}  // namespace shelltest
