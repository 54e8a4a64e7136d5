#pragma once

#include "mainwindow/project/ProjectHost.h"
#include "mainwindow/widgets/ShellNeighbours.h"

#include <QPointer>

class MainWindow;
class QProgressDialog;

namespace mainwindow {

namespace project {
class ProjectController;
}

// The main window as the project controller sees it.
class WindowProjectHost : public project::ProjectHost {
public:
    explicit WindowProjectHost(MainWindow& window) : m_window(window) {}

    core::DataModel* dataModel() override;
    int runMessageBox(const project::MessageBoxSpec& box) override;
    void showStatusMessage(const QString& text, int timeoutMs) override;
    void clearStatusMessage() override;
    bool hasStatusBar() const override;
    int startupMode() const override;
    bool startupModeConsumed() const override { return m_startupModeConsumed; }
    void markStartupModeConsumed() override { m_startupModeConsumed = true; }
    QStringList enabledSubProjects() const override;
    bool calculatedFieldsInMemory() const override;
    void setCalculatedFieldsInMemory(bool inMemory) override;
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

private:
    MainWindow& m_window;
    bool m_startupModeConsumed = false;
    QPointer<QProgressDialog> m_busy;
};

// The window's own project load: the controller.
class ControllerProjectLoad : public ProjectLoadPort {
public:
    void attach(project::ProjectController* controller) { m_controller = controller; }
    void loadData(MainWindow& window, bool keepView) override;
    ProjectLoadState state() const override;
    bool restoringSnapshot() const override;
    void cancelBackgroundWork() override;
    bool ensureLineLoaded(MainWindow& window, int lineIndex) override;

private:
    project::ProjectController* m_controller = nullptr;
};

}  // namespace mainwindow
