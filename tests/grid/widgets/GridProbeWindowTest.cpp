/*
 * Drives a real TilvaneWindow through its probe: grids with known values are added, the probe is
 * opened by its button, and map clicks become the nodes of a line. From that line the window
 * samples each grid or band into p.series, which feeds the graphs, the table, the readout, the CSV
 * file and the copies. The tests act through widgets and mouse events and read the outcome from
 * GridProbeState. The probe has to be open before the clicks, and events are processed after each
 * step so that its effects have arrived.
 */
#include "common/ModalSteps.h"
#include "common/ProjectSettingsTest.h"
#include "common/Screenshot.h"
#include "LatticeGridRecord.h"

#include "grid/DigitisingEditor.h"
#include "grid/ProbeProfile.h"
#include "grid/widgets/GridProbeState.h"
#include "grid/widgets/TilvaneWindow.h"
#include "heatmap/widgets/PlanMapRasterWidget.h"
#include "ui/common/widgets/FloatInputWidget.h"
#include "ui/common/widgets/QPlotWidget.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QSet>
#include <QClipboard>
#include <QDialog>
#include <QMimeData>
#include <QXmlStreamReader>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QDoubleSpinBox>
#include <QGuiApplication>
#include <QScreen>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTableWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace {

using View = heatmap::PlanMapRasterWidget;

// `columns` x `rows` cells of `cell` metres from (0, rows * cell) down to (columns * cell, 0);
// the value rises to the east with a bump in the middle.
grid::GridRecord ramp(const QString& name, double cell, int columns, int rows, double scale = 1.0)
{
    // Row by row from the north, which is why the record starts at the top edge, rows * cell above
    // 7000000. With 40 columns and scale 1, column 20 holds 20 + 10 = 30, and the bump has faded
    // almost to nothing ten columns to either side.
    QList<float> values(columns * rows);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            values[r * columns + c] =
                float(scale * (c + 10.0 * std::exp(-std::pow((c - columns / 2.0) / (columns / 8.0), 2))));
    return gridtest::latticeGridRecord(name, 500000.0, 7000000.0 + rows * cell, cell, columns, rows, values);
}

// A composite of three bands over the same lattice, without band names.
grid::GridRecord threeBands(const QString& name, double cell, int columns, int rows)
{
    grid::GridRecord r = ramp(name, cell, columns, rows);
    r.rgbComposite = true;
    // The bands swing by 15 around 20, 40 and 60 and are shifted in phase, so a mix-up of bands
    // would show. NaN as the null value means that no cell here is null.
    for (int b = 0; b < 3; ++b) {
        QList<float> band(columns * rows);
        for (int i = 0; i < band.size(); ++i)
            band[i] = float((b + 1) * 20 + 15 * std::sin((i % columns) * 0.2 + b));
        r.bandValues << band;
        r.bandNullValues << std::nan("");
    }
    return r;
}

// The helpers are meant to be used in order: window(), openProbe(), then clickMap() and
// hoverPlot().
class GridProbeTest : public testsupport::ProjectSettingsTest {
protected:
    // Waits until the window is exposed, because the map views need their real size before clicks
    // can be converted to map points. The caller owns the window and must keep it as long as it
    // uses the state from openProbe().
    std::unique_ptr<TilvaneWindow> window(const QList<grid::GridRecord>& records)
    {
        auto w = std::make_unique<TilvaneWindow>(TilvaneWindow::standaloneOptions(QString(), QString(), false));
        w->resize(1100, 700);
        w->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        for (const grid::GridRecord& r : records)
            w->addGridRecord(r, false);
        w->setCurrentGridIndex(0);
        w->renderVisibleGrids();
        QCoreApplication::processEvents();
        return w;
    }
    // Goes through the real button, so the button's name and its enabled state are tested too. The
    // returned state belongs to the window.
    static GridProbeState& openProbe(TilvaneWindow& w)
    {
        auto* button = w.findChild<QPushButton*>(QStringLiteral("TilvaneProbeButton"));
        EXPECT_TRUE(button && button->isEnabled());
        button->click();
        QCoreApplication::processEvents();
        return w.probe();
    }
    // A click on the first map view at map point `p`.
    static void clickMap(TilvaneWindow& w, QPointF p)
    {
        // The position is rounded to a whole pixel, so the node lands near p but not exactly on
        // it. Tests that need exact positions read probeLineNodes() back.
        View* view = w.mapViews().first();
        const QPointF at = view->mapFromData(p, view->viewportMetrics());
        QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, at.toPoint());
        QCoreApplication::processEvents();
    }
    // A mouse move over the probe plot at distance `d` along the line.
    static void hoverPlot(GridProbeState& p, double d)
    {
        // The replot brings the axis layout up to date before the distance is converted to a
        // pixel. The height is the middle of the axis rectangle, so the move falls inside the plot
        // area.
        p.plot->replot();
        const QPoint at(int(std::lround(p.plot->xAxis->coordToPixel(d))), p.plot->axisRect()->center().y());
        QMouseEvent move(QEvent::MouseMove, QPointF(at), p.plot->mapToGlobal(QPointF(at)), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(p.plot, &move);
    }
};

