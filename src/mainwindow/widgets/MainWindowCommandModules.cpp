// The command modules' context over the window, and the modules the window owns.
#include "mainwindow/widgets/WindowCommandContext.h"
#include "mainwindow/widgets/WindowWorkspace.h"
#include "mainwindow/commands/TileDiagnosticsCommands.h"
#include "mainwindow/commands/AuxiliaryTableCommands.h"
#include "mainwindow/commands/SubProjectCommands.h"
#include "mainwindow/commands/StationRangeCommands.h"
#include "mainwindow/commands/ViewSettingsCommands.h"
#include "mainwindow/commands/CalculateFieldsCommands.h"
#include "mainwindow/commands/ProjectDialogCommands.h"
#include "mainwindow/commands/SettingsCommands.h"
#include "mainwindow/commands/AnnotationCommands.h"
#include "mainwindow/commands/ProjectCommands.h"
#include "mainwindow/commands/LineContextCommands.h"
#include "mainwindow/commands/SectionDisplayCommands.h"

#include "core/DataModel.h"
#include "mainwindow/LineOrder.h"
#include "mainwindow/commands/ClipboardCommands.h"
#include "mainwindow/commands/CommandRegistry.h"
#include "mainwindow/commands/ImportCommands.h"
#include "mainwindow/commands/LineOrderCommands.h"
#include "mainwindow/commands/PackagerCommands.h"
#include "mainwindow/commands/PlanGridExportCommands.h"
#include "mainwindow/commands/ArchiveExportCommands.h"
#include "mainwindow/commands/PlanDataExportCommands.h"
#include "mainwindow/commands/UtilityCommands.h"
#include "mainwindow/widgets/MainWindow.h"
#include "mainwindow/widgets/ProjectDialogHook.h"
#include "mainwindow/widgets/WindowProjectLoad.h"
#include "mainwindow/widgets/MenuBarLineSelector.h"
#include "mainwindow/widgets/WindowLineGeometry.h"
#include "mainwindow/widgets/WindowStationCdi.h"
#include "mainwindow/widgets/WindowViewer3D.h"
#include "mainwindow/widgets/WindowTitleStatus.h"
#include "mainwindow/widgets/WindowShutdown.h"
#include "mainwindow/widgets/WindowViewRefresh.h"
#include "mainwindow/widgets/WindowControlColumns.h"
#include "mainwindow/widgets/WindowCommandModules.h"
#include "mainwindow/widgets/WindowShellPanels.h"
#include "mainwindow/widgets/WindowViewFeeds.h"
#include "mainwindow/widgets/MainWindowState.h"
#include "mainwindow/widgets/PlanMapWindowView.h"
#include "mainwindow/widgets/WindowCdiLineSelector.h"
#include "views/widgets/PlanMapWindow.h"
#include "mainwindow/project/ProjectController.h"
#include "settings/AppSettings.h"
#include "ui/common/widgets/ViewDockWidget.h"

#include <QAction>
#include <QComboBox>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QStatusBar>

