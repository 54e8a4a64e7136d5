#pragma once

// What the main window asks of the parts that fill it later: project loading, the section
// pipeline, the view windows, the line context map and tile services, digitising. Each interface
// holds only the calls the shell makes and has no default bodies; a part not built yet is a named
// stand-in beside its interface. Tests install recording fakes.

#include "mainwindow/CursorBridge.h"
#include "mainwindow/CursorPayload.h"
#include "mainwindow/SectionViewRect.h"
#include "mainwindow/ViewRefresh.h"
#include "mainwindow/commands/ViewWindows.h"

#include <QList>
#include <QPair>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QRgb>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class MainWindow;
class QWidget;

namespace core::digitising {
class DigitisingService;
}
namespace core::drilling {
class Model;
}
namespace heatmap {
class CdiRasterWidget;
}
namespace ui {
class DrillingWindow;
struct WorkspaceCursorView;
}

namespace mainwindow {

struct SectionColourOutcome;
struct SectionColourInputs;

struct ProjectLoadState {
    bool firstLoadCompleted = false;
    bool loadRunning = false;
    bool hydrationRunning = false;
    bool lineLoadsPending = false;
};

// Loading a project into the window.
class ProjectLoadPort {
public:
    virtual ~ProjectLoadPort() = default;
    virtual void loadData(MainWindow& window, bool keepView) = 0;
    virtual ProjectLoadState state() const = 0;
    // A project restored from its in-memory snapshot is being installed.
    virtual bool restoringSnapshot() const = 0;
    // Stops the plan-map refresh, archive hydration and line loads before the window goes.
    virtual void cancelBackgroundWork() = 0;
    // Empties the per-project caches the load keeps (projects kept in memory, TEM file look-ups).
    virtual void releaseProjectCaches() = 0;
    // True when the line is loaded now; otherwise a load may have been started, whose
    // completion schedules another visible-lines update.
    virtual bool ensureLineLoaded(MainWindow& window, int lineIndex) = 0;
    // The folder whose data was loaded last; empty when nothing was (the parent then).
    virtual QString loadedProjectFolder() const = 0;
    // The name the views show for a line; empty when there is none.
    virtual QString lineDisplayName(const MainWindow& window, int lineIndex) const = 0;
};

// The line is in the window's dataset with its stations.
bool lineInMemory(const MainWindow& window, int lineIndex);
// A line's name, else its id, trimmed; empty for no such line.
QString datasetLineName(const MainWindow& window, int lineIndex);

// The first section slot that shows data, as the shell measures it.
struct SectionSlotView {
    QRectF viewRect;          // data rectangle shown
    QRect plotAreaGlobal{};   // null when unknown
    SectionRasterMetrics metrics{};
    int insetLeft = 0;
    int insetRight = 0;
};

class SectionPipelinePort {
public:
    virtual ~SectionPipelinePort() = default;
    // The window hands over the panel the section slots live in, before the first slot count.
    virtual void attachSectionArea(MainWindow& window, QWidget* panel) = 0;
    virtual void syncSectionSlotCount(int count) = 0;
    virtual int slotCount() const = 0;
    virtual bool renderInFlight() const = 0;
    virtual std::optional<SectionSlotView> firstPopulatedSlot() const = 0;
    // Metrics of every slot's raster, in slot order (none for a slot without one).
    virtual QList<std::optional<SectionRasterMetrics>> slotRasters() const = 0;
    virtual std::optional<QRectF> lastAppliedViewRect() const = 0;
    virtual std::optional<QRectF> sectionSlotsDataBounds() const = 0;
    virtual void updateVisibleLines() = 0;
    virtual void flushPendingViewRectSave() = 0;
    // The station ranges the sections show go to the plan map, grid window and line context map.
    virtual void refreshViewedRangeOverlays() = 0;
    // Map polylines of the station ranges the sections show, one per visible line.
    virtual QList<QList<QPointF>> collectViewedRanges() const = 0;
    virtual void zoomSections(double factor) = 0;
    virtual void fitVisibleSections() = 0;
    // Fits the first populated slot to its own line's data.
    virtual void fitCurrentSection() = 0;
    // Lines the profile and line plot up with the sections' view (the stored range without one).
    virtual void syncStationRangeFromSections() = 0;
    // True while no slot shows a line yet and the first slot given one still loads or renders
    // it: the station range the profile and line plot will show comes with that section.
    virtual bool leadingSectionPending() const = 0;
    // The same for a given section view rectangle.
    virtual void applySectionStationRange(const QRectF& viewRect) = 0;
    // True while a station range is being pushed to the profile and line plot.
    virtual bool stationRangePushInProgress() const = 0;
    // Applies a view rectangle to the first populated slot, pushing nothing to the other views;
    // the rectangle it then shows.
    virtual std::optional<QRectF> setFirstSectionViewRect(const QRectF& rect) = 0;
    // A station range for the profile (as given) and the line plot (under its own plot).
    virtual void applyStationRangeToPlots(double first, double last) = 0;
    // Every slot cleared, showing the title instead (a project or import is loading).
    virtual void resetSectionViews(const QString& title) = 0;
    // Drops the rendered sections kept for reuse.
    virtual void clearSectionCaches() = 0;
    // The rendered sections, shared, for a project kept in memory; given back when it returns.
    virtual std::shared_ptr<void> sectionCachesSnapshot() const = 0;
    virtual void restoreSectionCaches(const std::shared_ptr<void>& caches) = 0;
    // Drops every slot's render in flight; a newer one is asked for by the next update.
    virtual void cancelSectionRenders() = 0;
    // While suppressed, a changed view stays pending instead of being saved.
    virtual void setViewRectSavesSuppressed(bool suppressed) = 0;
    virtual void applySectionGridOverlay(bool enabled) = 0;
    virtual void applySectionBackgroundColours() = 0;
    // The alignment report becomes the first slot's performance label; with resetMargins its
    // axis margins go to 0.
    virtual void publishAlignmentReport(const QString& report, bool resetMargins) = 0;
    virtual void refreshLineContextMap() = 0;
    virtual void refreshPlanMapData() = 0;
    // Makes the dataset line the active one (the first slot shows it) and, with a rectangle,
    // the view the next visible-lines update applies.
    virtual void focusLine(int datasetLine, const std::optional<QRectF>& goToRect) = 0;
    // The CDI line selector's entries (dataset line indices) and the active entry.
    virtual void setSelectorLines(const QList<int>& lines) = 0;
    virtual int activeSelectorIndex() const = 0;
    virtual void setActiveSelectorIndex(int entry) = 0;
    virtual QString currentLineKey() const = 0;
    // The linked cursor on the slots that show the line (path), hidden on the others.
    virtual void showSectionCursor(const QString& linePath, double station, double rl) = 0;
    virtual void clearSectionCursorMarkers() = 0;
    // The status readout of the section under the mouse built again from the line as it is now.
    virtual void refreshHoverReadout() = 0;

