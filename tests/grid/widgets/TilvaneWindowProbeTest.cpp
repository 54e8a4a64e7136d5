/*
 * Checks how a grid window answers the pointer: the readout text, the marker in the other view,
 * the skipping of hovers that come too close together, and which view may publish the cursor; one
 * more test covers the menu entry that opens the working folder. Hovers are made by emitting a
 * view's hoverDataChanged signal, while a replaced clock decides how much time lies between them.
 * The clock and the folder opener are static hooks of the window class, so the fixture clears both
 * after each test.
 */
#include "common/ModalSteps.h"
#include "common/ProjectSettingsTest.h"
#include "common/Screenshot.h"
#include "LatticeGridRecord.h"

#include "grid/widgets/TilvaneWindow.h"
#include "heatmap/widgets/PlanMapRasterWidget.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

using View = heatmap::PlanMapRasterWidget;

// 4 x 3 cells of 10 m from (1000, 2000), value = 0.5 + cell index; cell 5 has no value.
grid::GridRecord smallGrid(const QString& name)
{
    // The second coordinate, 2030, is the upper edge, so row 0 covers y 2020 to 2030. The point
    // (1007, 2025) thus falls in cell 0, value 0.5, and (1015.25, 2015) in row 1, column 1, which
    // is cell 5.
    QList<float> values(12);
    for (int i = 0; i < 12; ++i)
        values[i] = 0.5f + float(i);
    values[5] = std::nanf("");
    return gridtest::latticeGridRecord(name, 1000.0, 2030.0, 10.0, 4, 3, values);
}

class TilvaneWindowProbeTest : public testsupport::ProjectSettingsTest {
protected:
    // The hooks outlive a test, while the lambdas put into them refer to the fixture or to locals
    // of the test body; left in place, a later window would call into destroyed objects.
    void TearDown() override
    {
        TilvaneWindow::setHoverClockForTesting({});
        TilvaneWindow::setFolderOpenerForTesting({});
        ProjectSettingsTest::TearDown();
    }

    // A shown window with two grids side by side in two views.
    std::unique_ptr<TilvaneWindow> twoViews()
    {
        auto w = std::make_unique<TilvaneWindow>(TilvaneWindow::standaloneOptions(QString(), QString(), false));
        w->resize(1000, 700);
        w->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        w->addGridRecord(smallGrid(QStringLiteral("first")), true);
        w->addGridRecord(smallGrid(QStringLiteral("second")), false);
        w->setCurrentGridIndex(0);
        w->renderVisibleGrids();
        QCoreApplication::processEvents();
        // The hover tests take view 0 for the first grid and view 1 for the second, which this
        // pins.
        EXPECT_EQ(w->viewRecordIndex().mid(0, 2), (QList<int>{0, 1}));
        return w;
    }
    // Time in milliseconds as the window sees it once the hook is set; it stands still until a
    // test adds to it.
    qint64 now = 1000;
};

