// The plan map window with two million samples of a generated 1,000-line × 2,000-station survey,
// 1920 × 1080, offscreen: taking the samples, repainting, changing the footprint and the field,
// and the memory the samples add.

#include "common/BenchRun.h"
#include "core/PerfLog.h"
#include "heatmap/widgets/PlanMapRasterWidget.h"
#include "platform/ProcessMemory.h"
#include "survey-gen/SurveyGen.h"
#include "views/widgets/PlanMapWindow.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QImage>
#include <QLineEdit>
#include <QStandardPaths>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

using Sample = PlanMapWindow::PlanMapSample;

double valueOf(const surveygen::Channel& channel, const surveygen::Number& n)
{
    return surveygen::toDouble(n, channel.style, channel.decimals);
}

// Samples straight from the generator's model (importing two million stations is not what is
// measured): elevation as RL and as the "core:dem" field, a conductivity as depth stand-in and as
// an auxiliary channel, so that field switches have real values to colour.
planmap::SampleList makeSamples()
{
    surveygen::Options options;
    options.seed = 20261216;
    options.lines = 1000;
    options.stations = 2000;
    options.components = 1;
    options.gates = surveygen::kMinGates;
    const surveygen::SurveyModel model(options);
    const surveygen::Layout& layout = model.layout();
    int east = -1, north = -1, dem = -1, conductivity = -1;
    for (std::size_t c = 0; c < layout.channels.size(); ++c) {
        switch (layout.channels[c].role) {
        case surveygen::Role::Easting:
            east = int(c);
            break;
        case surveygen::Role::Northing:
            north = int(c);
            break;
        case surveygen::Role::Dem:
            dem = int(c);
            break;
        case surveygen::Role::CdiConductivity:
            conductivity = int(c);
            break;
        default:
            break;
        }
    }
    const QString demKey = QStringLiteral("core:dem");
    const QString auxKey = QStringLiteral("COND_L10");
    std::vector<surveygen::Number> values(std::size_t(layout.valueCount));
    planmap::SampleList out;
    out.reserve(qsizetype(model.lineCount()) * model.stationCount());
    for (int line = 0; line < model.lineCount(); ++line) {
        const QString path = QStringLiteral("/survey/project/L%1.qirline").arg(line + 1);
        const QString key = QStringLiteral("L%1").arg(line + 1);
        for (int k = 0; k < model.stationCount(); ++k) {
            model.station(line, k, values.data());
            Sample s;
            s.linePath = path;
            s.lineKey = key;
            s.station = k * 25.0;
            s.easting = valueOf(layout.channels[east], values[layout.firstValue[east]]);
            s.northing = valueOf(layout.channels[north], values[layout.firstValue[north]]);
            s.rl = dem >= 0 ? valueOf(layout.channels[dem], values[layout.firstValue[dem]]) : 0.0;
            const double sigma =
                valueOf(layout.channels[conductivity], values[layout.firstValue[conductivity] + 10]);
            s.depth = sigma > 0.0 ? -std::log10(sigma) * 40.0 : NAN;
            s.coreValues.insert(demKey, s.rl);
            s.auxValues.insert(auxKey, sigma);
            out.append(s);
        }
    }
    return out;
}

const planmap::SampleList& samples()
{
    static const planmap::SampleList s = makeSamples();
    return s;
}

std::unique_ptr<PlanMapWindow> makeWindow(bool gpu)
{
    if (gpu)
        ::setenv("TESSARON_PLANMAP_GPU", "1", 1);
    else
        ::unsetenv("TESSARON_PLANMAP_GPU");
    auto w = std::make_unique<PlanMapWindow>();
    // The map alone at 1920 × 1080; the panel slides over it only when asked for.
    w->resize(1920, 1080 + 60);
    w->show();
    QApplication::processEvents();
    w->rasterWidget()->resize(1920, 1080);
    return w;
}

