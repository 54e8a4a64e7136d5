#pragma once

// The view windows the main window creates on first use: the plan map and the grid window float
// in the docking workspace, the profile and line plot sit in centre panels. Each is reached
// through the calls and signals the window uses; every call is the view's own to answer. The
// stand-in bodies (an empty window with its tool panels) serve the recording fakes of tests.

#include "mainwindow/CursorPayload.h"
#include "mainwindow/ProjectMemory.h"
#include "ui/common/ProfileLegendEntry.h"

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QRgb>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <optional>

namespace core {
class SpatialOverlayModel;
}
namespace planmap {
class DrillingSource;
class SpatialOverlaySource;
}
namespace ui {
class AutoHidePanels;
struct WorkspaceCursorView;
}

namespace mainwindow {

class LineContextMapView;

// The tool-layout calls of a view answered from the tool panels it has (null: none).
QByteArray saveToolPanels(const ui::AutoHidePanels* panels);
bool restoreToolPanels(ui::AutoHidePanels* panels, const QByteArray& state);
void restoreDefaultToolPanels(ui::AutoHidePanels* panels);
void setToolPanelsAutoHide(ui::AutoHidePanels* panels, bool enabled);

// A floating view with tool panels on its own side bars (the plan map and the grid window).
class ToolPanelView : public QWidget {
    Q_OBJECT
public:
    explicit ToolPanelView(QWidget* parent = nullptr) : QWidget(parent) {}

    virtual bool isLeftPanelVisible() const = 0;
    virtual void setLeftPanelVisible(bool visible) = 0;
    virtual QByteArray saveToolState() const = 0;
    virtual bool restoreToolState(const QByteArray& state) = 0;
    virtual void restoreDefaultToolState() = 0;
    virtual void setToolsAutoHide(bool enabled) = 0;
    virtual void setDrillingDesignPath(const QString& path) = 0;
    virtual void restoreViewRect(const std::optional<QRectF>& rect) = 0;

signals:
    void leftPanelVisibilityChanged(bool visible);
    void viewRectChanged(const QRectF& rect);
    void sampleActivated(const QString& linePath, const QString& lineKey, double station, double rl,
                         const QPointF& mapPosition);
    void drillingSetupRequested();
    void drillingHoleActivated(const QString& id);
    void drillingDesignPointActivated(const QPointF& mapPoint);
    void drillingDesignHoleDragged(const QString& id, const QPointF& mapPoint, bool finished);

protected:
    // The stand-in body: a caption over the centre and one empty tool panel on the left.
    void buildStandIn(const QString& caption, const QString& toolTitle, const QString& toolObjectName,
                      const QString& iconPath);
    ui::AutoHidePanels* panels() const { return m_panels; }

private:
    ui::AutoHidePanels* m_panels = nullptr;
};

class PlanMapView : public ToolPanelView {
    Q_OBJECT
public:
    explicit PlanMapView(QWidget* parent = nullptr);

    virtual void applySettings(const PlanMapViewSettings& settings) = 0;
    virtual PlanMapViewSettings currentSettings() const = 0;
    virtual void setProjectCoordinateReference(const QString& text) = 0;
    virtual void setDrillingDesignEnabled(bool enabled) = 0;
    virtual void setBusyMessage(bool visible, const QString& text) = 0;
    virtual void setLinkedCursorPosition(const std::optional<QPointF>& position) = 0;
    virtual std::optional<QPointF> positionForStation(const QString& path, const QString& name,
                                                      double station) const = 0;
    virtual void exportTerrariumGrid() = 0;
    // The colour bar of the field shown: colours low to high, range, ticks and the value's name.
    virtual bool colourbarState(QList<QRgb>* colours, double* minimum, double* maximum, QList<double>* ticks,
                                QString* dataType) = 0;

signals:
    void settingsChanged(const mainwindow::PlanMapViewSettings& settings);
    void dataDisplayVisibilityChanged(bool visible);
    void tauSettingsEdited();
    void hoverPointChanged(bool hasPoint, const QPointF& position, const QString& linePath, const QString& lineKey,
                           double station, double rl);
    void exportPlanDataRequested();
    void exportTerrariumGridRequested();
    void coordinateReferenceChanged(const QString& coordinateReference);
    void xyzSelectionChanged();

protected:
    struct NoStandIn {};
    PlanMapView(QWidget* parent, NoStandIn) : ToolPanelView(parent) {}
};

class GridView : public ToolPanelView {
    Q_OBJECT
public:
    explicit GridView(QWidget* parent = nullptr);

