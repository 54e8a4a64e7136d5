/*
 * Builds the main window in a fixed order, routes dataset changes to its parts and takes it down
 * again. State holds the parts and the replaceable neighbours that ShellNeighbours::create()
 * supplies, either from an installed factory or from the program's own set. The constructor then
 * makes the data model, project controller, menus, panels, timers and section area, schedules the
 * initial load and sets up the docking workspace last. A dataset signal from the model passes
 * through the connected slots in turn: cursor, geometry, views, status, station index and caches.
 * The accessors hand out the parts State holds.
 */
#include "mainwindow/widgets/MainWindow.h"
#include "mainwindow/widgets/WindowLineGeometry.h"
#include "mainwindow/widgets/WindowTitleStatus.h"
#include "mainwindow/widgets/WindowViewFeeds.h"
#include "mainwindow/widgets/WindowViewRefresh.h"
#include "mainwindow/widgets/WindowSectionHistogram.h"
#include "mainwindow/widgets/WindowControlColumns.h"
#include "mainwindow/widgets/WindowCursorBridge.h"
#include "mainwindow/widgets/WindowCommandModules.h"
#include "mainwindow/widgets/WindowShellPanels.h"
#include "mainwindow/widgets/MainWindowState.h"
#include "mainwindow/widgets/WindowShutdown.h"
#include "mainwindow/widgets/WindowStartupOverlay.h"
#include "mainwindow/commands/AuxiliaryTableCommands.h"
#include "mainwindow/commands/SubProjectCommands.h"
#include "mainwindow/widgets/WindowCommandContext.h"
#include "mainwindow/widgets/LineContextMapServices.h"

#include "mainwindow/widgets/MainWindowCursorPort.h"
#include "mainwindow/widgets/MainWindowForm.h"

#include "app/BuildIdentity.h"
#include "core/DataModel.h"
#include "core/Paths.h"
#include "core/PerfLog.h"
#include "core/archive/Manifest.h"
#include "heatmap/ColourTable.h"
#include "mainwindow/DockDiagnostics.h"
#include "mainwindow/SectionViewRect.h"
#include "mainwindow/project/ProjectController.h"
#include "mainwindow/widgets/WindowDigitising.h"
#include "mainwindow/widgets/WindowDrilling.h"
#include "mainwindow/widgets/WindowProjectHost.h"
#include "mainwindow/commands/MainWindowLeftColumn.h"
#include "mainwindow/widgets/SectionPipeline.h"
#include "mainwindow/widgets/WindowViewWindows.h"
#include "mainwindow/widgets/WindowStationCdi.h"
#include "mainwindow/widgets/WindowWorkspace.h"
#include "settings/AppSettings.h"
#include "ui/common/widgets/ThemedIconButtons.h"

#include <QAction>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QKeySequence>
#include <QLabel>
#include <QMenuBar>
#include <QSplitter>
#include <QPointer>
#include <QStatusBar>
#include <QTimer>

#include <cmath>

