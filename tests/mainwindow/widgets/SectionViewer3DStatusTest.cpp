/*
 * Opens the 3D viewer from the View menu and follows what the status bar and message boxes say
 * while its scene is prepared, first for a normal survey and then for one whose DEM is refused. A
 * recorder stands in for the browser, and the arrival of the page's address marks the end of the
 * first preparation. Each test then sets the dataset again to force a rebuild, and checks that the
 * outcome is reported without a second page or a second box.
 */
#include "SurveyExportFixture.h"

#include "common/DamagedErsHeaders.h"
#include "common/ModalSteps.h"
#include "common/Screenshot.h"
#include "common/UrlRecorder.h"
#include "core/DataModel.h"
#include "mainwindow/widgets/SectionViewer3DController.h"
#include "mainwindow/widgets/WindowViewer3D.h"

#include <QMessageBox>
#include <QStatusBar>
#include <QTest>

namespace shelltest {
namespace {

using SectionViewer3DStatusTest = SurveyExportWindowTest;

// The preparation's progress texts stand in the status bar without a time-out; every scene handed
// over, the first one and each rebuild after a data change, replaces them with "3D scene prepared".
TEST_F(SectionViewer3DStatusTest, EveryPreparedSceneEndsTheProgressTextInTheStatusBar)
{
    // Sends the page to the default browser, where the recorder catches it. It stays set until the
    // address has arrived, because the opening happens while the event loop turns.
    qputenv("TESSARON_USE_DEFAULT_BROWSER", "1");
    testsupport::UrlRecorder browser({QStringLiteral("file"), QStringLiteral("http")});
    MainWindow* window = openSurvey(2);
    QStringList messages;
    QObject::connect(window->statusBar(), &QStatusBar::messageChanged, window,
                     [&messages](const QString& text) { messages << text; });
    QAction* command = viewMenuEntry(window, QStringLiteral("Open 3D Section Viewer"));
    ASSERT_NE(command, nullptr);
    ASSERT_TRUE(command->isEnabled());
    command->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !browser.urls.isEmpty(); }, 30000));
    qunsetenv("TESSARON_USE_DEFAULT_BROWSER");
    mainwindow::SectionViewer3DController* controller = window->viewer3D().controller();
    ASSERT_NE(controller, nullptr);
    // Read without a further wait, so the closing message must already stand when the address
    // reaches the browser.
    EXPECT_EQ(window->statusBar()->currentMessage(), QStringLiteral("3D scene prepared"));

    // A data change rebuilds the scene for the open page.
    messages.clear();
    core::DataModel* model = window->dataModel();
    // The same data set again is enough: the rebuild follows from the call, not from a difference
    // in content.
    model->setDataset(model->dataset());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Both halves are needed. Straight after the data change the controller may not be
            // preparing yet, so the progress text proves that the rebuild began, and the second
            // half that it ended. The list was cleared before, so a text from the first run cannot
            // count.
            return messages.contains(QStringLiteral("Preparing 3D view: composing map imagery")) && !controller->preparing();
        },
        30000))
        << messages.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(window->statusBar()->currentMessage(), QStringLiteral("3D scene prepared"))
        << messages.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(browser.urls.size(), 1) << "a rebuild only updates the open page";
    testsupport::saveScreenshot(window, QStringLiteral("viewer3d-rebuilt-status"));
}

// A DEM the viewer refuses is said in the status bar, with why, in place of "3D scene prepared":
// the scene then stands on station heights.
TEST_F(SectionViewer3DStatusTest, ADemTheViewerRefusesIsSaidInTheStatusBar)
{
    qputenv("TESSARON_USE_DEFAULT_BROWSER", "1");
    testsupport::UrlRecorder browser({QStringLiteral("file"), QStringLiteral("http")});
    MainWindow* window = openSurvey(2);
    QString dem;
    for (const testsupport::ErsCase& c : testsupport::damagedErsCases())
        if (QLatin1String(c.name) == QLatin1String("data file a cell short"))
            dem = testsupport::writeErsCase(temp.filePath(QStringLiteral("dem")), QStringLiteral("dem"), c);
    // An empty path means that no case carried the name looked for; going on would test a project
    // without the damaged DEM.
    ASSERT_FALSE(dem.isEmpty());
    // Set before the command runs, so that the first scene already meets the damaged file.
    store().setDemPath(dem);
    QStringList boxes;
    testsupport::onModals([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (!box)
            return false;
        // Title and text are joined into one entry, so a single comparison below covers both.
        boxes << box->windowTitle() + QLatin1Char('|') + box->text();
        testsupport::saveScreenshot(box, QStringLiteral("viewer3d-dem-refused-box"));
        box->done(0);
        return false;  // a second box would be counted too
    });
    QAction* command = viewMenuEntry(window, QStringLiteral("Open 3D Section Viewer"));
    ASSERT_NE(command, nullptr);
    command->trigger();
    // Waits for the address and the box together, so the test does not depend on which comes
    // first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !browser.urls.isEmpty() && !boxes.isEmpty(); }, 30000));
    qunsetenv("TESSARON_USE_DEFAULT_BROWSER");
    // One arg() call fills both %1 markers: for a path D the text reads "D: DEM refused: D does
    // not describe its data: its data file ". The detail that follows is left open, hence the
    // startsWith checks.
    const QString refusal =
        QStringLiteral("%1: DEM refused: %1 does not describe its data: its data file ").arg(dem);
    const QString status = window->statusBar()->currentMessage();
    EXPECT_TRUE(status.startsWith(QStringLiteral("3D scene prepared without the DEM, from station heights: ") + refusal))
        << status.toStdString();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes.first().startsWith(QStringLiteral("3D Section Viewer|The 3D scene shows terrain from station "
                                                        "heights: the project's DEM was not used.\n\n")
                                         + refusal))
        << boxes.first().toStdString();
    testsupport::saveScreenshot(window, QStringLiteral("viewer3d-dem-refused-status"));

    // A rebuild after a data change says it in the status bar only.
    mainwindow::SectionViewer3DController* controller = window->viewer3D().controller();
    ASSERT_NE(controller, nullptr);
    QStringList messages;
    QObject::connect(window->statusBar(), &QStatusBar::messageChanged, window,
                     [&messages](const QString& text) { messages << text; });
    window->dataModel()->setDataset(window->dataModel()->dataset());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return messages.contains(QStringLiteral("Preparing 3D view: composing map imagery")) && !controller->preparing();
        },
        30000));
    EXPECT_TRUE(window->statusBar()->currentMessage().startsWith(QStringLiteral("3D scene prepared without the DEM")));
    // The handler is still armed, so a box shown by the rebuild would have raised the count to 2.
    EXPECT_EQ(boxes.size(), 1);
    // The handler holds a reference to the local list of boxes, so it must be gone before the test
    // returns.
    testsupport::disarmModalSteps();
}

}  // namespace
}  // namespace shelltest
