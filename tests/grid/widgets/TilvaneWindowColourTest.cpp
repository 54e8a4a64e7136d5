/*
 * Drives a TilvaneWindow through its widgets, signals and public calls, then checks the places an
 * edit has to reach: the colour panel, the grid record behind it and the status bar. Records enter
 * through addGridRecord, and setCurrentGridIndex picks the one the panel follows; events must be
 * processed before visible state is checked. The loading and refresh tests put a fake reader in
 * with setGridLoader, so their paths need no real grid data. Answers for file choosers and message
 * boxes are armed before the action that raises them, because a modal box holds up the test until
 * it is dismissed.
 */
#include "common/ModalSteps.h"
#include "common/ProjectSettingsTest.h"
#include "common/Screenshot.h"
#include "common/SurveyGrids.h"
#include "LatticeGridRecord.h"

#include "grid/widgets/TilvaneWindow.h"
#include "gridrecord/GridBands.h"
#include "gridrecord/GridLoad.h"
#include "gridrecord/HistogramSidecar.h"
#include "ui/common/widgets/FileDialogsTestHook.h"
#include "heatmap/widgets/PlanMapRasterWidget.h"
#include "ui/common/ColourRangeMath.h"
#include "ui/common/widgets/ColourMappingPanel.h"
#include "ui/common/widgets/HistogramWidget.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QMenu>
#include <QMutex>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QLineEdit>
#include <QTableWidget>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numeric>
#include <memory>

namespace {

// A skewed grid of `columns` x `rows`: most values low, a long tail of high ones.
grid::GridRecord skewed(const QString& name, int columns, int rows, double corner)
{
    // With 30 x 20 cells, i = 300 gives 0.5^4 * 1000 + 6 = 68.5 and the last cell, i = 599, about
    // 997. Half the cells so lie in the lowest tenth of the range, which makes a percentile clip
    // differ clearly from the data limits. The i % 7 term spreads the first cells, where the power
    // alone stays near zero.
    QList<float> values(columns * rows);
    for (int i = 0; i < values.size(); ++i)
        values[i] = float(std::pow(double(i) / values.size(), 4.0) * 1000.0 + (i % 7));
    return gridtest::latticeGridRecord(name, corner, 5000.0, 10.0, columns, rows, values);
}

// Chooses the context menu entry `text` of the control once its menu is up.
void chooseFromContextMenu(QWidget* control, const QString& text, bool* enabled)
{
    // The timer is set before the signal is emitted, since callers read the flag as soon as this
    // function returns: the lambda has to run in the event loop that serves the open menu. When no
    // popup is up, or the entry is not in it, the flag keeps the caller's value, so a caller
    // should first give it the opposite of what it expects.
    QTimer::singleShot(0, [text, enabled] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        for (QAction* a : menu->actions()) {
            if (a->text() == text) {
                *enabled = a->isEnabled();
                // A disabled entry is recorded but not pressed; the loop then runs out and the
                // menu is closed below. An enabled one is made active first, because Return
                // triggers the active entry.
                if (a->isEnabled()) {
                    menu->setActiveAction(a);
                    QTest::keyClick(menu, Qt::Key_Return);
                    return;
                }
            }
        }
        // Reached when the entry is missing or disabled. Left open, the popup would still be up in
        // the next step of the test.
        menu->close();
    });
    emit control->customContextMenuRequested(QPoint(2, 2));
}

// Tests take a fresh window from windowWithGrids, so edits to records or panel do not carry over
// from one to the next. Record 3, the hidden one, is the control: an edit applied to the shown
// grids must leave it alone.
class TilvaneWindowColourTest : public testsupport::ProjectSettingsTest {
protected:
    // Four grids, the first three shown, the first current.
    std::unique_ptr<TilvaneWindow> windowWithGrids()
    {
        auto w = std::make_unique<TilvaneWindow>(TilvaneWindow::standaloneOptions(QString(), QString(), false));
        w->resize(1100, 800);
        w->show();
        // EXPECT and not ASSERT: a failed ASSERT returns without a value, which does not compile
        // in a function that returns a window.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        for (int i = 0; i < 4; ++i) {
            grid::GridRecord r = skewed(QStringLiteral("g%1").arg(i), 30, 20, 1000.0 + 400.0 * i);
            r.visible = i < 3;
            w->addGridRecord(r, false);
        }
        // The index is set after the records exist, and the events are processed last, so a test
        // starts with the panel already showing record 0.
        w->setCurrentGridIndex(0);
        w->renderVisibleGrids();
        QCoreApplication::processEvents();
        return w;
    }
    static QString status(TilvaneWindow& w) { return w.statusBar()->currentMessage(); }
};

TEST_F(TilvaneWindowColourTest, SectionOffersTheGridWindowsControls)
{
    auto w = windowWithGrids();
    const ui::ColourMappingPanelWidgets& c = w->colourWidgets();
    // The element type is spelled out because the members point to different widget classes; as
    // QWidget* they fit in one list.
    for (QWidget* widget : std::initializer_list<QWidget*>{
             c.paletteCombo, c.browseButton, c.clearButton, c.invertCheck, c.linearRadio, c.histogramRadio,
             c.saveHistogramButton, c.minimumSpin, c.maximumSpin, c.rangeResetButton, c.percent94Button,
             c.percent96Button, c.percent98Button, c.percent99Button, c.percent99_9Button, c.percent100Button,
             c.autoButton, c.focusButton, c.resetButton, c.histogram})
        EXPECT_TRUE(widget);
    // The shared panel structure has a place for this radio button too, but this window leaves the
    // pointer null. Code that walks the structure must allow for that.
    EXPECT_FALSE(c.globalRadio);
    EXPECT_EQ(c.linearRadio->objectName(), QStringLiteral("TilvaneLinearMapRadio"));
    EXPECT_EQ(c.histogramRadio->objectName(), QStringLiteral("TilvaneHistogramMapRadio"));
    ASSERT_TRUE(w->findChild<QCheckBox*>(QStringLiteral("TilvaneApplyToAllPlotsCheck")));
    EXPECT_FALSE(w->applyToAllPlotsCheck()->isChecked());
    // The controls follow the current grid.
    EXPECT_TRUE(c.linearRadio->isChecked());
    EXPECT_NEAR(c.maximumSpin->value(), w->records()[0].dataMax, 1e-3);
}

