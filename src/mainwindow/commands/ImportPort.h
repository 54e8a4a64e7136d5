#pragma once

// What the import commands need of the window besides the command context: the open project's
// load and archive reads, the views a direct load shows, the taskbar, digitising's CDI settings
// and the auxiliary records.

#include <QList>
#include <QString>

class QDialog;
enum class TaskbarProgressState : int;

namespace core {
struct ProjectDataset;
}

namespace mainwindow {

struct AuxiliaryRecord;

class ImportPort {
public:
    virtual ~ImportPort() = default;

    virtual QString projectCoordinateReference() const = 0;
    virtual bool calculatedFieldsInMemory() const = 0;
    // No line load, hydration, index-refresh question or manifest save touches the open archive
    // from here until reloadProject (or resumeArchiveReads after a failed import).
    virtual void holdArchiveReads() = 0;
    virtual void resumeArchiveReads() = 0;
    virtual void reloadProject() = 0;
    // Starts the program on the folder; false when it could not be started (its warning shown).
    virtual bool restartOnProject(const QString& folder) = 0;
    // The dataset becomes the open project, in memory only.
    virtual void installDetachedDataset(core::ProjectDataset dataset) = 0;

    virtual void resetSectionViews(const QString& title) = 0;
    // Makes the plan map if needed, shows its dock and brings it forward.
    virtual void showPlanMapDock() = 0;
    // Sets the plan map's busy text; an empty text clears it.
    virtual void setPlanMapBusy(const QString& text) = 0;

    virtual void setTaskbarProgress(TaskbarProgressState state) = 0;
    // The kind of CDI values and their scale the open project reads after an import.
    virtual void setDigitisingCdi(int dataType, double dataScalar) = 0;

    // The records as stored for the open project.
    virtual QList<AuxiliaryRecord> reloadAuxiliaryRecords() = 0;
    // Shows, stores and draws the records.
    virtual void applyAuxiliaryRecords(const QList<AuxiliaryRecord>& records) = 0;

    // Runs a project dialog modally (tests fill it through the window's dialog hook).
    virtual int runDialog(QDialog& dialog) = 0;
};

}  // namespace mainwindow
