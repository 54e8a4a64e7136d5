/*
 * Opens a survey, floats its grid dock into a separate host window, opens the auto-hidden tool
 * panel there and measures the text-bearing controls against the panel's visible width. The order
 * matters: the host has to be exposed, resized and settled and the panel shown before positions
 * are read, because they come from the finished layout. The helper above the test only names a
 * control in a failure message.
 */
#include "SurveyWindowFixture.h"

#include "common/Screenshot.h"
#include "ui/common/widgets/ViewDockWidget.h"
#include "ui/dock/AutoHideContainer.h"
#include "ui/dock/DockPanel.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAction>
#include <QLabel>
#include <QScrollArea>
#include <QTest>

#include <algorithm>

namespace {

using FloatedGridWindowTest = shelltest::SurveyWindowTest;

// Spin boxes are neither labels nor buttons, so a failure names them by object name.
QString shownText(QWidget* widget)
{
    if (auto* label = qobject_cast<QLabel*>(widget))
        return label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(widget))
        return button->text();
    return widget->objectName();
}

// The floated Grid's tool panel, opened from its tab, shows every text of its controls whole:
// none reaches past the panel's right edge.
TEST_F(FloatedGridWindowTest, ToolPanelShowsItsTextsWhole)
{
    MainWindow* window = openSurveyFolder(makeSurvey(2, 12), QSize(1280, 720));
    ui::ViewDockWidget* grid = window->workspace().gridDock();
    grid->toggleViewAction()->setEnabled(true);
    if (!grid->toggleViewAction()->isChecked())
        grid->toggleViewAction()->trigger();
    if (!grid->isFloating())
        grid->setViewFloating(true);
    QWidget* host = grid->hostWindow();
    ASSERT_NE(host, grid);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(host));
    host->resize(1000, 700);
    settle();
    TilvaneWindow* gridWindow = ownGridWindow(window);
    ASSERT_NE(gridWindow, nullptr);
    auto* tools = gridWindow->findChild<ui::DockPanel*>(QStringLiteral("TilvaneTools"));
    ASSERT_NE(tools, nullptr);
    ui::AutoHideContainer* container = tools->autoHideContainer();
    ASSERT_NE(container, nullptr);
    container->collapseView(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return container->isVisible(); }, 3000));
    settle();
    auto* scroll = gridWindow->findChild<QScrollArea*>(QStringLiteral("TilvaneLeftPanelScroll"));
    ASSERT_NE(scroll, nullptr);
    // What the panel shows ends where its resize handle on the right begins.
    QWidget* handle = container->findChild<QWidget*>(QStringLiteral("AutoHideResizeHandle"));
    ASSERT_NE(handle, nullptr);
    // QRect::right() is the last column inside a rectangle, hence the -1: with the handle at x =
    // 300 the last shown column is 299, and a label at x = 200 that is 100 wide just fits.
    const int shownRight = std::min(handle->mapTo(container, QPoint(0, 0)).x(), container->width()) - 1;
    int checked = 0;
    for (QWidget* widget : scroll->widget()->findChildren<QWidget*>()) {
        const bool text = qobject_cast<QLabel*>(widget) || qobject_cast<QAbstractButton*>(widget)
                          || qobject_cast<QAbstractSpinBox*>(widget);
        // Visibility is asked relative to the scrolled content, so controls merely scrolled out of
        // view are still measured while hidden ones are skipped.
        if (!text || !widget->isVisibleTo(scroll->widget()))
            continue;
        ++checked;
        const QRect at(widget->mapTo(container, QPoint(0, 0)), widget->size());
        EXPECT_LE(at.right(), shownRight) << shownText(widget).toStdString();
    }
    // Without this floor the test would pass even if the loop had found nothing to measure.
    EXPECT_GT(checked, 10);
    testsupport::saveScreenshot(host, QStringLiteral("floated-grid-tools"));
}

}  // namespace