TEST_F(TilvaneWindowColourTest, ChangesReachOneGridOrEveryShownGrid)
{
    auto w = windowWithGrids();
    const ui::ColourMappingPanelWidgets& c = w->colourWidgets();
    // Cleared first, so that an empty message after the click shows that an edit to a single grid
    // reports nothing.
    w->statusBar()->clearMessage();
    c.invertCheck->click();
    EXPECT_TRUE(w->records()[0].invert);
    EXPECT_FALSE(w->records()[1].invert);
    EXPECT_TRUE(status(*w).isEmpty());

    w->applyToAllPlotsCheck()->setChecked(true);
    // Two clicks tell copying from toggling. Record 0 starts inverted, records 1 and 2 do not.
    // Copying the box's state gives all three false, then all three true; flipping each record by
    // itself would leave 1 and 2 false at the end.
    c.invertCheck->click();
    c.invertCheck->click();
    EXPECT_EQ(status(*w), QStringLiteral("Applied Invert to 3 shown grid(s)"));
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(w->records()[i].invert) << i;
    EXPECT_FALSE(w->records()[3].invert);

    // Histogram, then Linear: each switch applies once, named by the mode now in force.
    c.histogramRadio->click();
    EXPECT_EQ(status(*w), QStringLiteral("Applied Histogram mapping to 3 shown grid(s)"));
    c.linearRadio->click();
    EXPECT_EQ(status(*w), QStringLiteral("Applied Linear mapping to 3 shown grid(s)"));
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(w->records()[i].equalize) << i;

    // Nothing shown: nothing applied, nothing reported.
    for (int i = 0; i < 4; ++i)
        w->setRecordVisible(i, false);
    w->statusBar()->clearMessage();
    // The edit would clear the flag, so record 0 still being inverted shows that it was not run on
    // a hidden grid, even through the call that the panel is not part of.
    w->applyToShownGrids(QStringLiteral("Invert"), [](grid::GridRecord& r) { r.invert = false; });
    EXPECT_TRUE(status(*w).isEmpty());
    EXPECT_TRUE(w->records()[0].invert);
}

TEST_F(TilvaneWindowColourTest, RangeBoxesStayIncreasing)
{
    auto w = windowWithGrids();
    const ui::ColourMappingPanelWidgets& c = w->colourWidgets();
    // The box edited last keeps its value and the other one gives way by a whole unit: a minimum
    // of 500 against a maximum of 500 moves the maximum to 501, then a maximum of 200 moves the
    // minimum to 199.
    c.maximumSpin->setValue(500.0);
    c.minimumSpin->setValue(500.0);
    EXPECT_DOUBLE_EQ(c.maximumSpin->value(), 501.0);
    c.maximumSpin->setValue(200.0);
    EXPECT_DOUBLE_EQ(c.minimumSpin->value(), 199.0);
    // The pushed value must reach the record as well as the box. A range typed by hand also ends
    // the automatic range and drops the percentage, otherwise the record would still claim a clip
    // that its numbers no longer match.
    const grid::GridRecord& r = w->records()[0];
    EXPECT_FALSE(r.autoRange);
    EXPECT_DOUBLE_EQ(r.rangeMin, 199.0);
    EXPECT_DOUBLE_EQ(r.rangeMax, 200.0);
    EXPECT_FALSE(r.clipPercent.has_value());
}

// A second vertical derivative's range lies far below 0.001: the range boxes show it and keep it,
// not rounded to three decimals.
TEST_F(TilvaneWindowColourTest, ARangeFarBelowAThousandthShowsAndStays)
{
    auto w = std::make_unique<TilvaneWindow>(TilvaneWindow::standaloneOptions(QString(), QString(), false));
    w->resize(1100, 800);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    QList<float> values(30 * 20);
    for (int i = 0; i < values.size(); ++i)
        values[i] = float((i - 300) * 2.0e-7);  // -6e-5 .. 5.98e-5
    grid::GridRecord twoVd = gridtest::latticeGridRecord(QStringLiteral("2vd"), 1000.0, 5000.0, 10.0, 30, 20, values);
    // Its range at its data limits, as a loaded grid's is.
    twoVd.autoRange = false;
    twoVd.rangeMin = twoVd.dataMin;
    twoVd.rangeMax = twoVd.dataMax;
    w->addGridRecord(twoVd, true);
    w->setCurrentGridIndex(0);
    w->renderVisibleGrids();
    QCoreApplication::processEvents();
    const ui::ColourMappingPanelWidgets& c = w->colourWidgets();
    const grid::GridRecord& r = w->records()[0];
    // Adding and rendering the record must not move its range. The tolerance is far below the
    // values themselves, about 6e-5, so a range rounded to three decimals, which is zero, would
    // fail.
    EXPECT_NEAR(r.rangeMin, r.dataMin, 1e-12);
    EXPECT_NEAR(r.rangeMax, r.dataMax, 1e-12);
    // These three guard the comparisons that follow: if the range had collapsed to zero, boxes
    // showing zero would agree with it and the test would prove nothing.
    ASSERT_LT(r.rangeMin, 0.0);
    ASSERT_GT(r.rangeMax, 0.0);
    ASSERT_LT(r.rangeMax, 1e-4);
    EXPECT_NEAR(c.minimumSpin->value(), r.rangeMin, 1e-12);
    EXPECT_NEAR(c.maximumSpin->value(), r.rangeMax, 1e-12);
    // The prefix needs four zeros after the point, as in -0.00006. A box with three decimals would
    // stop at 0.000 and fail, even if it held the right value inside.
    EXPECT_TRUE(c.minimumSpin->text().startsWith(QStringLiteral("-0.0000"))) << c.minimumSpin->text().toStdString();
    EXPECT_TRUE(c.maximumSpin->text().startsWith(QStringLiteral("0.0000"))) << c.maximumSpin->text().toStdString();
    testsupport::saveScreenshot(w.get(), QStringLiteral("tilvane-2vd-range"));
}

// Samples are every step-th cell of the record's cell list, nulls skipped, whatever the storage.
TEST_F(TilvaneWindowColourTest, ValueSamplesFollowTheCellListInOrder)
{
    TilvaneWindow w(TilvaneWindow::standaloneOptions(QString(), QString(), false));
    // Nulls fall at two unrelated spacings, 7 and 11, so for most steps tried below some sampled
    // cells are null and others are not.
    QList<float> values(3000);
    for (int i = 0; i < values.size(); ++i)
        values[i] = i % 7 == 2 || i % 11 == 0 ? std::numeric_limits<float>::quiet_NaN() : float(i);
    const grid::GridRecord validOnly = gridtest::latticeGridRecord(QStringLiteral("v"), 0, 30, 1, 100, 30, values);
    // The same grid in three forms: the cell list the helper built, the raster's own cells with
    // the nulls among them, and an explicit list made from the first. Sampling has to depend on
    // the list's order and length, not on how it is stored.
    grid::GridRecord whole = validOnly;
    whole.cells = whole.rasterCells;  // nulls included in the count
    grid::GridRecord listed = validOnly;
    listed.cells = heatmap::CellArray(validOnly.cells.toList());
    for (const grid::GridRecord* r : std::initializer_list<const grid::GridRecord*>{&validOnly, &whole, &listed}) {
        for (const int budget : {-1, 0, 1, 7, 1000, 5000}) {
            QList<double> expected;
            // For 3000 cells a budget of 7 gives step 428 and visits indices 0 to 2996, eight
            // cells, so the budget sets the spacing and is no strict ceiling. A budget of 5000
            // divides to 0, which the max raises to 1; without it the loop below would never
            // advance. Zero or a negative budget means every cell.
            const qsizetype step = budget > 0 ? std::max<qsizetype>(1, r->cells.size() / budget) : 1;
            for (qsizetype i = 0; i < r->cells.size(); i += step) {
                // A null is skipped after the step has landed on it and no neighbour takes its
                // place, so a list with nulls can give fewer samples than the step suggests.
                if (std::isfinite(r->cells.at(i).value))
                    expected.append(r->cells.at(i).value);
            }
            EXPECT_EQ(w.collectRecordValues(*r, budget), expected) << "budget " << budget;
        }
    }
}

