#pragma once

// What a command module may reach of the window: the project and its load state, the selection,
// the view windows, settings, message boxes and the status bar. Modules never see the window
// itself; the perf log (core/PerfLog.h) is process-wide and used directly.

#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QDialog;
class QWidget;

namespace core {
class DataModel;
namespace archive {
struct Manifest;
}
}  // namespace core
namespace settings {
class AppSettings;
}

namespace mainwindow {

class ImportPort;
class LineOrder;
class LineGeometryIndex;
class PackagerPort;
class DigitisingPort;
struct RightColumn;
class MapServicesPort;
struct LeftColumn;
class PlanMapView;
class ProfileView;
class SectionPipelinePort;
class SectionMapPort;
struct AuxiliaryRecord;
class ViewWindowsPort;

// The window's state as the enabled-when rules read it.
struct CommandState {
    bool projectLoaded = false;  // a project folder is open and its first load finished
    bool linesLoaded = false;    // the project holds at least one line
    bool severalLines = false;   // the line order holds more than one line
    bool running = false;        // a load, hydration or line load is under way
    bool lineSelected = false;   // the line selector has an active line
    bool subProjectsListed = false;  // the sub-project selector lists the parent's sub-projects
};

class CommandContext {
public:
    virtual ~CommandContext() = default;

    // The current project and its load state.
    virtual core::DataModel* dataModel() const = 0;
    virtual QString projectFolder() const = 0;
    virtual CommandState state() const = 0;
    // The selection: the active line (its path) and the loaded sub-project folder (the parent's
    // folder when none).
    virtual QString activeLinePath() const = 0;
    virtual QString loadedProjectFolder() const = 0;
    // The line selector's entries (in line order) and its current entry (-1 for none); selecting
    // an entry shows its line in every view.
    virtual int lineEntryCount() const = 0;
    virtual int currentLineEntry() const = 0;
    virtual void selectLineEntry(int entry) = 0;
    virtual LineOrder& lineOrder() = 0;
    // The view windows and the section slots (and whether their panel is shown).
    virtual ViewWindowsPort& views() = 0;
    virtual SectionPipelinePort& sections() = 0;
    virtual bool sectionPanelShown() const = 0;
    // The widgets the views draw in: the section panel, the map (its dock or window), the profile
    // window and the plan map window; each null while absent.
    virtual QWidget* sectionPanel() const = 0;
    virtual QWidget* mapViewWidget() const = 0;
    virtual ProfileView* profileView() const = 0;
    virtual PlanMapView* planMapView() const = 0;
    // The auxiliary channels drawn over the sections, in table order.
    virtual QList<AuxiliaryRecord> auxiliaryRecords() const = 0;
    virtual settings::AppSettings& settings() = 0;
    // What the import commands need of the window.
    virtual ImportPort& imports() = 0;
    // The section and line context tools' widgets; null before the column is built.
    virtual LeftColumn* controlColumn() = 0;
    // The station CDI panel and the section histogram show the current station anew.
    virtual void refreshStationCdiView() = 0;
    // The 3D viewer takes the section colours, with a range being dragged when given.
    virtual void sendSectionViewer3DColours(const std::optional<QPair<double, double>>& range) = 0;
    virtual void scheduleSectionViewer3DRefresh() = 0;
    // The map services (tiles, overlays, the line context map).
    virtual MapServicesPort& maps() = 0;
    // The line context map's server and theme lists filled again from the shared tile servers.
    virtual void refillLineContextXyzServers() = 0;
    // The shared cursor hidden in every view.
    virtual void clearSharedCursor() = 0;
    // The viewed station ranges drawn anew shortly.
    virtual void scheduleViewedRangeRefresh() = 0;
    // The line plot's curves drawn anew shortly.
    virtual void scheduleLinePlotRefresh() = 0;
    // The stacked views lined up again shortly.
    virtual void schedulePanelAlignment() = 0;
    // The line the profile window shows; empty before it shows one.
    virtual QString profileLinePath() const = 0;
    // The project's coordinate reference as the status bar shows it.
    virtual QString projectCoordinateReference() const = 0;

    // The project itself: its index rebuilt, a step through the sub-project selector (wrapping),
    // the program restarted into another project, the open one loaded again.
    virtual void rebuildProjectIndex() = 0;
    virtual void stepSubProject(int step) = 0;
    virtual void restartWithProject(const QString& folder) = 0;
    // A restart whose step runs once the close checks passed and the window saved its state, just
    // before the launch: false from it (it reports its own failure) keeps the program running.
    // Nothing of this instance writes the project settings after the step succeeded.
    virtual bool restartReplacingSettings(const QString& folder, const QString& failureMessage,
                                          const std::function<bool()>& replaceSettings) = 0;
    virtual void reloadProject(const QString& folder) = 0;
    // The project's data loaded again in this window (another sub-project was chosen).
    virtual void loadProjectData() = 0;
    // Asks before calculated fields held only in memory are dropped; false keeps them.
    virtual bool confirmDiscardCalculatedFields(bool switchingProjects) = 0;

