/*
 * Stands in for the services a main window talks to, so that a test can steer what the window is
 * told and read back what it asked for. `Fakes` registers a factory that builds one set of fakes
 * per window, hands ownership to the window's neighbours and keeps raw pointers to the newest set.
 * The fakes that log share one call log, which shows the order of calls across them, while typed
 * public fields hold arguments, counters and the answers a test wants given. Install the factory
 * before making the window, because the pointers are filled in only when the factory runs. Methods
 * with an empty body drop the call and leave no trace.
 */
#pragma once

#include "ViewFakes.h"

#include "core/DataModel.h"
#include "core/Paths.h"
#include "core/archive/Manifest.h"
#include "mainwindow/widgets/MainWindow.h"
#include "mainwindow/widgets/WindowTitleStatus.h"
#include "mainwindow/widgets/WindowViewRefresh.h"
#include "mainwindow/widgets/WindowShellPanels.h"
#include "mainwindow/SectionColourMapping.h"
#include "mainwindow/commands/ShellNeighbours.h"
#include "settings/AppSettings.h"

#include <QDir>

#include <QStringList>

#include <memory>

namespace shelltest {

// One log of the calls the window makes on its neighbours, in order.
struct CallLog {
    // An entry is the call's name, followed by its arguments after a space where they are logged.
    // Flags appear as 0 or 1, so `applySectionGridOverlay(true)` gives "applySectionGridOverlay
    // 1".
    QStringList calls;
    // Matches whole entries, not prefixes. After `zoomSections(2)` the log holds "zoomSections 2",
    // so counting "zoomSections" gives 0 and counting "zoomSections 2" gives 1.
    int count(const QString& name) const { return int(calls.count(name)); }
};

// Loads no lines: installs the manifest of the project folder (read by the archive reader), marks
// the first load done and restores the shell, as a load that found no lines does.
class RecordingProjectLoad : public mainwindow::ProjectLoadPort {
public:
    explicit RecordingProjectLoad(std::shared_ptr<CallLog> log) : m_log(std::move(log)) {}
    void loadData(MainWindow& window, bool keepView) override
    {
        (void)keepView;
        m_log->calls.append(QStringLiteral("loadData"));
        ++loads;
        if (runStandIn)
            installManifestOnly(window);
    }
    // A set `overrideState` replaces the whole state, not single members, and hides what
    // `installManifestOnly` has set. Resetting it brings `m_state` back.
    mainwindow::ProjectLoadState state() const override { return overrideState ? *overrideState : m_state; }
    bool restoringSnapshot() const override { return false; }
    void cancelBackgroundWork() override {}
    void releaseProjectCaches() override {}
    // Loads nothing: it only reports whether the line is in memory already, so a test must put its
    // lines into the data model first.
    bool ensureLineLoaded(MainWindow& window, int lineIndex) override
    {
        return mainwindow::lineInMemory(window, lineIndex);
    }
    QString lineDisplayName(const MainWindow& window, int lineIndex) const override
    {
        return mainwindow::datasetLineName(window, lineIndex);
    }
    // Returns what the test put into `loadedFolder`. A call of `loadData` does not change it, even
    // when a manifest was read from the project folder.
    QString loadedProjectFolder() const override { return loadedFolder; }