namespace mainwindow {

namespace {

// The factory is a function-local static, so it exists from the first call on, whichever code
// calls first. It starts empty, which create() reads as "use the program's own neighbours".
ShellNeighbours::Factory& neighbourFactory()
{
    static ShellNeighbours::Factory factory;
    return factory;
}

}  // namespace

// Takes effect for windows constructed afterwards: State calls create() once, in its initialiser
// list. Setting an empty factory brings the program's own neighbours back.
void ShellNeighbours::setFactory(Factory factory)
{
    neighbourFactory() = std::move(factory);
}

ShellNeighbours ShellNeighbours::create()
{
    if (!neighbourFactory())
        return programNeighbours();
    ShellNeighbours neighbours = neighbourFactory()();
    // A factory may leave maps and drilling null and gets the standard ones here. The project
    // load, sections, views and digitising are not filled in, and the window dereferences them
    // without a test, so a factory has to supply them itself.
    if (!neighbours.maps)
        neighbours.maps = std::make_unique<LineContextMapServices>();
    if (!neighbours.drilling)
        neighbours.drilling = std::make_unique<WindowDrilling>();
    return neighbours;
}

// The objects are created unattached, because no window is passed in. The MainWindow constructor
// connects the project load, views, sections, digitising and drilling later, each once the part it
// depends on has been made.
ShellNeighbours ShellNeighbours::programNeighbours()
{
    ShellNeighbours neighbours;
    neighbours.projectLoad = std::make_unique<ControllerProjectLoad>();
    neighbours.sections = std::make_unique<SectionPipeline>();
    neighbours.views = std::make_unique<WindowViewWindows>();
    neighbours.maps = std::make_unique<LineContextMapServices>();
    neighbours.digitising = std::make_unique<WindowDigitising>();
    neighbours.drilling = std::make_unique<WindowDrilling>();
    return neighbours;
}

// A line counts as in memory once it has stations: a valid index whose station list is empty gives
// false. The range test has to come before at(); with three lines, index 3 or -1 stops there.
bool lineInMemory(const MainWindow& window, int lineIndex)
{
    const core::DataModel* model = window.dataModel();
    return model && lineIndex >= 0 && lineIndex < model->lineCount()
        && !model->dataset().lines.at(lineIndex).stations.isEmpty();
}

QString datasetLineName(const MainWindow& window, int lineIndex)
{
    const core::DataModel* model = window.dataModel();
    if (!model || lineIndex < 0 || lineIndex >= model->lineCount())
        return {};
    const core::Line& line = model->dataset().lines.at(lineIndex);
    // A name made only of spaces trims to nothing and falls back to the line's id. The result is
    // empty when both are blank, the same as for a missing model or an index out of range.
    const QString name = line.name.trimmed();
    return name.isEmpty() ? line.id.trimmed() : name;
}

}  // namespace mainwindow

void Ui::MainWindow::setupUi(QMainWindow* window)
{
    // An object name given before this call is kept.
    if (window->objectName().isEmpty())
        window->setObjectName(QStringLiteral("MainWindow"));
    window->resize(800, 600);
    centralwidget = new QWidget(window);
    centralwidget->setObjectName(QStringLiteral("centralwidget"));
    window->setCentralWidget(centralwidget);
    menubar = new QMenuBar(window);
    menubar->setObjectName(QStringLiteral("menubar"));
    menubar->setGeometry(QRect(0, 0, 800, 21));
    window->setMenuBar(menubar);
    statusbar = new QStatusBar(window);
    statusbar->setObjectName(QStringLiteral("statusbar"));
    window->setStatusBar(statusbar);
    window->setWindowTitle(QCoreApplication::translate("MainWindow", "Tessaron v4.0"));
    // This has to stay last: it matches slots to child objects by object name, so the children
    // must already exist and carry their names.
    QMetaObject::connectSlotsByName(window);
}

// The parts receive the window while its d pointer is still null, since make_unique<State> has not
// returned yet. Their constructors may keep the reference, but calling an accessor such as
// shellPanels() from one would go through that null pointer.
MainWindow::State::State(MainWindow& owner, int startMode, const QString& initialPath)
    : window(owner),
      m_ui(new Ui::MainWindow),
      m_modules(std::make_unique<mainwindow::WindowCommandModules>(owner)),
      m_startMode(startMode),
      m_initialPath(initialPath.trimmed()),
      m_neighbours(mainwindow::ShellNeighbours::create()),
      m_viewFeeds(std::make_unique<mainwindow::WindowViewFeeds>(owner)),
      m_viewRefresh(std::make_unique<mainwindow::WindowViewRefresh>(owner)),
      m_shellPanels(std::make_unique<mainwindow::WindowShellPanels>(owner)),
      m_cursorBridge(std::make_unique<mainwindow::WindowCursorBridge>(owner)),
      m_columns(std::make_unique<mainwindow::WindowControlColumns>(owner)),
      m_sectionHistogram(std::make_unique<mainwindow::WindowSectionHistogram>(owner)),
      m_shutdown(std::make_unique<mainwindow::WindowShutdown>(owner)),
      m_startup(std::make_unique<mainwindow::WindowStartupOverlay>(owner))
{
}