TEST_F(GridProbeTest, ProbeButtonOpensTheWindowAndMapClicksDrawTheLine)
{
    auto w = window({ramp(QStringLiteral("tmi"), 25.0, 40, 20)});
    GridProbeState& p = openProbe(*w);
    ASSERT_TRUE(p.window && p.window->isVisible());
    EXPECT_EQ(p.window->windowTitle(), QStringLiteral("Grid probe"));
    EXPECT_EQ(p.window->height(), 520) << "the width grows to the table's minimum";
    // Index 4 is the interpolation used when no valid setting is stored;
    // StoredSettingsAreSanitisedAndChangesWritten relies on the same default.
    EXPECT_TRUE(p.interpolationButtons[4]->isChecked());
    EXPECT_TRUE(p.samplingButtons[1]->isChecked());
    EXPECT_TRUE(p.profileMode->isChecked() && p.coordinates->isChecked());

    p.samplingButtons[0]->setChecked(true);
    clickMap(*w, {500012.5, 7000250});
    EXPECT_FALSE(w->digitising().editMode) << "the probe draws its own line, not a digitised path";
    EXPECT_EQ(w->probeLineNodes().size(), 1);
    // A single node has no length, so there is nothing to sample yet.
    EXPECT_TRUE(p.series.isEmpty());
    clickMap(*w, {500912.5, 7000250});
    const QList<QPointF> nodes = w->probeLineNodes();
    ASSERT_EQ(nodes.size(), 2);
    ASSERT_EQ(p.series.size(), 1);
    const ProbeSeries& s = p.series.first();
    const double length = nodes[1].x() - nodes[0].x();
    // A line of exactly 900 m would give 900 / 25 + 1 = 37 samples. The length is taken from the
    // nodes, as clicks are rounded to pixels.
    EXPECT_EQ(s.distances.size(), int(std::ceil(length / 25.0)) + 1) << "one sample per cell in Minimum";
    // The last sample sits on the end of the line even when the length is not a multiple of the
    // step, so the last step can be shorter than the others.
    EXPECT_DOUBLE_EQ(s.distances.last(), length);
    EXPECT_TRUE(std::isfinite(s.values.first()) && std::isfinite(s.values.last()));
    EXPECT_EQ(s.name, QStringLiteral("tmi"));
    EXPECT_EQ(s.colour.hue(), 0);
    EXPECT_EQ(p.plot->xAxis->label(), QString()) << "coordinate ticks replace the distance label";

    p.coordinates->setChecked(false);
    EXPECT_EQ(p.plot->xAxis->label(), QStringLiteral("Distance along line"));

    // Close by the title bar: the series go, and the next show rebuilds from the line.
    p.window->reject();
    QCoreApplication::processEvents();
    EXPECT_TRUE(p.series.isEmpty() && p.cachedNodes.isEmpty());
    p.window->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(p.series.size(), 1);
}

// A total field of 56,000 nT beside a residual of tens: each is read on an axis of its own range,
// Y2 moves a grid's axis to the right, and rebuilds leave no axes behind.
TEST_F(GridProbeTest, GridsOfVeryDifferentMagnitudeAreEachReadOnTheirOwnAxis)
{
    // The value depends on the column only, so a line running east sees the full wave whichever
    // row it follows.
    const auto wavy = [](const QString& name, double level, double amplitude, double phase) {
        QList<float> values(40 * 20);
        for (int i = 0; i < values.size(); ++i)
            values[i] = float(level + amplitude * std::sin((i % 40) * 0.35 + phase));
        return gridtest::latticeGridRecord(name, 500000.0, 7000500.0, 25.0, 40, 20, values);
    };
    auto w = window({wavy(QStringLiteral("tmi"), 56000.0, 40.0, 0.0), wavy(QStringLiteral("residual"), 0.0, 12.0, 1.0),
                     wavy(QStringLiteral("conductance"), 150.0, 60.0, 2.0)});
    GridProbeState& p = openProbe(*w);
    p.window->resize(1000, 620);
    clickMap(*w, {500012.5, 7000250});
    clickMap(*w, {500912.5, 7000250});
    ASSERT_EQ(p.series.size(), 3);

    // An axis passes when it covers its series and is less than 1.5 times as long as the span of
    // the values. For tmi, which swings by 40 each way, that means less than about 120; an axis
    // shared with the residual would run over some 56,000 and flatten both curves.
    const auto readable = [&](const char* step) {
        QSet<QCPAxis*> axes;
        for (const ProbeSeries& s : std::as_const(p.series)) {
            double lo = std::numeric_limits<double>::infinity();
            double hi = -lo;
            for (double v : s.values)
                if (std::isfinite(v)) {
                    lo = std::min(lo, v);
                    hi = std::max(hi, v);
                }
            QCPAxis* axis = s.graph->valueAxis();
            axes.insert(axis);
            const QCPRange range = axis->range();
            EXPECT_LE(range.lower, lo) << step << " " << s.name.toStdString();
            EXPECT_GE(range.upper, hi) << step << " " << s.name.toStdString();
            EXPECT_LT(range.size(), 1.5 * (hi - lo)) << step << " " << s.name.toStdString() << ": flattened";
            EXPECT_TRUE(axis->visible()) << step;
            EXPECT_EQ(axis->label(), s.name) << step;
            EXPECT_EQ(axis->basePen().color(), s.colour) << step;
            EXPECT_EQ(axis->axisType(), s.onY2 ? QCPAxis::atRight : QCPAxis::atLeft) << step;
        }
        // The set drops duplicates, so equal sizes mean that no two series share an axis.
        EXPECT_EQ(axes.size(), p.series.size()) << step;
    };
    readable("first line");
    EXPECT_EQ(p.plot->axisRect()->axes(QCPAxis::atLeft).size(), 3);
    p.plot->replot();
    testsupport::saveScreenshot(p.window, QStringLiteral("grid-probe-own-axes"));

    // Rebuilds by other choices: still one axis per series, none left over.
    p.samplingButtons[0]->setChecked(true);
    p.interpolationButtons[2]->setChecked(true);
    readable("rebuilt");
    EXPECT_EQ(p.plot->axisRect()->axes(QCPAxis::atLeft).size(), 3);
    EXPECT_EQ(p.plot->axisRect()->axes(QCPAxis::atRight).size(), 1) << "the plot's own, hidden";
    EXPECT_FALSE(p.plot->yAxis2->visible());

    // Table rows follow the order of p.series; column 3 is "Y2" and column 4 is "Vis".
    p.table->item(2, 3)->setCheckState(Qt::Checked);
    ASSERT_TRUE(p.series[2].onY2);
    readable("on Y2");
    EXPECT_EQ(p.series[2].graph->valueAxis(), p.plot->yAxis2);
    // The series that moved to the right has given up its left axis.
    EXPECT_EQ(p.plot->axisRect()->axes(QCPAxis::atLeft).size(), 2);

    // A hidden series keeps its axis fitted through a rebuild, ready for "Vis".
    p.table->item(1, 4)->setCheckState(Qt::Unchecked);
    p.interpolationButtons[4]->setChecked(true);
    ASSERT_FALSE(p.series[1].graph->visible());
    readable("one hidden");
    p.table->item(1, 4)->setCheckState(Qt::Checked);

    // A copy in the light scheme and back keeps each axis in its series' colour.
    w->renderProbePlotSvg(true);
    readable("after a white copy");

    // A line of one node: the added axes go, the plot's own get their titles back.
    clickMap(*w, {500300, 7000300});
    // Ends the line, so that the next click starts a new one with a single node.
    w->endProbeLine();
    clickMap(*w, {500400, 7000300});
    EXPECT_TRUE(p.series.isEmpty());
    EXPECT_EQ(p.plot->axisRect()->axes(QCPAxis::atLeft).size(), 1);
    EXPECT_EQ(p.plot->yAxis->label(), QStringLiteral("Grid value"));
    EXPECT_EQ(p.plot->yAxis->basePen().color(), p.plot->xAxis->basePen().color());
}