    int loads = 0;
    bool runStandIn = true;
    QString loadedFolder;
    std::optional<mainwindow::ProjectLoadState> overrideState;

private:
    // Reads the manifest, marks the load done, then calls back into the window. The flag is set
    // before those calls, so that code they run sees a completed first load when it asks
    // `state()`, unless `overrideState` is set.
    void installManifestOnly(MainWindow& window)
    {
        const QString folder = settings::AppSettings::instance().projectFolder();
        // Stays empty when no project folder is set or the read reports an error. The empty value
        // is passed on all the same, so a manifest from an earlier load does not linger in the
        // model.
        std::optional<core::archive::Manifest> manifest;
        if (!folder.isEmpty()) {
            // Read failures arrive through `ec`. What was read is used only when `ec` is clear, so
            // a partly filled manifest never reaches the model.
            std::error_code ec;
            core::archive::Manifest read = core::archive::loadManifest(
                core::toFsPath(QDir(folder).filePath(QString::fromLatin1(core::archive::kManifestFileName))), ec);
            if (!ec)
                manifest = std::move(read);
        }
        window.dataModel()->setManifest(std::move(manifest));
        m_state.firstLoadCompleted = true;
        window.titleStatus().refreshProjectStatus();
        window.shellPanels().restoreFixedShellState();
        window.shellPanels().restoreSidePanelVisibility();
        // Queued, so the views refresh on a later turn of the event loop, after `loadData` has
        // returned. A test has to let events run before it looks for the effects. The window is
        // also the context object: Qt drops the call if the window is destroyed first, which keeps
        // the captured reference from being used too late.
        QMetaObject::invokeMethod(&window, [&window] { window.viewRefresh().refreshVisibleViews(); }, Qt::QueuedConnection);
    }

    mainwindow::ProjectLoadState m_state;
    std::shared_ptr<CallLog> m_log;
};

// A section pipeline that draws nothing. Calls whose order matters to tests go to the log;
// rectangles, ranges and titles go to typed lists, where they can be compared without parsing
// text. Questions are answered from public fields that a test may change at any time.
class RecordingSections : public mainwindow::SectionPipelinePort {
public:
    explicit RecordingSections(std::shared_ptr<CallLog> log) : m_log(std::move(log)) {}
    void attachSectionArea(MainWindow&, QWidget*) override {}
    void syncSectionSlotCount(int count) override
    {
        // Logs the count as asked for, before it is raised to at least 1. After
        // `syncSectionSlotCount(0)` the log says 0 while `slotCount()` returns 1. Before the first
        // call `slotCount()` is 0, which tells "never synced" from "synced to the minimum".
        m_log->calls.append(QStringLiteral("syncSectionSlotCount %1").arg(count));
        m_slots = count < 1 ? 1 : count;
    }
    int slotCount() const override { return m_slots; }
    std::optional<mainwindow::SectionSlotView> firstPopulatedSlot() const override { return populated; }
    bool renderInFlight() const override { return rendering; }
    std::optional<QRectF> lastAppliedViewRect() const override { return std::nullopt; }
    std::optional<QRectF> sectionSlotsDataBounds() const override { return std::nullopt; }
    void flushPendingViewRectSave() override {}
    QList<QList<QPointF>> collectViewedRanges() const override { return {}; }
    void applySectionGridOverlay(bool enabled) override
    {
        m_log->calls.append(QStringLiteral("applySectionGridOverlay %1").arg(enabled));
    }
    void applySectionBackgroundColours() override {}
    void updateVisibleLines() override { m_log->calls.append(QStringLiteral("updateVisibleLines")); }
    void publishAlignmentReport(const QString& report, bool resetMargins) override
    {
        // The text goes to `reports` and only the margin flag to the log, so the log can be
        // compared without repeating long reports. Both grow by one per call, which keeps them in
        // step.
        reports.append(report);
        m_log->calls.append(QStringLiteral("publishAlignmentReport %1").arg(resetMargins));
    }
    void zoomSections(double factor) override { m_log->calls.append(QStringLiteral("zoomSections %1").arg(factor)); }
    void fitVisibleSections() override { m_log->calls.append(QStringLiteral("fitVisibleSections")); }
    void fitCurrentSection() override { m_log->calls.append(QStringLiteral("fitCurrentSection")); }
    void refreshLineContextMap() override {}
    void refreshPlanMapData() override { m_log->calls.append(QStringLiteral("refreshPlanMapData")); }
    void focusLine(int, const std::optional<QRectF>&) override {}
    void setSelectorLines(const QList<int>&) override {}
    int activeSelectorIndex() const override { return 0; }
    void setActiveSelectorIndex(int) override {}
    void showSectionCursor(const QString&, double, double) override {}
    void clearSectionCursorMarkers() override {}
    void refreshHoverReadout() override {}
    bool stationRangePushInProgress() const override { return pushing; }
    // Accepts the rectangle unchanged and returns it as the applied one, so the caller never meets
    // the empty result or an adjusted rectangle here.
    std::optional<QRectF> setFirstSectionViewRect(const QRectF& rect) override
    {
        appliedRects.append(rect);
        return rect;
    }
    void applySectionStationRange(const QRectF& viewRect) override { syncedRects.append(viewRect); }
    void applyStationRangeToPlots(double first, double last) override { plotRanges.append({first, last}); }
    // Counted only, not logged, so its place among the other calls cannot be read from the log.
    void syncStationRangeFromSections() override { ++stationSyncs; }
    bool leadingSectionPending() const override { return leadingPending; }
    void refreshViewedRangeOverlays() override { ++viewedRangeRefreshes; }
    void resetSectionViews(const QString& title) override { resetTitles.append(title); }
    void clearSectionCaches() override { m_log->calls.append(QStringLiteral("clearSectionCaches")); }
    // Hands out the pointer itself, so a test can put a marker object into `caches` and check by
    // identity that the same one comes back through `restoreSectionCaches`. `clearSectionCaches`
    // only logs and leaves this pointer alone.
    std::shared_ptr<void> sectionCachesSnapshot() const override { return caches; }
    void restoreSectionCaches(const std::shared_ptr<void>& restored) override { caches = restored; }
    // Ends the pretended render at once: `renderInFlight()` is false from here on, until a test
    // sets `rendering` again.
    void cancelSectionRenders() override { rendering = false; }
    void setViewRectSavesSuppressed(bool suppressed) override { savesSuppressed = suppressed; }

