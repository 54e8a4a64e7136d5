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

struct MessageBoxContent;

class ProjectHost {
public:
    virtual ~ProjectHost() = default;

    virtual core::DataModel* dataModel() = 0;
    // Runs the box modally and returns the id of the pressed button (escapeId when closed).
    virtual int runMessageBox(const MessageBoxContent& box) = 0;
    virtual void showStatusMessage(const QString& text, int timeoutMs) = 0;
    virtual void clearStatusMessage() = 0;
    virtual bool hasStatusBar() const = 0;

    // Start mode of the window: 1 = new-project import, 2 = select a project; read once.
    virtual int startupMode() const = 0;
    virtual bool startupModeConsumed() const = 0;
    virtual void markStartupModeConsumed() = 0;

    // Subprojects of the parent project.
    virtual QStringList enabledSubProjects() const = 0;
    virtual void refreshSubprojectSelector() = 0;

    // Digitising, annotations, overlays.
    virtual void resetAnnotationRuntime(bool subprojectSwitch) = 0;
    // Saves the old project's surfaces and switches; false when they could not be saved.
    virtual bool switchDigitisingProject(const QString& folder, bool keepInMemory) = 0;
    virtual void refreshAnnotationOverlays() = 0;
    virtual void reloadSpatialOverlays() = 0;
    virtual bool digitisingEditMode() const = 0;
    virtual bool hasDigitisingService() const = 0;
    virtual void setDigitisingEditMode(bool on) = 0;

    // Calculated fields that exist only in memory.
    virtual bool calculatedFieldsInMemory() const = 0;
    virtual void setCalculatedFieldsInMemory(bool inMemory) = 0;
    // Asks before they are dropped; false keeps the project as it is.
    virtual bool confirmDiscardCalculatedFields() = 0;

    // Window.
    virtual void projectFolderChanged(const QString& folder) = 0;
    virtual void updateWindowTitle() = 0;
    virtual void rememberRecentProject(const QString& path) = 0;
    virtual void setWindowEnabled(bool enabled) = 0;
    virtual void arrangeDocksForData(bool hasCdiLayers, bool hasTemSeries) = 0;
    virtual void restoreSidePanelVisibility() = 0;
    virtual void setSectionCount(int count) = 0;
    virtual void refreshAuxChannelNames() = 0;
    virtual void stopSectionViewPersistence() = 0;
    // A busy box without a cancel button while the index is rebuilt.
    virtual void showBusyProgress(const QString& title, const QString& label) = 0;
    virtual void hideBusyProgress() = 0;
    virtual void persistPendingSectionViewRect() = 0;

    // Section views and their caches.
    virtual void resetSectionViews(const QString& title) = 0;
    virtual void dropPendingSectionRenders() = 0;
    virtual void clearSectionCaches() = 0;
    // The section heatmap and histogram caches, shared, for a project kept in memory.
    virtual std::shared_ptr<void> sectionCaches() const = 0;
    virtual void restoreSectionCaches(const std::shared_ptr<void>& caches, bool withHistograms) = 0;

    // Views.
    virtual void setPlanMapBusyMessage(bool visible, const QString& text) = 0;
    virtual void clearPlanMapSamples() = 0;
    virtual void refreshCdiLineCombo(bool keepSelection) = 0;
    virtual void scheduleVisibleLinesUpdate() = 0;
    virtual void refreshPlanMapData() = 0;
    virtual void refreshStationCdiView() = 0;
    // Queued after every line load and hydration merge.
    virtual void refreshVisibleViews() = 0;
    virtual void cancelDeferredRefresh() = 0;
    virtual void resetLinkedCursor() = 0;
    // A pending plan-map focus request for this line: applied when it loaded, else dropped.
    virtual void lineLoadSettled(int lineIndex, bool loaded) = 0;
    virtual void dropPendingPlanFocus() = 0;
    // The path of the line the profile window shows; "" when it is hidden.
    virtual QString profileLinePath() const = 0;

    // Line order.
    virtual void cancelPendingReorder() = 0;
    virtual void clearAwaitedReorderLines() = 0;
    virtual void continuePendingReorder(int lineIndex, bool loaded) = 0;
    // Matches the saved order to the installed lines, saves it when it changed, and selects
    // the first line when `selectFirst`.
    virtual void applyStoredLineOrder(bool selectFirst) = 0;
};

}  // namespace mainwindow::project
