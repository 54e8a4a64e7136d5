// A 10,000-station × 30-layer section (300,000 cells, stations 10 m apart) from a generated line:
// rasterising, recolouring and a full 1920 × 1080 repaint with grid, caption, nodes and cursor.

#include "common/LineLayerCells.h"
#include "common/SurveyProject.h"
#include "heatmap/widgets/CdiRasterWidget.h"

#include <QApplication>
#include <QImage>
#include <QResizeEvent>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>

namespace {

const testsupport::LineCells& section()
{
    static const testsupport::LineCells cells = [] {
        QTemporaryDir dir;
        testsupport::SurveyProjectOptions options;
        options.lines = 1;
        options.stations = 10000;
        options.components = 1;
        options.gates = 20;
        const testsupport::SurveyDataset survey = testsupport::makeSurveyDataset(dir.path(), options);
        if (!survey.ok || survey.dataset.lines.isEmpty()) {
            std::fprintf(stderr, "survey: %s\n", qPrintable(survey.error));
            std::abort();
        }
        return testsupport::lineLayerCells(survey.dataset.lines.first(), 10.0);
    }();
    return cells;
}

void sized(heatmap::CdiRasterWidget& w, int width, int height)
{
    w.resize(width, height);
    QResizeEvent event(QSize(width, height), QSize(width, height));
    QCoreApplication::sendEvent(&w, &event);
}

void BM_BuildHeatmapBuffers(benchmark::State& state)
{
    const testsupport::LineCells& s = section();
    for (auto _ : state) {
        heatmap::HeatmapBuffers b = heatmap::CdiRasterWidget::buildHeatmapBuffers(s.cells, s.valueMin, s.valueMax, 0.0);
        benchmark::DoNotOptimize(b.valueImage.constBits());
    }
    state.SetItemsProcessed(state.iterations() * s.cells.size());
    const heatmap::HeatmapBuffers b = heatmap::CdiRasterWidget::buildHeatmapBuffers(s.cells, s.valueMin, s.valueMax, 0.0);
    state.counters["image_w"] = b.valueImage.width();
    state.counters["image_h"] = b.valueImage.height();
}
BENCHMARK(BM_BuildHeatmapBuffers)->Unit(benchmark::kMillisecond);

void BM_RecolourAfterSetValueRange(benchmark::State& state)
{
    const testsupport::LineCells& s = section();
    heatmap::CdiRasterWidget w;
    w.setCells(s.cells, s.valueMin, s.valueMax, 0.0);
    const double span = s.valueMax - s.valueMin;
    bool narrow = false;
    for (auto _ : state) {
        narrow = !narrow;
        w.setValueRange(s.valueMin + (narrow ? 0.2 * span : 0.0), s.valueMax);
        benchmark::DoNotOptimize(w.colouredImage().constBits());
    }
}
BENCHMARK(BM_RecolourAfterSetValueRange)->Unit(benchmark::kMillisecond);

void BM_FullRepaint1920x1080(benchmark::State& state)
{
    const testsupport::LineCells& s = section();
    heatmap::CdiRasterWidget w;
    sized(w, 1920, 1080);
    w.setCells(s.cells, s.valueMin, s.valueMax, 0.0);
    w.setVerticalExaggeration(10.0);
    w.setViewRect(QRectF(), false, 0);
    w.setGridOverlayVisible(true);
    w.setValueLabel(QStringLiteral("line 100010 | log10 conductivity"));
    const QRectF b = w.dataBounds();
    QList<heatmap::DigitisedNode> nodes;
    for (int i = 0; i < 200; ++i) {
        heatmap::DigitisedNode n;
        n.dataPoint = QPointF(b.left() + b.width() * (i + 0.5) / 200.0,
                              b.center().y() + b.height() * 0.2 * std::sin(i * 0.1));
        n.manual = i % 4 == 0;
        n.selected = i == 40;
        nodes.append(n);
    }
    w.setDigitizedNodes(nodes);
    w.setCursorMarker({b.center(), true});
    QImage image(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        w.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_FullRepaint1920x1080)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    section();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
