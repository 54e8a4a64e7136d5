#pragma once

#include "mainwindow/widgets/CursorServices.h"
#include "mainwindow/commands/ShellNeighbours.h"
#include "ui/dock/AutoHidePanels.h"

#include <QMetaMethod>
#include <QStringList>

namespace shelltest {

// Counts the connections made to its signals and records the shell's calls.
template <typename Base>
class Counting : public Base {
public:
    using Base::Base;
    // Counts connections as they are made; a later disconnect does not lower it.
    int connections = 0;
    QStringList calls;

protected:
    // Qt calls this for a connection made to one of the object's signals. destroyed is left out
    // because it concerns the object's lifetime, not the shell's wiring; its default argument
    // gives it two signatures, so both are tested.
    void connectNotify(const QMetaMethod& signal) override
    {
        if (signal.methodSignature() != "destroyed(QObject*)" && signal.methodSignature() != "destroyed()")
            ++connections;
        Base::connectNotify(signal);
    }
};

// The tool panels of the stand-in body, as the fakes' own.
template <typename Base>
class StandInPanels : public Counting<Base> {
public:
    using Counting<Base>::Counting;
    // Without panels the left side counts as hidden. Index 0 stands for the left side here and in
    // the setter.
    bool isLeftPanelVisible() const override { return this->panels() && this->panels()->isPanelOpen(0); }
    void setLeftPanelVisible(bool visible) override
    {
        // Asking for the state already in force does nothing, so the signal marks a real change:
        // with the panel hidden, setting true twice emits once.
        if (!this->panels() || isLeftPanelVisible() == visible)
            return;
        // The panels change before the signal goes out, so a listener that asks
        // isLeftPanelVisible() does not read the old state.
        this->panels()->setPanelsOpen(0, visible);
        emit this->leftPanelVisibilityChanged(visible);
    }
    // Tool state goes through the mainwindow helpers and the real panels, so a saved layout can be
    // restored here as well.
    QByteArray saveToolState() const override { return mainwindow::saveToolPanels(this->panels()); }
    bool restoreToolState(const QByteArray& state) override
    {
        return mainwindow::restoreToolPanels(this->panels(), state);
    }
    void restoreDefaultToolState() override { mainwindow::restoreDefaultToolPanels(this->panels()); }
    void setToolsAutoHide(bool enabled) override { mainwindow::setToolPanelsAutoHide(this->panels(), enabled); }
};

class FakePlanMap : public StandInPanels<mainwindow::PlanMapView> {
public:
    using StandInPanels::StandInPanels;
    void setDrillingDesignPath(const QString&) override {}
    void restoreViewRect(const std::optional<QRectF>&) override {}
    void applySettings(const mainwindow::PlanMapViewSettings& settings) override
    {
        calls.append(QStringLiteral("applySettings"));
        // The parameter hides the member of the same name, hence this->. currentSettings() hands
        // back what was applied last.
        this->settings = settings;
    }
    mainwindow::PlanMapViewSettings currentSettings() const override { return settings; }
    void setProjectCoordinateReference(const QString&) override {}
    void setDrillingDesignEnabled(bool) override {}
    void setBusyMessage(bool, const QString&) override {}
    void setLinkedCursorPosition(const std::optional<QPointF>& p) override
    {
        // A point (1.5, 2) is recorded as "cursor 1.5,2". arg() keeps six significant digits, so
        // 500123.4 is recorded as 500123; tests should compare with that in mind.
        calls.append(p ? QStringLiteral("cursor %1,%2").arg(p->x()).arg(p->y()) : QStringLiteral("cursor none"));
    }
    std::optional<QPointF> positionForStation(const QString&, const QString&, double) const override
    {
        // No station has a position on this map, so a caller gets the empty answer for any line.
        return std::nullopt;
    }
    void exportTerrariumGrid() override { calls.append(QStringLiteral("exportTerrariumGrid")); }
    // Reports that there is no colour bar and leaves the output arguments untouched.
    bool colourbarState(QList<QRgb>*, double*, double*, QList<double>*, QString*) override { return false; }
    mainwindow::PlanMapViewSettings settings;
};

class FakeGrid : public StandInPanels<mainwindow::GridView> {
public:
    using StandInPanels::StandInPanels;
    void setDrillingDesignPath(const QString&) override {}
    void restoreViewRect(const std::optional<QRectF>&) override {}
    void setDesignPlacementMode(bool) override {}
    void showLinkedCursor(const std::optional<QPointF>&) override {}
    bool updatesProfileOnHover() const override { return true; }
    bool recordsLoading() const override { return loading; }
    void runDeferredStartupLoad() override { calls.append(QStringLiteral("runDeferredStartupLoad")); }
    void setFlightPaths(const QList<QList<QPointF>>& paths) override { flightPaths = paths; }
    void setViewedRanges(const QList<QList<QPointF>>& ranges) override { viewedRanges = ranges; }
    // The labels that come with the points are dropped; only the positions are kept.
    void setAnnotationPoints(const QList<QPointF>& points, const QStringList&) override { annotationPoints = points; }
    void setAnnotationLinks(const QList<QList<QPointF>>&) override {}
    void setAnnotationStyle(double, const QColor&) override {}
    void setDrillingSource(planmap::DrillingSource* source) override { drillingSource = source; }
    void flushGridRecordSettings() override { ++recordFlushes; }
    void cancelGridRecordSave() override { ++recordSaveCancels; }
    // Set by a test to make recordsLoading() report a load under way.
    bool loading = false;
    int recordFlushes = 0;
    int recordSaveCancels = 0;
    QList<QList<QPointF>> flightPaths;
    QList<QList<QPointF>> viewedRanges;
    QList<QPointF> annotationPoints;
    // Kept as it was handed over and not owned, so it is valid only while the caller's source
    // lives.
    planmap::DrillingSource* drillingSource = nullptr;
};

class FakeProfile : public Counting<mainwindow::ProfileView> {
public:
    using Counting::Counting;
    void setLineSelectorVisible(bool) override {}
    void setDecayPlotAvailable(bool) override {}
    void setLinkedCursor(double, double, double) override {}
    void updateStationReadout() override {}
    void rebuildPlots() override { calls.append(QStringLiteral("rebuildPlots")); }
    void handleDecayAnalysisPreviewChanged() override {}
    QList<ui::ProfileLegendEntry> legendEntries() const override { return {}; }
};

class FakeLinePlot : public Counting<mainwindow::LinePlotView> {
public:
    using Counting::Counting;
    void setStationRange(double, double) override {}
    void setCursorStation(double) override {}
};

class FakeWindowFactory : public mainwindow::ViewWindowFactory {
public:
    // The assignment both stores the pointer and returns it. A second call overwrites it, and it
    // is not cleared when the view is deleted.
    mainwindow::PlanMapView* createPlanMap(QWidget* parent) override { return planMap = new FakePlanMap(parent); }
    mainwindow::GridView* createGrid(QWidget* parent, core::SpatialOverlayModel*,
                                     planmap::SpatialOverlaySource*) override
    {
        return grid = new FakeGrid(parent);
    }
    mainwindow::ProfileView* createProfile(QWidget* parent) override
    {
        // The count tells a second creation from the first, which the pointer alone would not
        // show.
        ++profilesMade;
        return profile = new FakeProfile(parent);
    }
    mainwindow::LinePlotView* createLinePlot(QWidget* parent) override { return linePlot = new FakeLinePlot(parent); }
    FakePlanMap* planMap = nullptr;
    FakeGrid* grid = nullptr;
    FakeProfile* profile = nullptr;
    FakeLinePlot* linePlot = nullptr;
    int profilesMade = 0;
};

class FakeBridgeServer : public ui::CursorBridgeServer {
public:
    // The parameters hide the members of the same names: in config(config) the inner one is the
    // parameter. An empty error makes a server that starts.
    FakeBridgeServer(const Config& config, QObject* parent, QString error)
        : ui::CursorBridgeServer(parent), config(config), error(std::move(error))
    {
    }
    bool start(QString* out) override
    {
        // The text is written on success too, when it is empty, so an older message in the
        // caller's string is cleared. A null pointer is allowed.
        if (out)
            *out = error;
        return error.isEmpty();
    }
    // A configured port of 5000 is reported as 5000; 0, which asks for any free port, is answered
    // with the fixed number 40123.
    quint16 listeningPort() const override { return config.port == 0 ? 40123 : config.port; }
    void publish(const QString& session, const QString& source, const QString& crs, double x, double y) override
    {
        // The three texts go in together and the numbers after them, each number with six
        // significant digits.
        calls.append(QStringLiteral("publish %1 %2 %3 %4 %5").arg(session, source, crs).arg(x).arg(y));
    }
    void recordPublishSkip(const QString& reason, const QString& source, const Details&) override
    {
        calls.append(QStringLiteral("skip %1 %2").arg(reason, source));
    }
    Config config;
    QString error;
    QStringList calls;
};

class FakeCursorServices : public mainwindow::CursorServices {
public:
    ui::CursorBridgeServer* createCursorBridgeServer(const ui::CursorBridgeServer::Config& config,
                                                     QObject* parent) override
    {
        ++serversMade;
        // The error is copied into the server when it is made, so startError has to be set before
        // that; changing it later does not reach an existing server.
        return server = new FakeBridgeServer(config, parent, startError);
    }
    QString startError;
    FakeBridgeServer* server = nullptr;
    int serversMade = 0;
};

}  // namespace shelltest