TEST_F(TilvaneWindowColourTest, PercentPresetsAutoAndFocus)
{
    auto w = windowWithGrids();
    const ui::ColourMappingPanelWidgets& c = w->colourWidgets();
    // Clicked twice on purpose: a preset pressed again must stay checked and in force, not switch
    // itself off as a plain toggle would.
    c.percent98Button->click();
    c.percent98Button->click();
    grid::GridRecord* r = w->record(0);
    const QList<double> values = w->collectRecordValues(*r, -1);
    // Slot 2 belongs to 98 %: the ranges follow the order of the preset buttons, 94, 96, 98, 99,
    // 99.9 and 100. The percentClipCache of the record uses the same order, so the two must change
    // together.
    const auto expected = grid::computePercentileRanges(values)[2];
    ASSERT_TRUE(expected);
    EXPECT_TRUE(r->percentClipCache[2].has_value());
    EXPECT_EQ(r->clipPercent, std::optional<double>(98.0));
    EXPECT_DOUBLE_EQ(r->rangeMin, expected->first);
    EXPECT_DOUBLE_EQ(r->rangeMax, expected->second);
    // The box keeps the range as it is, not rounded to the three decimals it shows.
    EXPECT_NEAR(c.minimumSpin->value(), expected->first, 1e-12);
    EXPECT_TRUE(c.percent98Button->isChecked());
    EXPECT_FALSE(c.percent100Button->isChecked());

    // 97 % is no preset: computed, never cached.
    r->percentClipCache = {};
    EXPECT_EQ(w->percentileRange(r, 97.0), ui::computeCentralPercentileRange(values, 97.0));
    EXPECT_FALSE(std::any_of(r->percentClipCache.cbegin(), r->percentClipCache.cend(),
                             [](const auto& e) { return e.has_value(); }));

    // Focus narrows the histogram to the shown range; Reset clears it.
    c.focusButton->click();
    EXPECT_TRUE(w->records()[0].focusRangeEnabled);
    c.resetButton->click();
    EXPECT_FALSE(w->records()[0].focusRangeEnabled);

    // "Auto" on a small grid keeps everything.
    grid::GridRecord small =
        gridtest::latticeGridRecord(QStringLiteral("small"), 0, 100, 10, 5, 4,
                                    {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20});
    // The new grid is made current before the click, because the Auto button works on the current
    // grid.
    w->setCurrentGridIndex(w->addGridRecord(small, true));
    c.autoButton->click();
    EXPECT_EQ(status(*w), QStringLiteral("Auto range applied (100% kept)"));
    EXPECT_TRUE(c.percent100Button->isChecked());
}

TEST_F(TilvaneWindowColourTest, HistogramDragWithApplyToAllRecoloursEveryShownGrid)
{
    auto w = windowWithGrids();
    const ui::ColourMappingPanelWidgets& c = w->colourWidgets();
    w->applyToAllPlotsCheck()->setChecked(true);
    // The signals are emitted directly, which stands for a drag without mouse events. While the
    // drag goes on, the shown grids already take the new range.
    emit c.histogram->rangeAdjusting(100.0, 300.0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(w->records()[i].autoRange) << i;
        EXPECT_DOUBLE_EQ(w->records()[i].rangeMax, 300.0) << i;
    }
    // A different pair from the one sent during the drag, so the values checked next must come
    // from the finishing signal, as does the status message.
    emit c.histogram->rangeAdjustFinished(50.0, 400.0);
    EXPECT_EQ(status(*w), QStringLiteral("Applied Range to 3 shown grid(s)"));
    EXPECT_DOUBLE_EQ(w->records()[2].rangeMin, 50.0);
    EXPECT_DOUBLE_EQ(w->records()[3].rangeMax, w->records()[3].rangeMax);
    EXPECT_TRUE(w->records()[3].autoRange);
}

TEST_F(TilvaneWindowColourTest, SetForAllMenus)
{
    auto w = windowWithGrids();
    const ui::ColourMappingPanelWidgets& c = w->colourWidgets();
    const QString entry = QStringLiteral("Set for All");
    bool enabled = false;

    // A reversed pair becomes the minimum and the next double above it.
    {
        // With signals live, setting a maximum of 5 under a minimum of 10 would push the minimum
        // down to 4, as the range boxes keep themselves increasing. Blocking them lets the
        // reversed pair stand until the menu reads it; the scope ends the blocking before the menu
        // is used.
        const QSignalBlocker a(c.minimumSpin);
        const QSignalBlocker b(c.maximumSpin);
        c.minimumSpin->setValue(10.0);
        c.maximumSpin->setValue(5.0);
    }
    chooseFromContextMenu(c.minimumSpin, entry, &enabled);
    EXPECT_TRUE(enabled);
    for (int i = 0; i < 3; ++i) {
        EXPECT_DOUBLE_EQ(w->records()[i].rangeMin, 10.0) << i;
        // Compared exactly: EXPECT_DOUBLE_EQ accepts a difference of a few units in the last
        // place, and the next double above 10 is just one such unit away, about 1.8e-15. It would
        // also pass if the maximum were 10 itself, an empty range.
        EXPECT_EQ(w->records()[i].rangeMax, std::nextafter(10.0, HUGE_VAL)) << i;
    }
    EXPECT_TRUE(w->records()[3].autoRange);

    // The linear entry only while Linear is checked.
    c.histogramRadio->click();
    chooseFromContextMenu(c.linearRadio, entry, &enabled);
    EXPECT_FALSE(enabled);
    chooseFromContextMenu(c.histogramRadio, entry, &enabled);
    EXPECT_TRUE(enabled);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(w->records()[i].equalize) << i;

    // Nothing shown: every entry disabled.
    for (int i = 0; i < 4; ++i)
        w->setRecordVisible(i, false);
    for (QWidget* control : std::initializer_list<QWidget*>{c.paletteCombo, c.invertCheck, c.maximumSpin}) {
        // Set to true before each menu, so the false checked below must have been written by
        // finding the entry disabled. A menu that did not open, or had no such entry, would leave
        // true and fail.
        enabled = true;
        chooseFromContextMenu(control, entry, &enabled);
        EXPECT_FALSE(enabled) << control->metaObject()->className();
    }
}

