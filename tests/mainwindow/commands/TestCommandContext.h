/*
 * Lets command classes run in tests without the main window. A command is given a
 * TestCommandContext: its queries answer from public fields that the test sets, and many of its
 * requests are counted or appended to lists instead of being carried out. The ports for
 * neighbouring parts are reached through the context. The packager port is built in, while
 * digitising, imports and section maps are pointers that must be set before a command asks for
 * them, or the accessor throws. Ports keep their own answers and records, separate from those of
 * the context.
 */
#pragma once

#include "core/ProjectDataset.h"
#include "mainwindow/AuxiliaryRecord.h"
#include "mainwindow/LineGeometry.h"
#include "mainwindow/commands/CommandContext.h"
#include "mainwindow/commands/ImportPort.h"
#include "core/ArchiveRecords.h"
#include "mainwindow/commands/PackagerPort.h"
#include "platform/TaskbarProgress.h"
#include "mainwindow/commands/ShellNeighbours.h"
#include "settings/AppSettings.h"

#include <QDialog>
#include <QList>
#include <QPair>
#include <QWidget>

#include <functional>
#include <stdexcept>

namespace commandtest {

// Digitising whose pending annotation edits are refused (every switch stops) and whose flush
// fails with flushError when it is set.
class StubDigitising : public mainwindow::DigitisingPort {
public:
    // Returning false stops a caller that needs the edits applied first; the count shows that the
    // caller got this far.
    bool applyAnnotationEdits() override { ++refusals; return false; }
    void setupDigitisingService(MainWindow&) override {}
    void undoDigitisingEdit() override {}
    void redoDigitisingEdit() override {}
    int activeSurfaceIndex() const override { return 1; }
    void clearLoadedAnnotations() override {}
    void refreshAnnotationOverlays(bool) override {}
    void refreshDigitisingOverlays(bool) override {}
    void refreshSectionDigitisingOverlay(int) override {}
    void applyStoredDigitisingStyle() override {}
    // An empty flushError means success. The text is copied to error in both cases, so on success
    // it clears whatever the caller had there; with "disk full" set, the caller gets that text and
    // false. The count goes up either way.
    bool flushAll(QString* error) override
    {
        ++flushes;
        if (error)
            *error = flushError;
        return flushError.isEmpty();
    }
    void closeAnnotationStore() override {}
    void resetAnnotationRuntime(bool) override {}
    bool switchProject(const QString&, bool) override { return true; }
    void detachFromProject() override {}
    void runCommand(Command) override {}
    void setDigitisingEditMode(bool) override {}
    bool digitisingEditMode() const override { return false; }
    bool hasService() const override { return false; }
    void setDigitisingEraserMode(bool) override {}
    void setDesignPlacementMode(bool) override {}
    bool ensureAnnotationStoreLoaded(bool) override { return true; }
    void undoAnnotationEdit() override {}
    void redoAnnotationEdit() override {}
    void deleteSelectedAnnotations() override {}
    void handleAnnotationFileChanged() override {}
    void beginAnnotationEditing(const QString&, const QString&) override {}
    void syncPlanMapInteractionMode() override {}
    void updateAnnotationActionStates() override {}
    void setCdiDataType(int, double) override {}
    const core::digitising::DigitisingService* service() const override { return nullptr; }
    void focusSurfaceStation(const QString&, double) override {}
    int refusals = 0;
    int flushes = 0;
    QString flushError;
};

// The packager's window calls, recorded; each answer is what the test sets.
class RecordingPackagerPort : public mainwindow::PackagerPort {
public:
    // The entry is added before the answer is given, so a refused step still shows in calls, and a
    // test can compare the whole sequence in order.
    bool applyAnnotationEdits() override { calls << QStringLiteral("annotations"); return annotationsApplied; }
    bool confirmDiscardCalculatedFields() override { calls << QStringLiteral("calculated"); return discardConfirmed; }
    bool flushDigitising(QString* error) override
    {
        calls << QStringLiteral("digitising");
        // Writes error only on failure, unlike StubDigitising::flushAll(), which also overwrites
        // it on success. A null pointer is accepted.
        if (!digitisingError.isEmpty() && error)
            *error = digitisingError;
        return digitisingError.isEmpty();
    }
    void flushWindowState() override { calls << QStringLiteral("window state"); }
    QStringList enabledSubProjectFolders() const override { return subProjects; }
    // Kept as a pair in a list of its own, so its position relative to the entries in calls is not
    // recorded.
    void appendProjectHistory(const QString& action, const QString& details) override
    {
        history.append({action, details});
    }
    void quiesceForRestart() override { calls << QStringLiteral("quiesce"); }
    // The attempt is recorded whatever the answer, so a failed restart also leaves an entry; check
    // the result separately from the count.
    bool restartWithoutSaving(const QString& folder, const QString& message) override
    {
        restarts.append({folder, message});
        return restartSucceeds;
    }
    void quitWithoutSaving() override { calls << QStringLiteral("quit"); }

