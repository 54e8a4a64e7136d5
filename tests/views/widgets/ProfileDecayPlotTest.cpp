/*
 * Drives a profile window through its widgets, stored project settings and a probe, and checks
 * what its decay plots draw. A typical test opens the window on a synthetic line of gate series,
 * writes settings or flips check boxes, hands over one station's decays with setStationData(), and
 * then reads graphs, axes or status text back. Settings go in ahead of the station data so that
 * the drawing done for that data uses them. Graphs are told apart by their traits: shading has a
 * channel fill partner, a Tau fit has an empty name, and a curve is named after its component. The
 * dialog tests queue a timer first, because the call that opens the dialog blocks until it closes.
 */
#include "ProfileWindowTestSupport.h"

#include "ui/common/TauSettings.h"
#include "ui/common/widgets/FloatInputWidget.h"
#include "ui/common/widgets/TauRangeEditor.h"
#include "views/profile/widgets/DecayAnalysisDialog.h"
#include "views/AmplitudeScale.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QSpinBox>
#include <QTimer>

#include <cmath>
#include <limits>

namespace {

// Stands for a gate without a reading. NaN compares unequal even to itself, so code that meets it
// has to test with std::isfinite() and not with ==.
constexpr double kMissing = std::numeric_limits<double>::quiet_NaN();

class ProfileDecayPlotTest : public ProfileWindowTestBase {
protected:
    // A shown window with the decay pane open on a line of Z (and X) gate series.
    void openWithDecay(const QStringList& components = {"Z"}, int gates = 20, int stations = 20)
    {
        // open() has to come first, since the lines below use the window. The events are processed
        // last so that pending show and layout work is done before a test reads the plots.
        open();
        window->show();
        window->setSeries(temSeries(components, gates, stations));
        checkBox("ProfileShowDecayCheck")->setChecked(true);
        QApplication::processEvents();
    }
    QCheckBox* checkBox(const char* objectName) const { return child<QCheckBox>(window, objectName); }
    // Matches the visible label exactly and returns the first hit, or nullptr when no box has that
    // text. The tests use the result without a check, so a changed label shows up as a crash and
    // not as a failed expectation.
    QCheckBox* boxWithText(const QString& text) const
    {
        for (QCheckBox* box : window->findChildren<QCheckBox*>()) {
            if (box->text() == text)
                return box;
        }
        return nullptr;
    }
    // Stores the thresholds as project settings, where the window picks them up. The latest-time
    // keys are left alone, so a test that changes them has to put them back itself. The fraction
    // is in percent: 60 means 0.6.
    static void putAnalysis(double minAbs, int strong, int run, double fractionPercent)
    {
        putProject("decayAnalysis/minTimeMs", 0.0);
        putProject("decayAnalysis/minAbsAmplitude", minAbs);
        putProject("decayAnalysis/minStrongNegativeSamples", strong);
        putProject("decayAnalysis/minConsecutiveNegative", run);
        putProject("decayAnalysis/minNegativeFractionPercent", fractionPercent);
    }
    // Keeps the plot's graph order, which lets tests compare names and colours as ordered lists.
    static QList<QCPGraph*> visibleGraphs(QCustomPlot* plot)
    {
        QList<QCPGraph*> out;
        for (int i = 0; i < plot->graphCount(); ++i) {
            if (plot->graph(i)->visible())
                out.append(plot->graph(i));
        }
        return out;
    }
    // Shading is recognised by its fill towards a second graph. The result is nullptr when no
    // graph has such a fill, which is a normal outcome for a station that does not match.
    static QCPGraph* shadingGraph(QCustomPlot* plot)
    {
        for (int i = 0; i < plot->graphCount(); ++i) {
            if (plot->graph(i)->channelFillGraph())
                return plot->graph(i);
        }
        return nullptr;
    }
};

TEST_F(ProfileDecayPlotTest, EachCurveIsTestedWithTheSharedDecayTestAndMatchesAreShaded)
{
    // One station's curve, the thresholds it is tested with, and the outcome. strong is the least
    // number of strong negative gates, run the least number of consecutive negative ones.
    struct Case {
        const char* name;
        QList<double> amplitudes;  // gates 0.. at times 1, 2, 3, ... ms
        int strong, run;
        double fractionPercent;
        QString status;
        int shadedPoints;
        double maxTimeMs = 0.0;  // 0: no latest time
    };
    // The second to fourth cases share one curve and vary one threshold at a time. Its three
    // negatives among four finite samples form a run of 3 and a share of 75 percent, so asking for
    // a run of 4 or for 80 percent turns the match into a miss.
    const QList<Case> cases = {
        {"all positive: evaluated, never matched", {5, 4, 3, 2, 1}, 1, 1, 10, "Current station matches 0 of 1 visible series.", 0},
        // The NaN is no sample, so -4 and -5 are neighbours: n 4, k 3, run 3, fraction 0.75.
        {"a gap keeps the run", {-3, -4, kMissing, -5, 2}, 3, 2, 60, "Current station matches 1 of 1 visible series.", 3},
        {"a run of four is too long to ask", {-3, -4, kMissing, -5, 2}, 3, 4, 60, "Current station matches 0 of 1 visible series.", 0},
        {"the fraction counts", {-3, -4, kMissing, -5, 2}, 3, 2, 80, "Current station matches 0 of 1 visible series.", 0},
        // Only strong negative gates are shaded: -0.5 is weaker than the 1.0 asked for.
        {"a weak negative gate is not shaded", {-3, -0.5, -4, -5, 2}, 3, 2, 60, "Current station matches 1 of 1 visible series.", 3},
        // Gates after the latest time are neither tested nor shaded.
        {"the latest time ends the shading", {-3, -4, -5, -6, 2}, 2, 2, 50, "Current station matches 1 of 1 visible series.", 3, 3.5},
    };
    // Five gates on the line match the five amplitudes of each case, so no sample falls outside
    // the row's channels.
    openWithDecay({"Z"}, 5);
    boxWithText("Analysis")->setChecked(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        putAnalysis(1.0, c.strong, c.run, c.fractionPercent);
        // Both keys are written in each pass, otherwise a limit set by one case would carry over
        // to the next. The 8.0 is stored while the limit is switched off and lies beyond the last
        // sample at 5 ms.
        putProject("decayAnalysis/useMaxTime", c.maxTimeMs > 0.0);
        putProject("decayAnalysis/maxTimeMs", c.maxTimeMs > 0.0 ? c.maxTimeMs : 8.0);
        QList<std::tuple<double, double, int>> samples;
        // Gate g lies at 1 + g ms. With a latest time of 3.5 ms, gates 0 to 2 at 1, 2 and 3 ms
        // stay in, while gate 3 at 4 ms is left out although it is negative.
        for (int g = 0; g < c.amplitudes.size(); ++g)
            samples.append({1.0 + g, c.amplitudes[g], g});
        ProfileStationData data;
        data.station = 100.0;
        data.decays = {stationDecay("Z", samples)};
        window->setStationData(data);
        EXPECT_EQ(probe().analysisStatus(), c.status);
        EXPECT_EQ(boxWithText("Analysis")->toolTip(), c.status);
        QCPGraph* shade = shadingGraph(probe().decayPlot());
        int shaded = 0;
        // Without a match there may be no shading graph at all. The count then stays 0, which is
        // what the unmatched cases expect, so a null result is not a failure here.
        if (shade) {
            // Counts finite values and not points, so a NaN that breaks the shaded line does not
            // add to the total.
            for (auto it = shade->data()->constBegin(); it != shade->data()->constEnd(); ++it)
                shaded += std::isfinite(it->value) ? 1 : 0;
            EXPECT_EQ(shade->brush().color(), QColor(235, 74, 74, 80));
        }
        EXPECT_EQ(shaded, c.shadedPoints);
    }
}

// Walks through the three texts shown when nothing can be evaluated, in the order a user meets
// them: the switch is off, then no station is selected, then the station has no sample in range.
TEST_F(ProfileDecayPlotTest, StatusTextsFollowTheSwitchAndTheStation)
{
    openWithDecay({"Z"}, 5);
    EXPECT_EQ(probe().analysisStatus(), "Enable Analysis to preview highlighted negative gates.");
    boxWithText("Analysis")->setChecked(true);
    EXPECT_EQ(probe().analysisStatus(), "Select a station to evaluate decay analysis.");
    ProfileStationData data;
    // The line has gates 0 to 4, so a lone sample at gate 30 leaves the component without a
    // visible curve.
    data.decays = {stationDecay("Z", {{0.5, -1.0, 30}})};  // outside every channel window
    window->setStationData(data);
    EXPECT_EQ(probe().analysisStatus(), "No visible component series in the selected channel/time range.");
}

TEST_F(ProfileDecayPlotTest, PerRowPlotsFollowTheRowsAndGoAwayWithThem)
{
    openWithDecay({"Z", "X"}, 10);
    ASSERT_TRUE(checkBox("ProfileShowDecayCheck")->isChecked());
    boxWithText("Indiv.")->setChecked(true);
    ProfileStationData data;
    data.decays = {stationDecay("Z", decaySamples(10)), stationDecay("X", decaySamples(10, -500.0))};
    window->setStationData(data);
    // Three rows give three decay plots. The first row keeps decayPlot(), and the added ones are
    // child widgets named by row number counted from 1, so row index 1 owns ProfileDecayRowPlot2.
    probe().setStackedRowCount(3);
    probe().refreshDecayPlots();

    QCustomPlot* second = child<QCustomPlot>(window, "ProfileDecayRowPlot2");
    QCustomPlot* third = child<QCustomPlot>(window, "ProfileDecayRowPlot3");
    ASSERT_TRUE(second && third);
    EXPECT_EQ(probe().decayRowPlots(), (QList<QCustomPlot*>{second, third}));
    const QList<QCustomPlot*> plots{probe().decayPlot(), second, third};
    // The third row in linear units: its decay plot takes that row's amplitude axis, not the editing row's.
    probe().rows()[2].scaleMode = ProfileScaleLinear;
    // The order matters: replot() gives the row's own amplitude axis its linear range, and the
    // refresh afterwards carries that range over to the decay plot.
    probe().replot();
    probe().refreshDecayPlots();
    // Guards the loop below. If the two rows had equal ranges, a decay plot that took the wrong
    // row's axis would still pass.
    ASSERT_NE(probe().plotOfRow(2)->yAxis->range(), probe().plotOfRow(0)->yAxis->range());
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(plots[r]->yAxis->range(), probe().plotOfRow(r)->yAxis->range()) << r;
        // The stacked plots share one time scale, so just the bottom one, index 2, carries the
        // tick labels.
        EXPECT_EQ(plots[r]->xAxis->tickLabels(), r == 2) << r;
        const QList<QCPGraph*> graphs = visibleGraphs(plots[r]);
        // One graph for Z and one for X; neither shading nor fits are switched on here.
        ASSERT_EQ(graphs.size(), 2) << r;
        for (QCPGraph* g : graphs)
            EXPECT_TRUE(g->name().startsWith(QStringLiteral("Row %1 \u2022 ").arg(r + 1))) << g->name().toStdString();
    }
    EXPECT_EQ(probe().decayPlot()->minimumHeight(), 120);

