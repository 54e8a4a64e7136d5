// The 3D section viewer on a generated project of 100 lines of 2,000 stations and 30 layers:
// the scene build (and its texture encoding share), the GUI thread's refresh and publish
// steps, colour pushes while a histogram is dragged and in full, and DEM sampling.
#include "common/BenchRun.h"
#include "core/DataModel.h"
#include "heatmap/ColourTable.h"
#include "heatmap/HeatmapBuffers.h"
#include "mainwindow/SectionColourMapping.h"
#include "mainwindow/SectionHeatmapTask.h"
#include "mainwindow/viewer3d/SectionScene3D.h"
#include "mainwindow/widgets/SectionViewer3DController.h"
#include "maps/MapTiles.h"
#include "maps/tiles/XyzTileServer.h"
#include "settings/AppSettings.h"

#include <QApplication>
#include <QJsonArray>
#include <QPixmap>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWidget>

#include <gdal.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

using Scene = ui::SectionViewer3DService::Scene;

// Lines that wander across a 40 km block, 30 layers thickening with depth under a rolling
// ground, conductivity varying along and across the line.
const core::ProjectDataset& project()
{
    // Built on first use and then shared by the whole run. request() and BenchHost both take their
    // dataset from here, so the scene build and the controller benchmarks work on the same lines.
    static const core::ProjectDataset dataset = [] {
        core::ProjectDataset d;
        for (int l = 0; l < 100; ++l) {
            core::Line line;
            line.name = QStringLiteral("L%1").arg(1000 + 10 * l);
            for (int i = 0; i < 2000; ++i) {
                core::Station st;
                st.station = 20.0 * i;
                st.easting = 400000.0 + 20.0 * i;
                st.northing = 7000000.0 + 400.0 * l + 30.0 * std::sin(i / 90.0);
                st.rl = 300.0 + 40.0 * std::sin(i / 300.0 + l) + 5.0 * std::sin(i / 17.0);
                double top = st.rl;
                for (int k = 0; k < 30; ++k) {
                    // Each layer is 12% thicker than the one above: 4 m at the top and about 107 m
                    // for the thirtieth. The stack adds up to about 965 m, just inside the 1000 m
                    // maxDepth that request() sets.
                    const double thickness = 4.0 * std::pow(1.12, k);
                    core::CdiLayer layer;
                    layer.top = top;
                    layer.bottom = top - thickness;
                    // The exponent runs from 0.5 to about 3.4, so values span nearly three
                    // decades, from about 0.003 to 2.3. For example, i = 0 and k = 0 give 0.001 *
                    // 10^1.5, about 0.032.
                    layer.value = 0.001 * std::pow(10.0, 1.5 + std::sin(i / 150.0 + k / 6.0) + 0.03 * k);
                    // The next layer starts where this one ends, so a station's column has no gaps
                    // or overlaps.
                    top -= thickness;
                    st.layers.append(layer);
                }
                line.stations.append(st);
            }
            d.lines.append(line);
            // cdiFiles runs parallel to lines: entry i belongs to line i. PublishedViewer pairs a
            // section's id and path by that index, so both lists must be appended to together.
            d.cdiFiles.append(QStringLiteral("/survey/%1.qirline").arg(line.name));
        }
        return d;
    }();
    return dataset;
}

mainwindow::SectionViewer3DSceneRequest request()
{
    mainwindow::SectionViewer3DSceneRequest r;
    r.dataset = project();
    r.colourTable = heatmap::buildDefaultColourTable();
    r.maxDepth = 1000.0;
    return r;
}

// Reports itself as running from the start, and its overrides drop whatever they are given, so a
// colour push is timed up to the hand-over and no further. setScene() and scene() are not
// overridden: the base class keeps the scene that PublishedViewer stores and BM_PublishBasemap
// reads back.
class RunningService : public ui::SectionViewer3DService {
public:
    bool start(QString*) override { return true; }
    bool isRunning() const override { return true; }
    QUrl pageUrl() const override { return {}; }
    void setColours(const QList<QJsonObject>& colours) override { benchmark::DoNotOptimize(colours.size()); }
    void setDrilling(const QList<DrillTrace>&, const QString&) override {}
    void setDigitising(const QList<DigitisedSurface>&) override {}
    void updateDigitisingLine(int, const DigitisedLine&) override {}
    void setVerticalExaggeration(double) override {}
    void setCursor(const CursorPayload&, bool) override {}
};