    // The section controls' commands: the column tests record them.
    void invalidateSectionSlots() override {}
    void rerenderSectionSlots() override {}
    void applySectionColourSettings() override {}
    void refreshSectionColourScales() override {}
    void applyVerticalExaggeration(double) override {}
    void previewSectionValueRange(double, double) override {}
    void setSectionCount(int) override {}
    void setStationDecimation(int) override {}
    void recalculateSectionHistogram() override {}
    void selectSectionHistogramFile() override {}
    void pageSectionsLeft() override {}
    void pageSectionsRight() override {}
    void jumpAheadBySectionCount() override {}
    void snapSectionsToMinimumStation() override {}
    void snapSectionsToMaximumStation() override {}
    void alignSectionsToHighestRl() override {}
    void restorePreviousSectionView() override {}
    void setViewHistoryListener(std::function<void(bool)>) override {}
    std::optional<int> firstDisplayedSectionLine() const override { return std::nullopt; }
    // Reports no mapping for any line. The error text is cleared if the caller passed a pointer
    // for it; the colours and the two limits are not written, so a caller must check the result
    // before it reads them.
    bool sectionColourMapping(int, QList<QRgb>*, double*, double*, QString* error) const override
    {
        if (error)
            *error = QString();
        return false;
    }
    QList<mainwindow::SectionColourOutcome> sectionColourMappings(const QList<int>& lines) const override
    {
        // One default outcome per requested line, so that callers can match results to lines by
        // index: three lines give three outcomes, and an empty list gives an empty one.
        return QList<mainwindow::SectionColourOutcome>(lines.size());
    }
    mainwindow::SectionColourInputs sectionColourInputs() const override { return {}; }

    QList<std::optional<mainwindow::SectionRasterMetrics>> slotRasters() const override { return rasters; }
    QString currentLineKey() const override { return lineKey; }
    QString lineKey;