    // The annotation and digitising tools' widgets (null before the column is built), and the
    // digitising service behind them.
    virtual RightColumn* rightColumn() = 0;
    virtual DigitisingPort& digitising() = 0;
    // Digitising edit mode on or off, with its buttons.
    virtual void setDigitisingEditMode(bool on) = 0;

    // The parent of the module's dialogs and message boxes.
    virtual QWidget* dialogParent() = 0;
    // A warning box with an OK button over the window.
    virtual void warn(const QString& title, const QString& text) = 0;
    virtual void showStatus(const QString& text, int timeoutMs) = 0;
    // Starts a program detached; false when it could not be started.
    virtual bool startDetached(const QString& program, const QStringList& arguments) = 0;
    // Starts a program detached that may take this window's place: once a window it (or a
    // program it starts) opens says it is up, this window closes as a user closes it.
    virtual bool startHandingOver(const QString& program, const QStringList& arguments) = 0;
    // The packager command's calls into the window.
    virtual PackagerPort& packager() = 0;
    // Runs a dialog modally (tests answer it through the window's dialog hook).
    virtual int runDialog(QDialog& dialog) = 0;
    // Whether a menu bar entry with this text can be used now.
    virtual bool menuEntryEnabled(const QString& text) const = 0;
    // A line in the project's history file.
    virtual void appendProjectHistory(const QString& action, const QString& details) = 0;

    // Lines on demand and the load they belong to: the display name of a line, the generation of
    // the current project load, the listed lines brought into memory (progress(done, total)
    // returns false to cancel; false with the reason in *error).
    virtual QString lineDisplayName(int lineIndex) const = 0;
    virtual int projectLoadGeneration() const = 0;
    virtual bool loadLines(const QList<int>& lineIndices, const std::function<bool(int, int)>& progress,
                           QString* error) = 0;
    // The listed lines brought into memory, skipping those that cannot be read: each is recorded
    // with its reason for the next load and counted in *failed, the lines read now in *loaded.
    // False when cancelled or the project changed meanwhile.
    virtual bool loadLinesSkippingFailures(const QList<int>& lineIndices, const std::function<bool(int, int)>& progress,
                                           int* loaded, int* failed) = 0;
    // The dataset holds calculated fields not yet saved.
    virtual void setCalculatedFieldsInMemory() = 0;
    // The auxiliary channel names read again from the dataset.
    virtual void refreshAuxChannelNames() = 0;
    virtual void setTaskbarProgress(int value, int maximum) = 0;
    // The taskbar button shows that the work failed, until the progress is cleared.
    virtual void setTaskbarError() = 0;
    virtual void clearTaskbarProgress() = 0;
    // The drilling window, made on first use and brought forward.
    virtual void showDrillingWindow() = 0;
    // The project coordinate reference was set: the status bar shows it anew.
    virtual void coordinateReferenceChanged() = 0;
    // The station CDI panel and the profile take the section colours as stored now.
    virtual void updateStationCdiColourMapping() = 0;
    // The plan map window takes the plan-map settings as stored now; false when it is not made.
    virtual bool applyPlanMapSettings() = 0;
    // The section controls show the section settings as stored now.
    virtual void applySectionSettingsToControls() = 0;
    // The line's TEM channels attached from its separate TEM file when it has none; false when
    // the line is not in the project.
    virtual bool attachLineTemSeries(const QString& linePath) = 0;
    // The calculated fields are kept on disk now: closing no longer asks about them.
    virtual void calculatedFieldsSaved() = 0;
    // What the section map export reads of the window.
    virtual SectionMapPort& sectionMaps() = 0;
    // True when the line is in memory now; otherwise its load may have been started.
    virtual bool ensureLineLoaded(int lineIndex) = 0;
    // The archive index the project was opened with (null when it is not an archive), and a
    // changed one that was saved: the window, the data model and every line take it, and the line
    // selector, sections, maps and the section readout show it.
    virtual std::shared_ptr<const core::archive::Manifest> archiveManifest() const = 0;
    virtual void applyUpdatedManifest(const core::archive::Manifest& manifest) = 0;
    // The lines' plan geometry indexed again from the dataset as it is now.
    virtual const LineGeometryIndex& rebuiltLineGeometry() = 0;
    // Restarts the program (after its close checks) so every view reads files changed on disk;
    // false, with nothing said, when it could not be started.
    virtual bool restartForChangedFiles() = 0;
    // The open archive was rewritten in place: its manifest as read back is installed and the
    // archive counts as freshly loaded; null (unreadable) drops it and refreshes the index.
    virtual void archiveRewritten(const core::archive::Manifest* manifest) = 0;
};

}  // namespace mainwindow