    // The section controls' commands.
    virtual void invalidateSectionSlots() = 0;
    virtual void rerenderSectionSlots() = 0;
    virtual void applySectionColourSettings() = 0;
    virtual void refreshSectionColourScales() = 0;
    virtual void applyVerticalExaggeration(double exaggeration) = 0;
    // A live colour range on every slot's raster while a histogram handle moves; nothing stored.
    virtual void previewSectionValueRange(double minimum, double maximum) = 0;
    virtual void setSectionCount(int count) = 0;
    virtual void setStationDecimation(int decimation) = 0;
    virtual void recalculateSectionHistogram() = 0;
    virtual void selectSectionHistogramFile() = 0;
    // Navigation.
    virtual void pageSectionsLeft() = 0;
    virtual void pageSectionsRight() = 0;
    virtual void jumpAheadBySectionCount() = 0;
    virtual void snapSectionsToMinimumStation() = 0;
    virtual void snapSectionsToMaximumStation() = 0;
    virtual void alignSectionsToHighestRl() = 0;
    virtual void restorePreviousSectionView() = 0;
    // Called with true while a previous view can be restored.
    virtual void setViewHistoryListener(std::function<void(bool)> listener) = 0;
    // The first slot that shows a line with section data (a dataset line index), and that line's
    // colours and range; false with the reason when the mapping cannot be made.
    virtual std::optional<int> firstDisplayedSectionLine() const = 0;
    virtual bool sectionColourMapping(int line, QList<QRgb>* colours, double* minimum, double* maximum,
                                      QString* error) const = 0;
    // The same for several dataset lines at once, in the order given.
    virtual QList<SectionColourOutcome> sectionColourMappings(const QList<int>& lines) const = 0;
    // What those mappings are worked out from (settings, palette, the project-wide range), for
    // work that colours lines off the GUI thread.
    virtual SectionColourInputs sectionColourInputs() const = 0;
};

// Plan map, grid window, profile and line plot windows.
class ViewWindowsPort {
public:
    virtual ~ViewWindowsPort() = default;
    // Profile and line plot.
    virtual void ensureProfileWindow() = 0;
    virtual void ensureLinePlotWindow() = 0;
    virtual bool profileWindowExists() const = 0;
    virtual bool profileWindowVisible() const = 0;
    virtual bool linePlotWindowExists() const = 0;
    virtual bool linePlotWindowVisible() const = 0;
    virtual void setDecayPlotAvailable(bool available) = 0;
    virtual void setProfileCdiColourMapping(const QList<QRgb>& table, int displayType, double minimum,
                                            double maximum, bool usable) = 0;
    virtual void refreshLinePlotData() = 0;
    virtual QRect profilePlotAreaGlobalRect() const = 0;
    virtual QRect linePlotAreaGlobalRect() const = 0;
    virtual void setLinePlotHorizontalInsets(int left, int right) = 0;
    virtual void setProfileStationRange(double first, double last) = 0;
    virtual void setLinePlotStationRange(double first, double last) = 0;
    // Plan map.
    virtual bool planMapExists() const = 0;
    virtual bool planMapVisible() const = 0;
    virtual bool planMapHasSamples() const = 0;
    virtual void setProjectCoordinateReference(const QString& text) = 0;
    virtual void reloadXyzTileSettings() = 0;
    virtual void setPlanMapBusyMessage(bool visible, const QString& text) = 0;
    virtual void setPlanMapRasterOverlayHidden(bool hidden) = 0;
    virtual void setPlanMapViewedRanges(const QList<Polyline>& ranges) = 0;
    // Rebuilds one line's digitised samples for a surface and hands them to the plan map.
    virtual void updateDigitisedPlanLine(const QString& lineKey, int surface) = 0;
    // Grid window.
    virtual bool gridWindowVisible() const = 0;
    virtual void ensureGridWindowInitialised() = 0;
    virtual bool gridWindowLoading() const = 0;
    virtual void setGridFlightPaths(const QList<Polyline>& paths) = 0;
    // Gives the grid window the sections' viewed ranges.
    virtual void setGridViewedRanges() = 0;
};

// The window's drilling: the model, the drilling window, the project's drilling setup, and the
// views' drilling panels and setup requests.
class DrillingPort {
public:
    virtual ~DrillingPort() = default;
    // Builds the drilling panels of the tool pages; once, after the window's columns exist.
    virtual void attach(MainWindow& window) = 0;
    // A plan map or grid window just created: its drilling source, setup requests, hole picks and drags.
    virtual void attachView(ToolPanelView& view) = 0;
    // A section slot's raster just made: its hole picks, drags and visible holes.
    virtual void connectSectionRaster(heatmap::CdiRasterWidget* raster) = 0;
    // A view activated a hole: a planned one is selected in Drill Planning, a loaded one shown in Query.
    virtual void activateDrillingHole(const QString& id) = 0;
    virtual core::drilling::Model* ensureDrillingModel() = 0;
    virtual ui::DrillingWindow* ensureDrillingWindow() = 0;
    virtual void showDrillingWindow() = 0;
    // The project folder switched: read its drilling.json, load its sources in the background.
    virtual void loadDrillingSetup(const QString& projectFolder) = 0;
    virtual void saveDrillingSetup() = 0;
    // Planned-hole placement across the drilling window, the sections, the plan map and the grid
    // window; switching it on ends digitising and annotation editing.
    virtual void setDesignPlacementMode(bool enabled) = 0;
    virtual bool designPlacementActive() const = 0;
    // Trimmed; empty while placement is off.
    virtual QString selectedDesignedHoleId() const = 0;
    // A section click while placing: a planned collar at the nearest station.
    virtual void placeDesignedHoleAtSectionPick(heatmap::CdiRasterWidget* raster, QPointF dataPoint) = 0;
    virtual void refreshDrillingOverlays() = 0;
    virtual void refreshSectionDrillingOverlay(int slot) = 0;
    virtual void refreshLineContextDrillingOverlay() = 0;
};

// One row of the tile services' diagnostics.
struct TileServiceRow {
    QString name;
    QString server;
    int pending = 0;
    int queued = 0;
    int visible = 0;
    int failed = 0;
    QString lastError;
};
struct TileDiagnosticsSnapshot {
    int activeServices = 0;
    int inFlight = 0;
    QList<TileServiceRow> rows;
};

// Map tiles, overlays and the line context map.
struct LineContextFeed;
struct LineContextHost;
class LineContextMapView;

class MapServicesPort {
public:
    virtual ~MapServicesPort() = default;
    virtual TileDiagnosticsSnapshot tileDiagnostics() const = 0;
    // The line context map's plot rectangle in global coordinates (null when none).
    virtual QRect lineContextPlotGlobalRect() const = 0;
    // The line context map's display switches, as the left column sets them.
    enum class LineContextOverlay { FlightPath, Grid, ViewedRanges, Annotations, AnnotationLabels, MultipleLines };
    virtual void setLineContextOverlay(LineContextOverlay overlay, bool on) = 0;
    virtual void setLineContextWhiteBackground(bool on) = 0;
    virtual void setLineContextTileOpacity(double opacity) = 0;
    // Refills the server and theme combos from the shared tile servers.
    virtual void populateLineContextXyzServers(MainWindow& window) = 0;
    virtual void scheduleLineContextRefresh(int delayMs) = 0;
    // The line context map's contents: the active line, the other lines (names in the feed's
    // order), or the feed's message instead of the map. Nothing goes to a missing or hidden map.
    virtual bool lineContextMapVisible() const = 0;
    virtual void setLineContext(const LineContextFeed& feed, const QString& lineName, const QStringList& otherNames) = 0;
    // Reloads the visible tiles; with notifyServer the tile service also asks the server to refresh.
    virtual void refreshLineContextTiles(bool notifyServer) = 0;
    // The tile servers dialog; true when accepted.
    virtual bool configureTileServers(QWidget* parent, const QString& coordinateReference) = 0;
    // The map the window made and the controls that drive it; the map may be null.
    virtual void attachLineContextMap(LineContextMapView* map, const LineContextHost& host) = 0;
    // Gives the map the enabled spatial overlay files again.
    virtual void refreshLineContextOverlays() = 0;
    virtual void setLineContextViewedRanges(const QList<QList<QPointF>>& ranges) = 0;
};

class DigitisingPort {
public:
    virtual ~DigitisingPort() = default;
    virtual void setupDigitisingService(MainWindow& window) = 0;
    virtual void undoDigitisingEdit() = 0;
    virtual void redoDigitisingEdit() = 0;
    virtual int activeSurfaceIndex() const = 0;
    virtual void clearLoadedAnnotations() = 0;
    virtual void refreshAnnotationOverlays(bool full) = 0;
    // Redraws the digitised and auxiliary overlays of every section view, and the plan map's when asked.
    virtual void refreshDigitisingOverlays(bool planMap) = 0;
    // Redraws what one section slot shows over its raster: surfaces, auxiliary curves, DOI line.
    virtual void refreshSectionDigitisingOverlay(int slot) = 0;
    // Applies the stored node style and interaction switches to every section.
    virtual void applyStoredDigitisingStyle() = 0;
    // Commits annotation edits in progress; false keeps the window open.
    virtual bool applyAnnotationEdits() = 0;
    // Writes every unsaved digitised surface; false with the reason when one could not be written.
    virtual bool flushAll(QString* error) = 0;
    virtual void closeAnnotationStore() = 0;
    virtual void resetAnnotationRuntime(bool keepStore) = 0;
    // Saves the old project's surfaces and opens the folder's; false when they could not be saved.
    virtual bool switchProject(const QString& folder, bool keepInMemory) = 0;
    virtual void detachFromProject() = 0;