    probe().setStackedRowCount(1);
    probe().refreshDecayPlots();
    // An object given to deleteLater() lives until its DeferredDelete event is delivered.
    // Delivering those events here makes sure that the lookup by name below cannot find a row plot
    // that is merely waiting to be deleted.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(probe().decayRowPlots().isEmpty());
    EXPECT_FALSE(child<QCustomPlot>(window, "ProfileDecayRowPlot2"));
    EXPECT_EQ(probe().decayPlot()->minimumHeight(), 0);
    // With a single row left the curves drop the row prefix, as there is nothing to tell apart.
    for (QCPGraph* g : visibleGraphs(probe().decayPlot()))
        EXPECT_FALSE(g->name().startsWith("Row"));
}

TEST_F(ProfileDecayPlotTest, TheAmplitudeAxisIsTheRowsOwnAndClipsRatherThanRescales)
{
    openWithDecay({"Z"}, 10);
    // Automatic scaling is switched off before the limits are typed, so that the typed values
    // decide the axis.
    child<QCheckBox>(window, "ProfileAmplitudeAutoCheck")->setChecked(false);
    child<ui::FloatInputWidget>(window, "ProfileAmplitudeMin")->lineEdit()->setText("-2");
    child<ui::FloatInputWidget>(window, "ProfileAmplitudeMax")->lineEdit()->setText("3");
    ProfileStationData data;
    data.decays = {stationDecay("Z", decaySamples(10, 1e6))};  // far above the manual range
    window->setStationData(data);
    const QCPRange range = probe().decayPlot()->yAxis->range();
    EXPECT_DOUBLE_EQ(range.lower, probe().mainPlot()->yAxis->range().lower);
    EXPECT_DOUBLE_EQ(range.upper, probe().mainPlot()->yAxis->range().upper);
    // Equality with the main plot alone would also hold if both axes had grown to fit the data.
    // Pinning the upper end to the typed 3 shows that the large amplitudes are clipped.
    EXPECT_DOUBLE_EQ(range.upper, 3.0);
    EXPECT_EQ(probe().decayPlot()->xAxis->label(), "Time (ms)");
    EXPECT_EQ(probe().decayPlot()->yAxis->label(), "pV/Am^4 (log/linear)");
}

