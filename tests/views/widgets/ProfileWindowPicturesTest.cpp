/*
 * Renders the profile window with a generated survey line in its main layouts, checks key
 * properties of each and saves a screenshot. The line is generated and imported once, then shared
 * by the tests through surveyLine(). SetUp() opens a fresh window at a fixed size with that line's
 * series; each test then sets the controls it needs and processes events before looking at the
 * plots. One test also compares curves drawn in bands with curves drawn on one thread, pixel by
 * pixel, using switches that outlive a single plot.
 */
#include "ProfileWindowTestSupport.h"

#include "common/Screenshot.h"
#include "common/SurveyProject.h"
#include "mainwindow/ProfileSeries.h"
#include "ui/common/TauSettings.h"
#include "ui/common/widgets/CollapsiblePanel.h"
#include "ui/common/widgets/SegmentCurveGraph.h"
#include "views/AmplitudeScale.h"
#include "views/profile/DecayAnalysis.h"
#include "views/profile/TauProfile.h"

#include <QApplication>
#include <QComboBox>
#include <QRadioButton>
#include <QScrollArea>
#include <QTableWidget>

#include <functional>

namespace {

struct SurveyLine {
    core::Line line;
    QList<ui::ProfileSeries> series;
    ProfileStationData picked;  // a station near the middle of the line, with its decays
};

ProfileStationData stationReadout(const core::Line& line, qsizetype index)
{
    // The index isn't checked here. Callers pass 1200 after testing the station count, or loop
    // below the count.
    ProfileStationData data;
    const core::Station& station = line.stations[index];
    data.lineName = line.id;
    data.station = station.station;
    data.decays = mainwindow::buildStationTemDecays(station);
    return data;
}

// One generated 2,000-station line (Z, X, Y × 30 gates), read back through the real import.
const SurveyLine& surveyLine()
{
    // Built at the first call and kept until the process ends, so the costly import runs once. A
    // failed build is kept as well and isn't tried again.
    static const SurveyLine line = [] {
        // Static too, so the folder outlives the lambda and is removed at exit.
        static QTemporaryDir folder;
        testsupport::SurveyProjectOptions options;
        options.lines = 1;
        options.stations = 2000;
        options.gates = 30;
        const testsupport::SurveyDataset survey = testsupport::makeSurveyDataset(folder.path(), options);
        SurveyLine out;
        // Leaves the series empty, which SetUp() asserts against, so the tests stop there instead
        // of running on no data.
        if (!survey.ok || survey.dataset.lines.isEmpty())
            return out;
        out.line = survey.dataset.lines.first();
        out.series = mainwindow::buildLineProfileSeries(out.line, out.line.id);
        // On a shorter line the picked station stays without decays.
        if (out.line.stations.size() > 1200)
            out.picked = stationReadout(out.line, 1200);
        return out;
    }();
    return line;
}

const QList<ui::ProfileSeries>& surveyLineSeries()
{
    return surveyLine().series;
}

class ProfileWindowPictures : public ProfileWindowTestBase {
protected:
    void SetUp() override
    {
        ProfileWindowTestBase::SetUp();
        // A fatal failure in SetUp() keeps the test body from running.
        ASSERT_FALSE(surveyLineSeries().isEmpty());
        open();
        window->resize(1600, 900);
        window->show();
        window->setLineChoices({"L1000", "L1010"}, {"/survey/L1000", "/survey/L1010"}, "/survey/L1000");
        window->setSeries(surveyLineSeries());
        QApplication::processEvents();
    }
};

TEST_F(ProfileWindowPictures, OneRowWithLegendAndAmplitudeTicks)
{
    child<QCheckBox>(window, "ProfileShowDecayCheck");  // the decay pane stays closed here
    for (QCheckBox* box : window->findChildren<QCheckBox*>()) {
        if (box->text() == "Legend")
            box->setChecked(true);
    }
    QApplication::processEvents();
    QCustomPlot* plot = probe().mainPlot();
    EXPECT_TRUE(plot->legend->visible());
    // The suffix "(log/linear)" is 12 characters long, so the unit in front of it doesn't matter
    // here.
    EXPECT_EQ(plot->yAxis->label().right(12), "(log/linear)");
    // Every amplitude tick is labelled with an amplitude, not an axis value.
    QVector<double> ticks, sub;
    QVector<QString> labels;
    // Asks the axis's own ticker for the range now shown, which gives the labels without reading
    // them off the picture.
    plot->yAxis->ticker()->generate(plot->yAxis->range(), QLocale::c(), 'g', 6, ticks, &sub, &labels);
    EXPECT_GE(ticks.size(), 3);
    for (const QString& label : labels)
        EXPECT_FALSE(label.isEmpty());
    testsupport::saveScreenshot(window, "profile-one-row-loglinear");
}

TEST_F(ProfileWindowPictures, ThreeSpreadRowsInThreeScales)
{
    probe().setStackedRowCount(3);
    probe().spread();
    const QList<QString> modes = {"Log/linear", "Log", "Linear"};
    for (int row = 0; row < 3; ++row) {
        // The style buttons act on the editing row, so the row must be selected before its button
        // is set.
        probe().selectEditingRow(row);
        for (QRadioButton* radio : child<QWidget>(window, "ProfileStyleSection")->findChildren<QRadioButton*>()) {
            if (radio->text() == modes[row])
                radio->setChecked(true);
        }
    }
    QApplication::processEvents();
    EXPECT_EQ(probe().rows()[1].scaleMode, ProfileScaleLog);
    EXPECT_EQ(probe().rows()[2].scaleMode, ProfileScaleLinear);
    // Thirty gates over three rows make blocks of ten, which leaves channels 21 to 30 for the
    // third.
    EXPECT_TRUE(probe().stackedPlots()[1]->xAxis->label().contains(QString::fromUtf8("Ch 21–30")));
    testsupport::saveScreenshot(window, "profile-three-rows-spread");
}

TEST_F(ProfileWindowPictures, MonochromeWithEveryFifthChannelEmphasised)
{
    child<QRadioButton>(window, "ProfileColourMono")->setChecked(true);
    auto* emphasis = child<QComboBox>(window, "ProfileEmphasiseNth");
    emphasis->setCurrentIndex(emphasis->findData(5));
    for (auto* panel : window->findChildren<ui::CollapsiblePanel*>())
        panel->setExpanded(true);  // the left panel fully expanded
    QApplication::processEvents();
    int opaque = 0;
    // Emphasised curves are opaque and the other monochrome curves translucent, so alpha 255 picks
    // out the emphasised ones.
    for (QCPGraph* g : probe().graphs(0))
        opaque += g->visible() && g->pen().color().alpha() == 255 ? 1 : 0;
    EXPECT_EQ(opaque, 3 * 6);  // gates 1, 6, ..., 26 of three components
    testsupport::saveScreenshot(window, "profile-mono-emphasis-panel-expanded");
}

// Counts the pixels that differ in colour or alpha. Images of unequal size give -1, which fails a
// comparison with 0 instead of passing as equal. Both images are first converted to ARGB32, so
// that each pixel is one QRgb whatever format it came in.
int differingPixels(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return -1;
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    int n = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col)
            n += p[col] != q[col] ? 1 : 0;
    }
    return n;
}

