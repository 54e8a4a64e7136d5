// One step of dragging a planned hole on a section, as the main window runs it: the drilling
// window's preview of the move (the model's preview and the planned-hole table), the section
// overlay of a 2,000-station line with 500 planned holes near it built again (the holes that did
// not move taken from the line's last build), and the section repainted. Then the holes six
// sections show, collected afresh (as after a view or overlay change; the window keeps each
// section's list while its view, size and overlay stay) and handed to the drilling window.

#include "core/Line.h"
#include "drilling/DrillingModel.h"
#include "drilling/SectionOverlay.h"
#include "drilling/widgets/DrillingWindow.h"
#include "heatmap/widgets/CdiRasterWidget.h"

#include <QCoreApplication>
#include <QResizeEvent>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace drillplanningbench {

using namespace core::drilling;

constexpr int kStations = 2000;
constexpr int kHoles = 500;

core::Line straightLine()
{
    core::Line line;
    line.name = QStringLiteral("L1000");
    line.hasStationFrame = true;
    line.stationOriginEast = 500000.0;
    line.stationOriginNorth = 7000000.0;
    line.stationDirectionEast = 1.0;
    line.stationDirectionNorth = 0.0;
    for (int i = 0; i < kStations; ++i) {
        core::Station s;
        s.station = 500000.0 + i * 10.0;
        s.easting = s.station;
        s.northing = 7000000.0 + 3.0 * std::sin(i * 0.01);
        s.rl = 300.0;
        line.stations.append(s);
    }
    return line;
}

// A model of planned holes along the line, in a design GeoPackage of its own.
struct Planning {
    QTemporaryDir dir;
    Model model;
    core::Line line = straightLine();
    std::unique_ptr<ui::DrillingWindow> window;

    Planning()
    {
        model.setProjectFolder(dir.path());
        Configuration configuration = model.configuration();
        configuration.showSection = true;
        model.setConfiguration(configuration);
        QList<DesignedHole> holes;
        for (int i = 0; i < kHoles; ++i) {
            DesignedHole h;
            h.id = QStringLiteral("PLAN-%1").arg(i + 1, 4, 10, QLatin1Char('0'));
            h.east = 500000.0 + i * 40.0;
            h.north = 7000000.0 - 60.0 + (i % 7) * 20.0;
            h.rl = h.fileRl = 300.0;
            h.depth = 300.0;
            h.azimuth = 90.0;
            h.dip = 60.0;
            h.line = line.name;
            holes.append(h);
        }
        model.replaceDesignedHoles(holes);
        window = std::make_unique<ui::DrillingWindow>(&model);
        window->setDesignPlacementModeEnabled(true);
    }
};

void showSection(heatmap::CdiRasterWidget& raster, const core::Line& line, double from, double to)
{
    raster.resize(1200, 300);
    raster.show();
    QResizeEvent event(QSize(1200, 300), QSize(1200, 300));
    QCoreApplication::sendEvent(&raster, &event);
    raster.setViewRect(QRectF(QPointF(from, -100.0), QPointF(to, 320.0)), false, 0);
    (void)line;
}

void BM_DrillPlanningDragPreviewStep(benchmark::State& state)
{
    Planning planning;
    heatmap::CdiRasterWidget raster;
    showSection(raster, planning.line, 500000.0, 520000.0);
    QString error;
    int step = 0;
    // As the main window keeps it for the line.
    SectionOverlayReuse reuse;
    for (auto _ : state) {
        const double east = 500000.0 + 250 * 40.0 + (step++ % 20);
        if (!planning.window->moveDesignedHole(QStringLiteral("PLAN-0251"), east, 7000000.0, 300.0, std::nullopt,
                                               QString(), &error, true))
            state.SkipWithError(error.toUtf8().constData());
        DrillingOverlay overlay = buildSectionOverlay(planning.model.holes(), planning.model.configuration(),
                                                      planning.line, &error, &reuse);
        overlay.highlightedHoleId = QStringLiteral("PLAN-0251");
        raster.setDrillingOverlay(overlay);
        raster.repaint();
    }
    state.counters["rebuilt"] = double(kHoles - reuse.reusedHoleCount());
}
BENCHMARK(BM_DrillPlanningDragPreviewStep)->Unit(benchmark::kMillisecond);

// Six sections side by side along the line, 3 km each, showing the overlay.
std::vector<std::unique_ptr<heatmap::CdiRasterWidget>> sixSections(const Planning& planning,
                                                                   const DrillingOverlay& overlay)
{
    std::vector<std::unique_ptr<heatmap::CdiRasterWidget>> sections;
    for (int slot = 0; slot < 6; ++slot) {
        sections.push_back(std::make_unique<heatmap::CdiRasterWidget>());
        showSection(*sections.back(), planning.line, 500000.0 + slot * 3000.0, 503000.0 + slot * 3000.0);
        sections.back()->setDrillingOverlay(overlay);
    }
    return sections;
}

void countOverlay(benchmark::State& state, const DrillingOverlay& overlay)
{
    qsizetype vertices = 0;
    for (const OverlayLine& line : overlay.lines)
        vertices += line.points.size();
    state.counters["lines"] = double(overlay.lines.size());
    state.counters["vertices"] = double(vertices);
    state.counters["labels"] = double(overlay.labels.size());
}

// As after an overlay change (each section handed its overlay again, its reach with it) or a
// pan (the overlays stay, each section's view moves).
void collectVisibleHoles(benchmark::State& state, bool pan)
{
    Planning planning;
    QString error;
    const DrillingOverlay overlay =
        buildSectionOverlay(planning.model.holes(), planning.model.configuration(), planning.line, &error);
    const auto sections = sixSections(planning, overlay);
    int step = 0;
    for (auto _ : state) {
        const double shift = (step++ % 2) * 10.0;
        for (int slot = 0; slot < 6; ++slot) {
            heatmap::CdiRasterWidget& section = *sections[size_t(slot)];
            if (pan)
                section.setViewRect(QRectF(QPointF(500000.0 + slot * 3000.0 + shift, -100.0),
                                           QPointF(503000.0 + slot * 3000.0 + shift, 320.0)),
                                    false, 0);
            else
                section.setDrillingOverlay(overlay);
        }
        QStringList ids;
        for (const auto& section : sections)
            ids += section->visibleDrillingHoleIds();
        planning.window->setVisibleSectionHoleIds(ids);
        benchmark::DoNotOptimize(ids);
        state.counters["ids"] = double(ids.size());
    }
    countOverlay(state, overlay);
}

void BM_DrillPlanningCollectVisibleHolesOfSixSections(benchmark::State& state)
{
    collectVisibleHoles(state, false);
}
BENCHMARK(BM_DrillPlanningCollectVisibleHolesOfSixSections)->Unit(benchmark::kMillisecond);

void BM_DrillPlanningCollectVisibleHolesAfterAViewChange(benchmark::State& state)
{
    collectVisibleHoles(state, true);
}
BENCHMARK(BM_DrillPlanningCollectVisibleHolesAfterAViewChange)->Unit(benchmark::kMillisecond);

}  // namespace drillplanningbench