// The probe's line is its own: map clicks while probing leave the digitised paths, the pending
// polygon and the editor's modes as they were, and digitising clicks leave the probe line alone.
TEST_F(GridProbeTest, MapClicksAfterAProbeLeaveTheDigitisedPathsAlone)
{
    auto w = window({ramp(QStringLiteral("tmi"), 25.0, 40, 20)});
    auto* edit = w->findChild<QAbstractButton*>(QStringLiteral("TilvaneDigitisingEditToggle"));
    ASSERT_TRUE(edit);
    edit->click();
    // Three clicks in edit mode, then leaving the mode, turn the pending points into one finished
    // polygon.
    for (QPointF at : {QPointF(500100, 7000100), QPointF(500300, 7000100), QPointF(500300, 7000300)})
        clickMap(*w, at);
    edit->click();
    ASSERT_EQ(w->digitising().polygons.size(), 1);
    const QList<QPointF> digitised = w->digitising().polygons.first().points;
    ASSERT_EQ(digitised.size(), 3);
    // An ASSERT in a lambda leaves only the lambda, so the test itself goes on; the step text
    // tells which call failed.
    const auto untouched = [&](const char* step) {
        ASSERT_EQ(w->digitising().polygons.size(), 1) << step;
        EXPECT_EQ(w->digitising().polygons.first().points, digitised) << step;
        EXPECT_TRUE(w->digitising().pendingPolygon.points.isEmpty()) << step;
    };

    GridProbeState& p = openProbe(*w);
    const QList<QPointF> probeClicks = {{500012.5, 7000250}, {500400, 7000200}, {500700, 7000350}, {500912.5, 7000250}};
    for (QPointF at : probeClicks)
        clickMap(*w, at);
    untouched("after the probe's clicks");
    EXPECT_FALSE(w->digitising().editMode);
    EXPECT_EQ(w->probeLineNodes().size(), probeClicks.size());
    EXPECT_EQ(p.series.size(), 1);
    // The line is drawn on the map in the probe's colour beside the digitised one.
    View* view = w->mapViews().first();
    // Recognised by its number of points: the probe line has four nodes, the digitised polygon
    // three.
    bool drawn = false;
    for (const heatmap::OverlayPolyline& line : view->overlayPolylines())
        drawn = drawn || line.points.size() == probeClicks.size();
    EXPECT_TRUE(drawn);
    testsupport::saveScreenshot(w.get(), QStringLiteral("grid-probe-line-beside-digitised-path"));

    // A double click ends the line; the next click starts a new one.
    const QPointF at = view->mapFromData(QPointF(500912.5, 7000250), view->viewportMetrics());
    QTest::mouseDClick(view, Qt::LeftButton, Qt::NoModifier, at.toPoint());
    clickMap(*w, {500500, 7000400});
    // Compares the list with its own first node, which says that there is exactly one without
    // fixing a position that depends on pixel rounding.
    EXPECT_EQ(w->probeLineNodes(), QList<QPointF>{w->probeLineNodes().value(0)});
    EXPECT_TRUE(p.series.isEmpty());
    clickMap(*w, {500800, 7000400});
    EXPECT_EQ(w->probeLineNodes().size(), 2);
    untouched("after a second probe line");

    // Digitising again: the clicks edit the digitised set, the probe line stays.
    const QList<QPointF> line = w->probeLineNodes();
    // The probe window is still open here, so edit mode has to take the clicks away from it.
    edit->click();
    clickMap(*w, {500600, 7000450});
    EXPECT_EQ(w->probeLineNodes(), line);
    // The click may extend the finished polygon or start a pending one; the sum of both covers
    // either.
    EXPECT_NE(w->digitising().polygons.first().points.size() + w->digitising().pendingPolygon.points.size(),
              digitised.size());
}