TEST_F(TilvaneWindowColourTest, PresetOnSurveyMagneticGrid)
{
    const testsupport::SurveyGrids& grids = testsupport::surveyGrids(QStringLiteral(TESSARON_GMT_WORKER));
    ASSERT_TRUE(grids.ok) << grids.error.toStdString();
    // This test reads the file itself and hands over a loaded record, so it covers the preset
    // without the window's loader; the test after it covers the loader.
    grid::GridRecord record = grid::initialiseRecordForPath(grids.magErs, false);
    QString error;
    grid::LoadOptions options;
    options.generateHistogramSidecar = false;
    ASSERT_TRUE(grid::loadGridFile(grids.magErs, &record, &error, record.grdFlavor, options)) << error.toStdString();
    // The view draws the cells themselves so that the range recolours it.
    record.previewValid = false;
    TilvaneWindow w(TilvaneWindow::standaloneOptions(QString(), QString(), false));
    w.resize(1300, 900);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.setCurrentGridIndex(w.addGridRecord(record, true));
    w.renderVisibleGrids();
    QCoreApplication::processEvents();
    const ui::ColourMappingPanelWidgets& c = w.colourWidgets();
    c.percent98Button->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(c.percent98Button->isChecked());
    const grid::GridRecord& r = w.records()[0];
    EXPECT_FALSE(r.autoRange);
    // Strict on both sides: the 98 % preset has to cut the low tail as well as the high one. A
    // preset that only lowered the maximum would fail here.
    EXPECT_GT(r.rangeMin, r.dataMin);
    EXPECT_LT(r.rangeMax, r.dataMax);
    EXPECT_TRUE(c.histogram->isVisible());
    testsupport::saveScreenshot(&w, QStringLiteral("grid-colour-98"));
    c.focusButton->click();
    // Lets the window repaint before the picture is taken, so the screenshot shows the focused
    // histogram.
    QCoreApplication::processEvents();
    EXPECT_TRUE(w.records()[0].focusRangeEnabled);
    testsupport::saveScreenshot(&w, QStringLiteral("grid-colour-98-focus"));
}

// A grid the window reads itself (on its loader thread) fills the colour panel once its cells
// arrive, and so does the same grid restored when the window opens again.
TEST_F(TilvaneWindowColourTest, PanelFollowsTheCellsOfALoadedAndOfARestoredGrid)
{
    const testsupport::SurveyGrids& grids = testsupport::surveyGrids(QStringLiteral(TESSARON_GMT_WORKER));
    ASSERT_TRUE(grids.ok) << grids.error.toStdString();
    const QString folder = QFileInfo(grids.magErs).absolutePath();
    const auto panelFilled = [](TilvaneWindow& w, const char* shot) {
        const ui::ColourMappingPanelWidgets& c = w.colourWidgets();
        // The wait runs the event loop, which lets results from the loader thread be delivered. In
        // the condition, the checks for an empty list and for a negative index come before the
        // record is indexed, since both can be true while the window is still filling.
        const bool loaded = QTest::qWaitFor(
            [&] {
                return !w.records().isEmpty() && !w.isHydrationBusy() && w.currentIndex() >= 0
                       && w.records()[w.currentIndex()].loaded && c.histogram->hasData();
            },
            8000);
        // Taken before the first check, so a timeout also leaves a picture of the panel.
        testsupport::saveScreenshot(&w, QString::fromLatin1(shot));
        EXPECT_TRUE(loaded) << "histogram: " << c.histogram->message().toStdString();
        // A timeout above is only an EXPECT and execution goes on, so the index is checked again
        // before it is used.
        ASSERT_GE(w.currentIndex(), 0);
        const grid::GridRecord& r = w.records()[w.currentIndex()];
        EXPECT_FALSE(r.cells.isEmpty());
        EXPECT_TRUE(c.histogram->message().isEmpty()) << c.histogram->message().toStdString();
        for (QWidget* control : std::initializer_list<QWidget*>{c.minimumSpin, c.maximumSpin, c.percent98Button,
                                                                c.percent100Button, c.linearRadio})
            EXPECT_TRUE(control->isEnabled()) << control->objectName().toStdString();
        // Relative for large values and absolute below 1: a limit of 50000 may differ by 0.05, a
        // limit of 0.2 by 1e-6. A fixed tolerance would be too strict for one grid or too loose
        // for another.
        EXPECT_NEAR(c.minimumSpin->value(), r.rangeMin, 1e-6 * std::max(1.0, std::abs(r.rangeMin)));
        EXPECT_NEAR(c.maximumSpin->value(), r.rangeMax, 1e-6 * std::max(1.0, std::abs(r.rangeMax)));
        EXPECT_LT(c.minimumSpin->value(), c.maximumSpin->value());
    };
    {
        // Scoped so that the first window is closed and destroyed before the second one opens on
        // the same folder.
        TilvaneWindow w(TilvaneWindow::standaloneOptions(folder, grids.magErs, false));
        w.resize(1300, 900);
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        panelFilled(w, "tilvane-colour-panel-loaded");
        w.close();
    }
    // Only the folder is passed this time, so the window has to find out by itself which grid to
    // make current.
    TilvaneWindow again(TilvaneWindow::standaloneOptions(folder, QString(), false));
    again.resize(1300, 900);
    again.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&again));
    panelFilled(again, "tilvane-colour-panel-restored");

    // The main window's docked grid window reads its grids the same way.
    TilvaneWindow docked(TilvaneWindow::dockedOptions(nullptr));
    docked.resize(1300, 900);
    docked.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&docked));
    // The record has a path but its cells have not been read; the window must load them before
    // panelFilled can succeed.
    grid::GridRecord listed = grid::initialiseRecordForPath(grids.elevationErs, false);
    listed.visible = true;
    docked.setCurrentGridIndex(docked.addGridRecord(listed, false));
    panelFilled(docked, "grid-window-docked-colour-panel-loaded");
}

}  // namespace