    bool annotationsApplied = true;
    bool discardConfirmed = true;
    QString digitisingError;
    QStringList subProjects;
    bool restartSucceeds = true;
    QStringList calls;
    QList<QPair<QString, QString>> history;
    QList<QPair<QString, QString>> restarts;
};

// A context over a plain widget: the state is what the test sets, warnings and launches are kept.
// Records what the commands ask of the window.
class RecordingImportPort : public mainwindow::ImportPort {
public:
    QString projectCoordinateReference() const override { return {}; }
    bool calculatedFieldsInMemory() const override { return false; }
    // Holds and resumes are only logged. Nothing here checks that they pair up, so a test that
    // cares has to compare calls.
    void holdArchiveReads() override { calls.append(QStringLiteral("hold")); }
    void resumeArchiveReads() override { calls.append(QStringLiteral("resume")); }
    void reloadProject() override { calls.append(QStringLiteral("reload")); }
    bool restartOnProject(const QString& folder) override
    {
        calls.append(QStringLiteral("restart ") + folder);
        return true;
    }
    void installDetachedDataset(core::ProjectDataset dataset) override
    {
        // Keeps just the number of lines: a dataset with three lines logs "install 3" and is then
        // dropped.
        calls.append(QStringLiteral("install %1").arg(dataset.lines.size()));
    }
    void resetSectionViews(const QString& title) override { calls.append(QStringLiteral("sections ") + title); }
    void showPlanMapDock() override { calls.append(QStringLiteral("map dock")); }
    // The busy text and the taskbar state hold the last value set and stay out of calls, so a test
    // sees where they ended, not how often they changed.
    void setPlanMapBusy(const QString& text) override { busy = text; }
    void setTaskbarProgress(TaskbarProgressState state) override { taskbar = state; }
    void setDigitisingCdi(int, double) override { calls.append(QStringLiteral("cdi")); }
    QList<mainwindow::AuxiliaryRecord> reloadAuxiliaryRecords() override { return {}; }
    void applyAuxiliaryRecords(const QList<mainwindow::AuxiliaryRecord>&) override
    {
        calls.append(QStringLiteral("records"));
    }
    // The dialog is not run; Rejected makes the caller go on as if the user had cancelled.
    int runDialog(QDialog&) override
    {
        calls.append(QStringLiteral("dialog"));
        return QDialog::Rejected;
    }