// Defined here rather than in the header, where the includes above give the unique_ptr members
// complete types to delete.
MainWindow::State::~State() = default;

MainWindow::MainWindow(int startMode, const QString& initialPath, QWidget* parent)
    : QMainWindow(parent), d(std::make_unique<State>(*this, startMode, initialPath))
{
    // Started on a source file, the window holds no project: the settings leave the one they
    // opened on before the window stores anything, so nothing of the file goes into it.
    if (startMode == 1) {
        settings::AppSettings& store = settings::AppSettings::instance();
        // The save runs while the store still has the folder it opened on; after the next line
        // that folder is gone from it.
        store.save();
        store.io().setProjectFolder(QString());
    }
    d->m_cursorPort = std::make_unique<CursorPort>(*this);
    // The shared cursor is built on references to the geometry cache and the cursor port, so the
    // port must be made first.
    d->m_sharedCursor = std::make_unique<mainwindow::SharedCursor>(d->m_lineGeometry.cache(), *d->m_cursorPort);
    d->m_neighbours.cursor->attach(*this);
    PerfScope construct(QStringLiteral("ui.mainWindow.construct"), QString());
    logDockDiagnostic(QStringLiteral("MainWindow ctor dock diagnostics enabled path=%1").arg(dockDiagnosticsLogPath()));
    {
        PerfScope scope(QStringLiteral("ui.mainWindow.setupUi"), QString());
        d->m_ui->setupUi(this);
    }
    // A settings save refused for what is at the settings file's name (a FIFO put there while the
    // window runs) says why, whichever command saved.
    settings::AppSettings::instance().io().setSaveRefusedHandler([window = QPointer<MainWindow>(this)](const QString& refusal) {
        // The message is queued on the application object, so it is shown from the event loop and
        // not in the middle of the save that was refused. The window may be gone by then, which is
        // why the QPointer is tested inside the queued call.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [window, refusal] {
                if (window)
                    window->statusBar()->showMessage(refusal, 10000);
            },
            Qt::QueuedConnection);
    });

    d->m_dataModel = new core::DataModel(this);
    // The host comes before the controller, which is constructed with a reference to it and is
    // deleted ahead of it in the destructor.
    d->m_projectHost = std::make_unique<mainwindow::WindowProjectHost>(*this);
    d->m_workspace = std::make_unique<mainwindow::WindowWorkspace>(*this);
    d->m_stationCdi = std::make_unique<mainwindow::WindowStationCdi>(*this);
    d->m_projectController = new mainwindow::project::ProjectController(*d->m_projectHost, this);
    // The controller goes to the program's own project load. An implementation of another type,
    // supplied by a factory, fails the cast and runs without it; the view windows below are
    // treated the same way.
    if (auto* load = dynamic_cast<mainwindow::ControllerProjectLoad*>(d->m_neighbours.projectLoad.get()))
        load->attach(d->m_projectController);
    if (auto* views = dynamic_cast<mainwindow::WindowViewWindows*>(d->m_neighbours.views.get()))
        views->attach(this);
    d->m_deferredRefresh = new mainwindow::DeferredRefresh(this);
    d->m_deferredRefresh->targetVisible = [this] {
        // Existence is tested first, so the visibility of a plan map that was not made yet is not
        // asked for.
        return d->m_neighbours.views->planMapExists() && d->m_neighbours.views->planMapVisible();
    };
    connect(d->m_deferredRefresh, &mainwindow::DeferredRefresh::timeout, &viewRefresh(), &mainwindow::WindowViewRefresh::runDeferredRefresh);
    // The order of these slots is the order the views are rebuilt in.
    connect(d->m_dataModel, &core::DataModel::projectDatasetChanged, this, &MainWindow::resetCursorForNewDataset);
    // Runs after resetCursorForNewDataset has dropped the sorted stations, so the geometry is
    // rebuilt with none of the old dataset's order left.
    connect(d->m_dataModel, &core::DataModel::projectDatasetChanged, this, [this] { lineGeometry().rebuildLineGeometryCache(); });
    connect(d->m_dataModel, &core::DataModel::projectDatasetChanged, &viewRefresh(), &mainwindow::WindowViewRefresh::applyViewSettings);
    // A change of archive availability refreshes the view settings and the project status. The
    // geometry, the station index and the section caches are not connected to it, since they
    // follow the dataset itself.
    connect(d->m_dataModel, &core::DataModel::projectArchiveAvailabilityChanged, &viewRefresh(), &mainwindow::WindowViewRefresh::applyViewSettings);
    connect(d->m_dataModel, &core::DataModel::projectDatasetChanged, this, [this] { titleStatus().refreshProjectStatus(); });
    connect(d->m_dataModel, &core::DataModel::projectDatasetChanged, this, [this] { lineGeometry().rebuildStationIndex(); });
    connect(d->m_dataModel, &core::DataModel::projectDatasetChanged, this, &MainWindow::resetCachesForNewDataset);
    connect(d->m_dataModel, &core::DataModel::projectArchiveAvailabilityChanged, this, [this] { titleStatus().refreshProjectStatus(); });


    // The modules must exist before the sub-project selector and the auxiliary table are reached
    // through them below.
    commandModules().createCommandModules();
    {
        PerfScope scope(QStringLiteral("ui.mainWindow.menus"), QString());
        setupMenuBar();
    }
    commandModules().subProjects().createSelector(menuBar());
    {
        PerfScope scope(QStringLiteral("ui.mainWindow.centralPanels"), QString());
        // Fills the fixed shell whose container, splitters and section panel are read further down
        // by the start-up overlay, the section area and the workspace.
        shellPanels().setupCentralPanels();
    }
    controlColumns().left().buildLeftControlColumn();
    d->m_neighbours.drilling->attach(*this);
    controlColumns().left().connectLineContextFeed();
    commandModules().auxiliaryTable().connectTable();
    controlColumns().right().installRightControlColumn();
    buildCdiSelectionWidgets();
    applySplitterStyle();

    // The overlay needs both the container and the centre splitter; when either is missing the
    // window starts without it.
    if (shellPanels().fixedShell().container && shellPanels().fixedShell().centerSplitter)
        startup().showStartupOverlay(shellPanels().fixedShell().container, shellPanels().fixedShell().centerSplitter);

    startup().installAlignmentDiagnosticOverlay();
    shellPanels().restoreSidePanelVisibility();
    d->m_neighbours.digitising->setupDigitisingService(*this);

    d->m_undoDigitisingAction = new QAction(tr("Undo digitising edit"), this);
    d->m_undoDigitisingAction->setShortcut(QKeySequence::Undo);
    // With this context the shortcut works while the focus is in the window or one of its child
    // widgets, but not in a separate top-level window. Qt judges that by the widgets the action
    // was added to, so the addAction call below is needed for the shortcut to work at all.
    d->m_undoDigitisingAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    d->m_undoDigitisingAction->setEnabled(false);
    connect(d->m_undoDigitisingAction, &QAction::triggered, this, [this] { d->m_neighbours.digitising->undoDigitisingEdit(); });
    addAction(d->m_undoDigitisingAction);
    d->m_redoDigitisingAction = new QAction(tr("Redo digitising edit"), this);
    // QKeySequence::Redo gives the platform's primary binding alone, which is Ctrl+Y on Windows,
    // so Ctrl+Shift+Z is listed beside it.
    d->m_redoDigitisingAction->setShortcuts({QKeySequence(QKeySequence::Redo), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)});
    d->m_redoDigitisingAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    d->m_redoDigitisingAction->setEnabled(false);
    connect(d->m_redoDigitisingAction, &QAction::triggered, this, [this] { d->m_neighbours.digitising->redoDigitisingEdit(); });
    addAction(d->m_redoDigitisingAction);

    // Makes a stopped timer owned by the window. Calling start() while it runs begins the interval
    // again, so a burst of requests ends in one timeout: with 250 ms, starts at 0, 100 and 200 ms
    // fire once, at 450 ms.
    auto singleShot = [this](const char* name, int interval) {
        auto* timer = new QTimer(this);
        timer->setObjectName(QString::fromLatin1(name));
        timer->setSingleShot(true);
        timer->setInterval(interval);
        return timer;
    };
    d->m_viewRectSaveTimer = singleShot("viewRectSaveTimer", 250);
    connect(d->m_viewRectSaveTimer, &QTimer::timeout, this, [this] { d->m_neighbours.sections->flushPendingViewRectSave(); });
    QTimer* viewedRangeTimer = singleShot("viewedRangeTimer", 90);
    connect(viewedRangeTimer, &QTimer::timeout, this, [this] { d->m_neighbours.sections->refreshViewedRangeOverlays(); });
    QTimer* visibleLinesTimer = singleShot("visibleLinesTimer", 80);
    connect(visibleLinesTimer, &QTimer::timeout, this, [this] { d->m_neighbours.sections->updateVisibleLines(); });
    // Queued, so the views are refreshed in a later pass of the event loop, after
    // updateVisibleLines has returned. The slot connected above runs directly within the timeout.
    connect(visibleLinesTimer, &QTimer::timeout, &viewRefresh(), &mainwindow::WindowViewRefresh::refreshVisibleViews, Qt::QueuedConnection);
    // The two timers are local variables here; the view refresh gets the pointers, while the
    // window owns the objects as their parent.
    viewRefresh().setRefreshTimers(visibleLinesTimer, viewedRangeTimer);
    QTimer* panelAlignTimerShort = singleShot("panelAlignTimerShort", 40);
    connect(panelAlignTimerShort, &QTimer::timeout, &shellPanels(), &mainwindow::WindowShellPanels::alignSidePanels);
    // Both alignment timers call the same slot, after 40 and 220 ms. Whoever starts them through
    // the panel actions chooses between an early alignment, a late one, or both.
    QTimer* panelAlignTimerLong = singleShot("panelAlignTimerLong", 220);
    connect(panelAlignTimerLong, &QTimer::timeout, &shellPanels(), &mainwindow::WindowShellPanels::alignSidePanels);
    shellPanels().actions().alignShort = panelAlignTimerShort;
    shellPanels().actions().alignLong = panelAlignTimerLong;

    d->m_neighbours.sections->attachSectionArea(*this, shellPanels().fixedShell().sectionPanel);
    // A stored count of zero or less still gives one section slot.
    d->m_neighbours.sections->syncSectionSlotCount(std::max(1, settings::AppSettings::instance().sectionCount()));
    // Scheduled after the model's signals are connected and the section slots exist, so that a
    // loaded dataset finds its receivers in place.
    project().scheduleInitialLoad();
    titleStatus().updateWindowTitle();

    d->m_titleStatus.bar().build({[this] {
                           // The collapsed state is read when the button is used, not when the bar
                           // is built, so the toggle also works after another command has moved
                           // the panel. The new state is stored right after the change.
                           shellPanels().setSectionLeftPanelCollapsed(!shellPanels().leftPanelCollapsed());
                           shellPanels().persistFixedShellState();
                       },
                       [this] {
                           shellPanels().setSectionRightPanelCollapsed(!shellPanels().rightPanelCollapsed());
                           shellPanels().persistFixedShellState();
                       },
                       [this](double factor) { d->m_neighbours.sections->zoomSections(factor); },
                       [this] { d->m_neighbours.sections->fitVisibleSections(); },
                       [this] { titleStatus().chooseProjectCoordinateReference(); }});
    titleStatus().refreshProjectStatus();
    titleStatus().setDigitisingCursorStatus(std::nullopt);
    titleStatus().updateCoordinateReferenceStatus();
    shellPanels().updateSidePanelToggleIcons();
    ui::refreshThemedIcons(this);

    cursorBridge().setupCursorBridge();
    {
        PerfScope scope(QStringLiteral("ui.mainWindow.adsWorkspace"), QString());
        // The workspace takes over the finished fixed shell and three of its panel actions, so the
        // panels and columns have to be complete by now.
        d->m_workspace->setup(shellPanels().fixedShell(), {shellPanels().actions().showLeftPanel, shellPanels().actions().showRightPanel, shellPanels().actions().lineContext});
    }
}