// The plot as shown, drawn the old way (pixmap buffers, every curve on this thread) or banded.
QImage shownPlot(QCustomPlot* plot, bool banded)
{
    // The cast isn't checked, so each plot passed in must be a QPlotWidget.
    auto* widget = qobject_cast<QPlotWidget*>(plot);
    widget->setImagePaintBuffers(banded);
    // This switch is static: it applies to the curves of other plots too and stays as set after
    // the call.
    ui::SegmentCurveGraph::setBandedDrawingEnabled(banded);
    // Redraws with the new settings; without it the grab could show curves drawn under the
    // previous ones.
    plot->replot();
    return plot->grab().toImage();
}

// The plot drawn straight into an image at a device pixel ratio of 2.
QImage plotAtRatioTwo(QCustomPlot* plot, bool banded)
{
    ui::SegmentCurveGraph::setBandedDrawingEnabled(banded);
    // Twice the plot's size in pixels, and with the ratio of 2 the painter still works in plot
    // coordinates: a 600 by 400 plot fills 1200 by 800 pixels. The ratio has to be set before the
    // painter is opened on the image.
    QImage image(plot->size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    // A new QImage holds undefined pixels, which would make two equal drawings differ.
    image.fill(Qt::white);
    QCPPainter painter(&image);
    plot->toPainter(&painter, plot->width(), plot->height());
    return image;
}

// Drawing the curves in bands on several threads gives the picture drawn on one thread, to the
// pixel: colour and monochrome curves with dotted components and emphasised gates, curves cut by a
// zoomed axis rectangle, stacked rows, and a device pixel ratio of 2.
TEST_F(ProfileWindowPictures, CurvesDrawnInBandsGiveTheOneThreadPicture)
{
    struct Case {
        const char* name;
        std::function<void()> set;
    };
    // The cases build on each other, as the window isn't reset between them: the zoomed case is
    // still monochrome with emphasis, and so are the three rows.
    const std::vector<Case> cases = {
        {"one row", [] {}},
        {"monochrome, every fifth gate emphasised",
         [this] {
             child<QRadioButton>(window, "ProfileColourMono")->setChecked(true);
             auto* emphasis = child<QComboBox>(window, "ProfileEmphasiseNth");
             emphasis->setCurrentIndex(emphasis->findData(5));
         }},
        {"zoomed into the middle",
         [this] {
             QCustomPlot* plot = probe().mainPlot();
             const QCPRange x = plot->xAxis->range(), y = plot->yAxis->range();
             // Keeps the middle fifth of the stations and the middle two fifths of the values, so
             // 0..100 becomes 40..60 and 30..70. Curves then run past the axis rectangle on its
             // sides.
             plot->xAxis->setRange(x.center() - x.size() / 10, x.center() + x.size() / 10);
             plot->yAxis->setRange(y.center() - y.size() / 5, y.center() + y.size() / 5);
         }},
        {"three spread rows",
         [this] {
             probe().setStackedRowCount(3);
             probe().spread();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.set();
        QApplication::processEvents();
        QList<QCustomPlot*> plots{probe().mainPlot()};
        plots.append(probe().stackedPlots());
        for (QCustomPlot* plot : std::as_const(plots)) {
            if (!plot->isVisible())
                continue;
            SCOPED_TRACE(plot->objectName().toStdString());
            const QImage before = shownPlot(plot, false);
            const quint64 runs = ui::SegmentCurveGraph::bandedRuns();
            const QImage banded = shownPlot(plot, true);
            // Proves that the second picture really took the banded path. Otherwise two one-thread
            // pictures would match and the test would show nothing.
            EXPECT_GT(ui::SegmentCurveGraph::bandedRuns(), runs);
            EXPECT_EQ(differingPixels(before, banded), 0);
        }
    }
    // Runs on the main plot in the state the last case left, with three rows.
    QCustomPlot* plot = probe().mainPlot();
    const QImage before = plotAtRatioTwo(plot, false);
    const quint64 runs = ui::SegmentCurveGraph::bandedRuns();
    const QImage banded = plotAtRatioTwo(plot, true);
    EXPECT_GT(ui::SegmentCurveGraph::bandedRuns(), runs);
    EXPECT_EQ(differingPixels(before, banded), 0);
    // Leaves the shared switch on for the tests that follow in this process.
    ui::SegmentCurveGraph::setBandedDrawingEnabled(true);
    testsupport::saveScreenshot(window, "profile-banded-three-rows");
}

TEST_F(ProfileWindowPictures, TauOnTwoRows)
{
    ui::saveTauRanges({{3, 10}, {11, 20}});
    probe().setStackedRowCount(2);
    for (QCheckBox* box : window->findChildren<QCheckBox*>()) {
        if (box->text() == "Tau")
            box->setChecked(true);
    }
    QApplication::processEvents();
    // The second row's plot must get its own Tau axis, not just the main one.
    for (QCustomPlot* plot : {probe().mainPlot(), probe().stackedPlots()[0]}) {
        EXPECT_TRUE(plot->yAxis2->visible());
        EXPECT_EQ(plot->yAxis2->label(), "Tau (ms)");
    }
    testsupport::saveScreenshot(window, "profile-tau-two-rows");
}

// Returns the first box with this text, or null if there is none. The callers here use the result
// without a check, so a renamed box ends in a crash rather than a failed expectation.
QCheckBox* boxNamed(QWidget* window, const QString& text)
{
    for (QCheckBox* box : window->findChildren<QCheckBox*>()) {
        if (box->text() == text)
            return box;
    }
    return nullptr;
}

TEST_F(ProfileWindowPictures, DecayPlotWithTauFitsHoverAndStationValues)
{
    // Stops early if the line was too short for a picked station; the hover below reads its first
    // decay.
    ASSERT_EQ(surveyLine().picked.decays.size(), 3);
    ui::saveTauRanges({{3, 10}, {11, 20}});
    child<QCheckBox>(window, "ProfileShowDecayCheck")->setChecked(true);
    boxNamed(window, "Table")->setChecked(true);
    boxNamed(window, "Tau")->setChecked(true);
    window->setStationData(surveyLine().picked);
    QApplication::processEvents();
    QCustomPlot* decay = probe().decayPlot();
    // Brings layout and ranges up to date before coordinates are turned into pixels for the hover.
    decay->replot();
    EXPECT_EQ(decay->yAxis->label().right(12), "(log/linear)");
    int fits = 0;
    // Fit curves are told apart from measured decays by their empty name.
    for (int i = 0; i < decay->graphCount(); ++i)
        fits += decay->graph(i)->visible() && decay->graph(i)->name().isEmpty() ? 1 : 0;
    EXPECT_GE(fits, 2);
    // Hover a gate on the decay plot: both sides are marked at that gate.
    const auto [time, amplitude, gate] = surveyLine().picked.decays.first().samples.at(8);
    // The value axis holds scaled values, not amplitudes. The amplitude must pass through the same
    // scale and linear limit as the row before coordToPixel() can place it on the curve.
    const double y = amplitudeToAxis(amplitude, ProfileScaleLogLinear, probe().rows()[0].linearLimit);
    probe().updateDecayHover(decay, QPointF(decay->xAxis->coordToPixel(time), decay->yAxis->coordToPixel(y)).toPoint());
    EXPECT_TRUE(probe().decayTracer()->visible());
    EXPECT_TRUE(probe().mainTracer()->visible());
    auto* table = child<QTableWidget>(window, "ProfileStationValuesTable");
    // Channel, time and one column for each of the three components.
    ASSERT_GE(table->columnCount(), 5);
    EXPECT_EQ(table->horizontalHeaderItem(0)->text(), "Ch #");
    EXPECT_EQ(table->horizontalHeaderItem(1)->text(), "Time (ms)");
    QApplication::processEvents();
    testsupport::saveScreenshot(window, "profile-decay-tau-hover-table");
}

TEST_F(ProfileWindowPictures, ThreeRowsWithTheirOwnDecayPlots)
{
    probe().setStackedRowCount(3);
    probe().spread();
    child<QCheckBox>(window, "ProfileShowDecayCheck")->setChecked(true);
    boxNamed(window, "Indiv.")->setChecked(true);
    window->setStationData(surveyLine().picked);
    QApplication::processEvents();
    // The first row uses the main decay plot, so three rows need two more.
    ASSERT_EQ(probe().decayRowPlots().size(), 2);
    // The stacked plots share their time axis: the top one leaves out its tick labels and the
    // bottom one carries them.
    EXPECT_FALSE(probe().decayPlot()->xAxis->tickLabels());
    EXPECT_TRUE(probe().decayRowPlots()[1]->xAxis->tickLabels());
    testsupport::saveScreenshot(window, "profile-decay-three-rows");
}

TEST_F(ProfileWindowPictures, AnalysisPreviewShadesFlaggedStations)
{
    // Z's late gates that sink below zero over resistive ground.
    putProject("decayAnalysis/selectedComponentKeys", QStringList{"z"});
    putProject("decayAnalysis/minTimeMs", 5.0);
    putProject("decayAnalysis/minAbsAmplitude", 0.0005);
    putProject("decayAnalysis/minStrongNegativeSamples", 2);
    putProject("decayAnalysis/minConsecutiveNegative", 2);
    putProject("decayAnalysis/minNegativeFractionPercent", 40.0);
    // Loaded from the keys just stored, so the search below judges stations by the thresholds set
    // for this test.
    const ui::ProfileAnalysisSettings settings = ui::loadProfileAnalysisSettings();
    // The station whose Z decay sinks furthest below zero.
    ProfileStationData flagged;
    double deepest = 0.0;
    for (qsizetype i = 0; i < surveyLine().line.stations.size(); ++i) {
        const ProfileStationData data = stationReadout(surveyLine().line, i);
        for (const ui::StationTemDecay& d : data.decays) {
            std::vector<ui::DecaySample> samples;
            // The evaluation takes time and amplitude; the gate index is dropped.
            for (const auto& [time, amplitude, gate] : d.samples)
                samples.push_back({time, amplitude});
            const ui::DecayEvaluation result = ui::evaluateDecay(samples, settings.thresholds());
            // The depth starts at 0 and must be exceeded, so a station needs a real negative area,
            // and the first of equal ones is kept. Matches in X or Y don't count, as Z is the one
            // selected component.
            if (d.componentKey == "Z" && result.matches && result.integratedNegativeMagnitude > deepest) {
                deepest = result.integratedNegativeMagnitude;
                flagged = data;
            }
        }
    }
    ASSERT_FALSE(flagged.decays.isEmpty());
    child<QCheckBox>(window, "ProfileShowDecayCheck")->setChecked(true);
    boxNamed(window, "Legend")->setChecked(true);
    boxNamed(window, "Analysis")->setChecked(true);
    window->setStationData(flagged);
    QApplication::processEvents();
    ASSERT_FALSE(probe().analysisItems().isEmpty());
    EXPECT_FALSE(probe().analysisItems()[0].isEmpty());
    // One of one, although the station has three decays: just Z was selected for the analysis.
    EXPECT_EQ(probe().analysisStatus(), "Current station matches 1 of 1 visible series.");
    double shaded = 0.0;
    for (QCPAbstractItem* item : probe().analysisItems()[0]) {
        auto* rect = qobject_cast<QCPItemRect*>(item);
        // Rectangle corners are in axis coordinates, so the difference is a length along the line
        // in metres.
        shaded += rect->bottomRight->coords().x() - rect->topLeft->coords().x();
    }
    // Printed as information; no expectation rests on the shaded length.
    std::fprintf(stderr, "shaded %.0f m of the line in %d intervals\n", shaded, int(probe().analysisItems()[0].size()));
    const QList<ui::ProfileLegendEntry> entries = window->legendEntries();
    ASSERT_FALSE(entries.isEmpty());
    // The shading's entry comes after those of the curves.
    EXPECT_EQ(entries.last().brush.color(), ui::decayAnalysisShadeColour());
    testsupport::saveScreenshot(window, "profile-analysis-preview");
}

}  // namespace
