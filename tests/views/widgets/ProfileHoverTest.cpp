/*
 * Checks how a profile window turns pointer movement into a snapped cursor, a status text and
 * signals, and what it reports about its series, legend and rows. Most hover tests show the
 * window, turn data coordinates into pixels, send a mouse event to a plot and then read the probe
 * or the recorded signals. The pixel step depends on the current layout and axis ranges, so the
 * plots are replotted before positions are computed. Profile and decay plots mark each other:
 * hovering a gate on one places a tracer on the other. Amplitudes of TEM points have to be mapped
 * to axis units before they can be aimed at.
 */
#include "ProfileWindowTestSupport.h"

#include "core/Nan.h"
#include "views/AmplitudeScale.h"
#include "views/profile/TauProfile.h"

#include <QApplication>
#include <QCheckBox>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <vector>

namespace {

using core::kNaN;

// Builds a plain series with neither component nor gate, which the window treats as not TEM: its
// values are plotted unscaled and its hover text has no channel or time.
ui::ProfileSeries rlSeries(const QList<QPointF>& points, const QString& name = "RL")
{
    ui::ProfileSeries s;
    s.name = name;
    s.units = "m";
    s.points = points;
    return s;
}

class ProfileHoverTest : public ProfileWindowTestBase {
protected:
    // The events settle the size of the plot and the replot settles its axes. pixelOf() relies on
    // both, and stale values would aim the pointer at the wrong point.
    void openShown(const QList<ui::ProfileSeries>& series)
    {
        open();
        window->show();
        window->setSeries(series);
        QApplication::processEvents();
        probe().mainPlot()->replot();
    }
    // Returns the first box with exactly this label, or nullptr if there is none; callers use the
    // result unchecked.
    QCheckBox* boxWithText(const QString& text) const
    {
        for (QCheckBox* box : window->findChildren<QCheckBox*>()) {
            if (box->text() == text)
                return box;
        }
        return nullptr;
    }
    // Rounds to whole pixels, so converting back gives a slightly different coordinate. Tests on
    // the pointer's own station therefore allow a small tolerance, while snapped stations are
    // compared exactly.
    static QPoint pixelOf(QCustomPlot* plot, double x, double y)
    {
        return QPointF(plot->xAxis->coordToPixel(x), plot->yAxis->coordToPixel(y)).toPoint();
    }
    // Delivers the event straight to the plot without moving the real pointer. sendEvent() is
    // synchronous, so the handlers have run when this returns.
    static void move(QCustomPlot* plot, const QPoint& at)
    {
        QMouseEvent e(QEvent::MouseMove, QPointF(at), plot->mapToGlobal(QPointF(at)), Qt::NoButton, Qt::NoButton,
                      Qt::NoModifier);
        QApplication::sendEvent(plot, &e);
    }
    // Sends the release along with the press, so the plot is not left in the middle of a drag when
    // the next event arrives.
    static void press(QCustomPlot* plot, const QPoint& at)
    {
        QMouseEvent e(QEvent::MouseButtonPress, QPointF(at), plot->mapToGlobal(QPointF(at)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(plot, &e);
        QMouseEvent up(QEvent::MouseButtonRelease, QPointF(at), plot->mapToGlobal(QPointF(at)), Qt::LeftButton,
                       Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(plot, &up);
    }
};

TEST_F(ProfileHoverTest, HoverTextsFormatTemAndOtherValues)
{
    struct Case {
        int gate;
        QString label;
        double time, value;
        QString units;
        bool found, tem;
        QString text;
    };
    // Gates count from 0 and channels from 1, so gate 2 reads "Ch 3". TEM values take four
    // decimals with an exponent and a sign, except negative zero, which shows none; other values
    // take six significant digits, so 123.456789 becomes 123.457. Labels and units are trimmed, an
    // unknown time reads n/a, and a NaN value or no hit gives an empty text.
    const QList<Case> cases = {
        {2, " Z ", 0.1234, 12.5, " pV/Am^4 ", true, true, "Ch 3 Z: +1.2500e+01 pV/Am^4 | Time: 0.123 ms"},
        {0, "Z", kNaN, -0.003, "", true, true, "Ch 1 Z: -3.0000e-03 | Time: n/a"},
        {0, "", 1.0, 0.0, "", true, true, "Ch 1: +0.0000e+00 | Time: 1.000 ms"},
        {0, "", 1.0, -0.0, "", true, true, "Ch 1: 0.0000e+00 | Time: 1.000 ms"},
        {-1, "RL", kNaN, 123.456789, "m", true, false, "RL: 123.457 m"},
        {-1, "", kNaN, 5.0, "", true, false, "Value: 5"},
        {-1, "RL", kNaN, 5.0, "", false, false, ""},
        {1, "Z", 1.0, kNaN, "", true, true, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProfileWindow::formatHoverText(c.gate, c.label, c.time, c.value, c.units, c.found, c.tem), c.text)
            << c.text.toStdString();
}

TEST_F(ProfileHoverTest, TheNearestShownPointWinsAndTiesKeepTheEarlierSeries)
{
    // A and B share the points at stations 0 and 10, which makes a tie there; C has a single point
    // above them.
    QList<ui::ProfileSeries> series{rlSeries({{0, 10}, {10, 20}, {20, 30}}, "A"), rlSeries({{0, 10}, {10, 20}}, "B"),
                                    rlSeries({{5, 40}}, "C")};
    open();
    window->setSeries(series);
    struct Case {
        double station, value;
        QString label;
        double hitStation;
    };
    // The first query lies exactly on a point of both A and B, and the second is one unit off it
    // in each direction, so both are ties that go to A. The third is one unit below C's point, the
    // fourth closest to A's last point, which B does not have.
    for (const Case& c : {Case{10.0, 20.0, "A", 10.0}, Case{11.0, 21.0, "A", 10.0}, Case{5.0, 39.0, "C", 5.0},
                          Case{19.0, 31.0, "A", 20.0}}) {
        const ProfileWindow::SeriesHit hit = window->findNearestSeriesPoint(0, c.station, c.value);
        EXPECT_TRUE(hit.found);
        EXPECT_EQ(series[hit.seriesIndex].name, c.label) << c.station;
        EXPECT_EQ(hit.station, c.hitStation);
        EXPECT_FALSE(hit.isTem);
    }

    // A TEM gate outside the row's channels, or a component hidden there, is never hit.
    QList<ui::ProfileSeries> tem = temSeries({"Z", "X"}, 4);
    window->setSeries(tem);
    // Gates 1 and 2 remain. The visibility key is a lower-case x while the component is X, so the
    // lookup has to ignore case.
    probe().rows()[0].startChannel = 1;
    probe().rows()[0].endChannel = 2;
    probe().rows()[0].componentVisibility = {{"x", false}};
    // Aims at each Z gate in turn at station 30. For gates 0 and 3, which are outside the row, the
    // hit has to fall on a gate that is shown.
    for (int g = 0; g < 4; ++g) {
        const double y = amplitudeToAxis(tem[g].points[3].y(), ProfileScaleLogLinear, probe().rows()[0].linearLimit);
        const ProfileWindow::SeriesHit hit = window->findNearestSeriesPoint(0, 30.0, y);
        ASSERT_TRUE(hit.found);
        EXPECT_GE(hit.gateIndex, 1);
        EXPECT_LE(hit.gateIndex, 2);
        EXPECT_EQ(tem[hit.seriesIndex].component, "Z");
        // A hit carries both forms of the amplitude: value as measured and displayValue as
        // plotted. They have to agree through the row's scale.
        EXPECT_DOUBLE_EQ(hit.displayValue, amplitudeToAxis(hit.value, ProfileScaleLogLinear, probe().rows()[0].linearLimit));
    }
}

TEST_F(ProfileHoverTest, MovingSnapsTheCursorAndReportsTheNearerStation)
{
    openShown({rlSeries({{0, 100}, {10, 110}, {20, 120}})});
    QCustomPlot* plot = probe().mainPlot();
    QSignalSpy cursor(window.data(), &ProfileWindow::cursorPositionChanged);
    QSignalSpy hover(window.data(), &ProfileWindow::hoverStatusChanged);
    // Sets the second and third cursor values without a station. The next move along the profile
    // has to send them on unchanged.
    window->setLinkedCursor(kNaN, 5000.0, 7000.0, kNaN);
    // Station 12 is 2 away from the point at 10 and 8 away from the one at 20, so the cursor snaps
    // to 10 and the value sent is 110.
    QTest::mouseMove(plot, pixelOf(plot, 12.0, 112.0));
    ASSERT_EQ(cursor.size(), 1);
    EXPECT_EQ(cursor[0][0].toDouble(), 10.0);
    EXPECT_EQ(cursor[0][1].toDouble(), 5000.0);
    EXPECT_EQ(cursor[0][2].toDouble(), 7000.0);
    EXPECT_EQ(cursor[0][3].toDouble(), 110.0);
    EXPECT_EQ(hover.last()[0].toString(), "RL: 110 m");
    EXPECT_EQ(probe().cursorStation(), 10.0);
    EXPECT_TRUE(probe().mainCursorLine()->visible());
    EXPECT_TRUE(probe().mainTracer()->visible());
    EXPECT_EQ(probe().mainTracer()->position->coords(), QPointF(10.0, 110.0));

    // Outside the axis rectangle: an empty status, the cursor stays.
    move(plot, QPoint(2, 2));
    EXPECT_EQ(hover.last()[0].toString(), QString());
    EXPECT_EQ(cursor.size(), 1);
    EXPECT_EQ(probe().cursorStation(), 10.0);

    // With the workspace overlay on, the pointer's own station goes out and nothing moves.
    probe().setOverlayActive(true);
    move(plot, pixelOf(plot, 17.0, 117.0));
    ASSERT_EQ(cursor.size(), 2);
    // 17 would snap to 20 if the point were used. The station sent stays near 17, within the
    // rounding to whole pixels.
    EXPECT_NEAR(cursor[1][0].toDouble(), 17.0, 0.1);
    EXPECT_EQ(probe().cursorStation(), 10.0);
    EXPECT_EQ(probe().mainTracer()->position->coords(), QPointF(10.0, 110.0));
}

// The cursor is redrawn on its own layer: no whole redraw of the curves, and the picture is the
// one a whole redraw gives.
TEST_F(ProfileHoverTest, TheCursorMovesWithoutRedrawingTheCurves)
{
    openShown({rlSeries({{0, 100}, {10, 110}, {20, 120}, {30, 105}}),
               rlSeries({{0, 115}, {10, 101}, {20, 108}, {30, 119}}, "Other")});
    probe().setStackedRowCount(2);
    QApplication::processEvents();
    QCustomPlot* plot = probe().mainPlot();
    ASSERT_EQ(probe().stackedPlots().size(), 1);
    QCustomPlot* stacked = probe().stackedPlots().first();
    // Both plots are drawn in full before the reference pictures are taken, so that a later
    // difference comes from the cursor alone.
    plot->replot();
    stacked->replot();
    const QImage before = plot->grab().toImage();
    const QImage stackedBefore = stacked->grab().toImage();
    struct Road {
        const char* name;
        std::function<void()> move;
        double station;
    };
    // The same demand on two triggers, the pointer and a cursor set from outside. They lead to
    // different stations, 10 and then 20, so the second one also has to move the line.
    const std::vector<Road> roads = {
        {"pointer", [&] { move(plot, pixelOf(plot, 11.0, 109.0)); }, 10.0},
        {"linked cursor", [&] { window->setLinkedCursor(20.0, kNaN, kNaN, kNaN); }, 20.0},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        // afterReplot is emitted by a whole redraw and not when a single layer is redrawn. The
        // spies are made anew in each pass, which keeps the replot() at the end of the previous
        // pass out of the count.
        QSignalSpy wholeRedraws(plot, &QCustomPlot::afterReplot);
        QSignalSpy stackedRedraws(stacked, &QCustomPlot::afterReplot);
        road.move();
        // Lets a queued redraw happen now, so that it would be counted below instead of slipping
        // past the check.
        QApplication::processEvents();
        EXPECT_EQ(wholeRedraws.count(), 0);
        EXPECT_EQ(stackedRedraws.count(), 0);
        EXPECT_EQ(probe().cursorStation(), road.station);
        for (QCustomPlot* p : {plot, stacked}) {
            // The picture is taken before the explicit replot(). It has to differ from the one
            // without a cursor, which proves the cursor is drawn, and then equal the one from a
            // full redraw, which proves nothing was left behind.
            const QImage moved = p->grab().toImage();
            EXPECT_NE(moved, p == plot ? before : stackedBefore);
            p->replot();
            EXPECT_EQ(p->grab().toImage(), moved);
        }
    }
}

TEST_F(ProfileHoverTest, WithoutPointsNothingIsEmitted)
{
    openShown({rlSeries({})});
    QSignalSpy cursor(window.data(), &ProfileWindow::cursorPositionChanged);
    QSignalSpy hover(window.data(), &ProfileWindow::hoverStatusChanged);
    // The pointer is inside the axis rectangle, so it is the lack of points that keeps both
    // signals quiet; not even an empty status is sent.
    move(probe().mainPlot(), probe().mainPlot()->axisRect()->center());
    EXPECT_TRUE(cursor.isEmpty());
    EXPECT_TRUE(hover.isEmpty());
}

TEST_F(ProfileHoverTest, APressAnywhereOnAStackedPlotSelectsItsRow)
{
    openShown(temSeries({"Z"}, 4));
    probe().setStackedRowCount(3);
    QApplication::processEvents();
    // stackedPlots() leaves out the main plot, which is row 0, so its index 1 is row 2.
    QCustomPlot* third = probe().stackedPlots()[1];
    press(third, QPoint(1, 1));  // on the margin, outside the axis rectangle
    EXPECT_EQ(probe().activeRow(), 2);
    press(probe().mainPlot(), probe().mainPlot()->axisRect()->center());
    EXPECT_EQ(probe().activeRow(), 0);
}

TEST_F(ProfileHoverTest, AProfileHoverMarksTheSameGateOnTheDecayPlot)
{
    const QList<ui::ProfileSeries> series = temSeries({"Z"}, 6);
    openShown(series);
    boxWithText("Decay")->setChecked(true);
    QApplication::processEvents();
    ProfileStationData data;
    data.station = kNaN;  // no station value: the decay side is marked all the same
    data.decays = {stationDecay("Z", decaySamples(6))};
    window->setStationData(data);
    QCustomPlot* plot = probe().mainPlot();
    plot->replot();
    const double limit = probe().rows()[0].linearLimit;
    const QPointF p = series[3].points[5];
    // With the overlay on, the profile's own tracer stays hidden, as the last check shows, but the
    // mark on the decay plot still has to follow.
    probe().setOverlayActive(true);
    move(plot, pixelOf(plot, p.x(), amplitudeToAxis(p.y(), ProfileScaleLogLinear, limit)));
    ASSERT_TRUE(probe().decayTracer()->visible());
    const auto [time, amplitude, gate] = decaySamples(6)[3];
    // The decay plot runs over time, so the mark sits at the time of gate 3 and at that gate's
    // amplitude in the row's axis units.
    EXPECT_DOUBLE_EQ(probe().decayTracer()->position->coords().x(), time);
    EXPECT_DOUBLE_EQ(probe().decayTracer()->position->coords().y(), amplitudeToAxis(amplitude, ProfileScaleLogLinear, limit));
    EXPECT_FALSE(probe().mainTracer()->visible());
}

TEST_F(ProfileHoverTest, DecayHoverMarksBothSidesAndClearsWithoutAStationOrDecayPane)
{
    const QList<ui::ProfileSeries> series = temSeries({"Z"}, 6);
    openShown(series);
    boxWithText("Decay")->setChecked(true);
    QApplication::processEvents();
    ProfileStationData data;
    data.station = 50.0;
    data.decays = {stationDecay("Z", decaySamples(6))};
    window->setStationData(data);
    QCustomPlot* decay = probe().decayPlot();
    decay->replot();
    const double limit = probe().rows()[0].linearLimit;
    const auto [time, amplitude, gate] = decaySamples(6)[2];
    QSignalSpy hover(window.data(), &ProfileWindow::hoverStatusChanged);
    QSignalSpy cursor(window.data(), &ProfileWindow::cursorPositionChanged);
    // Aims at gate index 2 of the decay curve, which the status names as channel 3.
    move(decay, pixelOf(decay, time, amplitudeToAxis(amplitude, ProfileScaleLogLinear, limit)));
    ASSERT_FALSE(hover.isEmpty());
    EXPECT_TRUE(hover.last()[0].toString().startsWith("Ch 3 Z: +")) << hover.last()[0].toString().toStdString();
    EXPECT_TRUE(probe().decayTracer()->visible());
    // A point on the decay plot has no station of its own, so the profile is marked at the one
    // that came with the data, 50. No cursor signal goes out for it.
    EXPECT_EQ(probe().cursorStation(), 50.0);
    EXPECT_TRUE(probe().mainTracer()->visible());
    EXPECT_EQ(probe().mainTracer()->position->coords().x(), 50.0);
    EXPECT_TRUE(cursor.isEmpty());

    // The pointer leaving clears the hover status.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(decay, &leave);
    EXPECT_EQ(hover.last()[0].toString(), QString());
    EXPECT_FALSE(probe().decayTracer()->visible());

    // Two ways to lose the ground for a decay hover: the station readout is updated without data,
    // or the decay pane is closed.
    for (const bool dropStation : {true, false}) {
        SCOPED_TRACE(dropStation);
        // Restores the station that the first pass took away. The pane may just have been opened
        // again, so events and a replot follow before pixels are computed.
        window->setStationData(data);
        QApplication::processEvents();
        decay->replot();
        move(decay, pixelOf(decay, time, amplitudeToAxis(amplitude, ProfileScaleLogLinear, limit)));
        ASSERT_TRUE(probe().decayTracer()->visible());
        // The number of statuses so far is kept because the last one could be an old text; the
        // growth checked below shows that a new, empty one was sent.
        const qsizetype before = hover.size();
        if (dropStation) {
            window->updateStationReadout();
        } else {
            boxWithText("Decay")->setChecked(false);
            EXPECT_FALSE(probe().decayTracer()->visible());
        }
        // Calls the handler directly, so it also runs for the closed pane, which would get no
        // pointer events. It has to clear the mark instead of looking for a gate.
        probe().updateDecayHover(decay, decay->axisRect()->center());
        EXPECT_FALSE(probe().decayTracer()->visible());
        EXPECT_GT(hover.size(), before);
        EXPECT_EQ(hover.last()[0].toString(), QString());
        // Reopens the pane for later use; when it was never closed, this changes nothing.
        boxWithText("Decay")->setChecked(true);
    }
}

// The components as written, in series order, each once: what a report layout offers.
TEST_F(ProfileHoverTest, ComponentNamesFollowTheSeries)
{
    QList<ui::ProfileSeries> series = temSeries({"Z", "x"}, 2);
    series.append(rlSeries({{0, 1}, {10, 2}}, "rl"));
    openShown(series);
    // Two gates per component still give one name each, with the case kept as written, and the rl
    // series is left out because it has no component.
    EXPECT_EQ(window->componentNames(), (QStringList{"Z", "x"}));
}

TEST_F(ProfileHoverTest, LegendAndReportQueriesReadTheWindow)
{
    QList<ui::ProfileSeries> series = temSeries({"Z"}, 2);
    series.append(rlSeries({{0, 1}, {10, 2}}, "rl"));
    series.append(rlSeries({{0, 1}, {10, 2}}, "R-L"));
    series.append(rlSeries({{0, 1}, {10, 2}}, "  "));
    openShown(series);
    // The names come sorted without regard to case as rl and then the gates. R-L counts as the
    // same name as rl and the blank name is dropped.
    EXPECT_EQ(window->seriesNames(), (QStringList{"rl", "Z CH01", "Z CH02"}));

    // The active row points past the stacked plots: the main plot's legend.
    probe().setActiveRow(3);
    QList<ui::ProfileLegendEntry> entries = window->legendEntries();
    QStringList labels;
    for (const auto& e : entries)
        labels.append(e.label);
    // The legend differs from seriesNames(): it keeps the series order and lists rl and R-L
    // separately, but also leaves out the blank name.
    EXPECT_EQ(labels, (QStringList{"Z CH01", "Z CH02", "rl", "R-L"}));

    // The name stored here becomes the label of an extra entry at the end of the legend while
    // Analysis is on, drawn in the shading colour.
    putProject("decayAnalysis/auxChannelName", "NegFlag");
    boxWithText("Analysis")->setChecked(true);
    entries = window->legendEntries();
    ASSERT_FALSE(entries.isEmpty());
    EXPECT_EQ(entries.last().label, "NegFlag");
    EXPECT_EQ(entries.last().brush.color(), ui::decayAnalysisShadeColour());

    EXPECT_FALSE(window->isLegendShown());
    boxWithText("Legend")->setChecked(true);
    EXPECT_TRUE(window->isLegendShown());

    // Analysis is still on from above, so the report settings of each row have to carry both
    // switches.
    boxWithText("Tau")->setChecked(true);
    const QList<ProfileRowSettings> report = window->reportRowSettings();
    ASSERT_FALSE(report.isEmpty());
    for (const ProfileRowSettings& r : report) {
        EXPECT_TRUE(r.showTau);
        EXPECT_TRUE(r.showDecayAnalysis);
    }
}

TEST_F(ProfileHoverTest, TheCursorPayloadCarriesTheNearestRl)
{
    QList<ui::ProfileSeries> series = temSeries({"Z"}, 2, 3);
    series.append(rlSeries({{0, 100}, {10, 110}, {20, 120}}));
    openShown(series);
    QCustomPlot* plot = probe().mainPlot();
    const ui::WorkspaceCursorView view = window->cursorView();
    // The payload keeps the pointer's own station, about 11, while rl is taken from the nearest
    // point, the one at station 10 with 110.
    const CursorPayload payload = view.payloadAt(plot, QPointF(pixelOf(plot, 11.0, 111.0)));
    EXPECT_NEAR(payload.station, 11.0, 0.2);
    EXPECT_EQ(payload.rl, 110.0);
    // Nearest to a TEM point: no rl.
    const double temY = amplitudeToAxis(series[0].points[1].y(), ProfileScaleLogLinear, probe().rows()[0].linearLimit);
    EXPECT_TRUE(std::isnan(view.payloadAt(plot, QPointF(pixelOf(plot, 10.0, temY))).rl));
}

}  // namespace
