#include "mainwindow/widgets/MainWindow.h"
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
#include "mainwindow/widgets/MainWindowLeftColumn.h"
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
#include <QStatusBar>
#include <QTimer>

#include <cmath>

namespace mainwindow {

namespace {

ShellNeighbours::Factory& neighbourFactory()
{
    static ShellNeighbours::Factory factory;
    return factory;
}

}  // namespace

void ShellNeighbours::setFactory(Factory factory)
{
    neighbourFactory() = std::move(factory);
}

ShellNeighbours ShellNeighbours::create()
{
    if (!neighbourFactory())
        return programNeighbours();
    ShellNeighbours neighbours = neighbourFactory()();
    if (!neighbours.maps)
        neighbours.maps = std::make_unique<LineContextMapServices>();
    if (!neighbours.drilling)
        neighbours.drilling = std::make_unique<WindowDrilling>();
    return neighbours;
}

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
    const QString name = line.name.trimmed();
    return name.isEmpty() ? line.id.trimmed() : name;
}

}  // namespace mainwindow

void Ui::MainWindow::setupUi(QMainWindow* window)
{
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
    QMetaObject::connectSlotsByName(window);
}

MainWindow::MainWindow(int startMode, const QString& initialPath, QWidget* parent)
    : QMainWindow(parent),
      m_ui(new Ui::MainWindow),
      m_startMode(startMode),
      m_initialPath(initialPath.trimmed()),
      m_neighbours(mainwindow::ShellNeighbours::create())
{
    m_cursorPort = std::make_unique<CursorPort>(*this);
    m_sharedCursor = std::make_unique<mainwindow::SharedCursor>(m_lineGeometry, *m_cursorPort);
    m_neighbours.cursor->attach(*this);
    PerfScope construct(QStringLiteral("ui.mainWindow.construct"), QString());
    logDockDiagnostic(QStringLiteral("MainWindow ctor dock diagnostics enabled path=%1").arg(dockDiagnosticsLogPath()));
    {
        PerfScope scope(QStringLiteral("ui.mainWindow.setupUi"), QString());
        m_ui->setupUi(this);
    }

    m_dataModel = new core::DataModel(this);
    m_projectHost = std::make_unique<mainwindow::WindowProjectHost>(*this);
    m_workspace = std::make_unique<mainwindow::WindowWorkspace>(*this);
    m_stationCdi = std::make_unique<mainwindow::WindowStationCdi>(*this);
    m_projectController = new mainwindow::project::ProjectController(*m_projectHost, this);
    if (auto* load = dynamic_cast<mainwindow::ControllerProjectLoad*>(m_neighbours.projectLoad.get()))
        load->attach(m_projectController);
    if (auto* views = dynamic_cast<mainwindow::WindowViewWindows*>(m_neighbours.views.get()))
        views->attach(this);
    m_deferredRefresh = new mainwindow::DeferredRefresh(this);
    m_deferredRefresh->targetVisible = [this] {
        return m_neighbours.views->planMapExists() && m_neighbours.views->planMapVisible();
    };
    connect(m_deferredRefresh, &mainwindow::DeferredRefresh::timeout, this, &MainWindow::runDeferredRefresh);
    // The order of these slots is the order the views are rebuilt in.
    connect(m_dataModel, &core::DataModel::projectDatasetChanged, this, &MainWindow::resetCursorForNewDataset);
    connect(m_dataModel, &core::DataModel::projectDatasetChanged, this, &MainWindow::rebuildLineGeometryCache);
    connect(m_dataModel, &core::DataModel::projectDatasetChanged, this, &MainWindow::applyViewSettings);
    connect(m_dataModel, &core::DataModel::projectArchiveAvailabilityChanged, this, &MainWindow::applyViewSettings);
    connect(m_dataModel, &core::DataModel::projectDatasetChanged, this, &MainWindow::refreshProjectStatus);
    connect(m_dataModel, &core::DataModel::projectDatasetChanged, this, &MainWindow::rebuildStationIndex);
    connect(m_dataModel, &core::DataModel::projectDatasetChanged, this, &MainWindow::resetCachesForNewDataset);
    connect(m_dataModel, &core::DataModel::projectArchiveAvailabilityChanged, this, [this] { refreshProjectStatus(); });

    m_sectionColourTable = heatmap::buildDefaultColourTable();
    m_sectionCount = std::max(1, settings::AppSettings::instance().sectionCount());

    createCommandModules();
    {
        PerfScope scope(QStringLiteral("ui.mainWindow.menus"), QString());
        setupMenuBar();
    }
    m_subProjects->createSelector(menuBar());
    {
        PerfScope scope(QStringLiteral("ui.mainWindow.centralPanels"), QString());
        setupCentralPanels();
    }
    buildLeftControlColumn();
    m_neighbours.drilling->attach(*this);
    connectLineContextFeed();
    m_auxiliaryTable->connectTable();
    installRightControlColumn();
    buildCdiSelectionWidgets();
    applySplitterStyle();

    if (m_shell.container && m_shell.centerSplitter) {
        m_startupOverlay = new QLabel(tr("Loading workspace..."), m_shell.container);
        m_startupOverlay->setObjectName(QStringLiteral("StartupWorkspaceOverlay"));
        m_startupOverlay->setAlignment(Qt::AlignCenter);
        m_startupOverlay->setAutoFillBackground(true);
        m_shell.centerSplitter->installEventFilter(this);
        positionStartupOverlay();
        m_startupOverlay->show();
        m_startupOverlay->raise();
    }

    installAlignmentDiagnosticOverlay();
    restoreSidePanelVisibility();
    m_neighbours.digitising->setupDigitisingService(*this);

    m_undoDigitisingAction = new QAction(tr("Undo digitising edit"), this);
    m_undoDigitisingAction->setShortcut(QKeySequence::Undo);
    m_undoDigitisingAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    m_undoDigitisingAction->setEnabled(false);
    connect(m_undoDigitisingAction, &QAction::triggered, this, [this] { m_neighbours.digitising->undoDigitisingEdit(); });
    addAction(m_undoDigitisingAction);
    m_redoDigitisingAction = new QAction(tr("Redo digitising edit"), this);
    m_redoDigitisingAction->setShortcuts({QKeySequence(QKeySequence::Redo), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)});
    m_redoDigitisingAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    m_redoDigitisingAction->setEnabled(false);
    connect(m_redoDigitisingAction, &QAction::triggered, this, [this] { m_neighbours.digitising->redoDigitisingEdit(); });
    addAction(m_redoDigitisingAction);

    auto singleShot = [this](const char* name, int interval) {
        auto* timer = new QTimer(this);
        timer->setObjectName(QString::fromLatin1(name));
        timer->setSingleShot(true);
        timer->setInterval(interval);
        return timer;
    };
    m_viewRectSaveTimer = singleShot("viewRectSaveTimer", 250);
    connect(m_viewRectSaveTimer, &QTimer::timeout, this, [this] { m_neighbours.sections->flushPendingViewRectSave(); });
    m_viewedRangeTimer = singleShot("viewedRangeTimer", 90);
    connect(m_viewedRangeTimer, &QTimer::timeout, this, [this] { m_neighbours.sections->refreshViewedRangeOverlays(); });
    m_visibleLinesTimer = singleShot("visibleLinesTimer", 80);
    connect(m_visibleLinesTimer, &QTimer::timeout, this, [this] { m_neighbours.sections->updateVisibleLines(); });
    connect(m_visibleLinesTimer, &QTimer::timeout, this, &MainWindow::refreshVisibleViews, Qt::QueuedConnection);
    m_panelAlignTimerShort = singleShot("panelAlignTimerShort", 40);
    connect(m_panelAlignTimerShort, &QTimer::timeout, this, &MainWindow::alignSidePanels);
    m_panelAlignTimerLong = singleShot("panelAlignTimerLong", 220);
    connect(m_panelAlignTimerLong, &QTimer::timeout, this, &MainWindow::alignSidePanels);

    m_neighbours.sections->attachSectionArea(*this, m_shell.sectionPanel);
    m_neighbours.sections->syncSectionSlotCount(m_sectionCount);
    scheduleInitialLoad();
    updateWindowTitle();

    m_statusBar.build({[this] {
                           setSectionLeftPanelCollapsed(!m_leftPanelCollapsed);
                           persistFixedShellState();
                       },
                       [this] {
                           setSectionRightPanelCollapsed(!m_rightPanelCollapsed);
                           persistFixedShellState();
                       },
                       [this](double factor) { m_neighbours.sections->zoomSections(factor); },
                       [this] { m_neighbours.sections->fitVisibleSections(); },
                       [this] { chooseProjectCoordinateReference(); }});
    refreshProjectStatus();
    setDigitisingCursorStatus(std::nullopt);
    updateCoordinateReferenceStatus();
    updateSidePanelToggleIcons();
    ui::refreshThemedIcons(this);

    setupCursorBridge();
    {
        PerfScope scope(QStringLiteral("ui.mainWindow.adsWorkspace"), QString());
        m_workspace->setup(m_shell, {m_showLeftPanelAction, m_showRightPanelAction, m_lineContextAction});
    }
}

