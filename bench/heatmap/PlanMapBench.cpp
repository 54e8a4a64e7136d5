// A generated survey of 1,000 lines × 2,000 stations on a 1920 × 1080 plan map: the survey lines
// as paths in the default line colour, with the whole survey or a tenth of it in view, and two
// million plan samples drawn cell by cell and as one prepared image.

#include "heatmap/HeatmapBuffers.h"
#include "heatmap/widgets/PlanMapRasterWidget.h"
#include "survey-gen/SurveyGen.h"

#include <QApplication>
#include <QImage>
#include <QResizeEvent>

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

using heatmap::PlanMapRasterWidget;

struct Survey {
    QList<PlanMapRasterWidget::Path> paths;
    QList<heatmap::HeatmapCell> samples;
    QRectF bounds;
    double valueMin = INFINITY, valueMax = -INFINITY;
};

double valueOf(const surveygen::Channel& channel, const surveygen::Number& n)
{
    switch (channel.style) {
    case surveygen::NumberStyle::Integer:
        return double(n.mantissa);
    case surveygen::NumberStyle::Fixed:
        return n.mantissa / std::pow(10.0, channel.decimals);
    case surveygen::NumberStyle::Scientific:
        return n.mantissa * std::pow(10.0, n.exponent - channel.decimals);
    }
    return NAN;
}

// Positions from the generator's model directly: importing two million stations would take
// minutes and is not what is measured here.
const Survey& survey()
{
    static const Survey s = [] {
        surveygen::Options options;
        options.seed = 20261216;
        options.lines = 1000;
        options.stations = 2000;
        options.components = 1;
        options.gates = surveygen::kMinGates;
        const surveygen::SurveyModel model(options);
        const surveygen::Layout& layout = model.layout();
        int east = -1, north = -1, conductivity = -1;
        for (std::size_t c = 0; c < layout.channels.size(); ++c) {
            const surveygen::Role role = layout.channels[c].role;
            if (role == surveygen::Role::Easting)
                east = int(c);
            else if (role == surveygen::Role::Northing)
                north = int(c);
            else if (role == surveygen::Role::CdiConductivity)
                conductivity = int(c);
        }
        Survey out;
        std::vector<surveygen::Number> values(std::size_t(layout.valueCount));
        out.paths.reserve(model.lineCount());
        out.samples.reserve(qsizetype(model.lineCount()) * model.stationCount());
        double x0 = INFINITY, x1 = -INFINITY, y0 = INFINITY, y1 = -INFINITY;
        for (int line = 0; line < model.lineCount(); ++line) {
            PlanMapRasterWidget::Path path;
            path.reserve(model.stationCount());
            for (int k = 0; k < model.stationCount(); ++k) {
                model.station(line, k, values.data());
                const double e = valueOf(layout.channels[east], values[layout.firstValue[east]]);
                const double n = valueOf(layout.channels[north], values[layout.firstValue[north]]);
                const int layer = layout.firstValue[conductivity] + 10;
                const double sigma = valueOf(layout.channels[conductivity], values[layer]);
                const double v = sigma > 0.0 ? std::log10(sigma) : NAN;
                path.append({e, n});
                out.samples.append({e, n, 30.0, 30.0, v, false});
                if (std::isfinite(v)) {
                    out.valueMin = std::min(out.valueMin, v);
                    out.valueMax = std::max(out.valueMax, v);
                }
                x0 = std::min(x0, e);
                x1 = std::max(x1, e);
                y0 = std::min(y0, n);
                y1 = std::max(y1, n);
            }
            out.paths.append(std::move(path));
        }
        out.bounds = QRectF(QPointF(x0, y0), QPointF(x1, y1));
        return out;
    }();
    return s;
}

void sized(QWidget& w)
{
    w.resize(1920, 1080);
    QResizeEvent event(QSize(1920, 1080), QSize(1920, 1080));
    QCoreApplication::sendEvent(&w, &event);
}