namespace mainwindow {

// Lets the command modules work on the main window through one context, which passes their calls
// to the window's parts, its neighbour ports and the application settings. Parts are looked up at
// each call, so a widget or port created later is picked up without telling the context. state()
// condenses the load, the lines and the selectors into flags for the commands.
// createCommandModules builds the context, then the registry, then the modules that refer to them,
// and connects the modules' signals back to the views. The MainWindow methods at the end reach the
// auxiliary records through the same modules.
core::DataModel* WindowCommandContext::dataModel() const
{
    return m_window.dataModel();
}

QString WindowCommandContext::projectFolder() const
{
    return settings::AppSettings::instance().projectFolder();
}

// Works the flags out anew on each call, so the result is a snapshot that a caller should not keep
// across a load or a line change.
CommandState WindowCommandContext::state() const
{
    // The window-setup benchmark runs without a project load.
    const ProjectLoadPort* projectLoad = m_window.neighbours().projectLoad.get();
    const ProjectLoadState load = projectLoad ? projectLoad->state() : ProjectLoadState{};
    const core::DataModel* model = m_window.dataModel();
    CommandState state;
    // Needs both a completed first load and a folder in the settings; a folder of blanks only
    // counts as none.
    state.projectLoaded = load.firstLoadCompleted && !projectFolder().trimmed().isEmpty();
    state.linesLoaded = model && model->lineCount() > 0;
    // Counts the entries of the line order, not the lines of the model. With two lines in the
    // model but one in the order, linesLoaded is true and this stays false.
    state.severalLines = model && m_window.lineOrder().order().size() > 1;
    // Each of the three load stages counts. A project whose first load has completed can therefore
    // be loaded and running at once, while hydration or single lines are still under way.
    state.running = load.loadRunning || load.hydrationRunning || load.lineLoadsPending;
    state.lineSelected = !activeLinePath().isEmpty();
    const QComboBox* subProjects = m_window.commandModules().subProjects().selector();
    // Qt's isHidden leaves out parents that are not visible, so this can stay true while only a
    // surrounding widget is hidden. An empty selector counts as nothing listed.
    state.subProjectsListed = subProjects && !subProjects->isHidden() && subProjects->count() > 0;
    return state;
}

QString WindowCommandContext::activeLinePath() const
{
    return settings::AppSettings::instance().activeLine();
}

// Asks the project host what is loaded, while projectFolder reads the folder from the settings.
// The two are separate sources, so a command must choose the one it means.
QString WindowCommandContext::loadedProjectFolder() const
{
    return m_window.project().loadedProjectFolder();
}

// Gives 0 both for a missing combo and for an empty one, so callers can loop over the entries
// without a check of their own.
int WindowCommandContext::lineEntryCount() const
{
    const QComboBox* selector = m_window.menuBarLineSelector().lineCombo();
    return selector ? selector->count() : 0;
}

// A missing combo gives -1, the same value Qt reports when a combo has no current entry.
int WindowCommandContext::currentLineEntry() const
{
    const QComboBox* selector = m_window.menuBarLineSelector().lineCombo();
    return selector ? selector->currentIndex() : -1;
}

// Sets the combo instead of the line itself, so the change runs through currentIndexChanged just
// as a pick by the user does. Choosing the entry that is already current emits no signal and so
// changes nothing.
void WindowCommandContext::selectLineEntry(int entry)
{
    if (QComboBox* selector = m_window.menuBarLineSelector().lineCombo())
        selector->setCurrentIndex(entry);
}

LineOrder& WindowCommandContext::lineOrder()
{
    return m_window.lineOrder();
}

SectionPipelinePort& WindowCommandContext::sections()
{
    return *m_window.neighbours().sections;
}

// A missing panel counts as shown; only a panel that exists and is hidden gives false.
bool WindowCommandContext::sectionPanelShown() const
{
    const QWidget* panel = m_window.sectionPanel();
    return !panel || !panel->isHidden();
}

QWidget* WindowCommandContext::sectionPanel() const
{
    return m_window.sectionPanel();
}

// Prefers the view inside the map dock and falls back to the plan map window when there is no dock
// or the dock has no view. The result can still be null when neither exists.
QWidget* WindowCommandContext::mapViewWidget() const
{
    QWidget* map = m_window.workspace().mapDock() ? m_window.workspace().mapDock()->viewWidget() : nullptr;
    return map ? map : m_window.viewFeeds().planMapWindow();
}

ProfileView* WindowCommandContext::profileView() const
{
    return m_window.viewFeeds().profileWindow();
}

PlanMapView* WindowCommandContext::planMapView() const
{
    return m_window.viewFeeds().planMapWindow();
}

// Returns a copy, unlike the window's method, which returns a reference. Qt's implicit sharing
// keeps the copy cheap, and a later change to the table's records does not alter a list the caller
// already holds.
QList<AuxiliaryRecord> WindowCommandContext::auxiliaryRecords() const
{
    return m_window.auxiliaryRecords();
}

ViewWindowsPort& WindowCommandContext::views()
{
    return *m_window.neighbours().views;
}

settings::AppSettings& WindowCommandContext::settings()
{
    return settings::AppSettings::instance();
}

LeftColumn* WindowCommandContext::controlColumn()
{
    return m_window.controlColumns().left().controlColumn();
}

void WindowCommandContext::refreshStationCdiView()
{
    m_window.stationCdi().refresh();
}

void WindowCommandContext::sendSectionViewer3DColours(const std::optional<QPair<double, double>>& range)
{
    m_window.viewer3D().sendSectionViewer3DColours(range);
}

void WindowCommandContext::scheduleSectionViewer3DRefresh()
{
    m_window.viewer3D().scheduleSectionViewer3DRefresh();
}

MapServicesPort& WindowCommandContext::maps()
{
    return *m_window.neighbours().maps;
}

void WindowCommandContext::refillLineContextXyzServers()
{
    m_window.neighbours().maps->populateLineContextXyzServers(m_window);
}

void WindowCommandContext::clearSharedCursor()
{
    m_window.neighbours().cursor->clearCursor();
}

void WindowCommandContext::scheduleViewedRangeRefresh()
{
    m_window.viewRefresh().scheduleViewedRangeRefresh();
}

QString WindowCommandContext::projectCoordinateReference() const
{
    return m_window.titleStatus().projectCoordinateReference();
}

void WindowCommandContext::rebuildProjectIndex()
{
    m_window.projectController()->handleRefreshProjectIndex();
}

void WindowCommandContext::stepSubProject(int step)
{
    m_window.commandModules().subProjects().step(step);
}

void WindowCommandContext::restartWithProject(const QString& folder)
{
    mainwindow::WindowShutdown::restartApplication(&m_window, folder, true,
                                   MainWindow::tr("Unable to restart Tessaron automatically. Please relaunch it manually."));
}

// Does not run replaceSettings itself but hands it to the restart together with the failure
// message, and returns the restart's own result.
bool WindowCommandContext::restartReplacingSettings(const QString& folder, const QString& failureMessage,
                                                    const std::function<bool()>& replaceSettings)
{
    return mainwindow::WindowShutdown::restartApplication(&m_window, folder, true, failureMessage, true, replaceSettings);
}

// The folder serves only the list of recent projects here. loadData receives no path, so passing a
// folder does not by itself choose which project is loaded.
void WindowCommandContext::reloadProject(const QString& folder)
{
    m_window.shutdown().rememberRecentProject(folder);
    m_window.titleStatus().updateWindowTitle();
    m_window.project().loadData(false);
}

void WindowCommandContext::scheduleLinePlotRefresh()
{
    m_window.viewRefresh().scheduleLinePlotRefresh();
}

void WindowCommandContext::schedulePanelAlignment()
{
    m_window.shellPanels().schedulePanelAlignment();
}

QString WindowCommandContext::profileLinePath() const
{
    return m_window.viewFeeds().profileLinePath();
}

// The shared pointer keeps the manifest alive for the caller even if the controller later takes
// another one. Without a controller the result is null, so callers must test it.
std::shared_ptr<const core::archive::Manifest> WindowCommandContext::archiveManifest() const
{
    const project::ProjectController* controller = m_window.projectController();
    return controller ? controller->archiveManifest() : nullptr;
}

// Brings the window in line with a changed manifest. The controller takes it first, so that the
// selector, the sections and the maps refreshed afterwards work from the new data. Without a
// controller nothing is refreshed.
void WindowCommandContext::applyUpdatedManifest(const core::archive::Manifest& manifest)
{
    project::ProjectController* controller = m_window.projectController();
    if (!controller)
        return;
    controller->applyUpdatedManifest(manifest);
    // The argument asks the selector to keep its selection while its entries are refilled.
    m_window.cdiLineSelector().refresh(true);
    SectionPipelinePort& sections = *m_window.neighbours().sections;
    // Slots are invalidated before the visible lines are updated, so that the update does not go
    // on using slots built under the earlier manifest.
    sections.invalidateSectionSlots();
    sections.updateVisibleLines();
    m_window.refreshPlanMapData();
    m_window.refreshLineContextMap();
    // Only the slot under the mouse reads out, and only while it shows a line of the dataset.
    sections.refreshHoverReadout();
}

// Rebuilds the cache on each call before handing it out, so a command should call this once and
// reuse the result. The reference points at the window's own index, which the next rebuild
// changes.
const LineGeometryIndex& WindowCommandContext::rebuiltLineGeometry()
{
    m_window.lineGeometry().rebuildLineGeometryCache();
    return m_window.lineGeometry().lineGeometryIndex();
}

// Passes neither a folder nor a failure text, so the returned value is what tells the caller how
// the restart went.
bool WindowCommandContext::restartForChangedFiles()
{
    return mainwindow::WindowShutdown::restartApplication(&m_window, QString(), false, QString());
}

void WindowCommandContext::loadProjectData()
{
    m_window.project().loadData(false);
}

bool WindowCommandContext::confirmDiscardCalculatedFields(bool switchingProjects)
{
    return m_window.shutdown().confirmDiscardCalculatedFields(switchingProjects);
}

RightColumn* WindowCommandContext::rightColumn()
{
    return m_window.controlColumns().right().rightColumn();
}

DigitisingPort& WindowCommandContext::digitising()
{
    return *m_window.neighbours().digitising;
}

void WindowCommandContext::setDigitisingEditMode(bool on)
{
    m_window.controlColumns().right().setDigitisingEditMode(on);
}

QWidget* WindowCommandContext::dialogParent()
{
    return &m_window;
}

void WindowCommandContext::warn(const QString& title, const QString& text)
{
    QMessageBox::warning(&m_window, title, text, QMessageBox::Ok);
}

void WindowCommandContext::showStatus(const QString& text, int timeoutMs)
{
    m_window.statusBar()->showMessage(text, timeoutMs);
}

bool WindowCommandContext::startDetached(const QString& program, const QStringList& arguments)
{
    return mainwindow::WindowShutdown::startDetached(program, arguments);
}

bool WindowCommandContext::startHandingOver(const QString& program, const QStringList& arguments)
{
    return m_window.shutdown().startHandingOver(program, arguments);
}

int WindowCommandContext::runDialog(QDialog& dialog)
{
    return mainwindow::runProjectDialog(dialog);
}

// Looks at the direct entries of the menu bar's menus and does not go down into submenus. The text
// must match exactly, including any mnemonic sign: "&Open" is not found as "Open". The first match
// decides, and a missing entry gives false just as a disabled one does.
bool WindowCommandContext::menuEntryEnabled(const QString& text) const
{
    for (QAction* menuAction : m_window.menuBar()->actions()) {
        if (QMenu* menu = menuAction->menu())
            for (QAction* action : menu->actions())
                if (action->text() == text)
                    return action->isEnabled();
    }
    return false;
}

void WindowCommandContext::appendProjectHistory(const QString& action, const QString& details)
{
    m_window.project().appendProjectHistory(action, details);
}

// Without a project load port the name is empty, so callers need not test for the port themselves.
QString WindowCommandContext::lineDisplayName(int lineIndex) const
{
    const ProjectLoadPort* projectLoad = m_window.neighbours().projectLoad.get();
    return projectLoad ? projectLoad->lineDisplayName(m_window, lineIndex) : QString();
}

int WindowCommandContext::projectLoadGeneration() const
{
    return m_window.projectController()->loadGeneration();
}

bool WindowCommandContext::loadLines(const QList<int>& lineIndices, const std::function<bool(int, int)>& progress,
                                     QString* error)
{
    return m_window.projectController()->ensureAllLinesLoaded(progress, error, lineIndices);
}

// Differs from loadLines in handing the controller a counter object in place of an error string,
// so failures come back as a number without a text.
bool WindowCommandContext::loadLinesSkippingFailures(const QList<int>& lineIndices,
                                                     const std::function<bool(int, int)>& progress, int* loaded,
                                                     int* failed)
{
    project::ProjectController::LineLoadCounts counts;
    // The counts are written out whether or not the call succeeded, so both pointers must be
    // valid. With ten lines of which two fail, loaded would receive 8 and failed 2, separately
    // from the returned value.
    const bool done = m_window.projectController()->ensureAllLinesLoaded(progress, nullptr, lineIndices, &counts);
    *loaded = counts.loaded;
    *failed = counts.failed;
    return done;
}

// Raises the flag that calculatedFieldsSaved lowers. The two belong together: a command that puts
// fields in memory calls this one, and the other follows once they are saved.
void WindowCommandContext::setCalculatedFieldsInMemory()
{
    m_window.project().setCalculatedFieldsInMemory(true);
}

void WindowCommandContext::refreshAuxChannelNames()
{
    m_window.refreshAuxChannelNames();
}

void WindowCommandContext::setTaskbarProgress(int value, int maximum)
{
    // The range goes in before the value, so that 50 of 100 is not set against the maximum left by
    // an earlier task.
    m_window.taskbar().setRange(0, maximum);
    m_window.taskbar().setValue(value);
}

void WindowCommandContext::setTaskbarError()
{
    m_window.taskbar().setError();
}

void WindowCommandContext::showDrillingWindow()
{
    m_window.neighbours().drilling->showDrillingWindow();
}

void WindowCommandContext::clearTaskbarProgress()
{
    m_window.taskbar().clear();
}

bool WindowCommandContext::attachLineTemSeries(const QString& linePath)
{
    return m_window.viewFeeds().attachLineTemSeries(linePath);
}

void WindowCommandContext::archiveRewritten(const core::archive::Manifest* manifest)
{
    m_window.projectController()->adoptRewrittenArchive(manifest);
}

void WindowCommandContext::calculatedFieldsSaved()
{
    m_window.project().setCalculatedFieldsInMemory(false);
}

void WindowCommandContext::coordinateReferenceChanged()
{
    m_window.titleStatus().refreshProjectStatus();
    m_window.titleStatus().updateCoordinateReferenceStatus();
}

void WindowCommandContext::updateStationCdiColourMapping()
{
    m_window.viewRefresh().updateStationCdiColourMapping();
}

// Returns false when there is no plan map, so the caller can tell that nothing was applied.
// Otherwise the settings are built afresh at each call and not taken from an earlier copy.
bool WindowCommandContext::applyPlanMapSettings()
{
    if (!m_window.viewFeeds().planMapWindow())
        return false;
    m_window.viewFeeds().planMapWindow()->applySettings(m_window.viewFeeds().buildPlanMapSettings());
    return true;
}

void WindowCommandContext::applySectionSettingsToControls()
{
    m_window.controlColumns().left().applySectionSettingsToControls();
}

bool WindowCommandContext::ensureLineLoaded(int lineIndex)
{
    return m_window.project().ensureLineLoaded(lineIndex);
}

}  // namespace mainwindow

