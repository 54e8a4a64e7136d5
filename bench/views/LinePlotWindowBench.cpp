// The line plot on a 10,000-station line: three rows of two fields from a provider of precomputed
// curves, offscreen at 1600 × 900.

#include "settings/AppSettings.h"
#include "ui/common/widgets/QPlotWidget.h"
#include "views/lineplot/widgets/LinePlotWindow.h"

#include <QApplication>
#include <QHash>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace {

constexpr int kStations = 10000;

struct Fixture {
    QHash<QString, LinePlotWindow::Curve> curves;
    std::unique_ptr<LinePlotWindow> window;

    Fixture()
    {
        const char* names[] = {"Easting", "DEM", "TxHeight", "MagTMI", "PLNI", "Tau"};
        for (int f = 0; f < 6; ++f) {
            LinePlotWindow::Curve curve;
            curve.unit = QStringLiteral("m");
            curve.points.reserve(kStations);
            for (int k = 0; k < kStations; ++k) {
                const double x = 1000.0 + k * 5.0;
                const double v = (k % 997 == 0) ? std::nan("") : 100.0 * std::sin(k * 0.001 * (f + 1)) + f * 10.0 + (k % 7);
                curve.points.append(QPointF(x, v));
            }
            curves.insert(QString::fromLatin1(names[f]), curve);
        }
        // Three rows of two fields, the second of each on the right axis.
        QString rows;
        for (int r = 0; r < 3; ++r)
            rows += QStringLiteral(R"({"channels":[{"name":"%1"},{"name":"%2","axis":"right"}],"showLegend":true},)")
                        .arg(QLatin1String(names[2 * r]), QLatin1String(names[2 * r + 1]));
        rows.chop(1);
        settings::AppSettings::instance().io().setValue(settings::Scope::Project,
                                                        QStringLiteral("linePlot/configuration"),
                                                        QStringLiteral(R"({"rows":[%1]})").arg(rows));
        window = std::make_unique<LinePlotWindow>();
        window->setCurveProvider([this](const LinePlotWindow::Channel& c) { return curves.value(c.name); });
        window->resize(1600, 900);
        window->show();
        QApplication::processEvents();
    }
};

// Never destroyed: the window must not outlive the application object at exit.
Fixture& fixture()
{
    static Fixture* f = new Fixture;
    return *f;
}

void BM_RefreshCurves(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state)
        f.window->refreshCurves();
    state.SetLabel("3 rows x 2 fields x 10,000 stations");
}

void BM_PanOneRow(benchmark::State& state)
{
    Fixture& f = fixture();
    f.window->refreshCurves();
    QCPAxis* axis = f.window->rowPlots()[1].plot->xAxis;
    double shift = 0.0;
    for (auto _ : state) {
        shift = shift > 5000 ? 0.0 : shift + 25.0;
        axis->setRange(11000.0 + shift, 31000.0 + shift);
    }
}

void BM_UpdateHover(benchmark::State& state)
{
    Fixture& f = fixture();
    f.window->refreshCurves();
    f.window->setStationRange(1000.0, 51000.0);
    QPlotWidget* plot = f.window->rowPlots()[1].plot;
    plot->replot(QCustomPlot::rpImmediateRefresh);
    const QRect rect = plot->axisRect()->rect();
    int step = 0;
    for (auto _ : state) {
        const QPointF at(rect.left() + (step++ % rect.width()), rect.center().y());
        QMouseEvent event(QEvent::MouseMove, at, plot->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        f.window->updateHover(plot, 1, &event);
    }
}

void BM_DrawWindow(benchmark::State& state)
{
    Fixture& f = fixture();
    f.window->refreshCurves();
    f.window->setStationRange(1000.0, 51000.0);
    QImage image(1600, 900, QImage::Format_ARGB32_Premultiplied);
    const bool replot = state.range(0) != 0;
    for (auto _ : state) {
        if (replot)
            for (const LinePlotWindow::RowPlot& row : f.window->rowPlots())
                row.plot->replot(QCustomPlot::rpImmediateRefresh);
        QPainter painter(&image);
        f.window->render(&painter);
    }
    state.SetLabel(replot ? "plots redrawn, then the window" : "the window from the plots' buffers");
}

// Read on every station range the sections push: it lays the first row out for its current ranges.
void BM_PlotAreaGlobalRect(benchmark::State& state)
{
    Fixture& f = fixture();
    f.window->refreshCurves();
    f.window->setStationRange(1000.0, 51000.0);
    for (auto _ : state)
        benchmark::DoNotOptimize(f.window->plotAreaGlobalRect());
}

BENCHMARK(BM_RefreshCurves)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PanOneRow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UpdateHover)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DrawWindow)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlotAreaGlobalRect)->Unit(benchmark::kMicrosecond);

}  // namespace