// Accepts any server and answers from memory, so composing a basemap involves no network or disk
// tile cache. The requested pixel size is ignored: a view gets 9 by 4 tiles whatever its size.
class MemoryTiles : public mainwindow::SectionViewer3DTiles {
public:
    bool configure(const QString&, const ui::XyzTileServer&, const QString&) override { return true; }
    QList<ui::MapTile> tilesForView(const QRectF& rect, const QSize&) override
    {
        QList<ui::MapTile> tiles;
        // The pixmap is made on each call, so filling it is part of the time BM_PublishBasemap
        // measures. The 36 tiles then share its pixels, since QPixmap copies are implicitly
        // shared.
        QPixmap image(256, 256);
        image.fill(QColor(200, 190, 170));
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 9; ++x) {
                ui::MapTile t;
                const double w = rect.width() / 9, h = rect.height() / 4;
                // In map coordinates y grows northwards, so QRectF::bottom(), the larger y, is the
                // north edge. Rows therefore start there and step down by h. A view 42,000 units
                // square gives tiles 10,500 high, with the second row's top edge 10,500 below the
                // first.
                t.topLeft = QPointF(rect.left() + x * w, rect.bottom() - y * h);
                t.topRight = t.topLeft + QPointF(w, 0);
                t.bottomRight = t.topLeft + QPointF(w, -h);
                t.bottomLeft = t.topLeft + QPointF(0, -h);
                t.image = image;
                tiles.append(t);
            }
        return tiles;
    }
};

// Answers the controller from memory: each line counts as loaded and none as pending or failed, so
// no benchmark waits for a project read. Overlays, drill holes and digitising are absent, which
// leaves sections and the basemap as the work measured.
class BenchHost : public mainwindow::SectionViewer3DHost {
public:
    BenchHost() { model.setDataset(project()); }
    QWidget* window() override { return &widget; }
    core::DataModel* dataModel() override { return &model; }
    QString projectPath() const override { return QStringLiteral("/survey"); }
    QString coordinateReference() const override { return QStringLiteral("EPSG:28350"); }
    double verticalExaggeration() const override { return 1.0; }
    bool ensureLineLoaded(int) override { return true; }
    bool lineLoadsPending() const override { return false; }
    bool lineLoadFailed(int) const override { return false; }
    LutColourTable sectionColourTable() const override { return heatmap::buildDefaultColourTable(); }
    QList<mainwindow::AuxiliaryRecord> auxiliaryRecords() const override { return {}; }
    // As the section slots resolve it: the line's own colour scale.
    QList<mainwindow::SectionColourOutcome> sectionColourMappings(const QList<int>& lineIndices) const override
    {
        const auto& s = settings::AppSettings::instance();
        QList<const core::Line*> lines;
        // These pointers refer into the model's own dataset, so they hold only while it is left
        // unchanged. The indices must be valid, as at() does not accept one out of range.
        for (const int lineIndex : lineIndices)
            lines.append(&model.dataset().lines.at(lineIndex));
        return mainwindow::computeSectionColourScales(lines, s.sectionGroup(), s.cdiDataGroup(), sectionColourTable(),
                                                      0.0, 0.0, QString());
    }
    void showStatus(const QString&, int) override {}
    void publishCursor(const CursorPayload&) override {}
    void activateSection(const QString&, double, double) override {}
    std::optional<QPointF> linePositionAt(const QString&, double) const override { return std::nullopt; }
    ui::SectionViewer3DService* createService() override { return new RunningService; }
    std::unique_ptr<mainwindow::SectionViewer3DTiles> createTiles() override { return std::make_unique<MemoryTiles>(); }
    std::optional<ui::XyzTileServer> selectedTileServer() const override
    {
        // A server has to be selected for a basemap to have a source, but MemoryTiles::configure()
        // ignores its details, so the address is only a label here.
        ui::XyzTileServer server;
        server.id = QStringLiteral("bench");
        server.name = QStringLiteral("Bench");
        server.url = QStringLiteral("https://tiles.example.com/{z}/{x}/{y}.png");
        return server;
    }
    QList<mainwindow::VectorOverlayEntry> overlayEntries() const override { return {}; }
    mainwindow::VectorOverlayReader overlayReader() const override { return {}; }
    std::optional<std::pair<double, double>> cachedGlobalSectionRange() const override { return std::nullopt; }
    std::shared_ptr<const mainwindow::DrillingRules> drillingRules() const override { return nullptr; }
    QList<mainwindow::DrillHoleRecord> drillHoles() const override { return {}; }
    const core::digitising::DigitisingService* digitisingService() const override { return nullptr; }