TEST_F(TilvaneWindowProbeTest, ReadoutOfValuesGapsAndCompositeBands)
{
    auto w = twoViews();
    TilvaneWindow::setHoverClockForTesting([this] { return now; });
    View* view = w->mapViews()[0];
    QLabel* label = w->cursorLabel();
    ASSERT_TRUE(label);
    EXPECT_TRUE(label->isHidden());

    const struct {
        QPointF point;
        QString text;
    } cases[] = {
        {{1007, 2025}, QStringLiteral("X: 1007.00  Y: 2025.00  Value: 0.5000  Grid: first")},
        {{1015.25, 2015}, QStringLiteral("X: 1015.25  Y: 2015.00  Value: n/a  Grid: first")},   // no value
        {{1100, 2015}, QStringLiteral("X: 1100.00  Y: 2015.00  Value: n/a  Grid: first")},      // off the grid
    };
    for (const auto& c : cases) {
        now += 100;
        emit view->hoverDataChanged(c.point);
        EXPECT_EQ(label->text(), c.text);
        EXPECT_FALSE(label->isHidden());
    }
    const int wide = label->minimumWidth();
    EXPECT_GE(wide, label->fontMetrics().horizontalAdvance(label->text()) + 10);

    // The other view shows the marker, the hovered one none.
    EXPECT_TRUE(w->mapViews()[1]->cursorMarker().visible);
    EXPECT_FALSE(view->cursorMarker().visible);

    // Leaving the data area clears the readout and the markers.
    emit view->hoverDataChanged(QPointF(std::nan(""), std::nan("")));
    // The clock has not moved since the last case: a NaN point is handled even with 0 ms in
    // between.
    EXPECT_TRUE(label->isHidden());
    EXPECT_TRUE(label->text().isEmpty());
    EXPECT_FALSE(w->mapViews()[1]->cursorMarker().visible);

    // A composite names its bands, B1.. when the names are empty, n/a where a band has no value.
    grid::GridRecord* second = w->record(1);
    second->rgbComposite = true;
    second->columns = 4;
    second->rows = 3;
    second->hasGeoTransform = true;
    // For the point (1001, 2029) the column is (1001 - 1000) / 10 = 0.1 and the row (2029 - 2030)
    // / -10 = 0.1, both cut to 0. That is index 0, where the second band gets its gap.
    second->geoTransform = {1000.0, 10.0, 0.0, 2030.0, 0.0, -10.0};
    second->bandValues = {QList<float>(12, 1.25f), QList<float>(12, 2.0f), QList<float>(12, 3.5f)};
    second->bandValues[1][0] = std::nanf("");
    now += 100;
    emit w->mapViews()[1]->hoverDataChanged(QPointF(1001, 2029));
    EXPECT_EQ(label->text(),
              QStringLiteral("X: 1001.00  Y: 2029.00  Value: B1=1.2500; B2=n/a; B3=3.5000  Grid: second"));
    EXPECT_GE(label->minimumWidth(), wide);
    testsupport::saveScreenshot(w.get(), QStringLiteral("grid-probe-readout-composite"));
}

TEST_F(TilvaneWindowProbeTest, HoversCloserThanEightMillisecondsOnOneViewAreSkipped)
{
    // The label shows two decimals, so a shift of 0.01 in x is enough to change its text, and an
    // unchanged text means a skipped hover. The clock reads 1000, 1003, 1006, 1006 and 1014; the
    // last hover comes exactly 8 ms after the one before, which is already late enough.
    auto w = twoViews();
    TilvaneWindow::setHoverClockForTesting([this] { return now; });
    QLabel* label = w->cursorLabel();
    View* first = w->mapViews()[0];
    View* second = w->mapViews()[1];
    const struct {
        View* view;
        qint64 advanceMs;
        QPointF point;
        bool handled;
    } steps[] = {
        {first, 0, {1001.0, 2001.0}, true},
        {first, 3, {1001.01, 2001.01}, false},  // close in time and place
        {first, 3, {1001.2, 2001.0}, true},     // moved far enough
        {second, 0, {1001.21, 2001.0}, true},   // another view
        {second, 8, {1001.22, 2001.0}, true},   // late enough
    };
    for (const auto& s : steps) {
        now += s.advanceMs;
        const QString before = label->text();
        emit s.view->hoverDataChanged(s.point);
        EXPECT_EQ(label->text() != before, s.handled) << s.point.x();
    }
}

