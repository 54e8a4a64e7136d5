/*
 * Checks the line context switches by calling each toggle slot directly and looking at two
 * results: the overlay the map was told about and the value stored for the project. OverlayMaps
 * stands in for the map port and MapsContext hands it to the commands, counting cursor clears as
 * well. A table pairs each slot with its overlay and settings key, and the whole table is run once
 * switching on and once switching off.
 */
#include "TestCommandContext.h"

#include "mainwindow/commands/LineContextCommands.h"
#include "mainwindow/commands/ShellNeighbours.h"
#include "settings/AppSettings.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

using Overlay = mainwindow::MapServicesPort::LineContextOverlay;

// Keeps the last state each overlay switch was given.
class OverlayMaps : public mainwindow::MapServicesPort {
public:
    // The port is abstract to this test, so the calls it does not look at get empty bodies or
    // neutral answers. Only overlay switches and refresh requests leave a trace.
    mainwindow::TileDiagnosticsSnapshot tileDiagnostics() const override { return {}; }
    QRect lineContextPlotGlobalRect() const override { return {}; }
    void setLineContextOverlay(LineContextOverlay overlay, bool on) override { overlays[int(overlay)] = on; }
    void setLineContextWhiteBackground(bool) override {}
    void setLineContextTileOpacity(double) override {}
    void populateLineContextXyzServers(MainWindow&) override {}
    void scheduleLineContextRefresh(int) override { ++refreshes; }
    bool lineContextMapVisible() const override { return false; }
    void setLineContext(const mainwindow::LineContextFeed&, const QString&, const QStringList&) override {}
    void refreshLineContextTiles(bool) override {}
    bool configureTileServers(QWidget*, const QString&) override { return false; }
    void attachLineContextMap(mainwindow::LineContextMapView*, const mainwindow::LineContextHost&) override {}
    void refreshLineContextOverlays() override {}
    void setLineContextViewedRanges(const QList<QList<QPointF>>&) override {}
    QMap<int, bool> overlays;
    int refreshes = 0;
};

class MapsContext : public commandtest::TestCommandContext {
public:
    mainwindow::MapServicesPort& maps() override { return map; }
    void clearSharedCursor() override { ++cursorClears; }
    OverlayMaps map;
    int cursorClears = 0;
};

}  // namespace

// Each switch reaches the map as its own overlay and is kept under its own project key.
TEST(LineContextCommands, EachSwitchReachesItsOverlayAndItsKey)
{
    // A temporary folder gives the project-scoped values a place of their own, apart from any real
    // project.
    QTemporaryDir temp;
    settings::AppSettings& store = settings::AppSettings::instance();
    store.setProjectFolder(temp.path());
    MapsContext context;
    mainwindow::LineContextCommands commands(context);
    using Toggle = void (mainwindow::LineContextCommands::*)(bool);
    const struct {
        Toggle toggle;
        Overlay overlay;
        const char* key;
    } cases[] = {
        {&mainwindow::LineContextCommands::flightPathToggled, Overlay::FlightPath, "lineContext/showFlightPath"},
        {&mainwindow::LineContextCommands::gridToggled, Overlay::Grid, "lineContext/showGrid"},
        {&mainwindow::LineContextCommands::viewedRangesToggled, Overlay::ViewedRanges, "lineContext/showViewedRanges"},
        {&mainwindow::LineContextCommands::annotationsToggled, Overlay::Annotations, "lineContext/showAnnotations"},
        {&mainwindow::LineContextCommands::annotationLabelsToggled, Overlay::AnnotationLabels,
         "lineContext/showAnnotationLabels"},
        {&mainwindow::LineContextCommands::multipleLinesToggled, Overlay::MultipleLines,
         "lineContext/showMultipleLines"},
    };
    // Switching off follows switching on, so a slot that ignored its argument would fail in one of
    // the two rounds.
    for (const bool on : {true, false}) {
        for (const auto& c : cases) {
            // Emptied before each toggle, so that comparing the whole map afterwards also proves
            // that no second overlay was switched.
            context.map.overlays.clear();
            (commands.*c.toggle)(on);
            EXPECT_EQ(context.map.overlays, (QMap<int, bool>{{int(c.overlay), on}})) << c.key;
            // The fallback is the opposite of the expected value: a key that was never written
            // reads as !on and fails the check.
            EXPECT_EQ(store.io().value(settings::Scope::Project, QString::fromLatin1(c.key), !on).toBool(), on) << c.key;
        }
    }
    // The multiple-lines switch changes what the cursor means: the old one is cleared each time.
    EXPECT_EQ(context.cursorClears, 2);
    // The store is one instance for the whole process and the temporary folder goes when the test
    // ends, so the project folder is let go here for the tests that follow.
    store.setProjectFolder(QString());
}
