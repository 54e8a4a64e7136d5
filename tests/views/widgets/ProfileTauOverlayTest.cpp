/*
 * Checks the Tau curves that the profile window lays over its amplitude plots on the right-hand
 * axis. Synthetic exponential decays make the fitted value known in advance, so axis limits and
 * gaps can be tested exactly. Each test ticks or reads the Tau box and then inspects the legend,
 * the graphs and yAxis2 of the main or stacked plots.
 */
#include "ProfileWindowTestSupport.h"

#include "ui/common/TauSettings.h"

#include <QCheckBox>
#include "core/Nan.h"

namespace {

using core::kNaN;

// Pure exponential decays (time constant 1 ms) at every station, so every fit gives Tau 1.
QList<ui::ProfileSeries> decays(int gates, int stations, QList<int> missingStations = {})
{
    QList<ui::ProfileSeries> out;
    for (int g = 0; g < gates; ++g) {
        ui::ProfileSeries s;
        s.kind = 1;
        s.component = QStringLiteral("Z");
        s.componentLabel = QStringLiteral("Z");
        s.gateIndex = g;
        s.hasGateTimes = true;
        // Gate times grow geometrically: gate 0 is at 0.05 ms, gate 19 at about 3.47 ms.
        s.gateTimeMs = 0.05 * std::pow(1.25, g);
        for (int i = 0; i < stations; ++i)
            s.points.append({10.0 * i, missingStations.contains(i) ? kNaN : 1000.0 * std::exp(-s.gateTimeMs)});
        out.append(s);
    }
    return out;
}

// Names come from the legend rather than the graph list, so a curve left out of the legend isn't
// reported. Items that don't stand for a plottable are skipped.
QStringList legendNames(QCustomPlot* plot)
{
    QStringList names;
    for (int i = 0; i < plot->legend->itemCount(); ++i) {
        if (auto* item = qobject_cast<QCPPlottableLegendItem*>(plot->legend->item(i)))
            names.append(item->plottable()->name());
    }
    return names;
}

class ProfileTauOverlayTest : public ProfileWindowTestBase {
protected:
    QCheckBox* tauBox() const
    {
        for (QCheckBox* box : window->findChildren<QCheckBox*>()) {
            if (box->text() == "Tau")
                return box;
        }
        return nullptr;
    }
};

TEST_F(ProfileTauOverlayTest, RangesDrawCurvesOnTheRightAxisAndSwitchOffCleanly)
{
    // Saved before the window opens. The pairs count channels from 1, as the legend names
    // CH03-CH10 show.
    ui::saveTauRanges({{3, 10}, {11, 20}});
    open();
    window->setSeries(decays(20, 6, {1, 3}));
    ASSERT_TRUE(tauBox());
    tauBox()->setChecked(true);
    QCustomPlot* plot = probe().mainPlot();
    EXPECT_TRUE(plot->yAxis2->visible());
    EXPECT_EQ(plot->yAxis2->label(), "Tau (ms)");
    const QStringList names = legendNames(plot);
    EXPECT_TRUE(names.contains("Tau CH03-CH10"));
    EXPECT_TRUE(names.contains("Tau CH11-CH20"));
    // Every station fits Tau 1: the axis is 1 ± 0.5, padded by 0.1.
    EXPECT_NEAR(plot->yAxis2->range().lower, 0.4, 1e-6);
    EXPECT_NEAR(plot->yAxis2->range().upper, 1.6, 1e-6);
    // Stations 0 and 2 stand alone between gaps: dots of size 5 mark them.
    int dotGraphs = 0;
    for (int i = 0; i < plot->graphCount(); ++i) {
        QCPGraph* g = plot->graph(i);
        if (g->visible() && g->lineStyle() == QCPGraph::lsNone) {
            ++dotGraphs;
            EXPECT_EQ(g->data()->size(), 2);
            EXPECT_DOUBLE_EQ(g->scatterStyle().size(), 5.0);
        }
    }
    EXPECT_EQ(dotGraphs, 2);

    tauBox()->setChecked(false);
    EXPECT_FALSE(plot->yAxis2->visible());
    for (const QString& name : legendNames(plot))
        EXPECT_FALSE(name.startsWith("Tau")) << name.toStdString();
}

TEST_F(ProfileTauOverlayTest, AComponentHiddenInARowHasNoTauThere)
{
    open();
    window->setSeries(decays(12, 6));
    probe().setStackedRowCount(2);
    // Set before Tau is ticked, so the plot made by the tick already sees it. The row's right axis
    // must go too, as it has no curve left.
    probe().rows()[1].componentVisibility = {{"z", false}};
    tauBox()->setChecked(true);
    EXPECT_TRUE(legendNames(probe().mainPlot()).contains("Tau Z"));
    EXPECT_FALSE(legendNames(probe().stackedPlots()[0]).contains("Tau Z"));
    EXPECT_FALSE(probe().stackedPlots()[0]->yAxis2->visible());
}

TEST_F(ProfileTauOverlayTest, TheTauSwitchNeedsTwoTimedGates)
{
    open();
    window->setSeries(decays(12, 4));
    tauBox()->setChecked(true);
    ASSERT_TRUE(tauBox()->isEnabled());

    window->setSeries(decays(1, 4));  // one timed gate: no Tau, and the box is cleared without a re-plot
    EXPECT_FALSE(tauBox()->isEnabled());
    EXPECT_FALSE(tauBox()->isChecked());
    EXPECT_TRUE(tauBox()->toolTip().startsWith("Tau requires at least two channels"));

    // A series left at its default kind isn't TEM, which gives a different reason in the tool tip
    // than too few gates.
    ui::ProfileSeries rl;
    rl.points = {{0, 1}, {10, 2}};
    window->setSeries({rl});
    EXPECT_EQ(tauBox()->toolTip(), "Tau is only available for TEM profile data.");
}

}  // namespace