TEST_F(TilvaneWindowProbeTest, TheCursorIsPublishedOnlyByTheHoverSource)
{
    auto w = twoViews();
    TilvaneWindow::setHoverClockForTesting([this] { return now; });
    // Of the signal's arguments, 0 is x, 2 the value and 3 tells whether there is a value.
    QSignalSpy cursor(w.get(), &TilvaneWindow::cursorPositionChanged);
    View* first = w->mapViews()[0];
    View* second = w->mapViews()[1];
    QApplication::setActiveWindow(w.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));

    // Neither under the pointer nor focused: the readout follows, nothing is published.
    w->setFocus();
    now += 100;
    emit first->hoverDataChanged(QPointF(1007, 2025));
    EXPECT_TRUE(cursor.isEmpty());

    // With no view pressed yet, keyboard focus is enough to make a view the source.
    first->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), first);
    EXPECT_TRUE(w->isHoverSourceActive(first));
    now += 100;
    emit first->hoverDataChanged(QPointF(1007, 2025));
    ASSERT_EQ(cursor.size(), 1);
    EXPECT_EQ(cursor[0][0].toDouble(), 1007.0);
    EXPECT_EQ(cursor[0][2].toDouble(), 0.5);
    EXPECT_TRUE(cursor[0][3].toBool());
    now += 100;
    emit first->hoverDataChanged(QPointF(1100, 2025));
    ASSERT_EQ(cursor.size(), 2);
    // Off the grid the position is still published, with NaN as the value and false as the flag.
    EXPECT_TRUE(std::isnan(cursor[1][2].toDouble()));
    EXPECT_FALSE(cursor[1][3].toBool());
    emit first->hoverDataChanged(QPointF(std::nan(""), std::nan("")));
    ASSERT_EQ(cursor.size(), 3);
    EXPECT_TRUE(std::isnan(cursor[2][0].toDouble()));

    // The pressed view is the source; a focused other view no longer publishes, and the press
    // made the second grid current.
    QTest::mousePress(second, Qt::LeftButton, Qt::NoModifier, second->rect().center());
    QTest::mouseRelease(second, Qt::LeftButton, Qt::NoModifier, second->rect().center());
    EXPECT_EQ(w->currentIndex(), 1);
    first->setFocus();
    EXPECT_FALSE(w->isHoverSourceActive(first));
    now += 100;
    // Leaving the data area was published above; from a view that is not the source it adds
    // nothing.
    emit first->hoverDataChanged(QPointF(std::nan(""), std::nan("")));
    EXPECT_EQ(cursor.size(), 3);
}

TEST_F(TilvaneWindowProbeTest, FolderExplorerOpensTheWorkingFolderOrSaysThereIsNone)
{
    QStringList opened;
    TilvaneWindow::setFolderOpenerForTesting([&](const QString& folder) {
        opened.append(folder);
        return true;
    });
    // Finds the entry by its displayed texts, the menu's mnemonic included. A changed text gives
    // nullptr, which the ASSERT below reports before anything is triggered.
    const auto entry = [](TilvaneWindow& w) -> QAction* {
        for (QAction* menu : qobject_cast<QMenuBar*>(w.menuWidget())->actions())
            if (menu->menu() && menu->text() == QLatin1String("&File"))
                for (QAction* a : menu->menu()->actions())
                    if (a->text() == QLatin1String("Show Folder in File Manager"))
                        return a;
        return nullptr;
    };

    QTemporaryDir dir;
    // A working folder that is gone.
    TilvaneWindow empty(TilvaneWindow::standaloneOptions(dir.filePath(QStringLiteral("gone")), QString(), false));
    QString said;
    // Has to be in place before trigger(), because the box opens and must be closed while that
    // call is still running.
    testsupport::onModals([&](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            said = box->windowTitle() + QLatin1Char('|') + box->text();
            box->accept();
            return true;
        }
        return false;
    });
    ASSERT_TRUE(entry(empty));
    entry(empty)->trigger();
    EXPECT_EQ(said, QStringLiteral("Folder Explorer|No valid working folder is available."));
    EXPECT_TRUE(opened.isEmpty());

    // The slash and the space at the end must not reach the opener, which is expected to get the
    // cleaned path, and to get it once.
    TilvaneWindow withFolder(TilvaneWindow::standaloneOptions(dir.path() + QStringLiteral("/ "), QString(), false));
    grid::GridRecord r = smallGrid(QStringLiteral("g"));
    r.path = dir.filePath(QStringLiteral("g.grd"));
    withFolder.addGridRecord(r, true);
    withFolder.setCurrentGridIndex(0);
    entry(withFolder)->trigger();
    EXPECT_EQ(opened, QStringList{QDir::cleanPath(dir.path())});
}

}  // namespace