    QStringList calls;
    QString busy;
    TaskbarProgressState taskbar = TaskbarProgressState::NoProgress;
};

// Fields are set before the command runs and read afterwards. Raw pointers such as model and
// importPort are not owned, so the test must keep those objects alive for as long as a command may
// use them. The parent is a real QWidget, so a QApplication has to exist before a context is
// constructed.
class TestCommandContext : public mainwindow::CommandContext {
public:
    core::DataModel* dataModel() const override { return model; }
    QString projectFolder() const override { return folder; }
    mainwindow::CommandState state() const override { return current; }
    QString activeLinePath() const override { return activeLine; }
    // Gives the same value as projectFolder(), so a command comparing the two finds no difference
    // unless a subclass overrides one of them.
    QString loadedProjectFolder() const override { return folder; }
    int lineEntryCount() const override { return 0; }
    // Matches the line count of zero: with no entries, -1 says that none is current.
    int currentLineEntry() const override { return -1; }
    void selectLineEntry(int) override {}
    // An accessor returning a reference has no null to give back, so it throws when there is
    // nothing to refer to. The message names what the command reached for; a test that needs it
    // overrides the accessor.
    mainwindow::LineOrder& lineOrder() override { throw std::logic_error("no line order in this test"); }
    mainwindow::ViewWindowsPort& views() override { throw std::logic_error("no view windows in this test"); }
    mainwindow::SectionPipelinePort& sections() override { throw std::logic_error("no sections in this test"); }
    bool sectionPanelShown() const override { return true; }
    QWidget* sectionPanel() const override { return nullptr; }
    QWidget* mapViewWidget() const override { return nullptr; }
    mainwindow::ProfileView* profileView() const override { return nullptr; }
    mainwindow::PlanMapView* planMapView() const override { return nullptr; }
    QList<mainwindow::AuxiliaryRecord> auxiliaryRecords() const override { return {}; }
    // The real process-wide settings, not a copy, so values stored by one test remain for the next
    // unless it sets them again.
    settings::AppSettings& settings() override { return settings::AppSettings::instance(); }
    mainwindow::ImportPort& imports() override
    {
        if (!importPort)
            throw std::logic_error("no import port in this test");
        return *importPort;
    }
    mainwindow::LeftColumn* controlColumn() override { return column; }
    void refreshStationCdiView() override {}
    void sendSectionViewer3DColours(const std::optional<QPair<double, double>>&) override {}
    void scheduleSectionViewer3DRefresh() override {}
    mainwindow::MapServicesPort& maps() override { throw std::logic_error("no map services in this test"); }
    void refillLineContextXyzServers() override {}
    void clearSharedCursor() override {}
    void scheduleViewedRangeRefresh() override {}
    void schedulePanelAlignment() override { ++alignments; }
    void scheduleLinePlotRefresh() override { ++linePlotRefreshes; }
    QString profileLinePath() const override { return profileLine; }
    QString projectCoordinateReference() const override { return coordinateReference; }
    void rebuildProjectIndex() override { ++indexRebuilds; }
    void stepSubProject(int step) override { subProjectSteps.append(step); }
    void restartWithProject(const QString& folder) override { restarts.append(folder); }
    // The callback runs first, and if it returns false nothing is recorded. After that the folder
    // is recorded even when launchSucceeds is false, so an entry in restarts means an attempt, not
    // a success.
    bool restartReplacingSettings(const QString& folder, const QString&, const std::function<bool()>& replaceSettings) override
    {
        if (!replaceSettings())
            return false;
        restarts.append(folder);
        return launchSucceeds;
    }
    // Requests that name a folder are listed here; loadProjectData() takes none and is only
    // counted, in dataLoads.
    void reloadProject(const QString& folder) override { reloads.append(folder); }
    void loadProjectData() override { ++dataLoads; }
    bool confirmDiscardCalculatedFields(bool) override { return discardConfirmed; }
    mainwindow::RightColumn* rightColumn() override { return nullptr; }
    // Without a runner the result is 0, the value of QDialog::Rejected, and the dialog is not run.
    // A runner can fill in the dialog's widgets before it returns a result.
    int runDialog(QDialog& dialog) override { return dialogRunner ? dialogRunner(dialog) : 0; }
    QString lineDisplayName(int) const override { return {}; }
    int projectLoadGeneration() const override { return generation; }
    // Reports success without reading a line, calling the progress callback or touching the error
    // text. A subclass has to override it when the command needs the contents of the lines.
    bool loadLines(const QList<int>&, const std::function<bool(int, int)>&, QString*) override { return true; }
    // Both counters are written without a check, so the caller must pass valid pointers. They are
    // 0 whatever was asked for: a request for three lines gives 0 loaded, 0 failed and true.
    bool loadLinesSkippingFailures(const QList<int>&, const std::function<bool(int, int)>&, int* loaded,
                                   int* failed) override
    {
        *loaded = 0;
        *failed = 0;
        return true;
    }
    void setCalculatedFieldsInMemory() override {}
    void refreshAuxChannelNames() override {}
    // The hook runs inside the command's own call, so a test can act while the work is still under
    // way. With no hook the values are discarded.
    void setTaskbarProgress(int value, int maximum) override
    {
        if (onTaskbarProgress)
            onTaskbarProgress(value, maximum);
    }
    // Stays true once set, since clearTaskbarProgress() does not reset it; a test can still see
    // the error after the command has cleared the bar.
    void setTaskbarError() override { taskbarError = true; }
    void clearTaskbarProgress() override {}
    void showDrillingWindow() override { ++drillingWindowShown; }
    void coordinateReferenceChanged() override { ++coordinateReferenceChanges; }
    void updateStationCdiColourMapping() override {}
    bool applyPlanMapSettings() override { return false; }
    void applySectionSettingsToControls() override {}
    bool attachLineTemSeries(const QString& linePath) override
    {
        temAttachments << linePath;
        return true;
    }
    void calculatedFieldsSaved() override { calculatedFieldsKept = true; }
    // Records only whether a manifest was given, so the pointer need not stay valid after the
    // call. The manifest field is left alone; applyUpdatedManifest() is what replaces it.
    void archiveRewritten(const core::archive::Manifest* manifest) override { rewrittenManifests.append(manifest != nullptr); }
    QList<bool> rewrittenManifests;
    QStringList temAttachments;
    bool calculatedFieldsKept = false;
    mainwindow::SectionMapPort& sectionMaps() override
    {
        if (!sectionMapPort)
            throw std::logic_error("no section maps in this test");
        return *sectionMapPort;
    }
    bool ensureLineLoaded(int) override { return true; }
    std::shared_ptr<const core::archive::Manifest> archiveManifest() const override { return manifest; }
    // Allocates a new object instead of changing the current one, so a caller still holding the
    // result of archiveManifest() keeps the contents it was given.
    void applyUpdatedManifest(const core::archive::Manifest& updated) override
    {
        manifest = std::make_shared<const core::archive::Manifest>(updated);
    }
    // Builds nothing: it returns the field as the test left it. A test whose geometry depends on
    // the model has to override this.
    const mainwindow::LineGeometryIndex& rebuiltLineGeometry() override { return lineGeometry; }
    // There is no folder to record, so a null string marks this kind of restart among the folders
    // in restarts. The answer is restartSucceeds; launchSucceeds governs detached launches and
    // restartReplacingSettings().
    bool restartForChangedFiles() override
    {
        restarts.append(QString());
        return restartSucceeds;
    }
    bool menuEntryEnabled(const QString&) const override { return false; }
    void appendProjectHistory(const QString& action, const QString& details) override
    {
        history.append({action, details});
    }
    mainwindow::DigitisingPort& digitising() override
    {
        if (!digitisingPort)
            throw std::logic_error("no digitising in this test");
        return *digitisingPort;
    }
    void setDigitisingEditMode(bool) override {}
    QWidget* dialogParent() override { return &parent; }
    void warn(const QString& title, const QString& text) override { warnings.append({title, text}); }
    void showStatus(const QString& text, int) override { statuses.append(text); }
    bool startDetached(const QString& program, const QStringList& arguments) override
    {
        launches.append({program, arguments});
        return launchSucceeds;
    }
    // Passes on to startDetached(), so one hand-over adds an entry to handOvers and another to
    // launches, and launchSucceeds decides the answer. A test that counts plain launches must
    // allow for this.
    bool startHandingOver(const QString& program, const QStringList& arguments) override
    {
        handOvers.append({program, arguments});
        return startDetached(program, arguments);
    }
    mainwindow::PackagerPort& packager() override { return packagerPort; }