// The body runs while all parts still exist. After it d is destroyed, and only then does the
// QMainWindow base delete the remaining child widgets, so code that runs while a child is
// destroyed must not go back through the window's accessors.
MainWindow::~MainWindow()
{
    // The settings store is shared and not owned by the window, so the handler is taken off before
    // the parts go.
    settings::AppSettings::instance().io().setSaveRefusedHandler({});
    // Background work is cancelled before the controller it may report to is deleted.
    d->m_neighbours.projectLoad->cancelBackgroundWork();
    QString flushError;
    // A destructor cannot refuse to finish, so a failed flush of digitised surfaces is logged and
    // the teardown goes on.
    if (!d->m_neighbours.digitising->flushAll(&flushError))
        qWarning().noquote() << "Digitised surfaces not saved:" << flushError;
    // The controller's watchers call back into the host; both go before the window's parts.
    delete d->m_projectController;
    // From here projectController() returns null instead of a dangling pointer to anything that
    // asks during the rest of the teardown.
    d->m_projectController = nullptr;
    // The profile window points into the panels it handed to the side sections: it goes first.
    delete viewFeeds().profileWindow();
    // Frees the struct of pointers. The central widget, menu bar and status bar have the window as
    // their parent and are deleted with it.
    delete d->m_ui;
}