TEST_F(GridProbeTest, StoredSettingsAreSanitisedAndChangesWritten)
{
    // Thickness is held between 0.2 and 12, so 50 becomes 12 and 0.05 becomes 0.2, while text that
    // is no number gives 1.5. A mode out of range is not moved to the nearest one: 7, -1 and text
    // all give 4.
    const struct {
        QVariant thickness, mode;
        double expectThickness;
        int expectMode;
    } cases[] = {
        {50.0, 7, 12.0, 4},
        {0.05, -1, 0.2, 4},
        {QStringLiteral("thick"), QStringLiteral("x"), 1.5, 4},
        {3.0, 2, 3.0, 2},
    };
    for (const auto& c : cases) {
        // The settings must be written before the probe is opened, as that is when they are read;
        // hence a new window for each case.
        auto w = window({ramp(QStringLiteral("tmi"), 25.0, 8, 8)});
        w->setSettingValue(QStringLiteral("tilvane/probeWindow/lineThickness"), c.thickness);
        w->setSettingValue(QStringLiteral("tilvane/probeWindow/interpolationMode"), c.mode);
        // A stored width of zero counts as no stored size, so the window opens at its default
        // height.
        w->setSettingValue(QStringLiteral("tilvane/probeWindow/w"), 0);
        GridProbeState& p = openProbe(*w);
        EXPECT_DOUBLE_EQ(p.lineThickness, c.expectThickness) << c.thickness.toString().toStdString();
        EXPECT_EQ(p.interpolationMode, c.expectMode) << c.mode.toString().toStdString();
        EXPECT_TRUE(p.interpolationButtons[c.expectMode]->isChecked());
        EXPECT_EQ(p.window->height(), 520);
    }

    auto w = window({ramp(QStringLiteral("tmi"), 25.0, 8, 8)});
    GridProbeState& p = openProbe(*w);
    p.interpolationButtons[1]->setChecked(true);
    p.thicknessBox->setValue(4.0);
    p.window->move(150, 60);
    p.window->resize(1150, 640);
    // Move and resize reach the window as events, so they have to be processed before the stored
    // values are read.
    QCoreApplication::processEvents();
    EXPECT_EQ(w->settingValue(QStringLiteral("tilvane/probeWindow/interpolationMode")).toInt(), 1);
    EXPECT_DOUBLE_EQ(w->settingValue(QStringLiteral("tilvane/probeWindow/lineThickness")).toDouble(), 4.0);
    EXPECT_EQ(w->settingValue(QStringLiteral("tilvane/probeWindow/w")).toInt(), 1150);
    EXPECT_EQ(w->settingValue(QStringLiteral("tilvane/probeWindow/h")).toInt(), 640);
    EXPECT_TRUE(w->settingValue(QStringLiteral("tilvane/probeWindow/visible")).toBool());
    QPushButton* close = nullptr;
    // The button is found by its text.
    for (QPushButton* b : p.window->findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("Close"))
            close = b;
    ASSERT_NE(close, nullptr);
    close->click();
    EXPECT_FALSE(p.window->isVisible());
    EXPECT_FALSE(w->settingValue(QStringLiteral("tilvane/probeWindow/visible")).toBool());
}

TEST_F(GridProbeTest, WindowRectanglesFitTheScreen)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // A rectangle that sticks out is moved before it is shrunk. QRect::right() is the last pixel
    // inside, so the edge is right() + 1: on a screen from 0 to 1919, a 200 wide window at 1869
    // moves to 1920 - 200 = 1720. One wider than the screen gets the screen's width and starts at
    // its left edge.
    const struct {
        QRect in, out;
    } cases[] = {
        {QRect(120, 120, 0, 0), fitRectToScreens(QRect(120, 120, 520, 520))},  // no size: the default size
        {QRect(screen.right() - 50, screen.top() + 10, 200, 100), QRect(screen.right() + 1 - 200, screen.top() + 10, 200, 100)},
        {QRect(screen.left() + 10, screen.top() + 10, screen.width() * 2, 100),
         QRect(screen.left(), screen.top() + 10, screen.width(), 100)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fitRectToScreens(c.in), c.out);
}

// Typing restarts nothing in the mode with index 1 and gives a single rebuild in the one with
// index 2, however many texts arrive in quick succession.
TEST_F(GridProbeTest, TypedSpacingsRebuildOnceAndOnlyInModeSet)
{
    auto w = window({ramp(QStringLiteral("tmi"), 25.0, 40, 20)});
    GridProbeState& p = openProbe(*w);
    clickMap(*w, {500012.5, 7000250});
    clickMap(*w, {500912.5, 7000250});
    ASSERT_EQ(p.series.size(), 1);
    QLineEdit* edit = p.spacingInput->lineEdit();

    for (int sampling : {1, 2}) {
        p.samplingButtons[sampling]->setChecked(true);
        // Read after the mode was switched, so that a rebuild caused by the switch is not counted.
        const int before = p.rebuildCount;
        for (const char* typed : {"10", "0", "-3", "50"}) {
            edit->setText(QString::fromLatin1(typed));
            QCoreApplication::processEvents();
        }
        // Long enough for the delayed rebuild to have run; without the wait the count would still
        // be 0.
        QTest::qWait(400);
        EXPECT_EQ(p.rebuildCount - before, sampling == 2 ? 1 : 0) << sampling;
    }
    EXPECT_DOUBLE_EQ(p.spacing, 50.0);
    const QList<QPointF> nodes = w->probeLineNodes();
    // About 900 / 50 + 1 = 19 samples for this line.
    EXPECT_EQ(p.series.first().distances.size(), int(std::ceil((nodes[1].x() - nodes[0].x()) / 50.0)) + 1);
    edit->setText(QStringLiteral("1e-9"));
    QCoreApplication::processEvents();
    // Tiny spacings are raised to 1e-6, which bounds the number of samples. The value is taken
    // over at once, so no wait is needed here.
    EXPECT_DOUBLE_EQ(p.spacing, 1e-6);
}