// Until a heatmap build after `installs` is in (a build of this size runs on a worker).
void waitForHeatmap(PlanMapWindow& w, int installs)
{
    while (w.heatmapInstallCount() <= installs)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// A list whose records no one else holds, as a fresh build hands over (lines, names and extras
// stay shared).
planmap::SampleList freshSamples()
{
    planmap::SampleList copy = samples();
    copy.setRecords(QList<planmap::SampleRecord>(samples().records().cbegin(), samples().records().cend()));
    return copy;
}

void BM_SetSamples(benchmark::State& state)
{
    auto w = makeWindow(state.range(0) == 1);
    for (auto _ : state) {
        state.PauseTiming();
        planmap::SampleList list = freshSamples();
        state.ResumeTiming();
        w->setSamples(std::move(list));
        benchmark::DoNotOptimize(w->rasterWidget()->hasContent());
    }
    state.counters["samples"] = double(samples().size());
}
BENCHMARK(BM_SetSamples)->Arg(0)->Arg(1)->ArgName("gpu")->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Repaint(benchmark::State& state)
{
    auto w = makeWindow(state.range(0) == 1);
    w->setSamples(samples());
    heatmap::PlanMapRasterWidget* raster = w->rasterWidget();
    raster->resetView();
    QRectF view = raster->viewRect();
    if (state.range(1) == 1) {
        const QPointF centre = view.center();
        view.setSize(view.size() * std::sqrt(0.1));
        view.moveCenter(centre);
    }
    QImage frame(raster->size(), QImage::Format_ARGB32_Premultiplied);
    // The first frame after new samples may colour the image; the frames measured are repaints.
    raster->setViewRect(view, false, 0);
    raster->render(&frame);
    bool shifted = false;
    for (auto _ : state) {
        shifted = !shifted;
        raster->setViewRect(view.translated(shifted ? 7.0 : 0.0, 0.0), false, 0);
        raster->render(&frame);
        benchmark::DoNotOptimize(frame.constBits());
    }
}
BENCHMARK(BM_Repaint)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->ArgNames({"gpu", "tenth"})
    ->Unit(benchmark::kMillisecond);

// From the edit to the new cells installed (built on a worker at this size); gui_ms is the part
// the GUI thread is held for.
void BM_FootprintChange(benchmark::State& state)
{
    auto w = makeWindow(false);
    w->setSamples(samples());
    waitForHeatmap(*w, 0);
    auto* width = w->findChild<QLineEdit*>(QStringLiteral("PlanMapPointWidth"));
    int metres = 30;
    double guiMs = 0.0;
    for (auto _ : state) {
        metres = metres == 30 ? 45 : 30;
        const int installs = w->heatmapInstallCount();
        QElapsedTimer held;
        held.start();
        width->setText(QString::number(metres));
        emit width->editingFinished();
        guiMs += double(held.nsecsElapsed()) / 1e6;
        waitForHeatmap(*w, installs);
    }
    state.counters["gui_ms"] = guiMs / double(state.iterations());
}
BENCHMARK(BM_FootprintChange)->Unit(benchmark::kMillisecond)->Iterations(4);

void BM_SwitchValueField(benchmark::State& state)
{
    auto w = makeWindow(false);
    w->setSamples(samples());
    auto* combo = w->findChild<QComboBox*>(QStringLiteral("PlanMapValueCombo"));
    int field = 0;
    for (auto _ : state) {
        field = field == 0 ? 1 : 0;  // RL and Depth
        combo->setCurrentIndex(field);
    }
}
BENCHMARK(BM_SwitchValueField)->Unit(benchmark::kMillisecond)->Iterations(4);

double residentMb()
{
    return double(platform::readProcessMemoryCounters().residentBytes) / (1024.0 * 1024.0);
}

// What showing the samples adds: the samples (held once, by the window), the cells and image of the
// raster. The generator's list is built first and handed over, so it is not counted twice.
void BM_SamplesMemory(benchmark::State& state)
{
    for (auto _ : state) {
        auto w = makeWindow(false);
        planmap::SampleList list = freshSamples();
        const double before = residentMb();
        w->setSamples(std::move(list));
        state.counters["added_mb"] = residentMb() - before;
    }
}
BENCHMARK(BM_SamplesMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

// The whole footprint: window plus samples plus raster, measured from an empty process state.
void BM_WindowAndSamplesMemory(benchmark::State& state)
{
    for (auto _ : state) {
        const double before = residentMb();
        auto w = makeWindow(false);
        w->setSamples(freshSamples());
        state.counters["total_mb"] = residentMb() - before;
    }
}
BENCHMARK(BM_WindowAndSamplesMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv)
{
    benchsupport::useOffscreenPlatform();
    QStandardPaths::setTestModeEnabled(true);
    // The window's own timings of its steps, for finding where the time goes.
    return benchsupport::runBenchmarks<QApplication>(argc, argv, [] {
        if (const char* csv = std::getenv("TESSARON_BENCH_PERF_CSV"))
            perf::setPerfCsvPath(QString::fromLocal8Bit(csv));
    });
}