QString MainWindow::projectFolder() const
{
    // Asked from the settings on each call and not kept, so a project switch shows at once.
    return settings::AppSettings::instance().projectFolder();
}

// First slot on a dataset change: the sorted stations and the shown station belong to the old
// dataset and must be dropped before later slots rebuild from the new one.
void MainWindow::resetCursorForNewDataset()
{
    d->m_lineGeometry.clearSortedStations();
    d->m_stationCdi->forgetShownStation();
}

void MainWindow::resetCachesForNewDataset()
{
    // The section caches are kept when the dataset change comes from restoring a snapshot. The
    // annotations are cleared in both cases, and the overlays are redrawn after that so that none
    // of the old ones stay on screen.
    if (!d->m_neighbours.projectLoad->restoringSnapshot())
        d->m_neighbours.sections->clearSectionCaches();
    d->m_neighbours.digitising->clearLoadedAnnotations();
    d->m_neighbours.digitising->refreshAnnotationOverlays(true);
}

// --- Line geometry and lookups ----------------------------------------------------------------

// --- Section view rectangle -------------------------------------------------------------------

std::optional<QRectF> MainWindow::currentSectionViewRect() const
{
    // Tries the candidates from most to least current, and a rectangle that isUsableSectionRect
    // rejects falls through to the next. Only the first populated slot is asked for its live
    // rectangle; if that one is unusable, the last applied rectangle follows and the other slots'
    // live ones are not tried.
    const mainwindow::SectionPipelinePort& sections = *d->m_neighbours.sections;
    if (const auto slot = sections.firstPopulatedSlot(); slot && mainwindow::isUsableSectionRect(slot->viewRect))
        return slot->viewRect;
    if (const auto applied = sections.lastAppliedViewRect(); mainwindow::isUsableSectionRect(applied))
        return applied;
    // Slots without a raster have nothing to look a stored rectangle up by. The first usable
    // stored rectangle in slot order wins.
    for (const auto& raster : sections.slotRasters()) {
        if (!raster)
            continue;
        if (const auto stored = mainwindow::storedSectionViewRect(settings::AppSettings::instance(), raster); mainwindow::isUsableSectionRect(stored))
            return stored;
    }
    if (const auto bounds = sections.sectionSlotsDataBounds(); mainwindow::isUsableSectionRect(bounds))
        return bounds;
    return std::nullopt;
}