// Each profile's plot holds its own smooth curve, in line order, with the gaps at its null cells:
// nothing left over from the profile drawn before it, nothing reordered.
TEST_F(GridProbeTest, EachGraphHoldsItsOwnCurveWithGapsInPlace)
{
    // Columns 15 to 17 are null in every row, so a line running east crosses one gap wherever it
    // lies.
    QList<float> holed(40 * 20);
    for (int i = 0; i < holed.size(); ++i)
        holed[i] = (i % 40) >= 15 && (i % 40) < 18 ? std::nanf("") : float(5.0 * std::sin((i % 40) * 0.3));
    auto w = window({gridtest::latticeGridRecord(QStringLiteral("holed"), 500000.0, 7000500.0, 25.0, 40, 20, holed),
                     ramp(QStringLiteral("tmi"), 25.0, 40, 20, 3.0)});
    GridProbeState& p = openProbe(*w);
    clickMap(*w, {500012.5, 7000250});
    clickMap(*w, {500912.5, 7000250});
    ASSERT_EQ(p.series.size(), 2);
    // The expected curve below is computed for this mode, so the test makes no sense in another.
    ASSERT_EQ(p.interpolationMode, grid::ProbeInterpolationMonotoneCubic);
    for (const ProbeSeries& s : p.series) {
        QList<double> xs, ys;
        // Computes the curve again from the series' own samples and compares it with the graph
        // point by point and by index. That would reveal both points left from another series and
        // points that were sorted.
        grid::interpolateProbeSeries(s.distances, s.values, true, &xs, &ys);
        const auto data = s.graph->data();
        ASSERT_EQ(data->size(), xs.size()) << s.name.toStdString();
        int gaps = 0;
        for (int i = 0; i < xs.size(); ++i) {
            const QCPGraphData& d = *(data->constBegin() + i);
            // NaN never equals NaN, so a gap needs its own check.
            if (std::isnan(xs[i])) {
                EXPECT_TRUE(std::isnan(d.key)) << i;
                ++gaps;
                continue;
            }
            EXPECT_EQ(d.key, xs[i]) << s.name.toStdString() << " " << i;
            EXPECT_EQ(d.value, ys[i]) << s.name.toStdString() << " " << i;
        }
        // The neighbouring null samples together make one break in the curve.
        EXPECT_EQ(gaps, s.name == QStringLiteral("holed") ? 1 : 0);
    }
}

// The point at distance `d` along the polyline.
QPointF alongLine(const QList<QPointF>& nodes, double d)
{
    // Walks the legs and takes each one's length off d until d falls within a leg. With legs of
    // 100 and 50, d = 120 leaves 20 on the second leg, a fraction of 0.4. A distance past the end
    // gives the last node. At least one node is needed, and no leg may have length zero, as it is
    // divided by.
    for (qsizetype i = 1; i < nodes.size(); ++i) {
        const QPointF step = nodes[i] - nodes[i - 1];
        const double length = std::hypot(step.x(), step.y());
        if (d <= length || i == nodes.size() - 1)
            return nodes[i - 1] + step * (std::min(d, length) / length);
        d -= length;
    }
    return nodes.last();
}

