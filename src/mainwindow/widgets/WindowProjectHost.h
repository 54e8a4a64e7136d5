/*
 * Declares two adapters that sit between the main window and the project code. The first
 * implements the two interfaces through which the project controller and the line order call back
 * into the window, and it also holds the line order, the startup flag and the progress dialog. The
 * second works in the other direction: load requests reach it as a port, and the controller given
 * to it by attach() stands behind that port. The window and the controller are held by reference
 * or raw pointer and not owned, so both must outlive the calls made through these objects.
 */
#pragma once

#include "mainwindow/LineOrder.h"
#include "mainwindow/project/ProjectHost.h"
#include "mainwindow/commands/ShellNeighbours.h"

#include <QPointer>

class MainWindow;
class QProgressDialog;

namespace mainwindow {

namespace project {
class ProjectController;
}

// The main window as the project controller and the line order see it.
class WindowProjectHost : public project::ProjectHost, public LineOrderHost {
public:
    explicit WindowProjectHost(MainWindow& window);

    // The reference points at a member of this host, so it must not be kept longer than the host
    // itself.
    LineOrder& lineOrder() { return m_lineOrder; }

    core::DataModel* dataModel() override;
    int runMessageBox(const project::MessageBoxContent& box) override;
    void showStatusMessage(const QString& text, int timeoutMs) override;
    void clearStatusMessage() override;
    bool hasStatusBar() const override;
    int startupMode() const override;
    // The answer comes from a flag in this object and not from the settings, so a newly built host
    // reports false until markStartupModeConsumed() runs.
    bool startupModeConsumed() const override { return m_startupModeConsumed; }
    void markStartupModeConsumed() override { m_startupModeConsumed = true; }
    QStringList enabledSubProjects() const override;
    void refreshSubprojectSelector() override;
    void refreshAuxChannelNames() override;
    bool calculatedFieldsInMemory() const override;
    void setCalculatedFieldsInMemory(bool inMemory) override;
    bool confirmDiscardCalculatedFields() override;
    void projectFolderChanged(const QString& folder) override;
    void updateWindowTitle() override;
    void rememberRecentProject(const QString& path) override;
    void setWindowEnabled(bool enabled) override;
    void arrangeDocksForData(bool hasCdiLayers, bool hasTemSeries) override;
    void restoreSidePanelVisibility() override;
    void setSectionCount(int count) override;
    void showBusyProgress(const QString& title, const QString& label) override;
    void hideBusyProgress() override;
    void clearSectionCaches() override;
    void setPlanMapBusyMessage(bool visible, const QString& text) override;
    void scheduleVisibleLinesUpdate() override;
    void refreshPlanMapData() override;
    void refreshVisibleViews() override;
    void cancelDeferredRefresh() override;
    void refreshAnnotationOverlays() override;
    void resetSectionViews(const QString& title) override;
    void clearPlanMapSamples() override;
    void refreshStationCdiView() override;
    void resetLinkedCursor() override;
    QString profileLinePath() const override;
    void resetAnnotationRuntime(bool subprojectSwitch) override;
    bool switchDigitisingProject(const QString& folder, bool keepInMemory) override;
    void reloadSpatialOverlays() override;
    bool digitisingEditMode() const override;
    bool hasDigitisingService() const override;
    void setDigitisingEditMode(bool on) override;
    void stopSectionViewPersistence() override;
    void persistPendingSectionViewRect() override;
    void dropPendingSectionRenders() override;
    // The caches travel as an untyped shared pointer, so the controller can hold them without
    // knowing their type; the pointer still destroys them correctly when the last owner lets go.
    // Nothing in a void pointer lets restoreSectionCaches() check what it is given, so pass it
    // only a pointer obtained here.
    std::shared_ptr<void> sectionCaches() const override;
    void restoreSectionCaches(const std::shared_ptr<void>& caches, bool withHistograms) override;
    void dropPendingPlanFocus() override;
    // This object is both the controller's host and the owner of the line order, so the request is
    // passed straight to the member.
    void cancelPendingReorder() override { m_lineOrder.cancelPendingReorder(); }
    void clearAwaitedReorderLines() override { m_lineOrder.clearAwaitedLines(); }
    void continuePendingReorder(int lineIndex, bool loaded) override;
    void lineLoadSettled(int lineIndex, bool loaded) override;
    void applyStoredLineOrder(bool selectFirst) override;
    void refreshCdiLineCombo(bool keepSelection) override;

    // LineOrderHost
    const core::DataModel* dataModel() const override;
    bool lineLoadFailed(int lineIndex) const override;
    bool ensureLineLoaded(int lineIndex) override;
    const LineGeometry* findLineGeometry(const QString& key) const override;
    void appendProjectHistory(const QString& action, const QString& details) override;
    QString activeLinePath() const override;
    void refreshLineOrderViews() override;
    void setReorderLinesEnabled(bool enabled) override;
    std::optional<LineReorderChoice> chooseLineReorder() override;

private:
    MainWindow& m_window;
    LineOrder m_lineOrder;
    bool m_startupModeConsumed = false;
    // A QPointer turns null by itself when the dialog is destroyed elsewhere, for instance by its
    // parent, so test it before each use.
    QPointer<QProgressDialog> m_busy;
};

// The window's own project load: the controller.
class ControllerProjectLoad : public ProjectLoadPort {
public:
    // Stores the pointer without taking ownership; a later call replaces the earlier controller,
    // and null detaches it.
    void attach(project::ProjectController* controller) { m_controller = controller; }
    void loadData(MainWindow& window, bool keepView) override;
    ProjectLoadState state() const override;
    bool restoringSnapshot() const override;
    void cancelBackgroundWork() override;
    bool ensureLineLoaded(MainWindow& window, int lineIndex) override;
    QString loadedProjectFolder() const override;
    QString lineDisplayName(const MainWindow& window, int lineIndex) const override;
    void releaseProjectCaches() override;

private:
    // Null until attach() is called.
    project::ProjectController* m_controller = nullptr;
};

}  // namespace mainwindow