    virtual void setDesignPlacementMode(bool enabled) = 0;
    virtual void showLinkedCursor(const std::optional<QPointF>& position) = 0;
    virtual bool updatesProfileOnHover() const = 0;
    // The grid window keeps its current tool layout under its own key.
    virtual void saveAutoHideState();
    // The grid window's start-up load (its stored records), once, when it is first shown.
    virtual void runDeferredStartupLoad() = 0;
    // True while the grid records are still being read.
    virtual bool recordsLoading() const = 0;
    virtual void setFlightPaths(const QList<QList<QPointF>>& paths) = 0;
    virtual void setViewedRanges(const QList<QList<QPointF>>& ranges) = 0;
    // The project's annotations, as the plan map gets them.
    virtual void setAnnotationPoints(const QList<QPointF>& points, const QStringList& labels) = 0;
    virtual void setAnnotationLinks(const QList<QList<QPointF>>& links) = 0;
    virtual void setAnnotationStyle(double size, const QColor& colour) = 0;
    // The project's drill holes and their panel (null: none).
    virtual void setDrillingSource(planmap::DrillingSource* source) = 0;
    // Writes the grid records to the project settings now; drops a save still pending.
    virtual void flushGridRecordSettings() = 0;
    virtual void cancelGridRecordSave() = 0;

signals:
    void recordLoadingFinished();
    void cursorPositionChanged(double east, double north, double value, bool hasValue);

protected:
    struct NoStandIn {};
    GridView(QWidget* parent, NoStandIn) : ToolPanelView(parent) {}
};

class ProfileView : public QWidget {
    Q_OBJECT
public:
    explicit ProfileView(QWidget* parent = nullptr);

    virtual void setLineSelectorVisible(bool visible) = 0;
    virtual void setDecayPlotAvailable(bool available) = 0;
    // The control panel and the decay plot panel, handed over once (null afterwards).
    virtual QWidget* takeLeftPanel();
    virtual QWidget* takeDecayPlotPanel();
    virtual void setLinkedCursor(double station, double east, double north) = 0;
    virtual void updateStationReadout() = 0;
    virtual void rebuildPlots() = 0;
    // The decay analysis settings changed: the analysis shading is drawn anew.
    virtual void handleDecayAnalysisPreviewChanged() = 0;
    // The visible lines as legend rows.
    virtual QList<ui::ProfileLegendEntry> legendEntries() const = 0;
    // How the view shares the cursor; no view in it when it has no plots.
    virtual ui::WorkspaceCursorView cursorView();

signals:
    void tauSettingsEdited();
    void hoverStatusChanged(const QString& text);
    void statusMessageRequested(const QString& text, int timeout);
    void stationRangeChanged(double stationMin, double stationMax);
    void lineSelectionRequested(const QString& linePath);
    void geometryChanged(const QRect& rect, bool maximized);
    void plotAreaGeometryChanged();
    void windowClosed(const QRect& rect, bool maximized);

protected:
    struct NoStandIn {};
    ProfileView(QWidget* parent, NoStandIn) : QWidget(parent) {}

    QWidget* m_leftPanel = nullptr;
    QWidget* m_decayPanel = nullptr;
};

class LinePlotView : public QWidget {
    Q_OBJECT
public:
    explicit LinePlotView(QWidget* parent = nullptr);

    virtual QWidget* takeLeftPanel();
    virtual void setStationRange(double left, double right) = 0;
    virtual void setCursorStation(double station) = 0;
    virtual ui::WorkspaceCursorView cursorView();

signals:
    void stationRangeChanged(double stationMin, double stationMax);
    void hoverStatusChanged(const QString& text);
    void plotAreaGeometryChanged();

protected:
    struct NoStandIn {};
    LinePlotView(QWidget* parent, NoStandIn) : QWidget(parent) {}

    QWidget* m_leftPanel = nullptr;
};

// Creates the view windows; the window keeps them as children.
class ViewWindowFactory {
public:
    virtual ~ViewWindowFactory() = default;
    // The program's plan map window.
    virtual PlanMapView* createPlanMap(QWidget* parent);
    // The docked grid window, drawing the program's spatial overlay files read by `reader` in the
    // project's coordinates (both may be null).
    virtual GridView* createGrid(QWidget* parent, core::SpatialOverlayModel* overlays,
                                 planmap::SpatialOverlaySource* reader);
    virtual ProfileView* createProfile(QWidget* parent);
    virtual LinePlotView* createLinePlot(QWidget* parent);
    // The map beside the sections.
    virtual LineContextMapView* createLineContextMap(QWidget* parent);
};

}  // namespace mainwindow