// Each sample of a profile is the value of the cell under its point: on planes of known slope
// every value can be checked, with nothing where the line leaves the grid or crosses null cells,
// and each band of a composite read from its own band.
TEST_F(GridProbeTest, ProfilesSampleTheCellUnderEachPointAlongTheLine)
{
    // 40 x 20 cells of 25 m; the top-left corner at (500000, 7000500).
    constexpr double x0 = 500000.0, top = 7000500.0, cell = 25.0;
    constexpr int columns = 40, rows = 20;
    // The plane at the centre of a cell, with x from the west edge and y from the south edge. For
    // a = 2, b = 3, c = 7, column 0 and row 19 give x = y = 12.5 and so 25 + 37.5 + 7 = 69.5. All
    // values used are multiples of 0.5 and exact as float, which allows the strict comparison
    // later.
    const auto plane = [&](double a, double b, double c, int column, int row) {
        return a * (column + 0.5) * cell + b * (rows - row - 0.5) * cell + c;
    };
    // Rows 0 to 5 stay open, so the block is reached only by a line that runs far enough south.
    const auto isNull = [](int column, int row) { return column >= 20 && column < 23 && row >= 6; };
    QList<float> values(columns * rows);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            values[r * columns + c] = isNull(c, r) ? std::nanf("") : float(plane(2, 3, 7, c, r));
    grid::GridRecord tilted = gridtest::latticeGridRecord(QStringLiteral("plane"), x0, top, cell, columns, rows, values);
    // Band b is the plane (b + 1)x - 2y + 100b; the middle band has its own null cells.
    grid::GridRecord bands = gridtest::latticeGridRecord(QStringLiteral("bands"), x0, top, cell, columns, rows, values);
    bands.rgbComposite = true;
    for (int b = 0; b < 3; ++b) {
        QList<float> band(columns * rows);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c)
                band[r * columns + c] = b == 1 && c < 5 ? -1.0f : float(plane(b + 1, -2, 100 * b, c, r));
        bands.bandValues << band;
        // The middle band marks its nulls with -1 instead of NaN. Its real values, 2x - 2y + 100
        // at cell centres, are multiples of 50, so none of them can be taken for a null.
        bands.bandNullValues << (b == 1 ? -1.0 : std::nan(""));
    }
    auto w = window({tilted, bands});
    GridProbeState& p = openProbe(*w);
    p.samplingButtons[0]->setChecked(true);
    // From inside the grid, across the null block, and out beyond its east edge.
    clickMap(*w, {500061.0, 7000431.0});
    clickMap(*w, {500533.0, 7000107.0});
    // Added directly because the point lies 207 m beyond the grid's east edge at 501000, where a
    // click might miss the map view.
    ASSERT_TRUE(w->addProbeLineNode({501207.0, 7000289.0}));
    const QList<QPointF> nodes = w->probeLineNodes();
    ASSERT_EQ(nodes.size(), 3);
    // One series for the plain grid and one for each of the three bands.
    ASSERT_EQ(p.series.size(), 4);

    const struct {
        QString name;
        double a, b, c;
        bool band;
    } expected[] = {
        {"plane", 2, 3, 7, false},
        {"bands [B1]", 1, -2, 0, true},
        {"bands [B2]", 2, -2, 100, true},
        {"bands [B3]", 3, -2, 200, true},
    };
    for (int k = 0; k < 4; ++k) {
        const ProbeSeries& s = p.series[k];
        const auto& e = expected[k];
        ASSERT_EQ(s.name, e.name);
        ASSERT_EQ(s.values.size(), s.distances.size());
        // The line is about 1271 m long, so one sample per 25 m cell gives some 52.
        ASSERT_GT(s.distances.size(), 40);
        int outside = 0, nulls = 0, sampled = 0;
        for (qsizetype j = 0; j < s.distances.size(); ++j) {
            const QPointF at = alongLine(nodes, s.distances[j]);
            // Position in cells from the top-left corner: u counts columns eastwards, v counts
            // rows southwards.
            const double u = (at.x() - x0) / cell;
            const double v = (top - at.y()) / cell;
            // A point on a cell edge may fall to either side.
            if (std::abs(u - std::round(u)) < 1e-6 || std::abs(v - std::round(v)) < 1e-6)
                continue;
            const int column = int(std::floor(u));
            const int row = int(std::floor(v));
            const std::string where = QStringLiteral("%1 at %2,%3").arg(s.name).arg(at.x()).arg(at.y()).toStdString();
            bool empty = column < 0 || column >= columns || row < 0 || row >= rows;
            outside += empty ? 1 : 0;
            // Each kind of series has its own nulls: the plain grid has the block, and among the
            // bands only [B2], which is series 2, has its first five columns.
            if (!empty && (e.band ? k == 2 && column < 5 : isNull(column, row))) {
                empty = true;
                ++nulls;
            }
            if (empty) {
                EXPECT_TRUE(std::isnan(s.values[j])) << where << " holds " << s.values[j];
                continue;
            }
            ++sampled;
            EXPECT_DOUBLE_EQ(s.values[j], plane(e.a, e.b, e.c, column, row)) << where;
        }
        // Without these counts the loop could pass having checked nothing but one kind of point.
        // The line has to leave the grid and still be mostly on it.
        EXPECT_GT(outside, 0) << e.name.toStdString();
        EXPECT_GT(sampled, outside) << e.name.toStdString();
        if (k == 0 || k == 2) {
            EXPECT_GT(nulls, 0) << e.name.toStdString();
        }
    }
}

