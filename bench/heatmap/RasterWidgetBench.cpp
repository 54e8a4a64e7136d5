// A 10,000-station × 30-layer section (300,000 cells, stations 10 m apart) from a generated line,
// built by the section builder and shown as log10 conductivity:
// rasterising, recolouring and a full 1920 × 1080 repaint with grid, caption, nodes and cursor.

#include "common/SectionDisplay.h"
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

// One generated line is turned into section cells once, and all three benchmarks share that static
// result. They time building the buffers, recolouring after a change of value range, and painting
// the whole widget to an image. The main function selects a Qt platform, creates the application
// that widgets need, and builds the section before any benchmark starts, so no timing includes it.
const heatmap::SectionCells& section()
{
    static const heatmap::SectionCells cells = [] {
        QTemporaryDir dir;
        testsupport::SurveyProjectOptions options;
        options.lines = 1;
        options.stations = 10000;
        options.components = 1;
        options.gates = 20;
        const testsupport::SurveyDataset survey = testsupport::makeSurveyDataset(dir.path(), options);
        if (!survey.ok || survey.dataset.lines.isEmpty()) {
            std::fprintf(stderr, "survey: %s\n", qPrintable(survey.error));
            // Main calls this outside any benchmark, where there is no state to carry an error, so
            // a failed survey ends the program.
            std::abort();
        }
        // Stations 10 m apart along a straight line.
        core::Line line = survey.dataset.lines.first();
        const double east = line.stations.first().easting;
        const double north = line.stations.first().northing;
        // Rewrites the positions so that spacing is exact: station 9,999 lies at 99,990 m, due
        // east of the first.
        for (qsizetype i = 0; i < line.stations.size(); ++i) {
            line.stations[i].station = i * 10.0;
            line.stations[i].easting = east + i * 10.0;
            line.stations[i].northing = north;
        }
        return testsupport::logConductivitySection(line);
    }();
    return cells;
}

// Qt holds back the resize event of a widget that has not been shown, so it is sent by hand for
// the widget to lay itself out at this size.
void sized(heatmap::CdiRasterWidget& w, int width, int height)
{
    w.resize(width, height);
    QResizeEvent event(QSize(width, height), QSize(width, height));
    QCoreApplication::sendEvent(&w, &event);
}

void BM_BuildHeatmapBuffers(benchmark::State& state)
{
    const heatmap::SectionCells& s = section();
    for (auto _ : state) {
        heatmap::HeatmapBuffers b = heatmap::CdiRasterWidget::buildHeatmapBuffers(s.cells, s.valueMin, s.valueMax, 0.0);
        benchmark::DoNotOptimize(b.valueImage.constBits());
    }
    state.SetItemsProcessed(state.iterations() * s.cells.size());
    // Built once more outside the timed loop, only to report the image size.
    const heatmap::HeatmapBuffers b = heatmap::CdiRasterWidget::buildHeatmapBuffers(s.cells, s.valueMin, s.valueMax, 0.0);
    state.counters["image_w"] = b.valueImage.width();
    state.counters["image_h"] = b.valueImage.height();
}
BENCHMARK(BM_BuildHeatmapBuffers)->Unit(benchmark::kMillisecond);

void BM_RecolourAfterSetValueRange(benchmark::State& state)
{
    const heatmap::SectionCells& s = section();
    heatmap::CdiRasterWidget w;
    w.setCells(s.cells, s.valueMin, s.valueMax, 0.0);
    const double span = s.valueMax - s.valueMin;
    bool narrow = false;
    for (auto _ : state) {
        // Alternates the lower limit so every round sets a different range. For values from 1 to 5
        // it switches between 1.8 and 1.
        narrow = !narrow;
        w.setValueRange(s.valueMin + (narrow ? 0.2 * span : 0.0), s.valueMax);
        benchmark::DoNotOptimize(w.colouredImage().constBits());
    }
}
BENCHMARK(BM_RecolourAfterSetValueRange)->Unit(benchmark::kMillisecond);

void BM_FullRepaint1920x1080(benchmark::State& state)
{
    const heatmap::SectionCells& s = section();
    heatmap::CdiRasterWidget w;
    sized(w, 1920, 1080);
    w.setCells(s.cells, s.valueMin, s.valueMax, 0.0);
    w.setVerticalExaggeration(10.0);
    w.setGridOverlayVisible(true);
    w.setValueLabel(QStringLiteral("line 100010 | log10 conductivity"));
    // An eighth of the line at exaggeration 10: the raster fills the whole plot.
    const QRectF data = w.dataBounds();
    w.setViewRect(QRectF(data.left() + data.width() * 0.4, data.top(), data.width() / 8.0, data.height()), false, 0);
    // Read back from the widget, so the nodes and cursor are placed by the view it really holds.
    const QRectF b = w.viewRect();
    QList<heatmap::DigitisedNode> nodes;
    // Spreads 200 nodes evenly along a sine curve. Every fourth is manual, and node 40, the only
    // one selected, is one of these.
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
    // When the variable is set, one frame is saved for viewing before the timing starts.
    if (const QByteArray out = qgetenv("TESSARON_BENCH_FRAME_PNG"); !out.isEmpty()) {
        w.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
        image.save(QString::fromLocal8Bit(out));
    }
    for (auto _ : state) {
        w.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_FullRepaint1920x1080)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    // Must come before QApplication, which reads the platform as it is constructed. A value
    // already set is kept.
    if (!std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    section();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