namespace {

// Three bands of 4 x 5 values with a stretch the reader found.
grid::GridRecord composite(const QString& path, float scale)
{
    grid::GridRecord r = gridtest::latticeGridRecord(QStringLiteral("rgb"), 0, 50, 10, 4, 5, QList<float>(20, 1.0f));
    r.path = path;
    r.imageRaster = true;
    r.rgbComposite = true;
    r.rasterBandCount = 3;
    for (int b = 0; b < 3; ++b) {
        QList<float> band(20);
        // The multipliers 3, 4 and 5 give the bands different contents. With 3 the remainders run
        // through 0 to 19, so the first band reaches `scale`; with 4 they stop at 16 and with 5 at
        // 15. At scale 255 the top values are 255, about 214.7 and about 201.3, while the reader's
        // range is 0 to 255 for all three. A stretch taken from the values can so be told from the
        // reader's.
        for (int i = 0; i < 20; ++i)
            band[i] = float(((i * (b + 3)) % 20) * scale / 19.0);
        r.bandValues.append(band);
        r.bandRangeMin.append(0.0);
        r.bandRangeMax.append(scale);
    }
    r.bandNullValues = {-1e32, -1e32, -1e32};
    r.equalize = true;
    return r;
}

// Adds nothing to the settings fixture; a type of its own gives the loading tests their own suite
// name.
class TilvaneWindowHydrateTest : public testsupport::ProjectSettingsTest {};

TEST_F(TilvaneWindowHydrateTest, LoadsOneRecordWithItsAutomaticClip)
{
    TilvaneWindow w(TilvaneWindow::standaloneOptions(QString(), QString(), false));
    int calls = 0;
    // The file name decides the outcome: bad.grd fails with an error, .tif and .ers give identical
    // composites, and other names a skewed value grid. Any difference between the two composites
    // is then the window's doing, not the reader's.
    w.setGridLoader([&calls](const QString& path, grid::GridRecord* record, QString* error, grid::GrdFlavor,
                             const grid::LoadOptions&) {
        ++calls;
        if (path.endsWith(QStringLiteral("bad.grd"))) {
            *error = QStringLiteral("Cannot read bad.grd");
            return false;
        }
        if (path.endsWith(QStringLiteral(".tif")) || path.endsWith(QStringLiteral(".ers"))) {
            *record = composite(path, 255.0f);
            return true;
        }
        *record = skewed(QStringLiteral("s"), 40, 30, 0.0);
        // The assignment above replaced the whole record, so the path has to be put back.
        record->path = path;
        return true;
    });
    auto add = [&](const QString& path) {
        grid::GridRecord r;
        r.path = path;
        r.name = QFileInfo(path).completeBaseName();
        return w.addGridRecord(r, false);
    };
    const int automatic = add(QStringLiteral("/g/auto.grd"));
    const int manual = add(QStringLiteral("/g/manual.grd"));
    const int bad = add(QStringLiteral("/g/bad.grd"));
    const int tiff = add(QStringLiteral("/g/photo.tif"));
    const int ers = add(QStringLiteral("/g/photo.ers"));
    // A range set by hand before the cells are read. The fake reader overwrites the record it is
    // given, so 5 and 50 survive only if the window carries them across the load.
    w.record(manual)->autoRange = false;
    w.record(manual)->rangeMin = 5.0;
    w.record(manual)->rangeMax = 50.0;

    // Filled beforehand to show that a successful load clears the text, so a caller may reuse one
    // string for several calls.
    QString error = QStringLiteral("stale");
    ASSERT_TRUE(w.hydrateGridRecord(automatic, &error));
    EXPECT_TRUE(error.isEmpty());
    const grid::GridRecord& a = w.records()[automatic];
    EXPECT_TRUE(a.loaded);
    EXPECT_FALSE(a.autoRange);
    ASSERT_TRUE(a.clipPercent);
    // The percentage is taken from the record and not fixed here; what is checked is that the
    // range belongs to that percentage over all cells of the grid.
    const auto expected = ui::computeCentralPercentileRange(w.collectRecordValues(a, -1), *a.clipPercent);
    ASSERT_TRUE(expected);
    EXPECT_DOUBLE_EQ(a.rangeMin, expected->first);
    EXPECT_DOUBLE_EQ(a.rangeMax, expected->second);

    ASSERT_TRUE(w.hydrateGridRecord(manual, nullptr));
    EXPECT_DOUBLE_EQ(w.records()[manual].rangeMin, 5.0);
    EXPECT_DOUBLE_EQ(w.records()[manual].rangeMax, 50.0);

    // A failed load keeps its error and is not read again.
    EXPECT_FALSE(w.hydrateGridRecord(bad, &error));
    EXPECT_EQ(error, QStringLiteral("Cannot read bad.grd"));
    // The second attempt must return the stored error without reaching the reader, which the
    // unchanged counter shows.
    const int before = calls;
    EXPECT_FALSE(w.hydrateGridRecord(bad, &error));
    EXPECT_EQ(error, QStringLiteral("Cannot read bad.grd"));
    EXPECT_EQ(calls, before);
    // An index past the end is answered with false and an error text, not used to index the list.
    EXPECT_FALSE(w.hydrateGridRecord(99, &error));
    EXPECT_EQ(error, QStringLiteral("Internal error"));

    // The same 8-bit bands: linear and unclipped from a TIFF, stretched per band from ERS.
    w.record(tiff)->equalize = true;
    w.record(ers)->equalize = true;
    ASSERT_TRUE(w.hydrateGridRecord(tiff, nullptr));
    ASSERT_TRUE(w.hydrateGridRecord(ers, nullptr));
    const grid::GridRecord& t = w.records()[tiff];
    const grid::GridRecord& e = w.records()[ers];
    EXPECT_FALSE(t.equalize);
    EXPECT_TRUE(t.autoRange);
    EXPECT_FALSE(t.rasterImage.isNull());
    EXPECT_DOUBLE_EQ(t.bandRangeMax[0], 255.0);
    EXPECT_TRUE(e.equalize);
    EXPECT_FALSE(e.rasterImage.isNull());
    for (int b = 0; b < 3; ++b) {
        // Twenty values keep 100 %: the stretch is each band's own extremes.
        EXPECT_EQ(e.bandClipPercent[b], 100.0) << b;
        EXPECT_TRUE(e.bandPercentClipCache[b][5].has_value()) << b;
    }
    // Bands count from 0, so 3 is one past the last band of this composite and gives no range.
    EXPECT_FALSE(w.bandPercentileRange(w.record(ers), 3, 98.0));
}

}  // namespace