MainWindow::~MainWindow()
{
    m_neighbours.projectLoad->cancelBackgroundWork();
    QString flushError;
    if (!m_neighbours.digitising->flushAll(&flushError))
        qWarning().noquote() << "Digitised surfaces not saved:" << flushError;
    // The controller's watchers call back into the host; both go before the window's parts.
    delete m_projectController;
    m_projectController = nullptr;
    // The profile window points into the panels it handed to the side sections: it goes first.
    delete m_profileWindow.data();
    delete m_ui;
}

QString MainWindow::projectFolder() const
{
    return settings::AppSettings::instance().projectFolder();
}

void MainWindow::scheduleInitialLoad()
{
    if (m_initialLoadScheduled)
        return;
    m_initialLoadScheduled = true;
    QTimer::singleShot(0, this, [this] { loadData(false); });
}

void MainWindow::loadData(bool keepView)
{
    m_neighbours.projectLoad->loadData(*this, keepView);
}

void MainWindow::refreshProjectStatus()
{
    updateCoordinateReferenceStatus();
    updateWindowTitle();
    refreshCommandStates();
    m_statusBar.clearArchiveSummary();
}

void MainWindow::resetCursorForNewDataset()
{
    m_stationLookup.clearSortedStations();
    m_stationCdi->forgetShownStation();
}