    // The right column's digitising and annotation tools.
    enum class Command {
        DeleteNodes,
        AutoFitSurface,
        EditAutoPickRule,
        CreateSurface,
        RemoveSurface,
        AutoPickAllLines,
        ConvertAllToManual,
    };
    virtual void runCommand(Command command) = 0;
    virtual void setDigitisingEditMode(bool on) = 0;
    virtual bool digitisingEditMode() const = 0;
    // A digitising service runs (surfaces can be edited).
    virtual bool hasService() const = 0;
    virtual void setDigitisingEraserMode(bool on) = 0;
    virtual void setDesignPlacementMode(bool on) = 0;
    // Loads the project's annotation GeoPackage into memory (again, with forceReload); false
    // when it could not be read.
    virtual bool ensureAnnotationStoreLoaded(bool forceReload) = 0;
    // The file name was edited or chosen: another file closes the old one and loads the new.
    virtual void handleAnnotationFileChanged() = 0;
    // The annotation panel's undo, redo and delete buttons.
    virtual void undoAnnotationEdit() = 0;
    virtual void redoAnnotationEdit() = 0;
    virtual void deleteSelectedAnnotations() = 0;
    // Loads the store and makes the line the target of new annotations.
    virtual void beginAnnotationEditing(const QString& lineKey, const QString& label) = 0;
    virtual void syncPlanMapInteractionMode() = 0;
    virtual void updateAnnotationActionStates() = 0;
    // The kind of CDI values and their scale, as the loaded project's settings give them.
    virtual void setCdiDataType(int dataType, double dataScalar) = 0;
    // The digitised surfaces as the views read them.
    virtual const core::digitising::DigitisingService* service() const = 0;
    // Marks the active surface's node at the station of the line (a pick was focused there).
    virtual void focusSurfaceStation(const QString& linePath, double station) = 0;
};

// Until the digitising service is built: no surfaces, no annotations, nothing to save. The
// digitising service replaces it.
class DigitisingStandIn : public DigitisingPort {
public:
    void setupDigitisingService(MainWindow& window) override { (void)window; }
    void undoDigitisingEdit() override {}
    void redoDigitisingEdit() override {}
    int activeSurfaceIndex() const override { return 1; }
    void clearLoadedAnnotations() override {}
    void refreshAnnotationOverlays(bool full) override { (void)full; }
    void refreshDigitisingOverlays(bool planMap) override { (void)planMap; }
    void refreshSectionDigitisingOverlay(int slot) override { (void)slot; }
    void applyStoredDigitisingStyle() override {}
    bool applyAnnotationEdits() override { return true; }
    bool flushAll(QString* error) override { (void)error; return true; }
    void closeAnnotationStore() override {}
    void resetAnnotationRuntime(bool keepStore) override { (void)keepStore; }
    bool switchProject(const QString& folder, bool keepInMemory) override
    {
        (void)folder, (void)keepInMemory;
        return true;
    }
    void detachFromProject() override {}
    void runCommand(Command command) override { (void)command; }
    void setDigitisingEditMode(bool on) override { (void)on; }
    bool digitisingEditMode() const override { return false; }
    bool hasService() const override { return false; }
    void setDigitisingEraserMode(bool on) override { (void)on; }
    void setDesignPlacementMode(bool on) override { (void)on; }
    bool ensureAnnotationStoreLoaded(bool forceReload) override
    {
        (void)forceReload;
        return true;
    }
    void handleAnnotationFileChanged() override {}
    void undoAnnotationEdit() override {}
    void redoAnnotationEdit() override {}
    void deleteSelectedAnnotations() override {}
    void beginAnnotationEditing(const QString& lineKey, const QString& label) override
    {
        (void)lineKey, (void)label;
    }
    void syncPlanMapInteractionMode() override {}
    void updateAnnotationActionStates() override {}
    void setCdiDataType(int dataType, double dataScalar) override { (void)dataType, (void)dataScalar; }
    const core::digitising::DigitisingService* service() const override;
    void focusSurfaceStation(const QString& linePath, double station) override { (void)linePath, (void)station; }
};

// The shared cursor's services: the workspace cursor controller, the 3D section viewer and the
// cursor bridge server.
class CursorServicesPort {
public:
    virtual ~CursorServicesPort() = default;
    // Connects the services to the window that owns them; once, while the window is built.
    virtual void attach(MainWindow& window) = 0;
    virtual bool hasViewOfKind(int kind) const = 0;
    virtual bool hasActiveSourceView() const = 0;
    virtual void publishCursor(MainWindow& window, const CursorPayload& payload) = 0;
    virtual bool viewer3DRunning() const = 0;
    virtual void setViewer3DCursor(const CursorPayload& payload, bool onSurface) = 0;
    virtual void applyLinkedCursor(const CursorPayload& payload) = 0;
    virtual ui::CursorBridgeServer* createCursorBridgeServer(const ui::CursorBridgeServer::Config& config,
                                                             QObject* parent) = 0;
    // Shares the cursor over a view; complete fills in what the view cannot know (its line path)
    // before a payload made over it is published.
    virtual void registerCursorView(const ui::WorkspaceCursorView& view, std::function<void(CursorPayload&)> complete) = 0;
    // Hides the shared cursor in every view.
    virtual void clearCursor() = 0;
};

// The program's cursor services (controller, bus, 3D viewer cursor, bridge server).
std::unique_ptr<CursorServicesPort> makeCursorServices();

struct ShellNeighbours {
    // Built parts have no stand-in: every factory gives them.
    std::unique_ptr<ProjectLoadPort> projectLoad;
    std::unique_ptr<SectionPipelinePort> sections;
    std::unique_ptr<ViewWindowsPort> views;
    std::unique_ptr<MapServicesPort> maps;
    std::unique_ptr<DrillingPort> drilling;
    std::unique_ptr<DigitisingPort> digitising = std::make_unique<DigitisingStandIn>();
    std::unique_ptr<CursorServicesPort> cursor = makeCursorServices();
    std::unique_ptr<ViewWindowFactory> windows = std::make_unique<ViewWindowFactory>();

    // What each new window gets; the default gives the stand-ins. Tests replace it.
    using Factory = std::function<ShellNeighbours()>;
    static void setFactory(Factory factory);
    static ShellNeighbours create();
    // The program's own neighbours, whatever factory is set.
    static ShellNeighbours programNeighbours();
};

}  // namespace mainwindow