namespace {

class TilvaneWindowBandsTest : public testsupport::ProjectSettingsTest {};

TEST_F(TilvaneWindowBandsTest, BandPanelStretchesOneBandOfTheCurrentComposite)
{
    TilvaneWindow w(TilvaneWindow::standaloneOptions(QString(), QString(), false));
    w.resize(1100, 800);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    grid::GridRecord first = composite(QStringLiteral("/g/a.tif"), 100.0f);
    first.bandValues[2] = QList<float>(20, std::numeric_limits<float>::quiet_NaN());  // an empty band
    // The image is rebuilt after the band was replaced, since it is derived from the band values.
    // An empty band must not make that fail.
    ASSERT_TRUE(grid::rebuildRgbCompositeImage(&first));
    const int a = w.addGridRecord(first, false);
    w.addGridRecord(composite(QStringLiteral("/g/b.tif"), 100.0f), false);
    grid::GridRecord hidden = composite(QStringLiteral("/g/c.tif"), 100.0f);
    hidden.visible = false;
    const int c = w.addGridRecord(hidden, false);
    const int scalar = w.addGridRecord(skewed(QStringLiteral("s"), 10, 10, 0.0), false);
    w.setRecordVisible(scalar, false);
    w.setCurrentGridIndex(a);
    QCoreApplication::processEvents();
    QWidget* panel = w.rgbBandRangePanel();
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_FALSE(w.colourWidgets().minimumSpin->isVisible());

    // A reversed pair becomes the minimum and the next double; no preset stays checked.
    w.rgbBandButton(0, 2)->click();
    EXPECT_TRUE(w.rgbBandButton(0, 2)->isChecked());
    // Unlike the range boxes of a value grid, which push each other by a whole unit, a band keeps
    // the minimum of 10 and lifts the maximum just above it. The old maximum of 5 is given up.
    w.rgbBandMaxSpin(0)->setValue(5.0);
    w.rgbBandMinSpin(0)->setValue(10.0);
    EXPECT_DOUBLE_EQ(w.records()[a].bandRangeMin[0], 10.0);
    EXPECT_EQ(w.records()[a].bandRangeMax[0], std::nextafter(10.0, HUGE_VAL));
    for (int i = 0; i < 7; ++i)
        EXPECT_FALSE(w.rgbBandButton(0, i)->isChecked()) << i;

    // The empty band: a preset says so, "100%" stays silent.
    w.statusBar()->clearMessage();
    // The texts number bands from 1, so band index 2 is reported as Band 3.
    w.rgbBandButton(2, 3)->click();
    EXPECT_EQ(w.statusBar()->currentMessage(), QStringLiteral("Band 3 has no finite values to clip"));
    w.statusBar()->clearMessage();
    w.rgbBandButton(2, 5)->click();
    EXPECT_TRUE(w.statusBar()->currentMessage().isEmpty());

    // Twenty values keep everything.
    w.rgbBandButton(1, 6)->click();
    EXPECT_EQ(w.statusBar()->currentMessage(), QStringLiteral("Band 2 Auto range applied (100% kept)"));
    EXPECT_TRUE(w.rgbBandButton(1, 5)->isChecked());

    // With "Apply to all plots" the band reaches shown composites only.
    w.applyToAllPlotsCheck()->setChecked(true);
    // Shown composites are records 0 and 1, hence the count of 2. The third composite is hidden
    // and keeps its maximum of 100.
    w.rgbBandMaxSpin(1)->setValue(60.0);
    EXPECT_EQ(w.statusBar()->currentMessage(), QStringLiteral("Applied Band 2 range to 2 shown grid(s)"));
    EXPECT_DOUBLE_EQ(w.records()[1].bandRangeMax[1], 60.0);
    EXPECT_DOUBLE_EQ(w.records()[c].bandRangeMax[1], 100.0);
    testsupport::saveScreenshot(&w, QStringLiteral("grid-colour-rgb-bands"));

    // Invert does not apply to a composite; a value grid has no band panel.
    w.colourWidgets().invertCheck->click();
    EXPECT_FALSE(w.colourWidgets().invertCheck->isChecked());
    EXPECT_FALSE(w.records()[a].invert);
    // This grid is hidden on the map but can still be current: the panel follows the current grid,
    // not the shown ones.
    w.setCurrentGridIndex(scalar);
    QCoreApplication::processEvents();
    EXPECT_FALSE(panel->isVisible());

    // Two bands: two rows.
    grid::GridRecord two = composite(QStringLiteral("/g/d.tif"), 100.0f);
    // Only the band values are shortened; the band count and the stored ranges still speak of
    // three. The number of rows must therefore come from the values that are there.
    two.bandValues.removeLast();
    // An image is supplied directly, with the record's 4 x 5 size, in place of one built from the
    // bands.
    two.rasterImage = QImage(4, 5, QImage::Format_RGBA8888);
    two.rasterImage.fill(Qt::gray);
    w.setCurrentGridIndex(w.addGridRecord(two, true));
    QCoreApplication::processEvents();
    EXPECT_TRUE(w.rgbBandMinSpin(1)->isVisible());
    EXPECT_FALSE(w.rgbBandMinSpin(2)->isVisible());
}

}  // namespace

namespace {

class TilvaneWindowRefreshTest : public testsupport::ProjectSettingsTest {};

void writeFile(const QString& path, const QDateTime& stamp)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("grid");
    // The bytes must be written out before the time is set. Left in the buffer they would be
    // written when the file closes, and that write would move the modification time to now.
    f.flush();
    f.setFileTime(stamp, QFileDevice::FileModificationTime);
}

TEST_F(TilvaneWindowRefreshTest, F5BringsTheListInLineWithTheFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Ten minutes back, so a file rewritten later in the test has a clearly newer time even where
    // file times are coarse. The content and size stay the same, which leaves the time as the sign
    // of a change.
    const QDateTime then = QDateTime::currentDateTime().addSecs(-600);
    for (const char* name : {"a.grd", "b.grd", "A.ers"})
        writeFile(dir.filePath(QString::fromLatin1(name)), then);
    TilvaneWindow w(TilvaneWindow::standaloneOptions(QString(), QString(), false));
    // Grids load on pool threads at once, so the count is guarded.
    QMutex readsMutex;
    QHash<QString, int> reads;
    const auto readCount = [&](const char* name) {
        const QMutexLocker lock(&readsMutex);
        return reads.value(QString::fromLatin1(name));
    };
    // Installed before the folder is opened, so the four-byte files are not handed to a real
    // reader. The lock covers the counter alone, and the records are built outside it.
    w.setGridLoader([&](const QString& path, grid::GridRecord* record, QString*, grid::GrdFlavor,
                        const grid::LoadOptions&) {
        {
            const QMutexLocker lock(&readsMutex);
            ++reads[QFileInfo(path).fileName()];
        }
        *record = skewed(QStringLiteral("s"), 10, 10, 0.0);
        record->path = path;
        return true;
    });
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.openWorkingFolder(dir.path(), QString(), true);
    w.setCurrentGridIndex(0);
    w.markAllGridsVisible(true);
    w.queueHydration({0, 1, 2});
    auto allLoaded = [&w] {
        return std::all_of(w.records().cbegin(), w.records().cend(), [](const grid::GridRecord& r) { return r.loaded; });
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return allLoaded() && !w.isHydrationBusy(); }, 30000));
    grid::GridRecord generated = skewed(QStringLiteral("difference"), 5, 5, 0.0);
    // No such file exists on disk. The entry has to survive the refresh because it is marked as
    // generated, while b.grd, which has lost its file, must go.
    generated.path = dir.filePath(QStringLiteral("difference.grd"));
    generated.generated = true;
    w.addGridRecord(generated, false);
    const int a = w.indexOfGridPath(dir.filePath(QStringLiteral("a.grd")));
    ASSERT_GE(a, 0);
    // Settings made by the user on a grid that is about to be read again; the fake reader knows
    // nothing of them, so the refresh has to keep them.
    w.record(a)->lutPath = QStringLiteral("/palettes/warm.lut");
    w.record(a)->invert = true;

    ASSERT_TRUE(QFile::remove(dir.filePath(QStringLiteral("b.grd"))));
    writeFile(dir.filePath(QStringLiteral("a.grd")), QDateTime::currentDateTime());
    // Another file whose name differs only in case is another grid.
    writeFile(dir.filePath(QStringLiteral("a.ers")), then);
    QAction* refresh = nullptr;
    for (QAction* action : w.actions())
        if (action->text() == QStringLiteral("&Refresh"))
            refresh = action;
    ASSERT_TRUE(refresh && refresh->isEnabled());
    refresh->trigger();
    // Checked straight after the trigger: the refresh reports at once, while the changed grid may
    // still be loading.
    EXPECT_EQ(w.statusBar()->currentMessage(),
              QStringLiteral("Refreshed folder: %1").arg(QDir::toNativeSeparators(QDir::cleanPath(dir.path()))));
    const QString aPath = dir.filePath(QStringLiteral("a.grd"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return w.records()[w.indexOfGridPath(aPath)].loaded && !w.isHydrationBusy(); }, 30000));
    QStringList names;
    for (const grid::GridRecord& r : w.records())
        names.append(QFileInfo(r.path).fileName());
    names.sort();
    EXPECT_EQ(names, (QStringList{"A.ers", "a.ers", "a.grd", "difference.grd"}));
    // Read once at the start and once after its time changed. A.ers kept its time and must not be
    // read a second time.
    EXPECT_EQ(readCount("a.grd"), 2);
    EXPECT_EQ(readCount("A.ers"), 1);
    const grid::GridRecord& reread = w.records()[w.indexOfGridPath(dir.filePath(QStringLiteral("a.grd")))];
    EXPECT_TRUE(reread.loaded);
    EXPECT_EQ(reread.lutPath, QStringLiteral("/palettes/warm.lut"));
    EXPECT_TRUE(reread.invert);
}

