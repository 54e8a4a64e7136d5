/*
 * Builds a small generated survey, puts four loaded holes and one designed hole into a drilling
 * model, and checks that a plan map window shows them. Data runs from the model through the
 * drilling source into the raster widget's overlay, and the test reads it back from that overlay
 * and from a pixel of the grabbed image. At the end a checkbox drives the other direction: it
 * changes the model's configuration, and the overlay empties in response.
 */
#include "common/Screenshot.h"
#include "common/SurveyProject.h"
#include "drilling/DrillingModel.h"
#include "drilling/widgets/DrillingPanel.h"
#include "drilling/widgets/PlanMapDrillingSource.h"
#include "heatmap/widgets/PlanMapRasterWidget.h"
#include "views/widgets/PlanMapTestData.h"
#include "views/widgets/PlanMapWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Elevation, depth and dip are fixed, so callers vary just the position, azimuth and designed
// flag.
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
    // Holes written beside a generated survey's flight lines.
    QTemporaryDir dir;
    testsupport::SurveyProjectOptions options;
    options.lines = 6;
    options.stations = 120;
    options.components = 1;
    options.gates = 20;
    const testsupport::SurveyDataset survey = testsupport::makeSurveyDataset(dir.path(), options);
    ASSERT_TRUE(survey.ok) << survey.error.toStdString();
    QList<QList<QPointF>> paths;
    for (const core::Line& line : survey.dataset.lines) {
        QList<QPointF> path;
        for (const core::Station& st : line.stations)
            path.append(QPointF(st.easting, st.northing));
        paths.append(path);
    }

    core::drilling::Model model;
    core::drilling::Configuration configuration;
    configuration.showMap = true;
    configuration.showPlanTraces = true;
    configuration.planLabelAzimuth = 45.0;
    configuration.colour = QColor(200, 30, 120);
    core::drilling::LoadResult loaded;
    const QList<double> azimuths = {60, 120, 300, 20};
    for (int i = 0; i < 4; ++i) {
        // Collars sit 40 east and 25 north of a station, on path indices 1 to 4 at stations 30,
        // 50, 70 and 90, so the survey needs at least 5 lines of 91 stations.
        const QPointF collar = paths[1 + i][30 + 20 * i] + QPointF(40.0, 25.0);
        loaded.holes.append(hole(QStringLiteral("DDH00%1").arg(i + 1), collar.x(), collar.y(), azimuths[i]));
    }
    model.applyLoadResult(configuration, loaded);
    core::drilling::DesignedHole planned;
    // Assigning through the base reference fills the Hole part and leaves whatever DesignedHole
    // adds at its defaults.
    static_cast<core::drilling::Hole&>(planned) = hole(QStringLiteral("PLAN1"), paths[3][90].x() + 30.0,
                                                       paths[3][90].y() - 40.0, 200, true);
    model.setDesignPreview({planned});
    ASSERT_EQ(model.holes().size(), 5);

    // Declared after the model and before the window, so destruction runs window, source, model
    // and each object outlives the one that points to it.
    ui::PlanMapDrillingSource source(&model, 0);
    PlanMapWindow window;
    window.resize(1000, 700);
    window.show();
    QApplication::processEvents();
    window.setFlightPaths(paths);
    window.setSamples(planmaptest::surveySamples(survey.dataset));
    window.setDrillingModel(&source);
    window.resetView();
    heatmap::PlanMapRasterWidget* raster = window.rasterWidget();
    ASSERT_EQ(raster->drillingOverlay().collars.size(), 5);
    EXPECT_EQ(raster->drillingOverlay().designedHoleIds, QStringList{QStringLiteral("PLAN1")});
    // Edits a copy of the current overlay, so the collars stay and just the highlight changes. It
    // goes to PLAN1, not to DDH001, whose pixel is sampled below.
    raster->setDrillingOverlay([&] {
        core::drilling::DrillingOverlay overlay = raster->drillingOverlay();
        overlay.highlightedHoleId = QStringLiteral("PLAN1");
        return overlay;
    }());

    // The collar is drawn through the painter in the model's colour.
    const QImage image = raster->grab().toImage();
    const QPoint collar =
        raster->mapFromData({loaded.holes[0].east, loaded.holes[0].north}, raster->viewportMetrics()).toPoint();
    // This is an exact comparison, so the collar must lie inside the viewport and its centre pixel
    // must not be blended with the background.
    EXPECT_EQ(QColor(image.pixel(collar)), configuration.colour);
    testsupport::saveScreenshot(raster, "drilling-plan-map");

    auto* panel = window.findChild<ui::DrillingPanel*>(QStringLiteral("PlanMapDrillingPanel"));
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isEnabled());
    testsupport::saveScreenshot(panel, "drilling-panel-plan-map-window");

    // The panel's switch reaches the map through the model.
    panel->findChild<QCheckBox*>(QStringLiteral("DrillingVisible"))->setChecked(false);
    // A checkbox signals a change only when its state differs, so this also relies on the box
    // having been checked to begin with.
    EXPECT_FALSE(model.configuration().showMap);
    EXPECT_TRUE(raster->drillingOverlay().collars.isEmpty());
}
