// The profile window on a 2,000-station line of 3 components × 40 gates (120 TEM series) straight
// from the survey generator's model.

#include "settings/AppSettings.h"
#include "survey-gen/SurveyGen.h"
#include "ui/common/widgets/QPlotWidget.h"
#include "ui/common/widgets/SegmentCurveGraph.h"
#include "ui/common/TauSettings.h"
#include "views/AmplitudeScale.h"
#include "views/profile/DecayAnalysis.h"
#include "views/profile/TauProfile.h"
#include "views/ProfileRowSettings.h"
#include "views/widgets/ProfileWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QMouseEvent>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

class ProfileWindowProbe {
public:
    static void setRows(ProfileWindow& w, int n) { w.setStackedRowCount(n); }
    static void spread(ProfileWindow& w) { w.handleSpreadChannelsClicked(); }
    static QPlotWidget* mainPlot(ProfileWindow& w) { return w.mainPlot; }
    static QPlotWidget* decayPlot(ProfileWindow& w) { return w.decayPlot; }
    static void check(QCheckBox* box) { box->setChecked(true); }
    // Decay pane, Indiv., Tau and Analysis on.
    static void showEverything(ProfileWindow& w)
    {
        check(w.decayCheck);
        check(w.individualDecayCheck);
        check(w.tauCheck);
        check(w.analysisCheck);
    }
    static void refreshDecayPlots(ProfileWindow& w) { w.refreshDecayPlots(); }
    static void replotProfiles(ProfileWindow& w) { w.replotProfiles(); }
    static void refreshStationTable(ProfileWindow& w) { w.refreshStationTable(); }
    static void decayHover(ProfileWindow& w, const QPoint& at) { w.updateDecayHover(w.decayPlot, at); }
};