TEST_F(ProfileDecayPlotTest, OneDecayPlotSpansTheChannelsOfEveryRow)
{
    openWithDecay({"Z"}, 20);
    boxWithText("Indiv.")->setChecked(false);
    probe().setStackedRowCount(2);
    // The rows cover gates 5 to 10 and 2 to 7, six gates each. Neither row alone gives the nine
    // gates expected below; that takes the span from the lowest start to the highest end.
    probe().rows()[0].startChannel = 5;
    probe().rows()[0].endChannel = 10;
    probe().rows()[1].startChannel = 2;
    probe().rows()[1].endChannel = 7;
    ProfileStationData data;
    data.decays = {stationDecay("Z", decaySamples(20))};
    window->setStationData(data);
    EXPECT_TRUE(probe().decayRowPlots().isEmpty());
    const QList<QCPGraph*> graphs = visibleGraphs(probe().decayPlot());
    ASSERT_EQ(graphs.size(), 1);
    EXPECT_EQ(graphs[0]->data()->size(), 9);  // gates 2..10
    // Channel limits in the row settings count from 0, so a start of 2 makes gate index 2 the
    // first point of the curve.
    EXPECT_DOUBLE_EQ(graphs[0]->data()->constBegin()->key, std::get<0>(decaySamples(20)[2]));
}