    QWidget widget;
    core::DataModel model;
};

// A controller whose service holds a scene of every line.
struct PublishedViewer {
    // The host is declared before the controller because the controller is constructed from it.
    // Members are destroyed in reverse order, so the host also outlives the controller.
    BenchHost host;
    mainwindow::SectionViewer3DController controller{host};
    PublishedViewer()
    {
        // Opening the viewer comes first: the setScene() call at the end dereferences
        // controller.service().
        controller.openSectionViewer3D();
        // The controller's own template supplies the scene's general settings, and the sections
        // are then added by hand with only an id, a path and colours. This gives the colour pushes
        // a section for each line without paying for a full scene build.
        Scene scene = controller.buildSceneRequest().sceneTemplate;
        const core::ProjectDataset& d = project();
        SectionColourScale scale;
        scale.colours = heatmap::buildDefaultColourTable();
        scale.minimum = 0.5;
        scale.maximum = 3.0;
        for (int i = 0; i < d.lines.size(); ++i) {
            ui::SectionViewer3DService::SceneSection s;
            s.lineId = d.lines[i].name;
            s.linePath = d.cdiFiles[i];
            s.colours = mainwindow::sectionColoursJson(scale);
            scene.sections.append(s);
        }
        scene.topoWidth = 48;
        // The box is 42 km each way and leaves roughly 1 km around the generated lines, whose
        // eastings end at 439,980 and northings near 7,039,630.
        scene.topoMinEast = 399000.0;
        scene.topoMaxEast = 441000.0;
        scene.topoMinNorth = 6999000.0;
        scene.topoMaxNorth = 7041000.0;
        controller.service()->setScene(scene);
    }
};

void BM_SceneBuild(benchmark::State& state)
{
    const mainwindow::SectionViewer3DSceneRequest r = request();
    for (auto _ : state) {
        const Scene scene = mainwindow::buildSectionViewer3DScene(r, {});
        // A scene that lost lines would build faster and look like an improvement, so the count is
        // checked on each pass.
        if (scene.sections.size() != 100)
            state.SkipWithError("sections missing");
        benchmark::DoNotOptimize(scene.sections.size());
    }
}
BENCHMARK(BM_SceneBuild)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// One line's share: buffers, then the texture PNG alone.
void BM_LineBuffers(benchmark::State& state)
{
    mainwindow::SectionPrepSettings prep;
    prep.maxDepth = 1000.0;
    // Cells are prepared outside the loop, so only the step from cells to buffers is timed.
    const auto cells = mainwindow::prepareSectionCells(project().lines.first(), prep);
    for (auto _ : state)
        benchmark::DoNotOptimize(heatmap::buildHeatmapBuffers(cells.cells, cells.range.minimum, cells.range.maximum, 0.0));
}
BENCHMARK(BM_LineBuffers)->Unit(benchmark::kMillisecond);

void BM_LineTexturePng(benchmark::State& state)
{
    mainwindow::SectionPrepSettings prep;
    prep.maxDepth = 1000.0;
    const auto cells = mainwindow::prepareSectionCells(project().lines.first(), prep);
    const auto buffers = heatmap::buildHeatmapBuffers(cells.cells, cells.range.minimum, cells.range.maximum, 0.0);
    // Encoding cost depends on the image size, so the pixel count is reported beside the time to
    // make runs with different buffer sizes comparable.
    state.counters["pixels"] = double(buffers.valueImage.width()) * buffers.valueImage.height();
    for (auto _ : state)
        benchmark::DoNotOptimize(mainwindow::encodeSectionTexture(buffers, {{10000.0, 150.0}, {30000.0, 100.0}}));
}
BENCHMARK(BM_LineTexturePng)->Unit(benchmark::kMillisecond);