    core::DataModel* model = nullptr;
    mainwindow::DigitisingPort* digitisingPort = nullptr;
    QString coordinateReference;
    QString folder;
    QString activeLine;
    mainwindow::CommandState current;
    QWidget parent;
    QList<QPair<QString, QString>> warnings;
    QStringList statuses;
    QList<QPair<QString, QStringList>> launches;
    QList<QPair<QString, QStringList>> handOvers;  // the launches that may take the window's place
    bool launchSucceeds = true;
    mainwindow::ImportPort* importPort = nullptr;
    mainwindow::SectionMapPort* sectionMapPort = nullptr;
    std::function<int(QDialog&)> dialogRunner;
    RecordingPackagerPort packagerPort;
    int indexRebuilds = 0;
    int drillingWindowShown = 0;
    int coordinateReferenceChanges = 0;
    std::shared_ptr<const core::archive::Manifest> manifest;
    mainwindow::LineGeometryIndex lineGeometry;
    bool taskbarError = false;
    bool restartSucceeds = true;
    QList<int> subProjectSteps;
    QStringList restarts;
    QStringList reloads;
    int dataLoads = 0;
    mainwindow::LeftColumn* column = nullptr;  // the window's tools; none by default
    int alignments = 0;
    int linePlotRefreshes = 0;
    QString profileLine;
    // Separate from the field of the same name in packagerPort, as are restartSucceeds, restarts
    // and history; a test that uses both routes has to set and read both.
    bool discardConfirmed = true;
    QList<QPair<QString, QString>> history;
    int generation = 0;
    std::function<void(int, int)> onTaskbarProgress;
};

}  // namespace commandtest