TEST_F(GridProbeTest, ReadoutTableAndPlotHoverLinkMapAndPlot)
{
    // Only the cell in the north-west corner is null.
    QList<float> holes(40 * 20, 5.0f);
    holes[0] = std::nanf("");
    auto w = window({ramp(QStringLiteral("tmi"), 25.0, 40, 20),
                     gridtest::latticeGridRecord(QStringLiteral("flat"), 500000.0, 7000500.0, 25.0, 40, 20, holes)});
    GridProbeState& p = openProbe(*w);
    // Five metres in from the corner, so inside that null cell, which the table shows as "n/a".
    w->updateGridProbe({500005, 7000495});
    EXPECT_EQ(p.readout->text(), QStringLiteral("X: 500005.00  Y: 7000495.00"));
    ASSERT_EQ(p.table->rowCount(), 2) << "one row per visible grid before any profile";
    EXPECT_EQ(p.table->item(1, 2)->text(), QStringLiteral("n/a"));

    clickMap(*w, {500012.5, 7000250});
    EXPECT_TRUE(p.readout->text().endsWith(QStringLiteral("  |  Start set"))) << p.readout->text().toStdString();
    clickMap(*w, {500912.5, 7000250});
    const QList<QPointF> nodes = w->probeLineNodes();
    const double length = nodes[1].x() - nodes[0].x();
    w->updateGridProbe({500100, 7000250});
    EXPECT_EQ(p.readout->text(), QStringLiteral("X: 500100.00  Y: 7000250.00  |  Start set  |  Nodes: 2  |  Length: %1 m")
                                     .arg(length, 0, 'f', 2));
    ASSERT_EQ(p.series.size(), 2);
    EXPECT_EQ(p.table->item(1, 2)->text(), QStringLiteral("5.000000"));

    // "Vis" hides one graph without a rebuild; "Y2" rebuilds onto the right axis.
    int rebuilds = p.rebuildCount;
    p.table->item(1, 4)->setCheckState(Qt::Unchecked);
    EXPECT_FALSE(p.series[1].graph->visible());
    EXPECT_TRUE(p.series[0].graph->visible());
    EXPECT_EQ(p.rebuildCount, rebuilds);
    p.table->item(1, 3)->setCheckState(Qt::Checked);
    EXPECT_EQ(p.rebuildCount, rebuilds + 1);
    // The rebuild makes new series, yet the "Vis" choice made before it has to carry over.
    EXPECT_TRUE(p.series[1].onY2 && !p.series[1].visible);
    EXPECT_EQ(p.series[1].graph->valueAxis(), p.plot->yAxis2);
    EXPECT_TRUE(p.plot->yAxis2->visible());

    // Hovering the plot marks the line's point on the map; beyond the end clamps to the end.
    View* view = w->mapViews().first();
    p.coordinates->setChecked(false);
    hoverPlot(p, length * 0.25);
    ASSERT_TRUE(p.hoverPoint.has_value());
    // The hover is rounded to a pixel, so a hundredth of the length, about 9 m, is allowed.
    EXPECT_NEAR(p.hoverPoint->x(), nodes[0].x() + length * 0.25, length / 100);
    EXPECT_TRUE(view->cursorMarker().visible);
    EXPECT_NEAR(view->cursorMarker().dataPoint.x(), p.hoverPoint->x(), 1e-9);
    EXPECT_EQ(p.series[0].marker->dataCount(), 1) << "one marker for the visible Y1 series";
    EXPECT_EQ(p.series[1].marker->dataCount(), 0) << "the hidden Y2 series gets none";
    EXPECT_EQ(p.series[1].marker->valueAxis(), p.plot->yAxis2);
    // Stretches the axis past the end of the line, so that the plot has room to be hovered there.
    p.plot->xAxis->setRange(0, length * 1.5);
    hoverPlot(p, length * 1.4);
    ASSERT_TRUE(p.hoverDistance.has_value());
    EXPECT_DOUBLE_EQ(*p.hoverDistance, length);
    EXPECT_NEAR(p.hoverPoint->x(), nodes[1].x(), 1e-9);

    // Leaving the plot puts the marker back where the map was last hovered.
    w->handleGridHover(view, QPointF(500300, 7000300));
    hoverPlot(p, length * 0.5);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(p.plot, &leave);
    EXPECT_FALSE(p.hoverPoint.has_value());
    EXPECT_EQ(p.series[0].marker->dataCount(), 0);
    // Each visible grid has a view of its own here, so there is a second one to carry the marker.
    ASSERT_GE(w->mapViews().size(), 2);
    EXPECT_FALSE(view->cursorMarker().visible) << "the hovered view shows the pointer itself";
    EXPECT_TRUE(w->mapViews()[1]->cursorMarker().visible);
    EXPECT_EQ(w->mapViews()[1]->cursorMarker().dataPoint, QPointF(500300, 7000300));
}

TEST_F(GridProbeTest, SaveProfileWritesTheCsvAndNamesAFailedWrite)
{
    auto w = window({ramp(QStringLiteral("fine"), 10.0, 40, 20), ramp(QStringLiteral("coarse"), 15.0, 30, 14)});
    GridProbeState& p = openProbe(*w);
    QString text;
    const auto answerBox = [&text](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_TRUE(box);
        text = box->text();
        box->done(QMessageBox::Ok);
    };
    // Queued before the click, because the click does not return until the modal dialog has been
    // answered.
    testsupport::actOnModals({answerBox});
    p.saveProfileButton->click();
    EXPECT_EQ(text, QStringLiteral("No profile to save yet."));

    clickMap(*w, {500005, 7000100});
    clickMap(*w, {500305, 7000100});
    ASSERT_EQ(p.series.size(), 2);
    QTemporaryDir dir;
    // Makes an answer for one path. The path is copied into the answer, since the parameter is a
    // reference and the answer runs later.
    const auto answerSave = [](const QString& path) {
        return [path](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            ASSERT_TRUE(dialog);
            EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Save profile"));
            // This line edit exists in Qt's own file dialog, not in a native one.
            dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(path);
            // QFileDialog makes done() protected, so it is called through QDialog. It also skips
            // the dialog's own accept(), which would open a folder instead of returning it and so
            // defeat the blocked case below.
            static_cast<QDialog*>(dialog)->done(QDialog::Accepted);
        };
    };
    const QString csv = dir.filePath(QStringLiteral("profile.csv"));
    testsupport::actOnModals({answerSave(csv)});
    p.saveProfileButton->click();
    QFile written(csv);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = written.readAll().split('\n');
    written.close();
    // Grid names are put in quotes in the header.
    EXPECT_EQ(lines.first(), QByteArray("distance_m,easting,northing,\"fine\",\"coarse\""));
    EXPECT_TRUE(lines[1].startsWith("0,")) << lines[1].toStdString();
    EXPECT_GT(lines.size(), 20);

    // A folder standing where the file must go: the failure is named and nothing is reported saved.
    const QString blocked = dir.filePath(QStringLiteral("blocked.csv"));
    ASSERT_TRUE(QDir().mkpath(blocked));
    // Emptied so that the message from the first part cannot satisfy the check below.
    text.clear();
    // Two modals follow each other: the file dialog, then the box that reports the failure.
    testsupport::actOnModals({answerSave(blocked), answerBox});
    p.saveProfileButton->click();
    EXPECT_EQ(text, QStringLiteral("Could not write profile file: %1").arg(QDir::toNativeSeparators(blocked)));
    EXPECT_TRUE(QFileInfo(blocked).isDir());
}