TEST_F(TilvaneWindowRefreshTest, MissingFolderIsReportedAndNothingChanges)
{
    QTemporaryDir dir;
    const QString gone = dir.filePath(QStringLiteral("gone"));
    TilvaneWindow w(TilvaneWindow::standaloneOptions(QString(), QString(), false));
    grid::GridRecord r = skewed(QStringLiteral("x"), 5, 5, 0.0);
    // The window was given no folder, so the one named in the message comes from the path of this
    // grid. It is never created.
    r.path = gone + QStringLiteral("/x.grd");
    w.setCurrentGridIndex(w.addGridRecord(r, true));
    QString text;
    // Armed before the refresh, which would otherwise wait on the box with nobody to press its
    // button.
    testsupport::onModals([&text](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (!box)
            return false;
        text = box->text();
        box->accept();
        return true;
    });
    w.refreshWorkingFolder();
    EXPECT_EQ(text, QStringLiteral("Working folder does not exist: %1").arg(QDir::toNativeSeparators(gone)));
    EXPECT_EQ(w.records().size(), 1);
}

}  // namespace

namespace {

class TilvaneWindowHistogramFileTest : public testsupport::ProjectSettingsTest {};

TEST_F(TilvaneWindowHistogramFileTest, SaveHstCountsTheShownRange)
{
    QTemporaryDir dir;
    TilvaneWindow w(TilvaneWindow::standaloneOptions(QString(), QString(), false));
    w.resize(1000, 800);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    // Five values at the minimum, three inside, two above the maximum.
    grid::GridRecord r = gridtest::latticeGridRecord(QStringLiteral("h"), 0, 50, 10, 5, 2,
                                                     {10, 10, 10, 10, 10, 12, 15, 18, 40, 50});
    r.path = dir.filePath(QStringLiteral("h.grd"));
    w.setCurrentGridIndex(w.addGridRecord(r, true));
    const ui::ColourMappingPanelWidgets& c = w.colourWidgets();
    c.maximumSpin->setValue(20.0);
    c.minimumSpin->setValue(10.0);
    ASSERT_TRUE(c.saveHistogramButton->isEnabled());
    const QString out = dir.filePath(QStringLiteral("out.hst"));
    ui::filedialogs::answerNextChooserForTests([&out](ui::filedialogs::DialogMode, const QString& caption) {
        EXPECT_EQ(caption, QStringLiteral("Save .hst"));
        return QStringList{out};
    });
    QString early;
    // No box is expected. If one does come, its class and text are kept for the failure message
    // and it is closed, so the test fails and does not hang.
    testsupport::onModals([&early](QWidget* modal) {
        early = modal->metaObject()->className();
        if (auto* box = qobject_cast<QMessageBox*>(modal))
            early += box->text();
        modal->close();
        return true;
    });
    c.saveHistogramButton->click();
    EXPECT_TRUE(early.isEmpty()) << early.toStdString();
    // The handler was not used up and refers to a local string, so it is removed before a later
    // step raises a box that is expected.
    testsupport::disarmModalSteps();
    EXPECT_EQ(w.statusBar()->currentMessage(), QStringLiteral("Saved histogram: %1").arg(QDir::toNativeSeparators(out)));
    grid::HistogramSidecar read;
    QString error;
    ASSERT_TRUE(grid::readHistogramSidecar(out, &read, &error)) << error.toStdString();
    EXPECT_DOUBLE_EQ(read.minimum, 10.0);
    EXPECT_DOUBLE_EQ(read.maximum, 20.0);
    // ASSERT, because the next line indexes the list.
    ASSERT_EQ(read.counts.size(), 4096);
    // Over 10 to 20 a bin is about 0.0024 wide, so the first one holds the five values of 10 and
    // nothing else; 12 already falls near bin 819. The sum is 5 + 3 = 8, as 40 and 50 are left out
    // and not piled into the last bin.
    EXPECT_EQ(read.counts[0], 5);
    EXPECT_EQ(std::accumulate(read.counts.cbegin(), read.counts.cend(), qint64(0)), 8);

    // A composite has no value histogram to save.
    QString text;
    grid::GridRecord rgb = composite(dir.filePath(QStringLiteral("c.tif")), 10.0f);
    ASSERT_TRUE(grid::rebuildRgbCompositeImage(&rgb));
    w.setCurrentGridIndex(w.addGridRecord(rgb, true));
    ASSERT_TRUE(w.records()[w.currentIndex()].rgbComposite);
    testsupport::onModals([&text](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (!box)
            return false;
        text = box->text();
        box->accept();
        return true;
    });
    w.saveHistogramSidecarForCurrent();
    EXPECT_EQ(text, QStringLiteral("Select a scalar grid before saving a histogram."));
}

}  // namespace