// --- Accessors --------------------------------------------------------------------------------

int MainWindow::startMode() const
{
    return d->m_startMode;
}

// The path as trimmed by State's constructor, so leading and trailing spaces of the argument are
// gone.
QString MainWindow::initialPath() const
{
    return d->m_initialPath;
}

core::DataModel* MainWindow::dataModel() const
{
    return d->m_dataModel;
}

mainwindow::ShellNeighbours& MainWindow::neighbours()
{
    return d->m_neighbours;
}

mainwindow::project::ProjectController* MainWindow::projectController() const
{
    return d->m_projectController;
}

mainwindow::DeferredRefresh* MainWindow::deferredRefresh() const
{
    return d->m_deferredRefresh;
}

// Dereferences the deferred refresh without a test, so it may be called only after the constructor
// has created it.
bool MainWindow::startupRefreshPending() const
{
    return d->m_deferredRefresh->startupRefreshPending();
}

// The pointer comes from the fixed shell and the constructor tests it before use; there is nothing
// to return before setupCentralPanels has run.
QSplitter* MainWindow::centerPanelsSplitter() const
{
    return shellPanels().fixedShell().centerSplitter;
}

QSplitter* MainWindow::outerSplitter() const
{
    return shellPanels().fixedShell().outerSplitter;
}