    std::optional<mainwindow::SectionSlotView> populated;
    QList<std::optional<mainwindow::SectionRasterMetrics>> rasters;
    bool rendering = false;
    bool pushing = false;
    QList<QRectF> appliedRects;
    QList<QRectF> syncedRects;
    QList<QPair<double, double>> plotRanges;
    int stationSyncs = 0;
    bool leadingPending = false;
    int viewedRangeRefreshes = 0;
    std::shared_ptr<void> caches;
    bool savesSuppressed = false;
    QStringList resetTitles;
    QStringList reports;

private:
    std::shared_ptr<CallLog> m_log;
    int m_slots = 0;
};

// Stands in for the separate view windows without creating any. An "ensure" call for the profile
// or the line plot just sets a flag, and the window then counts as existing and visible alike;
// nothing here sets these flags back, so a test does that itself.
class RecordingViews : public mainwindow::ViewWindowsPort {
public:
    explicit RecordingViews(std::shared_ptr<CallLog> log) : m_log(std::move(log)) {}
    void ensureProfileWindow() override { profileExists = true; }
    void ensureLinePlotWindow() override { linePlotExists = true; }
    bool profileWindowExists() const override { return profileExists; }
    bool profileWindowVisible() const override { return profileExists; }
    bool linePlotWindowExists() const override { return linePlotExists; }
    bool linePlotWindowVisible() const override { return linePlotExists; }
    void refreshLinePlotData() override { m_log->calls.append(QStringLiteral("refreshLinePlotData")); }
    void setProjectCoordinateReference(const QString& text) override
    {
        m_log->calls.append(QStringLiteral("setProjectCoordinateReference %1").arg(text));
    }
    // One flag answers both questions, so a map that exists but is hidden cannot be played. No
    // method here sets it; the test does.
    bool planMapExists() const override { return planMap; }
    bool planMapVisible() const override { return planMap; }
    QRect profilePlotAreaGlobalRect() const override { return profilePlot; }
    void setDecayPlotAvailable(bool available) override { decayPlotAvailable = available; }
    // Keeps only whether the mapping was usable; the colours and limits are dropped.
    void setProfileCdiColourMapping(const QList<QRgb>&, int, double, double, bool usable) override
    {
        profileColoursUsable = usable;
    }
    QRect linePlotAreaGlobalRect() const override { return linePlotArea; }
    void setLinePlotHorizontalInsets(int left, int right) override { linePlotInsets = {left, right}; }
    bool planMapHasSamples() const override { return false; }
    void reloadXyzTileSettings() override { m_log->calls.append(QStringLiteral("reloadXyzTileSettings")); }
    // Holds what the user would see now: hiding the message empties the text, even if the call
    // passes one along.
    void setPlanMapBusyMessage(bool visible, const QString& text) override { busyText = visible ? text : QString(); }
    void setPlanMapRasterOverlayHidden(bool) override {}
    void setPlanMapViewedRanges(const QList<mainwindow::Polyline>& ranges) override { planViewedRanges = ranges; }
    QList<mainwindow::Polyline> planViewedRanges;
    // Appends the key on each call, repeats included, so the list shows how often and in what
    // order lines were updated.
    void updateDigitisedPlanLine(const QString& lineKey, int) override { digitisedLines.append(lineKey); }
    bool gridWindowVisible() const override { return false; }
    void ensureGridWindowInitialised() override {}
    bool gridWindowLoading() const override { return false; }
    void setGridFlightPaths(const QList<mainwindow::Polyline>&) override {}
    void setGridViewedRanges() override {}
    // Keeps every range pushed, in order. A window that sends the same range twice shows up as two
    // entries, which a single "last range" field would hide.
    void setProfileStationRange(double first, double last) override { profileRanges.append({first, last}); }
    void setLinePlotStationRange(double first, double last) override { linePlotRanges.append({first, last}); }
    QList<QPair<double, double>> profileRanges;
    QList<QPair<double, double>> linePlotRanges;
    bool decayPlotAvailable = true;
    bool profileColoursUsable = false;
    QRect linePlotArea;
    // Starts at -1, -1 so that insets of 0, 0 set by the window can be told from no call at all.
    QPair<int, int> linePlotInsets{-1, -1};
    QString busyText;
    QStringList digitisedLines;