void MainWindow::resetCachesForNewDataset()
{
    if (!m_neighbours.projectLoad->restoringSnapshot())
        m_neighbours.sections->clearSectionCaches();
    m_neighbours.digitising->clearLoadedAnnotations();
    m_neighbours.digitising->refreshAnnotationOverlays(true);
}

// --- Line geometry and lookups ----------------------------------------------------------------

void MainWindow::rebuildLineGeometryCache()
{
    m_flightPathCache.clear();
    m_flightPathCacheValid = false;
    m_flightPathCacheStride = 0;
    // The snapshot is taken when the rebuild starts, so a dataset replaced meanwhile cannot
    // pull lines away from under it; a rebuild asked for meanwhile runs once after.
    m_lineGeometry.rebuild([this] { return std::optional<core::ProjectDataset>(m_dataModel->dataset()); },
                           [] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10); },
                           [this] {
                               QList<quint64> revisions;
                               for (int i = 0; i < m_dataModel->lineCount(); ++i)
                                   revisions.append(m_dataModel->lineRevision(i));
                               return revisions;
                           });
}

void MainWindow::rebuildStationIndex()
{
    m_stationLookup.rebuild(m_dataModel->dataset());
}

const MainWindow::LineGeometry* MainWindow::findLineGeometry(const QString& key) const
{
    return m_lineGeometry.index().findByKey(key);
}

const MainWindow::LineGeometry* MainWindow::findLineGeometryByName(const QString& name) const
{
    return m_lineGeometry.index().findByName(name);
}

const MainWindow::LineGeometry* MainWindow::resolveLineGeometry(QString& key, QString& name) const
{
    return m_lineGeometry.index().resolve(key, name);
}

std::optional<double> MainWindow::stationForMapPoint(const LineGeometry& line, QPointF mapPoint, double tolerance)
{
    return mainwindow::stationForMapPoint(line, mapPoint, tolerance);
}

const core::Station* MainWindow::findNearestStation(const QString& lineKey, double station)
{
    return m_stationLookup.findNearestStation(m_dataModel->dataset(), lineKey, station);
}

// --- Section view rectangle -------------------------------------------------------------------

void MainWindow::persistSectionViewRect(const QRectF& rect, const std::optional<mainwindow::SectionRasterMetrics>& raster)
{
    mainwindow::persistSectionViewRect(settings::AppSettings::instance(), rect, raster);
}

std::optional<QRectF> MainWindow::storedSectionViewRect(const std::optional<mainwindow::SectionRasterMetrics>& raster) const
{
    return mainwindow::storedSectionViewRect(settings::AppSettings::instance(), raster);
}

std::optional<QRectF> MainWindow::currentSectionViewRect() const
{
    const mainwindow::SectionPipelinePort& sections = *m_neighbours.sections;
    if (const auto slot = sections.firstPopulatedSlot(); slot && mainwindow::isUsableSectionRect(slot->viewRect))
        return slot->viewRect;
    if (const auto applied = sections.lastAppliedViewRect(); mainwindow::isUsableSectionRect(applied))
        return applied;
    for (const auto& raster : sections.slotRasters()) {
        if (!raster)
            continue;
        if (const auto stored = storedSectionViewRect(raster); mainwindow::isUsableSectionRect(stored))
            return stored;
    }
    if (const auto bounds = sections.sectionSlotsDataBounds(); mainwindow::isUsableSectionRect(bounds))
        return bounds;
    return std::nullopt;
}
