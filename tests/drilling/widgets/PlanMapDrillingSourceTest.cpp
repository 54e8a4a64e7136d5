#include "common/Screenshot.h"
#include "drilling/DrillingModel.h"
#include "drilling/widgets/DrillingPanel.h"
#include "drilling/widgets/PlanMapDrillingSource.h"
#include "heatmap/widgets/PlanMapRasterWidget.h"
#include "views/widgets/PlanMapWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

core::drilling::Hole hole(const QString& id, double east, double north, double azimuth, bool designed = false)
{
    core::drilling::Hole h;
    h.id = id;
    h.east = east;
    h.north = north;
    h.rl = 400.0;
    h.depth = 250.0;
    h.azimuth = azimuth;
    h.dip = 55.0;
    h.designed = designed;
    return h;
}

}  // namespace

TEST(PlanMapDrillingSource, ThePlanMapDrawsTheModelsHoles)
{
    core::drilling::Model model;
    core::drilling::Configuration configuration;
    configuration.showMap = true;
    configuration.showPlanTraces = true;
    configuration.planLabelAzimuth = 45.0;
    configuration.colour = QColor(200, 30, 120);
    core::drilling::LoadResult loaded;
    loaded.holes = {hole("DDH001", 1000, 2000, 60), hole("DDH002", 1250, 2150, 120),
                    hole("DDH003", 1500, 1950, 300), hole("DDH004", 1150, 1800, 20)};
    model.applyLoadResult(configuration, loaded);
    ASSERT_EQ(model.holes().size(), 4);

    ui::PlanMapDrillingSource source(&model);
    PlanMapWindow window;
    window.resize(1000, 700);
    window.show();
    QApplication::processEvents();
    window.setDrillingModel(&source);
    heatmap::PlanMapRasterWidget* raster = window.rasterWidget();
    ASSERT_EQ(raster->drillingOverlay().collars.size(), 4);
    raster->setDrillingOverlay([&] {
        core::drilling::DrillingOverlay overlay = raster->drillingOverlay();
        overlay.highlightedHoleId = QStringLiteral("DDH002");
        return overlay;
    }());

    // The collar is drawn through the painter in the model's colour.
    const QImage image = raster->grab().toImage();
    const QPoint collar = raster->mapFromData({1000, 2000}, raster->viewportMetrics()).toPoint();
    EXPECT_EQ(QColor(image.pixel(collar)), configuration.colour);
    testsupport::saveScreenshot(raster, "drilling-plan-map");

    auto* panel = window.findChild<ui::DrillingPanel*>(QStringLiteral("PlanMapDrillingPanel"));
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isEnabled());

    // The panel's switch reaches the map through the model.
    panel->findChild<QCheckBox*>(QStringLiteral("DrillingVisible"))->setChecked(false);
    EXPECT_FALSE(model.configuration().showMap);
    EXPECT_TRUE(raster->drillingOverlay().collars.isEmpty());
}