    bool profileExists = false;
    bool linePlotExists = false;
    bool planMap = false;
    QRect profilePlot;

private:
    std::shared_ptr<CallLog> m_log;
};

// Takes no log: the window's map commands are dropped, and only the tile diagnostics and the plot
// rectangle can be set by a test. Looking for a map call in the log therefore finds nothing,
// whether or not it was made.
class RecordingMaps : public mainwindow::MapServicesPort {
public:
    mainwindow::TileDiagnosticsSnapshot tileDiagnostics() const override { return snapshot; }
    QRect lineContextPlotGlobalRect() const override { return lineContextPlot; }
    void setLineContextOverlay(LineContextOverlay, bool) override {}
    void setLineContextWhiteBackground(bool) override {}
    void setLineContextTileOpacity(double) override {}
    void populateLineContextXyzServers(MainWindow&) override {}
    void scheduleLineContextRefresh(int) override {}
    bool lineContextMapVisible() const override { return false; }
    void setLineContext(const mainwindow::LineContextFeed&, const QString&, const QStringList&) override {}
    void refreshLineContextTiles(bool) override {}
    bool configureTileServers(QWidget*, const QString&) override { return false; }
    void attachLineContextMap(mainwindow::LineContextMapView*, const mainwindow::LineContextHost&) override {}
    void refreshLineContextOverlays() override {}
    void setLineContextViewedRanges(const QList<QList<QPointF>>&) override {}
    mainwindow::TileDiagnosticsSnapshot snapshot;
    QRect lineContextPlot;
};

class RecordingDigitising : public mainwindow::DigitisingStandIn {
public:
    explicit RecordingDigitising(std::shared_ptr<CallLog> log) : m_log(std::move(log)) {}
    void refreshAnnotationOverlays(bool full) override
    {
        m_log->calls.append(QStringLiteral("refreshAnnotationOverlays %1").arg(full));
    }
    void refreshDigitisingOverlays(bool planMap) override
    {
        m_log->calls.append(QStringLiteral("refreshDigitisingOverlays %1").arg(planMap));
    }
    void undoDigitisingEdit() override { m_log->calls.append(QStringLiteral("undo")); }
    // Logged whatever the outcome. Set `annotationsCommit` to false to play a commit that fails.
    bool applyAnnotationEdits() override
    {
        m_log->calls.append(QStringLiteral("applyAnnotationEdits"));
        return annotationsCommit;
    }
    // Result and message come from one field, so they cannot disagree: an empty `flushError` means
    // success, and "disk full" gives false with that text. The message is written on success too,
    // which clears old text in the caller's string; a null pointer is allowed.
    bool flushAll(QString* error) override
    {
        m_log->calls.append(QStringLiteral("flushAll"));
        if (error)
            *error = flushError;
        return flushError.isEmpty();
    }
    // Logs the command's number, not its name, so expected texts depend on the order of the
    // `Command` values.
    void runCommand(Command command) override { m_log->calls.append(QStringLiteral("runCommand %1").arg(int(command))); }
    void setDigitisingEditMode(bool on) override { m_log->calls.append(QStringLiteral("setDigitisingEditMode %1").arg(on)); }
    void setDigitisingEraserMode(bool on) override
    {
        m_log->calls.append(QStringLiteral("setDigitisingEraserMode %1").arg(on));
    }
    void setDesignPlacementMode(bool on) override { m_log->calls.append(QStringLiteral("setDesignPlacementMode %1").arg(on)); }
    bool ensureAnnotationStoreLoaded(bool force) override
    {
        m_log->calls.append(QStringLiteral("ensureAnnotationStoreLoaded %1").arg(force));
        return true;
    }
    void undoAnnotationEdit() override { m_log->calls.append(QStringLiteral("undoAnnotationEdit")); }
    void redoAnnotationEdit() override { m_log->calls.append(QStringLiteral("redoAnnotationEdit")); }
    void deleteSelectedAnnotations() override { m_log->calls.append(QStringLiteral("deleteSelectedAnnotations")); }
    void handleAnnotationFileChanged() override { m_log->calls.append(QStringLiteral("handleAnnotationFileChanged")); }
    void beginAnnotationEditing(const QString& key, const QString& label) override
    {
        // Both values are filled in by a single `arg` call, so a key that itself contains "%2" is
        // not expanded with the label.
        m_log->calls.append(QStringLiteral("beginAnnotationEditing %1 %2").arg(key, label));
    }
    void closeAnnotationStore() override { m_log->calls.append(QStringLiteral("closeAnnotationStore")); }
    void syncPlanMapInteractionMode() override { m_log->calls.append(QStringLiteral("syncPlanMapInteractionMode")); }
    void updateAnnotationActionStates() override { m_log->calls.append(QStringLiteral("updateAnnotationActionStates")); }
    void setCdiDataType(int dataType, double dataScalar) override
    {
        m_log->calls.append(QStringLiteral("setCdiDataType %1 %2").arg(dataType).arg(dataScalar));
    }
    bool hasService() const override { return serviceRuns; }
    bool annotationsCommit = true;
    QString flushError;
    bool serviceRuns = false;

private:
    std::shared_ptr<CallLog> m_log;
};

// The fakes of the next window made; pointers stay valid while that window lives.
struct Fakes {
    // One log for all windows made through this object, so the entries of two windows mix in call
    // order. Each logging fake holds a share of it, which keeps it valid for a window that
    // outlives this object.
    std::shared_ptr<CallLog> log = std::make_shared<CallLog>();
    // Null until the factory has run for the first window, as are the pointers below. The window's
    // neighbours own the objects; these pointers do not keep them alive.
    RecordingProjectLoad* load = nullptr;
    RecordingSections* sections = nullptr;
    RecordingViews* views = nullptr;
    RecordingMaps* maps = nullptr;
    RecordingDigitising* digitising = nullptr;
    FakeWindowFactory* windows = nullptr;
    FakeCursorServices* cursor = nullptr;
    // The next window's digitising fake reports a running service.
    bool digitisingService = false;