TEST_F(ProfileDecayPlotTest, TauSegmentsFollowTheRangesAndSkipAMissingFirstGate)
{
    // Tau ranges count channels from 1, unlike gate indices: the range 3 to 10 starts at gate 2.
    // Dropping gate 2 therefore removes the first fit, and the second keeps its own palette colour
    // instead of moving up to the first.
    struct Case {
        const char* name;
        QList<ui::TauChannelRange> ranges;
        QList<int> missingGates;
        QList<QColor> colours;
    };
    const QList<Case> cases = {
        {"two ranges in the palette's first colours", {{3, 10}, {11, 20}}, {}, {ui::seriesPaletteColour(0), ui::seriesPaletteColour(1)}},
        {"a range from a gate the station lacks", {{3, 10}, {11, 20}}, {2}, {ui::seriesPaletteColour(1)}},
    };
    openWithDecay({"Z"}, 20);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui::saveTauRanges(c.ranges);
        // setChecked() emits no toggle when the state stays the same. Going off and on again
        // guarantees a real change after the ranges were saved, also in the second pass, where the
        // box is already checked.
        boxWithText("Tau")->setChecked(false);
        boxWithText("Tau")->setChecked(true);
        QList<std::tuple<double, double, int>> samples;
        for (const auto& s : decaySamples(20)) {
            if (!c.missingGates.contains(std::get<2>(s)))
                samples.append(s);
        }
        ProfileStationData data;
        data.decays = {stationDecay("Z", samples)};
        window->setStationData(data);
        QList<QColor> fitColours;
        for (QCPGraph* g : visibleGraphs(probe().decayPlot())) {
            // A fit has an empty name, which separates it from the measured curve. It is drawn
            // from 32 points, independent of how many gates it covers.
            if (g->name().isEmpty()) {
                fitColours.append(g->pen().color());
                EXPECT_EQ(g->data()->size(), 32);
            } else {
                EXPECT_EQ(g->scatterStyle().shape(), QCPScatterStyle::ssCircle);  // samples marked with Tau on
            }
        }
        EXPECT_EQ(fitColours, c.colours);
    }
}