QWidget* MainWindow::sectionPanel() const
{
    return shellPanels().fixedShell().sectionPanel;
}

mainwindow::WindowTaskbar& MainWindow::taskbar()
{
    return d->m_taskbar;
}

// Returns null while no host has been made. Use it where asking must not create one.
mainwindow::WindowPlanMapHost* MainWindow::builtPlanMapHost() const
{
    return d->m_planMapHost.get();
}

// A const method can return a modifiable part because constness stops at the d pointer. The same
// holds for the other const accessors here.
mainwindow::WindowViewFeeds& MainWindow::viewFeeds() const
{
    return *d->m_viewFeeds;
}

mainwindow::WindowShellPanels& MainWindow::shellPanels() const
{
    return *d->m_shellPanels;
}

mainwindow::WindowCommandModules& MainWindow::commandModules() const
{
    return *d->m_modules;
}

mainwindow::WindowCursorBridge& MainWindow::cursorBridge() const
{
    return *d->m_cursorBridge;
}

mainwindow::WindowControlColumns& MainWindow::controlColumns() const
{
    return *d->m_columns;
}

mainwindow::WindowSectionHistogram& MainWindow::sectionHistogram() const
{
    return *d->m_sectionHistogram;
}

mainwindow::WindowViewRefresh& MainWindow::viewRefresh() const
{
    return *d->m_viewRefresh;
}

// Valid once the constructor body has made the workspace, which is later than the parts State
// creates itself. stationCdi() and sharedCursor() have the same limit.
mainwindow::WindowWorkspace& MainWindow::workspace() const
{
    return *d->m_workspace;
}

mainwindow::WindowProjectLoad& MainWindow::project() const
{
    return d->m_projectLoad;
}

mainwindow::WindowLineGeometry& MainWindow::lineGeometry() const
{
    return d->m_lineGeometry;
}

mainwindow::WindowTitleStatus& MainWindow::titleStatus() const
{
    return d->m_titleStatus;
}

mainwindow::WindowShutdown& MainWindow::shutdown() const
{
    return *d->m_shutdown;
}

mainwindow::WindowStartupOverlay& MainWindow::startup() const
{
    return *d->m_startup;
}

mainwindow::WindowViewer3D& MainWindow::viewer3D() const
{
    return d->m_viewer3D;
}

mainwindow::WindowStationCdi& MainWindow::stationCdi() const
{
    return *d->m_stationCdi;
}

mainwindow::SharedCursor& MainWindow::sharedCursor() const
{
    return *d->m_sharedCursor;
}

mainwindow::MenuBarLineSelector& MainWindow::menuBarLineSelector()
{
    return d->m_menuBarLineSelector;
}