// A view of the widget's shape around the survey's centre whose area is the given fraction of
// the survey's bounding box.
QRectF viewOf(double areaFraction)
{
    const QRectF b = survey().bounds;
    const double aspect = 1920.0 / 1080.0;
    const double area = b.width() * b.height() * areaFraction;
    QRectF r(0, 0, std::sqrt(area * aspect), std::sqrt(area / aspect));
    r.moveCenter(b.center());
    return r;
}

void frames(benchmark::State& state, PlanMapRasterWidget& w, const QRectF& view)
{
    QImage frame(w.size(), QImage::Format_ARGB32_Premultiplied);
    bool shifted = false;
    for (auto _ : state) {
        // Pan by a few metres each frame, as a drag does, so nothing is reused.
        shifted = !shifted;
        w.setViewRect(view.translated(shifted ? 7.0 : 0.0, 0.0), false, 0);
        w.render(&frame);
        benchmark::DoNotOptimize(frame.constBits());
    }
}

void BM_PlanLinePaths(benchmark::State& state)
{
    const Survey& s = survey();
    PlanMapRasterWidget w;
    sized(w);
    // The data layer is hidden, as the dialogs' maps have it: the frame is the line paths.
    w.setCells({{s.bounds.center().x(), s.bounds.center().y(), s.bounds.width(), s.bounds.height(), 0.0, false}}, 0.0,
               1.0, 0.0);
    w.setRasterOverlayHidden(true);
    w.setLinePaths(s.paths);
    frames(state, w, state.range(0) == 0 ? s.bounds : viewOf(0.1));
    state.counters["points"] = double(s.paths.size()) * s.paths.first().size();
}
BENCHMARK(BM_PlanLinePaths)->Arg(0)->Arg(1)->ArgName("tenth")->Unit(benchmark::kMillisecond);

// Taking two million samples: rasterising, colouring and storing them, as every rebuild of the
// plan map does.
template <typename Widget>
void planSetCells(benchmark::State& state)
{
    const Survey& s = survey();
    Widget w;
    sized(w);
    for (auto _ : state) {
        w.setCells(s.samples, s.valueMin, s.valueMax, 0.0);
        benchmark::DoNotOptimize(w.hasContent());
    }
    state.counters["samples"] = double(s.samples.size());
}

void BM_PlanSetCells(benchmark::State& state)
{
    if (state.range(0) == 1)
        planSetCells<heatmap::GpuPlanMapRasterWidget>(state);
    else
        planSetCells<PlanMapRasterWidget>(state);
}
BENCHMARK(BM_PlanSetCells)->Arg(0)->Arg(1)->ArgName("gpu")->Unit(benchmark::kMillisecond)->Iterations(3);

// The rasterising step alone, as a worker thread may run it.
void BM_PlanBuildBuffers(benchmark::State& state)
{
    const Survey& s = survey();
    for (auto _ : state) {
        heatmap::HeatmapBuffers buffers = heatmap::buildHeatmapBuffers(s.samples, s.valueMin, s.valueMax, 0.0);
        benchmark::DoNotOptimize(buffers.valueImage.constBits());
    }
}
BENCHMARK(BM_PlanBuildBuffers)->Unit(benchmark::kMillisecond)->Iterations(3);

template <typename Widget>
void planSamples(benchmark::State& state)
{
    const Survey& s = survey();
    Widget w;
    sized(w);
    w.setCells(s.samples, s.valueMin, s.valueMax, 0.0);
    // The first frame after new cells may colour the image; the frames measured are repaints.
    QImage first(w.size(), QImage::Format_ARGB32_Premultiplied);
    w.render(&first);
    frames(state, w, s.bounds);
    state.counters["samples"] = double(s.samples.size());
}

void BM_PlanSamplesCellByCell(benchmark::State& state)
{
    planSamples<PlanMapRasterWidget>(state);
}
BENCHMARK(BM_PlanSamplesCellByCell)->Unit(benchmark::kMillisecond);

void BM_PlanSamplesOneImage(benchmark::State& state)
{
    planSamples<heatmap::GpuPlanMapRasterWidget>(state);
}
BENCHMARK(BM_PlanSamplesOneImage)->Unit(benchmark::kMillisecond);

}  // namespace
