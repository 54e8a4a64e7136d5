#pragma once

// What opening a project asks of the window and its views. The window implements it; tests fake
// it. Every call runs on the GUI thread.

#include <QString>
#include <QStringList>

#include <memory>

namespace core {
class DataModel;
}

namespace mainwindow::project {

struct MessageBoxSpec;

class ProjectHost {
public:
    virtual ~ProjectHost() = default;

    virtual core::DataModel* dataModel() = 0;
    // Runs the box modally and returns the id of the pressed button (escapeId when closed).
    virtual int runMessageBox(const MessageBoxSpec& box) = 0;
    virtual void showStatusMessage(const QString& text, int timeoutMs) = 0;
    virtual void clearStatusMessage() {}
    virtual bool hasStatusBar() const { return true; }

    // Start mode of the window: 1 = new-project import, 2 = select a project; read once.
    virtual int startupMode() const { return 0; }
    virtual bool startupModeConsumed() const { return true; }
    virtual void markStartupModeConsumed() {}

    // Subprojects of the parent project.
    virtual QStringList enabledSubProjects() const { return {}; }
    virtual void refreshSubprojectSelector() {}

    // Digitising, annotations, drilling, overlays.
    virtual void resetAnnotationRuntime(bool subprojectSwitch) { (void)subprojectSwitch; }
    // Saves the old project's surfaces and switches; false when they could not be saved.
    virtual bool switchDigitisingProject(const QString& folder, bool keepInMemory)
    {
        (void)folder, (void)keepInMemory;
        return true;
    }
    virtual void reloadDrillingConfiguration() {}
    virtual void refreshAnnotationOverlays() {}
    virtual void reloadSpatialOverlays() {}
    virtual bool digitisingEditMode() const { return false; }
    virtual bool hasDigitisingService() const { return false; }
    virtual void setDigitisingEditMode(bool on) { (void)on; }

    // Calculated fields that exist only in memory.
    virtual bool calculatedFieldsInMemory() const { return false; }
    virtual void setCalculatedFieldsInMemory(bool inMemory) { (void)inMemory; }
    // Asks before they are dropped; false keeps the project as it is.
    virtual bool confirmDiscardCalculatedFields() { return true; }

    // Window.
    virtual void projectFolderChanged(const QString& folder) { (void)folder; }
    virtual void updateWindowTitle() {}
    virtual void rememberRecentProject(const QString& path) { (void)path; }
    virtual void setWindowEnabled(bool enabled) { (void)enabled; }
    virtual void arrangeDocksForData(bool hasCdiLayers, bool hasTemSeries) { (void)hasCdiLayers, (void)hasTemSeries; }
    virtual void restoreSidePanelVisibility() {}
    virtual void setSectionCount(int count) { (void)count; }
    virtual void refreshAuxChannelNames() {}
    virtual void stopSectionViewPersistence() {}
    // A busy box without a cancel button while the index is rebuilt.
    virtual void showBusyProgress(const QString& title, const QString& label) { (void)title, (void)label; }
    virtual void hideBusyProgress() {}
    virtual void persistPendingSectionViewRect() {}

    // Section views and their caches.
    virtual void resetSectionViews(const QString& title) { (void)title; }
    virtual void dropPendingSectionRenders() {}
    virtual void clearSectionCaches() {}
    // The section heatmap and histogram caches, shared, for a project kept in memory.
    virtual std::shared_ptr<void> sectionCaches() const { return {}; }
    virtual void restoreSectionCaches(const std::shared_ptr<void>& caches, bool withHistograms)
    {
        (void)caches, (void)withHistograms;
    }

    // Views.
    virtual void setPlanMapBusyMessage(bool visible, const QString& text) { (void)visible, (void)text; }
    virtual void clearPlanMapSamples() {}
    virtual void refreshCdiLineCombo(bool keepSelection) { (void)keepSelection; }
    virtual void scheduleVisibleLinesUpdate() {}
    virtual void refreshPlanMapData() {}
    virtual void refreshStationCdiView() {}
    // Queued after every line load and hydration merge.
    virtual void refreshVisibleViews() {}
    virtual void cancelDeferredRefresh() {}
    virtual void resetLinkedCursor() {}
    // A pending plan-map focus request for this line: applied when it loaded, else dropped.
    virtual void lineLoadSettled(int lineIndex, bool loaded) { (void)lineIndex, (void)loaded; }
    virtual void dropPendingPlanFocus() {}
    // The path of the line the profile window shows; "" when it is hidden.
    virtual QString profileLinePath() const { return {}; }

    // Line order.
    virtual void cancelPendingReorder() {}
    virtual void clearAwaitedReorderLines() {}
    virtual void continuePendingReorder(int lineIndex, bool loaded) { (void)lineIndex, (void)loaded; }
    // Matches the saved order to the installed lines, saves it when it changed, and selects
    // the first line when `selectFirst`.
    virtual void applyStoredLineOrder(bool selectFirst) { (void)selectFirst; }
};

}  // namespace mainwindow::project