// Must run once only: a second call would replace the context and destroy the one that the earlier
// modules still refer to. The window is passed to the registry and the modules as their parent,
// while the context belongs to this object.
void mainwindow::WindowCommandModules::createCommandModules()
{
    m_commandContext = std::make_unique<mainwindow::WindowCommandContext>(m_window);
    // The registry has to exist before the modules, because many of them receive it by reference
    // through this pointer.
    m_commands = new mainwindow::CommandRegistry(*m_commandContext, &m_window);
    m_utilityCommands = new mainwindow::UtilityCommands(*m_commandContext, *m_commands, &m_window);
    m_lineOrderCommands = new mainwindow::LineOrderCommands(*m_commandContext, *m_commands, &m_window);
    m_clipboardCommands = new mainwindow::ClipboardCommands(*m_commandContext, *m_commands, &m_window);
    m_importCommands = new mainwindow::ImportCommands(*m_commandContext, *m_commands, &m_window);
    m_packagerCommands = new mainwindow::PackagerCommands(*m_commandContext, *m_commands, &m_window);
    m_planGridExportCommands = new mainwindow::PlanGridExportCommands(*m_commandContext, *m_commands, &m_window);
    // Takes the context alone. A module built without the registry has no access to it through its
    // constructor, so give it the extra argument if it is to add commands there.
    m_planDataExportCommands = new mainwindow::PlanDataExportCommands(*m_commandContext, &m_window);
    m_archiveExportCommands = new mainwindow::ArchiveExportCommands(*m_commandContext, *m_commands, &m_window);
    m_sectionDisplayCommands = new mainwindow::SectionDisplayCommands(*m_commandContext, *m_commands, &m_window);
    m_lineContextCommands = new mainwindow::LineContextCommands(*m_commandContext, &m_window);
    m_projectCommands = new mainwindow::ProjectCommands(*m_commandContext, *m_commands, &m_window);
    m_annotationCommands = new mainwindow::AnnotationCommands(*m_commandContext, &m_window);
    m_projectDialogCommands = new mainwindow::ProjectDialogCommands(*m_commandContext, *m_commands, &m_window);
    m_settingsCommands = new mainwindow::SettingsCommands(*m_commandContext, *m_commands, &m_window);
    m_calculateFieldsCommands = new mainwindow::CalculateFieldsCommands(*m_commandContext, *m_commands, &m_window);
    m_tileDiagnosticsCommands = new mainwindow::TileDiagnosticsCommands(*m_commandContext, *m_commands, &m_window);
    m_auxiliaryTable = new mainwindow::AuxiliaryTableCommands(*m_commandContext, &m_window);
    m_subProjects = new mainwindow::SubProjectCommands(*m_commandContext, *m_commands, &m_window);
    // A changed list of sub-projects makes the menu bar lay out its line selector again. With the
    // window as the receiver, Qt drops the connection when the window goes.
    QObject::connect(m_subProjects, &mainwindow::SubProjectCommands::listChanged, &m_window, [this] { m_window.menuBarLineSelector().layout(); });
    m_stationRanges = new mainwindow::StationRangeCommands(*m_commandContext, &m_window);
    m_viewSettings = new mainwindow::ViewSettingsCommands(*m_commandContext, &m_window);
    // The names are read from the table when the signal arrives, so the map gets the current list
    // and not one captured at start-up.
    QObject::connect(m_auxiliaryTable, &mainwindow::AuxiliaryTableCommands::channelNamesChanged, &m_window, [this] {
        // The cast gives null when there is no plan map or it is of another type. The map is then
        // skipped, but the line plot is still scheduled.
        if (auto* view = qobject_cast<mainwindow::PlanMapWindowView*>(m_window.viewFeeds().planMapWindow()))
            view->planMap()->setAuxChannelNames(m_auxiliaryTable->channelNames());
        m_window.viewRefresh().scheduleLinePlotRefresh();
    });
    // Every section's digitising redraw takes the auxiliary curves with it.
    QObject::connect(m_auxiliaryTable, &mainwindow::AuxiliaryTableCommands::curvesChanged, &m_window,
            [this] { m_window.neighbours().digitising->refreshDigitisingOverlays(true); });
}

// Returns the table's own list by reference, so take a copy before calling anything that may
// change the records.
const QList<mainwindow::AuxiliaryRecord>& MainWindow::auxiliaryRecords() const
{
    return commandModules().auxiliaryTable().records();
}

void MainWindow::setAuxiliaryRecords(const QList<AuxiliaryRecord>& records)
{
    commandModules().auxiliaryTable().setRecords(records);
}

void MainWindow::refreshAuxChannelNames()
{
    // The plan map and the line plot follow on channelNamesChanged.
    commandModules().auxiliaryTable().refreshChannelNames();
}

void MainWindow::refreshCommandStates()
{
    if (&commandModules().registry())
        commandModules().registry().refresh();
}

// Stores the window only. The modules come into being in createCommandModules, which must run
// before anything asks for them, including the context's state().
mainwindow::WindowCommandModules::WindowCommandModules(MainWindow& window) : m_window(window)
{
}

// Defaulted here, where WindowCommandContext is a complete type, because the unique pointer needs
// that to delete it. The modules are not deleted here but are left to their parent.
mainwindow::WindowCommandModules::~WindowCommandModules() = default;
