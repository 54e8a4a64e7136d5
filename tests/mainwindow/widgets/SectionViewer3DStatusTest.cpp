#include "SurveyExportFixture.h"

#include "common/Screenshot.h"
#include "common/UrlRecorder.h"
#include "core/DataModel.h"
#include "mainwindow/widgets/SectionViewer3DController.h"
#include "mainwindow/widgets/WindowViewer3D.h"

#include <QStatusBar>
#include <QTest>

namespace shelltest {
namespace {

using SectionViewer3DStatusTest = SurveyExportWindowTest;

// The preparation's progress texts stand in the status bar without a time-out; every scene handed
// over, the first one and each rebuild after a data change, replaces them with "3D scene prepared".
TEST_F(SectionViewer3DStatusTest, EveryPreparedSceneEndsTheProgressTextInTheStatusBar)
{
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
    EXPECT_EQ(window->statusBar()->currentMessage(), QStringLiteral("3D scene prepared"));

    // A data change rebuilds the scene for the open page.
    messages.clear();
    core::DataModel* model = window->dataModel();
    model->setDataset(model->dataset());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return messages.contains(QStringLiteral("Preparing 3D view: composing map imagery")) && !controller->preparing();
        },
        30000))
        << messages.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(window->statusBar()->currentMessage(), QStringLiteral("3D scene prepared"))
        << messages.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(browser.urls.size(), 1) << "a rebuild only updates the open page";
    testsupport::saveScreenshot(window, QStringLiteral("viewer3d-rebuilt-status"));
}

}  // namespace
}  // namespace shelltest
