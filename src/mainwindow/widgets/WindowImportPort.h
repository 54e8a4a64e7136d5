/*
 * Lets the import commands act on the main window through the abstract ImportPort, without
 * depending on the window's own class. The overrides look up the window's parts when called, so
 * the port can be built before those parts are in use.
 */
#pragma once

// The main window as the import commands' port.

#include "mainwindow/commands/ImportPort.h"

class MainWindow;

namespace mainwindow {

class WindowImportPort : public ImportPort {
public:
    explicit WindowImportPort(MainWindow& window) : m_window(window) {}

    QString projectCoordinateReference() const override;
    bool calculatedFieldsInMemory() const override;
    void holdArchiveReads() override;
    void resumeArchiveReads() override;
    void reloadProject() override;
    bool restartOnProject(const QString& folder) override;
    void installDetachedDataset(core::ProjectDataset dataset) override;
    void resetSectionViews(const QString& title) override;
    void showPlanMapDock() override;
    void setPlanMapBusy(const QString& text) override;
    void setTaskbarProgress(TaskbarProgressState state) override;
    void setDigitisingCdi(int dataType, double dataScalar) override;
    QList<AuxiliaryRecord> reloadAuxiliaryRecords() override;
    void applyAuxiliaryRecords(const QList<AuxiliaryRecord>& records) override;
    int runDialog(QDialog& dialog) override;

private:
    // Not owned: the window must outlive the port, since a reference can be neither reset nor
    // tested.
    MainWindow& m_window;
};

}  // namespace mainwindow