// The GUI thread's refresh step: the request copied for the task.
void BM_RefreshStep(benchmark::State& state)
{
    BenchHost host;
    mainwindow::SectionViewer3DController controller(host);
    for (auto _ : state)
        benchmark::DoNotOptimize(controller.buildSceneRequest());
}
BENCHMARK(BM_RefreshStep)->Unit(benchmark::kMillisecond);

// The GUI thread's publish step: the basemap composed from 36 tiles.
void BM_PublishBasemap(benchmark::State& state)
{
    PublishedViewer viewer;
    // The scene is fetched once before the loop, so the timing covers fetching tiles from
    // MemoryTiles and painting them, not reading the scene back.
    const Scene scene = viewer.controller.service()->scene();
    for (auto _ : state)
        benchmark::DoNotOptimize(viewer.controller.composeSectionViewer3DBasemap(scene));
}
BENCHMARK(BM_PublishBasemap)->Unit(benchmark::kMillisecond);

void BM_ColourPushDragged(benchmark::State& state)
{
    PublishedViewer viewer;
    // An explicit range of 1.0 to 2.5 is what a drag supplies. BM_ColourPushFull passes no range,
    // so comparing the two shows what resolving the colours in full adds.
    for (auto _ : state)
        viewer.controller.sendSectionViewer3DColours(QPair<double, double>(1.0, 2.5));
}
BENCHMARK(BM_ColourPushDragged)->Unit(benchmark::kMillisecond);

void BM_ColourPushFull(benchmark::State& state)
{
    PublishedViewer viewer;
    for (auto _ : state)
        viewer.controller.sendSectionViewer3DColours(std::nullopt);
}
BENCHMARK(BM_ColourPushFull)->Unit(benchmark::kMillisecond);

void BM_DemSampling512(benchmark::State& state)
{
    // The benchmark library may call this function several times while it settles on an iteration
    // count. The directory is static so the path stays the same, and the DEM is rewritten before
    // each timing loop, outside the measurement.
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("dem.tif"));
    {
        GDALAllRegister();
        const int n = 1024;
        GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), path.toUtf8().constData(), n, n, 1, GDT_Float32, nullptr);
        // The origin is the top left corner at (0, 1024), with one unit per pixel and y falling by
        // row. Pixel (0, 0) is therefore centred on (0.5, 1023.5), and the raster covers 0 to 1024
        // both ways.
        double gt[6] = {0.0, 1.0, 0.0, double(n), 0.0, -1.0};
        GDALSetGeoTransform(ds, gt);
        std::vector<float> v(size_t(n) * n);
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x)
                v[size_t(y) * n + x] = float(100.0 + 20.0 * std::sin(x / 50.0) * std::cos(y / 70.0));
        const bool written =
            GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Write, 0, 0, n, n, v.data(), n, n, GDT_Float32, 0, 0) == CE_None;
        // Closing flushes the raster to disk, so it must happen before sampleDemTerrain opens the
        // path. It comes before the check on written so that the handle is released on failure
        // too.
        GDALClose(ds);
        if (!written) {
            state.SkipWithError("cannot write the DEM");
            return;
        }
    }
    // Qt messages are discarded during the loop so that printing them does not count in the
    // timing. The loop has no early return, so the earlier handler is restored in each case.
    QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    for (auto _ : state) {
        // sampleDemTerrain changes both counts, so they are reset to 48 on each pass. The check on
        // columns then proves that the call itself raised the value to 512.
        int columns = 48, rows = 48;
        QJsonArray heights;
        // 1023 units at one pixel per unit: 1024 vertices a side, reduced to 512.
        if (!mainwindow::sampleDemTerrain(path, 0.5, 1022.5, 0.5, 1022.5, columns, rows, heights) || columns != 512)
            state.SkipWithError("DEM not sampled");
        benchmark::DoNotOptimize(heights.size());
    }
    qInstallMessageHandler(previous);
}
BENCHMARK(BM_DemSampling512)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    // The platform has to be chosen before runBenchmarks constructs the QApplication, which reads
    // it. Test mode likewise comes first, so that standard locations resolve to test directories
    // and not the user's own.
    benchsupport::useOffscreenPlatform();
    QStandardPaths::setTestModeEnabled(true);
    return benchsupport::runBenchmarks<QApplication>(argc, argv);
}