TEST_F(ProfileDecayPlotTest, AComponentHiddenInTheRowIsNeitherDrawnNorFitted)
{
    openWithDecay({"Z", "X"}, 10);
    // With no ranges stored there is one fit per drawn component, so a fit for the hidden X would
    // show up as a second "fit" entry.
    ui::saveTauRanges({});
    boxWithText("Tau")->setChecked(true);
    probe().rows()[0].componentVisibility.insert(QStringLiteral("X"), false);
    ProfileStationData data;
    data.decays = {stationDecay("Z", decaySamples(10)), stationDecay("X", decaySamples(10, -500.0))};
    window->setStationData(data);
    QStringList names;
    for (QCPGraph* g : visibleGraphs(probe().decayPlot()))
        names.append(g->name().isEmpty() ? QStringLiteral("fit") : g->name());
    EXPECT_EQ(names, (QStringList{"Z", "fit"}));
}

// Without Tau ranges one fit spans the row's channels, drawn on its curve in the row's amplitude
// units; a range past the row's channels is still fitted, and the time axis reaches it.
TEST_F(ProfileDecayPlotTest, TauFitsLieOnTheirCurveInTheRowsUnitsAndChannels)
{
    constexpr double tauMs = 0.4;
    // A pure exponential, so the right fit is known in closed form at any time. The gate times
    // grow by a factor of 1.3: gate 4 is at about 0.029 ms and gate 12 at about 0.233 ms.
    const auto decay = [](double sign) {
        QList<std::tuple<double, double, int>> samples;
        for (int g = 0; g < 20; ++g) {
            const double t = 0.01 * std::pow(1.3, g);
            samples.append({t, sign * 800.0 * std::exp(-t / tauMs), g});
        }
        return samples;
    };
    const auto timeOf = [&](int gate) { return std::get<0>(decay(1.0)[gate]); };
    openWithDecay({"Z"}, 20);
    // The fits drawn for gates 4..12 of the row in the given units.
    const auto fitsOf = [&](const QList<ui::TauChannelRange>& ranges, int mode, double sign) {
        ui::saveTauRanges(ranges);
        boxWithText("Tau")->setChecked(false);
        boxWithText("Tau")->setChecked(true);
        // The row is changed through a reference after the switch is flipped; setStationData()
        // below then draws with the new units and channels.
        ProfileRowSettings& row = probe().rows()[0];
        row.scaleMode = mode;
        row.startChannel = 4;
        row.endChannel = 12;
        ProfileStationData data;
        data.decays = {stationDecay("Z", decay(sign))};
        window->setStationData(data);
        QList<QCPGraph*> fits;
        for (QCPGraph* g : visibleGraphs(probe().decayPlot())) {
            if (g->name().isEmpty())
                fits.append(g);
        }
        // The graphs belong to the plot, and another call redraws it, so the returned pointers are
        // meant for use before the next call.
        return fits;
    };
    for (const double sign : {1.0, -1.0}) {
        for (const int mode : {int(ProfileScaleLogLinear), int(ProfileScaleLog), int(ProfileScaleLinear)}) {
            SCOPED_TRACE(testing::Message() << "sign " << sign << " mode " << mode);
            QList<QCPGraph*> fits = fitsOf({}, mode, sign);
            ASSERT_EQ(fits.size(), 1);
            const auto points = fits[0]->data();
            ASSERT_EQ(points->size(), 32);
            EXPECT_GE(points->constBegin()->key, timeOf(4) * (1 - 1e-9));
            EXPECT_LE((points->constEnd() - 1)->key, timeOf(12) * (1 + 1e-9));
            const double limit = probe().rows()[0].linearLimit;
            for (auto it = points->constBegin(); it != points->constEnd(); ++it) {
                // The fit is made on amplitudes but drawn in axis units, so the exact decay goes
                // through the same mapping before it is compared. The tolerance is relative, with
                // a floor of 1e-3 for values near zero.
                const double expected = amplitudeToAxis(sign * 800.0 * std::exp(-it->key / tauMs), mode, limit);
                EXPECT_NEAR(it->value, expected, 1e-3 * std::max(1.0, std::abs(expected))) << it->key;
            }

            // Channels 15 to 20 are gates 14 to 19, all past the row's last gate 12. The fit has
            // to appear nevertheless, and the time axis has to stretch to its last point.
            fits = fitsOf({{15, 20}}, mode, sign);
            ASSERT_EQ(fits.size(), 1);
            const double latest = (fits[0]->data()->constEnd() - 1)->key;
            EXPECT_GT(latest, timeOf(12));
            EXPECT_GE(probe().decayPlot()->xAxis->range().upper, latest);
        }
    }
}

