// The grid window's spatial overlays, offscreen: one `applySpatialOverlays` pass with a cached
// GeoPackage of 100 lines of 10,000 vertices (10^6 in all) over four shown 2,000^2 grids, and the
// longest the GUI thread goes without a turn while a shapefile of millions of points is added
// (TESSARON_TILVANE_OVERLAY_POINTS, 3,000,000 by default), read and drawn over them.
//
// Limits: one pass <= 5 ms; no stall over 100 ms.

#include "GeneratedGrid.h"
#include "common/BenchRun.h"
#include "common/GuiStalls.h"
#include "fixture-files/PointShapefile.h"
#include "grid/widgets/TilvaneWindow.h"
#include "heatmap/widgets/PlanMapRasterWidget.h"
#include "maps/OverlayRenderer.h"
#include "maps/overlays/widgets/SpatialOverlayPanel.h"

#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <gdal.h>
#include <ogr_api.h>

namespace {

// Returns true only if the layer, the transaction, every feature and the commit succeeded. One
// line feature holds 10,000 vertices, so 100 of them make the million.
bool writeMillionVertexGeoPackage(const QString& path)
{
    GDALAllRegister();
    GDALDriverH driver = GDALGetDriverByName("GPKG");
    // A vector dataset has no raster, hence the zero width, height and band count with
    // GDT_Unknown. A GDAL built without the GPKG driver ends here too, as a null dataset.
    GDALDatasetH ds = driver ? GDALCreate(driver, path.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr) : nullptr;
    if (!ds)
        return false;
    OGRLayerH layer = GDALDatasetCreateLayer(ds, "lines", nullptr, wkbLineString, nullptr);
    // One transaction spans all inserts. Without it the SQLite-based GeoPackage would commit
    // feature by feature, which is far slower.
    bool ok = layer != nullptr && OGR_L_StartTransaction(layer) == OGRERR_NONE;
    for (int line = 0; ok && line < 100; ++line) {
        OGRGeometryH g = OGR_G_CreateGeometry(wkbLineString);
        OGR_G_SetPointCount(g, 10000);
        for (int i = 0; i < 10000; ++i)
            OGR_G_SetPoint_2D(g, i, 500000.0 + i * 5.0, 7000000.0 + line * 500.0 + (i % 7) * 3.0);
        OGRFeatureH feature = OGR_F_Create(OGR_L_GetLayerDefn(layer));
        // The feature takes ownership of the geometry, so destroying the feature frees both; g
        // must not be destroyed separately.
        OGR_F_SetGeometryDirectly(feature, g);
        ok = OGR_L_CreateFeature(layer, feature) == OGRERR_NONE;
        OGR_F_Destroy(feature);
    }
    // The commit is skipped once a step has failed, but the dataset is closed either way.
    ok = ok && OGR_L_CommitTransaction(layer) == OGRERR_NONE;
    GDALClose(ds);
    return ok;
}

// Four 2,000² grids in four panels, drawn: the views an overlay is added to.
void showFourGrids(TilvaneWindow& w)
{
    w.resize(1400, 900);
    w.show();
    for (int i = 0; i < 4; ++i)
        w.addGridRecord(benchsupport::generatedLoadedGridRecord(2000, i), i == 0);
    w.setPanelCount(4);
    w.renderVisibleGrids();
}

void BM_ApplySpatialOverlaysCachedMillionVertices(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("lines.gpkg"));
    if (!writeMillionVertexGeoPackage(path)) {
        state.SkipWithError("cannot write the GeoPackage");
        return;
    }
    TilvaneWindow w(TilvaneWindow::standaloneOptions(QString(), QString(), false));
    showFourGrids(w);
    auto* panel = w.findChild<ui::SpatialOverlayPanel*>(QStringLiteral("TilvaneSpatialOverlayPanel"));
    if (!panel) {
        state.SkipWithError("no overlay list");
        return;
    }
    panel->addFiles({path});  // the one read; every pass below finds it cached
    QApplication::processEvents();
    // Guards the figure: without an overlay on the first view the loop would time passes with
    // nothing to apply.
    if (w.mapViews().first()->vectorOverlays().isEmpty()) {
        state.SkipWithError("the GeoPackage was not drawn");
        return;
    }
    for (auto _ : state)
        w.applySpatialOverlays();
}
BENCHMARK(BM_ApplySpatialOverlaysCachedMillionVertices)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

// The result is the longest_stall_ms counter, not the benchmark's time. There is one iteration
// because a second would find the overlay already on the views and drawn() true from the start.
void BM_AddPointOverlayLongestGuiStall(benchmark::State& state)
{
    bool set = false;
    const qint64 wanted = qEnvironmentVariableIntValue("TESSARON_TILVANE_OVERLAY_POINTS", &set);
    // Text that is no number, a value too large for int, zero and negatives all fall back to
    // 3,000,000.
    const qint64 points = set && wanted > 0 ? wanted : 3000000;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("collars.shp"));
    // Multiplying by a number and reducing modulo a prime scatters the points over 50 km x 50 km,
    // the same way on every run. For i = 1, x is about 503959.4 and y about 7002369.2.
    if (!fixturefiles::writePointShapefile(path, "collars", points, "C", [](qint64 i) {
            return OGRPoint(500000.0 + 50000.0 * double((i * 7919) % 100003) / 100003.0,
                            7000000.0 + 50000.0 * double((i * 104729) % 99991) / 99991.0);
        })) {
        state.SkipWithError("cannot write the shapefile");
        return;
    }
    TilvaneWindow w(TilvaneWindow::standaloneOptions(QString(), QString(), false));
    showFourGrids(w);
    // Lets work queued by showing the four grids run first, so that it isn't counted as a stall of
    // the overlay.
    for (int i = 0; i < 20; ++i)
        QApplication::processEvents();
    auto* panel = w.findChild<ui::SpatialOverlayPanel*>(QStringLiteral("TilvaneSpatialOverlayPanel"));
    if (!panel) {
        state.SkipWithError("no overlay list");
        return;
    }
    // True once each visible view has an overlay and its overlay image is current. Hidden views
    // are skipped, since waiting for them could hold up the loop below.
    const auto drawn = [&w] {
        for (heatmap::PlanMapRasterWidget* view : w.mapViews()) {
            if (view->isVisible() && (view->vectorOverlays().isEmpty() || !view->overlayImage()->isCurrent()))
                return false;
        }
        return true;
    };
    double longest = 0.0;
    for (auto _ : state) {
        // Started before addFiles, so that time spent inside that call falls within the measured
        // span as well.
        benchsupport::StallClock stalls;
        panel->addFiles({path});
        while (!drawn())
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        // One more turn before the clock is read, so that what the last drawing step queued still
        // falls within the span.
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        longest = std::max(longest, stalls.longestMs());
    }
    state.counters["points"] = double(points);
    state.counters["longest_stall_ms"] = longest;
}
BENCHMARK(BM_AddPointOverlayLongestGuiStall)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