namespace {

QList<ui::ProfileSeries> makeSeries()
{
    surveygen::Options options;
    options.seed = 20261217;
    options.lines = 1;
    options.stations = 2000;
    options.components = 3;
    options.gates = 40;
    const surveygen::SurveyModel model(options);
    const surveygen::Layout& layout = model.layout();
    QList<ui::ProfileSeries> out;
    std::vector<int> temChannels;
    for (std::size_t c = 0; c < layout.channels.size(); ++c) {
        if (layout.channels[c].role == surveygen::Role::TemComponent)
            temChannels.push_back(int(c));
    }
    for (const int c : temChannels) {
        const surveygen::Channel& channel = layout.channels[c];
        for (int g = 0; g < channel.count; ++g) {
            ui::ProfileSeries s;
            s.kind = 1;
            s.component = QString::fromStdString(channel.temComponentId).toUpper();
            s.componentLabel = QString::fromStdString(channel.temComponentId);
            s.gateIndex = g;
            s.gateTimeMs = g < int(model.gateTimesMs().size()) ? model.gateTimesMs()[g] : NAN;
            s.hasGateTimes = true;
            s.units = QString::fromStdString(channel.unit);
            s.name = QStringLiteral("%1 CH%2").arg(s.componentLabel).arg(g + 1, 2, 10, QLatin1Char('0'));
            s.points.reserve(model.stationCount());
            out.append(s);
        }
    }
    std::vector<surveygen::Number> values(std::size_t(layout.valueCount));
    for (int k = 0; k < model.stationCount(); ++k) {
        model.station(0, k, values.data());
        int series = 0;
        for (const int c : temChannels) {
            const surveygen::Channel& channel = layout.channels[c];
            for (int g = 0; g < channel.count; ++g) {
                const double v = surveygen::toDouble(values[layout.firstValue[c] + g], channel.style, channel.decimals);
                out[series++].points.append({k * 25.0, v});
            }
        }
    }
    return out;
}

const QList<ui::ProfileSeries>& series()
{
    static const QList<ui::ProfileSeries> s = makeSeries();
    return s;
}

struct ProfileFixture {
    QTemporaryDir project;
    std::unique_ptr<ProfileWindow> window;
    ProfileFixture()
    {
        settings::AppSettings::instance().io().setProjectFolder(project.path());
        window = std::make_unique<ProfileWindow>();
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        window->resize(1600, 900);
        window->show();
        QApplication::processEvents();
    }
    ~ProfileFixture()
    {
        window.reset();
        settings::AppSettings::instance().io().setProjectFolder(QString());
    }
};

void BM_SetSeriesOneRow(benchmark::State& state)
{
    ProfileFixture f;
    const QList<ui::ProfileSeries>& s = series();
    for (auto _ : state)
        f.window->setSeries(s);  // re-plots, up to the queued repaint
    state.counters["series"] = double(s.size());
}
BENCHMARK(BM_SetSeriesOneRow)->Unit(benchmark::kMillisecond);

void BM_SetSeriesFourSpreadRows(benchmark::State& state)
{
    ProfileFixture f;
    f.window->setSeries(series());
    ProfileWindowProbe::setRows(*f.window, 4);
    ProfileWindowProbe::spread(*f.window);
    for (auto _ : state)
        f.window->setSeries(series());
}
BENCHMARK(BM_SetSeriesFourSpreadRows)->Unit(benchmark::kMillisecond);

// The plot drawn into a 1600 × 900 image, antialiased, once per iteration.
void drawRepeatedly(benchmark::State& state, QCustomPlot* plot)
{
    QImage image(1600, 900, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        image.fill(Qt::white);
        QCPPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        plot->toPainter(&painter, 1600, 900);
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}

void BM_DrawMainPlot(benchmark::State& state)
{
    ProfileFixture f;
    f.window->setSeries(series());
    QPlotWidget* plot = ProfileWindowProbe::mainPlot(*f.window);
    plot->resize(1600, 900);
    plot->replot();
    drawRepeatedly(state, plot);
}
BENCHMARK(BM_DrawMainPlot)->Unit(benchmark::kMillisecond);

// The plot redrawn into its own paint buffers, as the window does after a line step; with 0 the
// cursor's layer shares the curves' buffer, with 1 it has its own (what the window does).
void BM_ReplotMainPlot(benchmark::State& state)
{
    ProfileFixture f;
    f.window->setSeries(series());
    QPlotWidget* plot = ProfileWindowProbe::mainPlot(*f.window);
    if (QCPLayer* cursor = plot->layer(QStringLiteral("cursor")))
        cursor->setMode(state.range(0) ? QCPLayer::lmBuffered : QCPLayer::lmLogical);
    plot->replot();
    for (auto _ : state)
        plot->replot();
}
BENCHMARK(BM_ReplotMainPlot)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The same redraw with every curve drawn on the calling thread (the drawing before the bands).
void BM_ReplotMainPlotOneThread(benchmark::State& state)
{
    ui::SegmentCurveGraph::setBandedDrawingEnabled(false);
    BM_ReplotMainPlot(state);
    ui::SegmentCurveGraph::setBandedDrawingEnabled(true);
}
BENCHMARK(BM_ReplotMainPlotOneThread)->Arg(1)->Unit(benchmark::kMillisecond);

// The same curves one pixel wide: the floor the 2-pixel antialiased strokes are measured against.
void BM_DrawMainPlotHairlines(benchmark::State& state)
{
    ProfileFixture f;
    f.window->setSeries(series());
    QPlotWidget* plot = ProfileWindowProbe::mainPlot(*f.window);
    for (int i = 0; i < plot->graphCount(); ++i) {
        QPen pen = plot->graph(i)->pen();
        pen.setWidthF(1.0);
        plot->graph(i)->setPen(pen);
    }
    drawRepeatedly(state, plot);
}
BENCHMARK(BM_DrawMainPlotHairlines)->Unit(benchmark::kMillisecond);

void BM_LogLinearTicksTwelveDecades(benchmark::State& state)
{
    const double end = amplitudeToAxis(1e12, ProfileScaleLogLinear, 1.0);
    for (auto _ : state) {
        const QVector<double> ticks = amplitudeTickValues(-end, end, ProfileScaleLogLinear, 1.0);
        const QVector<double> thinned = thinTicksBySpacing(ticks, 2 * end * 20 / 800);
        QStringList labels;
        for (const double t : thinned)
            labels.append(amplitudeTickLabel(t, ProfileScaleLogLinear, 1.0, QLocale::c()));
        benchmark::DoNotOptimize(labels);
    }
}
BENCHMARK(BM_LogLinearTicksTwelveDecades)->Unit(benchmark::kMicrosecond);

// Two Tau ranges over three components of the line: 12,000 fits.
void BM_BuildTauSeries(benchmark::State& state)
{
    ui::ProfileAnalysisSettings settings;
    settings.tauRanges = {{3, 10}, {11, 20}};
    settings.tauFitOptions.method = 1;
    int curves = 0;
    for (auto _ : state) {
        const QList<ui::TauSeries> tau = ui::buildTauSeries(series(), ProfileRowSettings(), settings);
        curves = int(tau.size());
        benchmark::DoNotOptimize(tau);
    }
    state.counters["curves"] = curves;
}
BENCHMARK(BM_BuildTauSeries)->Unit(benchmark::kMillisecond);

// The three decays of one station of the line, as the main window hands them over.
ProfileStationData stationOf(int index)
{
    ProfileStationData data;
    data.lineName = QStringLiteral("L1000");
    data.station = series().first().points.value(index).x();
    for (const ui::ProfileSeries& s : series()) {
        if (data.decays.isEmpty() || data.decays.last().componentKey != s.component) {
            ui::StationTemDecay d;
            d.id = QStringLiteral("L1000|%1|%2").arg(index).arg(s.component);
            d.component = s.componentLabel;
            d.componentKey = s.component;
            d.label = s.componentLabel;
            d.units = s.units;
            data.decays.append(d);
        }
        data.decays.last().samples.append({s.gateTimeMs, s.points.value(index).y(), s.gateIndex});
    }
    return data;
}

struct DecayFixture : ProfileFixture {
    explicit DecayFixture(int rows)
    {
        ui::saveTauRanges({{3, 10}, {11, 20}});
        window->setSeries(series());
        ProfileWindowProbe::setRows(*window, rows);
        ProfileWindowProbe::spread(*window);
        ProfileWindowProbe::showEverything(*window);
        window->setStationData(stationOf(1000));
        QApplication::processEvents();
    }
};

void BM_RefreshDecayPlotsThreeRowsTauAndAnalysis(benchmark::State& state)
{
    DecayFixture f(3);
    for (auto _ : state)
        ProfileWindowProbe::refreshDecayPlots(*f.window);
}
BENCHMARK(BM_RefreshDecayPlotsThreeRowsTauAndAnalysis)->Unit(benchmark::kMillisecond);

void BM_ReplotProfilesOneRowWithTau(benchmark::State& state)
{
    DecayFixture f(1);
    for (auto _ : state)
        ProfileWindowProbe::replotProfiles(*f.window);
}
BENCHMARK(BM_ReplotProfilesOneRowWithTau)->Unit(benchmark::kMillisecond);

// Pointer moves over the main plot's 120 series, alternating between two places; with
// handleEvents the window's events are handled after each, so whatever a move redraws is drawn.
void moveOverMainPlot(benchmark::State& state, bool handleEvents)
{
    DecayFixture f(1);
    QPlotWidget* plot = ProfileWindowProbe::mainPlot(*f.window);
    plot->replot();
    const QPoint centre = plot->axisRect()->center();
    int i = 0;
    for (auto _ : state) {
        const QPointF at(centre.x() + (i++ % 2 ? 37 : -41), centre.y());
        QMouseEvent move(QEvent::MouseMove, at, plot->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(plot, &move);
        if (handleEvents)
            QApplication::processEvents();
    }
}

void BM_MouseMoveOverMainPlot(benchmark::State& state) { moveOverMainPlot(state, false); }
BENCHMARK(BM_MouseMoveOverMainPlot)->Unit(benchmark::kMicrosecond);

void BM_MouseMoveOverMainPlotDrawn(benchmark::State& state) { moveOverMainPlot(state, true); }
BENCHMARK(BM_MouseMoveOverMainPlotDrawn)->Unit(benchmark::kMillisecond);

void BM_DecayHover(benchmark::State& state)
{
    DecayFixture f(1);
    QPlotWidget* plot = ProfileWindowProbe::decayPlot(*f.window);
    plot->replot();
    const QPoint centre = plot->axisRect()->center();
    int i = 0;
    for (auto _ : state)
        ProfileWindowProbe::decayHover(*f.window, centre + QPoint(i++ % 2 ? 20 : -20, 0));
}
BENCHMARK(BM_DecayHover)->Unit(benchmark::kMicrosecond);

void BM_RefreshStationTable(benchmark::State& state)
{
    DecayFixture f(1);
    for (auto _ : state)
        ProfileWindowProbe::refreshStationTable(*f.window);
}
BENCHMARK(BM_RefreshStationTable)->Unit(benchmark::kMillisecond);

}  // namespace