TEST_F(ProfileDecayPlotTest, ClosingTheAnalysisDialogRedrawsAndAnalysisOffClearsShading)
{
    openWithDecay({"Z"}, 6, 12);
    // Late gates negative at stations 40..70 of the line.
    QList<ui::ProfileSeries> series = temSeries({"Z"}, 6, 12);
    for (ui::ProfileSeries& s : series) {
        for (QPointF& p : s.points) {
            // Gates 3, 4 and 5 of six turn negative here. That satisfies 2 strong samples, a run
            // of 2 and 10 percent, but can never reach the 9 strong samples asked for at first.
            if (s.gateIndex >= 3 && p.x() >= 40 && p.x() <= 70)
                p.setY(-50.0);
        }
    }
    window->setSeries(series);
    putAnalysis(1.0, 9, 2, 10);  // nothing can match yet
    boxWithText("Analysis")->setChecked(true);
    // There is one item list per row. The outer list has to be filled before the first row's list
    // can be read, and that inner list is empty while nothing matches.
    ASSERT_FALSE(probe().analysisItems().isEmpty());
    EXPECT_TRUE(probe().analysisItems()[0].isEmpty());

    for (const bool accept : {false, true}) {
        // Each pass starts from thresholds that cannot match. Otherwise the 2 stored during the
        // first pass would already match in the second, before the dialog has changed anything.
        putAnalysis(1.0, 9, 2, 10);
        probe().refreshDecayPlots();
        // Queued before the dialog exists and run by the dialog's own event loop. An ASSERT inside
        // leaves the lambda alone, not the test.
        QTimer::singleShot(0, [accept] {
            auto* dialog = qobject_cast<ui::DecayAnalysisDialog*>(QApplication::activeModalWidget());
            ASSERT_TRUE(dialog);
            if (accept) {
                dialog->minStrongSpin()->setValue(2);
                dialog->accept();
            } else {
                putAnalysis(1.0, 2, 2, 10);  // changed behind the dialog: only the close redraws it
                dialog->reject();
            }
        });
        probe().editDecayAnalysis();
        EXPECT_FALSE(probe().analysisItems()[0].isEmpty()) << accept;
    }
    auto* rect = qobject_cast<QCPItemRect*>(probe().analysisItems()[0].first());
    ASSERT_TRUE(rect);
    EXPECT_EQ(rect->brush().color(), QColor(220, 60, 60, 45));
    // The bounds are inequalities because the rectangle may reach past the outermost matching
    // stations; it just has to cover 40 to 70.
    EXPECT_LE(rect->topLeft->coords().x(), 40.0);
    EXPECT_GE(rect->bottomRight->coords().x(), 70.0);

    boxWithText("Analysis")->setChecked(false);
    for (const auto& items : probe().analysisItems())
        EXPECT_TRUE(items.isEmpty());
}

TEST_F(ProfileDecayPlotTest, TheTauEditorListsEachTimedComponentOnce)
{
    open();
    QList<ui::ProfileSeries> series = temSeries({"Z"}, 4);
    series.append(temSeries({"z"}, 4));
    series.append(temSeries({"X"}, 4));
    QList<ui::ProfileSeries> untimed = temSeries({"Y"}, 4);
    for (ui::ProfileSeries& s : untimed)
        s.hasGateTimes = false;
    series.append(untimed);
    window->setSeries(series);
    // Z and z merge into one entry, the names come out sorted although Z was added first, and Y is
    // left out because its series have no gate times.
    QStringList listed;
    QTimer::singleShot(0, [&listed] {
        QWidget* dialog = QApplication::activeModalWidget();
        ASSERT_TRUE(dialog);
        auto* editor = dialog->findChild<ui::TauRangeEditor*>();
        ASSERT_TRUE(editor);
        for (const ui::TauComponentSetting& c : editor->componentSettings())
            listed.append(c.name);
        // Closing the dialog ends its event loop, which lets editTauRanges() return to the test.
        static_cast<QDialog*>(dialog)->reject();
    });
    probe().editTauRanges();
    EXPECT_EQ(listed, (QStringList{"X", "Z"}));
}

}  // namespace
