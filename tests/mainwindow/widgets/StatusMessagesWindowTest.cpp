// The status bar of the program's own window on a generated survey: a command's message is seen
// whole while it lasts, and the section's cursor readout only while the pointer is on a section.
#include "SurveyWindowFixture.h"

#include "common/Screenshot.h"
#include "heatmap/widgets/CdiRasterWidget.h"
#include "mainwindow/widgets/SectionPipeline.h"

#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTest>
#include <QElapsedTimer>

namespace shelltest {

namespace {

const QString kRestored = QStringLiteral("Default dock layout restored");

// The pointer moved as the window system moves it: the widgets it leaves get their Leave.
void pointerTo(QWidget* widget, QPoint at)
{
    QWidget* top = widget->window();
    QTest::mouseMove(top->windowHandle(), widget->mapTo(top, at));
    QCoreApplication::processEvents();
}

QLabel* messageLabel(MainWindow* window)
{
    return window->statusBar()->findChild<QLabel*>(QStringLiteral("StatusMessageLabel"));
}

// The bar's message is painted whole inside the bar.
void expectMessageShown(MainWindow* window, const QString& text)
{
    QLabel* label = messageLabel(window);
    ASSERT_TRUE(label) << "no label shows the status bar's messages";
    ASSERT_TRUE(QTest::qWaitFor([&] { return label->isVisible() && label->text() == text; }, 5000))
        << label->text().toStdString();
    EXPECT_GE(label->contentsRect().width(), label->fontMetrics().horizontalAdvance(text));
    const QRect onBar(label->mapTo(window->statusBar(), QPoint(0, 0)), label->size());
    EXPECT_TRUE(window->statusBar()->rect().contains(onBar));
}

}  // namespace

class StatusMessagesWindowTest : public SurveyWindowTest {};

TEST_F(StatusMessagesWindowTest, AMessageShowsAfterThePointerCrossedASectionAndWhileItIsOnOne)
{
    MainWindow* window = openSurveyFolder(makeSurvey(3, 150), QSize(1400, 900));
    auto* pipeline = dynamic_cast<mainwindow::SectionPipeline*>(window->neighbours().sections.get());
    ASSERT_TRUE(pipeline);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !pipeline->plots().isEmpty() && pipeline->plots().first().renderedLine >= 0; }, 20000));
    ASSERT_TRUE(waitForIdle(window));
    heatmap::CdiRasterWidget* section = pipeline->plots().first().raster;
    QWidget* readout = window->findChild<QWidget*>(QStringLiteral("DigitisingCursorStatusWidget"));
    auto* line = window->findChild<QLabel*>(QStringLiteral("DigitisingCursorLineLabel"));
    ASSERT_TRUE(section && readout && line);
    QAction* reset = viewMenuEntry(window, QStringLiteral("Reset Layout"));
    ASSERT_TRUE(reset);

    reset->trigger();
    expectMessageShown(window, kRestored);
    window->statusBar()->clearMessage();

    // Over the section: the readout. Then to the menu bar: it goes.
    const QPoint middle = section->viewportMetrics().plotRect.center().toPoint();
    pointerTo(section, middle);
    pointerTo(section, middle + QPoint(12, 6));
    ASSERT_TRUE(QTest::qWaitFor([&] { return readout->isVisible() && line->text().startsWith("Line:"); }, 5000));
    testsupport::saveScreenshot(window->statusBar(), QStringLiteral("mainwindow-status-readout-over-section"));
    pointerTo(window->menuBar(), QPoint(window->menuBar()->width() / 2, window->menuBar()->height() / 2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return readout->isHidden(); }, 5000));
    // A move that was still waiting, or a redraw of the line, does not bring it back.
    QTest::qWait(100);
    EXPECT_TRUE(readout->isHidden());

    QElapsedTimer shown;
    shown.start();
    reset->trigger();
    expectMessageShown(window, kRestored);
    EXPECT_TRUE(readout->isHidden());
    testsupport::saveScreenshot(window, QStringLiteral("mainwindow-status-message-after-section"));

    // Opening a menu and moving over its entries (one of them has a status tip) leaves the
    // message its time: 3 s, so only a machine that took that long here sees it end.
    QMenuBar* bar = window->menuBar();
    QAction* view = nullptr;
    for (QAction* top : bar->actions())
        if (top->text() == QLatin1String("&View"))
            view = top;
    ASSERT_TRUE(view);
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(view).center());
    ASSERT_TRUE(QTest::qWaitFor([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; }, 5000));
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    for (QAction* entry : menu->actions())
        if (!entry->isSeparator() && entry->isVisible())
            QTest::mouseMove(menu, menu->actionGeometry(entry).center());
    QTest::keyClick(menu, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() == nullptr; }, 5000));
    if (shown.elapsed() < 2500) {
        EXPECT_EQ(window->statusBar()->currentMessage(), kRestored);
        expectMessageShown(window, kRestored);
    }

    // A message shown while the pointer is on the section: the readout makes room for it and
    // comes back once the message has had its time.
    window->statusBar()->clearMessage();
    pointerTo(section, middle);
    pointerTo(section, middle + QPoint(-8, 4));
    ASSERT_TRUE(QTest::qWaitFor([&] { return readout->isVisible(); }, 5000));
    reset->trigger();
    expectMessageShown(window, kRestored);
    EXPECT_TRUE(readout->isHidden());
    testsupport::saveScreenshot(window->statusBar(), QStringLiteral("mainwindow-status-message-over-section"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->statusBar()->currentMessage().isEmpty(); }, 20000));
    EXPECT_TRUE(readout->isVisible());
    EXPECT_TRUE(messageLabel(window)->text().isEmpty());
}

}  // namespace shelltest