    // Installs a factory that hands these fakes to the next window (and fresh ones after).
    void install()
    {
        // The factory holds a pointer to this object, which must therefore stay alive and in place
        // until `uninstall` or another `install` replaces the factory.
        mainwindow::ShellNeighbours::setFactory([this] {
            mainwindow::ShellNeighbours n;
            auto load_ = std::make_unique<RecordingProjectLoad>(log);
            auto sections_ = std::make_unique<RecordingSections>(log);
            auto views_ = std::make_unique<RecordingViews>(log);
            auto maps_ = std::make_unique<RecordingMaps>();
            auto digitising_ = std::make_unique<RecordingDigitising>(log);
            // Set before the fake is handed over, so the window sees the right answer even if it
            // asks while being built. Changing `digitisingService` later affects only the next
            // window; for a live one, change `digitising->serviceRuns`.
            digitising_->serviceRuns = digitisingService;
            // The raw pointers are taken before the moves below, which leave the local owners
            // empty. Each new window overwrites them, so a test with two windows must copy the
            // first window's pointers before it makes the second.
            load = load_.get();
            sections = sections_.get();
            views = views_.get();
            maps = maps_.get();
            digitising = digitising_.get();
            n.projectLoad = std::move(load_);
            n.sections = std::move(sections_);
            n.views = std::move(views_);
            n.maps = std::move(maps_);
            n.digitising = std::move(digitising_);
            auto windows_ = std::make_unique<FakeWindowFactory>();
            auto cursor_ = std::make_unique<FakeCursorServices>();
            windows = windows_.get();
            cursor = cursor_.get();
            n.windows = std::move(windows_);
            n.cursor = std::move(cursor_);
            return n;
        });
    }
    // Puts an empty factory in place, which also drops the stored pointer to the `Fakes` object.
    static void uninstall() { mainwindow::ShellNeighbours::setFactory({}); }
};

}  // namespace shelltest
