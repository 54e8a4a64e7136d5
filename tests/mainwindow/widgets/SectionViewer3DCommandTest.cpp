#include "ColumnFixture.h"

#include "common/ModalSteps.h"
#include "mainwindow/widgets/SectionViewer3DController.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>

using columntest::ColumnTest;

// Without a page server in the build the menu entry is disabled; the command itself says so in
// its warning box, and tries again on the next use.
TEST_F(ColumnTest, TheViewerCommandWarnsThatTheViewerIsNotAvailable)
{
    MainWindow* window = makeWindow(false);
    QAction* command = nullptr;
    for (QAction* top : window->menuBar()->actions()) {
        if (!top->menu())
            continue;
        for (QAction* action : top->menu()->actions())
            if (action->text() == QStringLiteral("Open 3D Section Viewer"))
                command = action;
    }
    ASSERT_NE(command, nullptr);
    EXPECT_FALSE(command->isEnabled());
    QStringList boxes;
    const auto answer = [&](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal))
            boxes << box->windowTitle() << box->text();
        modal->close();
    };
    testsupport::actOnModals({answer, answer});
    window->openSectionViewer3D();
    window->openSectionViewer3D();
    const QStringList once{QStringLiteral("3D Section Viewer"),
                           QStringLiteral("The 3D section viewer is not available in this build.")};
    EXPECT_EQ(boxes, once + once);
    ASSERT_NE(window->sectionViewer3D(), nullptr);
    EXPECT_EQ(window->sectionViewer3D()->service(), nullptr);
}