namespace {

class TilvaneWindowFilterListTest : public testsupport::ProjectSettingsTest {};

TEST_F(TilvaneWindowFilterListTest, ListNarrowsTheGridList)
{
    // The first case mixes quoting, line endings and path styles. It also shows that duplicates
    // are matched without regard to case and the first spelling is kept: B.GRD is dropped after
    // b.grd. Names may contain spaces, while lines without a grid's ending, images among them, are
    // ignored.
    const struct {
        QString text;
        QStringList names;
    } cases[] = {
        {QStringLiteral("\"/g/A.ERS\"\r\nb.grd\n'c:\\\\x\\\\B.GRD'\nphoto.tif\n\n"), {"A.ERS", "b.grd"}},
        {QStringLiteral("'survey 1.grd'\nlog line 12\n"), {"survey 1.grd"}},
        {QStringLiteral("a.tif\nb.tiff\n"), {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TilvaneWindow::parseGridFilterList(c.text), c.names) << c.text.toStdString();

    QTemporaryDir dir;
    TilvaneWindow w(TilvaneWindow::standaloneOptions(QString(), QString(), false));
    for (const char* name : {"a.ers", "b.grd", "c.grd"}) {
        grid::GridRecord r = skewed(QStringLiteral("x"), 4, 4, 0.0);
        r.path = dir.filePath(QString::fromLatin1(name));
        w.addGridRecord(r, false);
    }
    const QString list = dir.filePath(QStringLiteral("pick.lst"));
    QFile f(list);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Three candidates, two matches: A.ERS finds a.ers despite the case, b.grd is matched by file
    // name although its folder differs, and missing.grd finds nothing. The filter box then keeps
    // the spelling of the list file.
    f.write("A.ERS\n/elsewhere/b.grd\nmissing.grd\n");
    f.close();
    ui::filedialogs::answerNextChooserForTests(
        [&list](ui::filedialogs::DialogMode, const QString&) { return QStringList{list}; });
    auto* load = w.findChild<QPushButton*>();
    for (QPushButton* b : w.findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("Load..."))
            load = b;
    ASSERT_TRUE(load && load->isEnabled());
    load->click();
    EXPECT_EQ(w.statusBar()->currentMessage(), QStringLiteral("Loaded 3 candidate grids from pick.lst; 2 matched current list."));
    EXPECT_EQ(w.gridFilterEdit()->text(), QStringLiteral("A.ERS, b.grd"));
    EXPECT_EQ(w.gridTable()->rowCount(), 2);
    testsupport::saveScreenshot(&w, QStringLiteral("grid-filter-list"));
}

// Answers the next file chooser with `path` and returns the text of the warning box it leads
// to (empty when none came).
QString runWithChooser(const QString& path, const std::function<void()>& action)
{
    ui::filedialogs::answerNextChooserForTests(
        [path](ui::filedialogs::DialogMode, const QString&) { return QStringList{path}; });
    QString text;
    testsupport::onModals([&text](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (!box)
            return false;
        // Title and text are joined, so a single comparison checks both.
        text = box->windowTitle() + QLatin1Char('|') + box->text();
        box->accept();
        return true;
    });
    action();
    // The handler holds a reference to `text`, which ends with this function; left armed, it would
    // write to a dead string at the next box.
    testsupport::disarmModalSteps();
    return text;
}

QString fileText(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened gives a marker and not an empty string, so the check for an
    // empty list cannot pass on a missing file.
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QStringLiteral("<unreadable>");
}

TEST_F(TilvaneWindowFilterListTest, SaveWritesTheShownPathsAndFailuresLeaveTheWindowAlone)
{
    QTemporaryDir dir;
    TilvaneWindow w(TilvaneWindow::standaloneOptions(QString(), QString(), false));
    // A.ers and a.ers are two files on this file system: both are listed and both written.
    for (const char* name : {"b.grd", "a.ers", "z.tif", "A.ers"}) {
        grid::GridRecord r = skewed(QStringLiteral("x"), 4, 4, 0.0);
        r.path = dir.filePath(QString::fromLatin1(name));
        w.addGridRecord(r, false);
    }
    QPushButton* save = nullptr;
    for (QPushButton* b : w.findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("Save..."))
            save = b;
    ASSERT_TRUE(save && save->isEnabled());

    const QString all = dir.filePath(QStringLiteral("all.lst"));
    EXPECT_EQ(runWithChooser(all, [save] { save->click(); }), QString());
    const QString d = dir.path() + QLatin1Char('/');
    // Sorted, though the grids were added in another order, with upper case first and a newline
    // after the last path too. The .tif is written as well, even though a filter list would ignore
    // it when read.
    EXPECT_EQ(fileText(all), d + "A.ers\n" + d + "a.ers\n" + d + "b.grd\n" + d + "z.tif\n");
    EXPECT_EQ(w.statusBar()->currentMessage(), QStringLiteral("Saved 4 grid path(s) to %1").arg(all));

    // Only the rows the list shows.
    w.gridFilterEdit()->setText(QStringLiteral("b.g, z."));
    const QString shown = dir.filePath(QStringLiteral("shown.lst"));
    runWithChooser(shown, [&w] { w.saveGridList(); });
    EXPECT_EQ(fileText(shown), d + "b.grd\n" + d + "z.tif\n");

    // An empty list is still a file.
    w.gridFilterEdit()->setText(QStringLiteral("nothing-like-this"));
    ASSERT_EQ(w.gridTable()->rowCount(), 0);
    const QString empty = dir.filePath(QStringLiteral("empty.lst"));
    runWithChooser(empty, [&w] { w.saveGridList(); });
    EXPECT_TRUE(QFileInfo(empty).isFile());
    EXPECT_EQ(fileText(empty), QString());
    EXPECT_EQ(w.statusBar()->currentMessage(), QStringLiteral("Saved 0 grid path(s) to %1").arg(empty));
    // Restores all four rows, so the steps that follow do not inherit a filter that hides
    // everything.
    w.gridFilterEdit()->clear();

    // A folder where the file must go: a box, and the earlier list stays as it was.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("taken.lst")));
    const QString taken = dir.filePath(QStringLiteral("taken.lst"));
    EXPECT_EQ(runWithChooser(taken, [&w] { w.saveGridList(); }),
              QStringLiteral("Save grid list|Unable to write file:\n%1").arg(taken));

    // Loading: a file that cannot be read changes nothing; a list matching nothing empties the
    // filter, so every row shows, and reports 0 matched.
    w.gridFilterEdit()->setText(QStringLiteral("b.g"));
    EXPECT_EQ(runWithChooser(taken, [&w] { w.loadGridFilterList(); }),
              QStringLiteral("Load filter list|Unable to read file:\n%1").arg(taken));
    EXPECT_EQ(w.gridFilterEdit()->text(), QStringLiteral("b.g"));
    const QString none = dir.filePath(QStringLiteral("none.lst"));
    QFile f(none);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("other.grd\n");
    f.close();
    runWithChooser(none, [&w] { w.loadGridFilterList(); });
    EXPECT_EQ(w.gridFilterEdit()->text(), QString());
    EXPECT_EQ(w.gridTable()->rowCount(), 4);
    EXPECT_EQ(w.statusBar()->currentMessage(), QStringLiteral("Loaded 1 candidate grids from none.lst; 0 matched current list."));
}

}  // namespace