TEST_F(GridProbeTest, PlotAndLegendCopiesReachTheClipboardAndSvgFile)
{
    auto w = window({ramp(QStringLiteral("fine"), 10.0, 40, 20), ramp(QStringLiteral("say \"coarse\""), 15.0, 30, 14)});
    GridProbeState& p = openProbe(*w);
    clickMap(*w, {500005, 7000100});
    clickMap(*w, {500305, 7000100});
    ASSERT_EQ(p.series.size(), 2);
    const auto button = [&](const char* text) {
        for (QPushButton* b : p.window->findChildren<QPushButton*>())
            if (b->text() == QLatin1String(text))
                return b;
        ADD_FAILURE() << text;
        return static_cast<QPushButton*>(nullptr);
    };
    QClipboard* clipboard = QGuiApplication::clipboard();
    // Cleared before each copy, so that content from an earlier one cannot pass for the new one.
    clipboard->clear();
    button("Copy SVG")->click();
    const QMimeData* mime = clipboard->mimeData();
    ASSERT_TRUE(mime && mime->hasFormat(QStringLiteral("image/svg+xml")));
    const QByteArray svg = mime->data(QStringLiteral("image/svg+xml"));
    // The same SVG is offered as plain text, for programs that do not take the image type.
    EXPECT_EQ(mime->text().toUtf8(), svg);
    QXmlStreamReader xml(svg);
    // Reading to the end is the check: the reader stops with an error at the first place where the
    // XML is not well formed.
    while (!xml.atEnd())
        xml.readNext();
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    EXPECT_TRUE(svg.contains("<title>Grid probe profile</title>"));

    clipboard->clear();
    button("Copy plot")->click();
    EXPECT_FALSE(clipboard->image().isNull());
    clipboard->clear();
    button("Copy legend")->click();
    const QImage plain = clipboard->image();
    ASSERT_FALSE(plain.isNull());
    EXPECT_EQ(plain.pixelColor(5, 5), QColor(Qt::white));
    p.table->item(1, 3)->setCheckState(Qt::Checked);  // the second series on Y2 labels both
    button("Copy legend")->click();
    // Compared by width, as the axis labels make the lines of the legend longer.
    EXPECT_GT(clipboard->image().width(), plain.width());

    // A plot squeezed to nothing still renders one pixel wide.
    p.plot->setMinimumSize(0, 0);
    // Works only because the minimum size was lifted first; otherwise the widget would keep its
    // width.
    p.plot->resize(0, 50);
    EXPECT_TRUE(w->renderProbePlotSvg(true).contains("width=\"1"));

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("plot.svg"));
    testsupport::actOnModals({[&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Save plot SVG"));
        dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(file);
        static_cast<QDialog*>(dialog)->done(QDialog::Accepted);
    }});
    button("Save plot SVG")->click();
    QFile saved(file);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_TRUE(saved.readAll().startsWith("<?xml"));
}

TEST_F(GridProbeTest, GridProbePicture)
{
    grid::GridRecord second = ramp(QStringLiteral("conductance"), 50.0, 20, 10, 40.0);
    auto w = window({ramp(QStringLiteral("tmi_rtp"), 25.0, 40, 20), threeBands(QStringLiteral("ternary"), 25.0, 40, 20),
                     second});
    GridProbeState& p = openProbe(*w);
    // The choice is stored by record before any line exists, so the series must come up on Y2 at
    // its first build.
    p.y2ByRecord.insert(w->records()[2].recordId, true);
    p.window->resize(900, 620);
    clickMap(*w, {500030, 7000100});
    clickMap(*w, {500600, 7000400});
    clickMap(*w, {500950, 7000300});
    // tmi_rtp gives one series, ternary three and conductance one.
    ASSERT_EQ(p.series.size(), 5);
    EXPECT_EQ(p.series[1].name, QStringLiteral("ternary [B1]"));
    EXPECT_EQ(p.series[3].name, QStringLiteral("ternary [B3]"));
    const int h1 = p.series[1].colour.hslHue();
    // Bands of one composite step the hue by 24 degrees. Adding 360 keeps the difference positive
    // across the end of the circle: from 350 to 14 it is (14 - 350 + 360) % 360 = 24.
    EXPECT_EQ((p.series[2].colour.hslHue() - h1 + 360) % 360, 24);
    EXPECT_EQ((p.series[3].colour.hslHue() - h1 + 360) % 360, 48);
    EXPECT_TRUE(p.series[4].onY2);
    EXPECT_TRUE(p.plot->yAxis2->visible());
    hoverPlot(p, 400.0);
    EXPECT_TRUE(p.readout->text().contains(QStringLiteral("Nodes: 3")));
    EXPECT_EQ(p.table->rowCount(), 5);
    // Each series is visible and has values at 400 m, on either axis, so each gets its marker.
    for (const ProbeSeries& s : p.series)
        EXPECT_EQ(s.marker->dataCount(), 1) << s.name.toStdString();
    // Tick labels are made during a replot, so they are read only after one.
    p.plot->replot();
    const QString labels = p.plot->xAxis->tickVectorLabels().join(QLatin1Char('|'));
    EXPECT_TRUE(labels.contains(QStringLiteral(" E\n")) && labels.endsWith(QStringLiteral(" N"))) << labels.toStdString();
    testsupport::saveScreenshot(p.window, QStringLiteral("grid-probe"));
}

}  // namespace
