/*
 * Builds a grid window from a set of options, then keeps its title, stored settings and geometry
 * signals in step with its records. Two factories describe the docked and the standalone host. The
 * constructor sets up editors, menus, overlays, panels and timers, in that order, and leaves
 * listing the grids to ensureInitialised, which runs at once or when a deferred window is asked
 * for. Settings pass through settingValue and setSettingValue, which use the scope the options
 * name, while the overlay switches are read from the project. Record changes are saved through a
 * single-shot timer, and closing the window writes a save that is still pending.
 */
#include "grid/widgets/TilvaneWindow.h"
#include "ui/common/ColourRangeOrchestrator.h"
#include "ui/common/widgets/ColourMappingPanel.h"

#include "core/PerfLog.h"
#include "grid/DigitisingEditor.h"
#include "grid/widgets/GridProbeState.h"
#include "grid/widgets/GridViewHandlers.h"
#include "gridrecord/GridLoad.h"
#include "gridrecord/GridWindowRules.h"
#include "heatmap/widgets/PlanMapRasterWidget.h"
#include "maps/overlays/SpatialOverlayModel.h"
#include "maps/overlays/widgets/OverlayFileReads.h"
#include "views/widgets/PlanMapSpatialOverlays.h"
#include "settings/AppSettings.h"
#include "settings/SettingsFunctions.h"
#include "ui/dock/AutoHidePanels.h"
#include "views/TerrariumRendering.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QStatusBar>
#include <QTableWidget>
#include <QTimer>

namespace {

// Both settings accessors compare against this key, because in project scope its value is stored
// relative to the project folder and read back resolved.
const QString kDigitisingLastSavedKey = QStringLiteral("tilvane/digitisingLastSavedPath");


// Reads the project scope whatever the window's own settingsScope is, so a standalone window
// follows the project's switches too.
bool projectSwitch(const QString& key, bool fallback)
{
    const QVariant v = settings::AppSettings::instance().io().value(settings::Scope::Project, key);
    // Validity separates an absent key from a stored false: a stored false wins over a fallback of
    // true, and only a missing key takes the fallback.
    return v.isValid() ? v.toBool() : fallback;
}

}  // namespace

TilvaneWindow::Options TilvaneWindow::dockedOptions(core::SpatialOverlayModel* overlayModel,
                                                    planmap::SpatialOverlaySource* overlaySource)
{
    Options o;
    o.restoreGridRecords = true;
    o.persistState = true;
    o.persistLayout = false;
    o.deferInitialisation = true;
    o.settingsScope = 0;
    o.embedded = true;
    o.showMenuBar = false;
    o.showAddRemoveButtons = true;
    o.digitisingGridEdits = false;
    o.ipRules = false;
    o.overlayModel = overlayModel;
    o.overlaySource = overlaySource;
    return o;
}

// Leaves overlayModel null and embedded false, which makes the constructor create an overlay list
// of the window's own. With persistState off, saveGridRecordsToSettings writes nothing for this
// window, although its other settings go to the application scope.
TilvaneWindow::Options TilvaneWindow::standaloneOptions(const QString& workingFolder, const QString& initialGridPath,
                                                        bool exportRun)
{
    Options o;
    o.restoreGridRecords = false;
    o.persistState = false;
    o.persistLayout = !exportRun;
    o.openWorkingFolderAtStart = true;
    o.workingFolder = workingFolder;
    o.initialGridPath = initialGridPath;
    o.settingsScope = 1;
    o.acceptFolderDrops = true;
    o.workingFolderMode = true;
    return o;
}

TilvaneWindow::TilvaneWindow(const Options& options, QWidget* parent) : QMainWindow(parent), m_options(options)
{
    m_startFolder = m_options.workingFolder.trimmed();
    m_sunShading = std::make_unique<ui::SunShadingSettings>();
    m_sunShading->azimuth = 90.0;
    m_digitising = std::make_unique<grid::DigitisingEditor>();
    m_probe = std::make_unique<GridProbeState>();
    m_digitisingHandlers = makeDigitisingHandlers();
    // Borrowed from m_digitisingHandlers, which stays alive as the handler that setViewHandlers
    // falls back to.
    m_viewHandlers = m_digitisingHandlers.get();
    setObjectName(QStringLiteral("TilvaneWindow"));
    updateWindowTitle();
    resize(960, 720);
    setAcceptDrops(true);
    // Called for its effect: QMainWindow creates the status bar on first use.
    statusBar();

    buildMenus();
    // The menu widget need not be a QMenuBar; the cast then gives null and the option changes
    // nothing.
    if (auto* bar = qobject_cast<QMenuBar*>(menuWidget()))
        bar->setVisible(m_options.showMenuBar);
    refreshRecentViewpoints();

    // Three cases: a model from the host is shared, a window that is not embedded makes its own
    // and saves it on every change, and an embedded window without a model keeps a null one and
    // gets no source from it.
    if (m_options.overlayModel)
        m_spatialOverlayModel = m_options.overlayModel;
    else if (!m_options.embedded) {
        m_spatialOverlayModel = new core::SpatialOverlayModel(this);
        m_ownsSpatialOverlays = true;
        connect(m_spatialOverlayModel, &core::SpatialOverlayModel::entriesReset, this,
                &TilvaneWindow::saveSpatialOverlays);
        connect(m_spatialOverlayModel, &core::SpatialOverlayModel::entryChanged, this,
                &TilvaneWindow::saveSpatialOverlays);
    }
    m_spatialOverlayCache = std::make_unique<planmap::SpatialOverlayCache>();
    // A source from the host wins. Otherwise the window makes one for whichever model it has, even
    // a shared one.
    if (m_options.overlaySource)
        m_spatialOverlaySource = m_options.overlaySource;
    else if (m_spatialOverlayModel)
        m_spatialOverlaySource = createOwnOverlaySource(m_spatialOverlayModel);
    if (m_spatialOverlaySource) {
        connect(m_spatialOverlaySource, &planmap::SpatialOverlaySource::entriesReset, this,
                &TilvaneWindow::applySpatialOverlays);
        connect(m_spatialOverlaySource, &planmap::SpatialOverlaySource::entryChanged, this,
                &TilvaneWindow::applySpatialOverlays);
        connect(m_spatialOverlaySource->reads(), &ui::OverlayFileReads::fileRead, this,
                &TilvaneWindow::applySpatialOverlays);
        // The window's own list is read once it shows; a shared one waits for its owner.
        if (!m_options.overlaySource)
            m_spatialOverlaySource->reads()->startAfterFirstPaintOf(this);
    }

    loadIpToolSettings();
    buildToolPanelsAndStatusBar();
    setupColourRangeOrchestrator();

    m_showCurrentViewExtentOverlay =
        projectSwitch(QStringLiteral("tilvane/showCurrentViewExtentOverlay"),
                      settings::AppSettings::instance().planMapGroup().showCurrentViewExtent);
    m_showGridOverlay = projectSwitch(QStringLiteral("tilvane/showGridOverlay"), false);
    m_showFlightPathOverlay = projectSwitch(QStringLiteral("tilvane/showFlightPathOverlay"), true);
    m_showAnnotationsOverlay = projectSwitch(QStringLiteral("tilvane/showAnnotationsOverlay"), true);
    m_showAnnotationLabelsOverlay = projectSwitch(QStringLiteral("tilvane/showAnnotationLabelsOverlay"), false);
    const std::pair<QCheckBox*, bool> switches[] = {{m_gridOverlayCheck, m_showGridOverlay},
                                                     {m_flightPathCheck, m_showFlightPathOverlay},
                                                     {m_viewedRangesCheck, m_showCurrentViewExtentOverlay},
                                                     {m_annotationsCheck, m_showAnnotationsOverlay},
                                                     {m_annotationLabelsCheck, m_showAnnotationLabelsOverlay}};
    // The members already hold the stored values, so the blocker keeps setChecked from emitting
    // toggled, which would pass for a click by the user. A switch whose panel was not built is
    // null and skipped.
    for (const auto& [check, on] : switches) {
        if (check) {
            const QSignalBlocker block(check);
            check->setChecked(on);
        }
    }

    const grid::HydrationCap cap = grid::hydrationThreadLimit();
    m_maxHydrationThreads = cap.cap;
    perf::logEvent(QStringLiteral("ui.tilvane.hydration.cap"), cap.logMessage());
    // Captures nothing, so calling it from a load task touches no window state.
    m_gridLoader = [](const QString& path, GridRecord* record, QString* error, GrdFlavor flavor,
                      const grid::LoadOptions& loadOptions) {
        return grid::loadGridFile(path, record, error, flavor, loadOptions);
    };

    // All four timers are single-shot, and starting a running QTimer restarts it, so a burst of
    // requests ends in one call once the burst is over.
    m_hydrationTimer = new QTimer(this);
    m_hydrationTimer->setSingleShot(true);
    connect(m_hydrationTimer, &QTimer::timeout, this, &TilvaneWindow::processHydrationQueue);
    m_selectionTimer = new QTimer(this);
    m_selectionTimer->setSingleShot(true);
    connect(m_selectionTimer, &QTimer::timeout, this, &TilvaneWindow::applyPendingGridSelection);
    m_viewSyncTimer = new QTimer(this);
    m_viewSyncTimer->setSingleShot(true);
    connect(m_viewSyncTimer, &QTimer::timeout, this, &TilvaneWindow::applyPendingView);
    m_recordSaveTimer = new QTimer(this);
    m_recordSaveTimer->setSingleShot(true);
    connect(m_recordSaveTimer, &QTimer::timeout, this, &TilvaneWindow::saveGridRecordsToSettings);

    applyPanelBackgroundForTheme();
    restoreToolLayout();

    m_digitisingLastSavedPath = settingValue(kDigitisingLastSavedKey).toString().trimmed();
    if (!m_digitisingSavedLabel) {  // no Digitising panel in this window
        m_digitisingSavedLabel = new QLabel(this);
        m_digitisingSavedLabel->setObjectName(QStringLiteral("TilvaneDigitisingLastSaved"));
        m_digitisingSavedLabel->hide();
    }
    m_digitisingSavedLabel->setText(m_digitisingLastSavedPath.isEmpty()
                                        ? QStringLiteral("Last saved: none")
                                        : QStringLiteral("Last saved: %1")
                                              .arg(QFileInfo(m_digitisingLastSavedPath).fileName()));

    if (!m_options.deferInitialisation)
        ensureInitialised();
    restoreSpatialOverlays();
    updateWindowTitle();
}


// The current grid's folder comes first, then the start folder, else the title has no folder. With
// no application version and a current grid /data/a/mag.grd the title reads "Tilvane vdev
// /data/a", with the platform's separators.
void TilvaneWindow::updateWindowTitle()
{
    QString version = QCoreApplication::applicationVersion().trimmed();
    if (version.isEmpty())
        version = QStringLiteral("dev");
    const QString base = QStringLiteral("Tilvane v%1").arg(version);
    QString folder;
    if (m_currentIndex >= 0 && m_currentIndex < m_records.size())
        folder = QFileInfo(m_records[m_currentIndex].path).absolutePath().trimmed();
    if (folder.isEmpty())
        folder = m_startFolder.trimmed();
    folder = folder.isEmpty() ? QString() : QDir::cleanPath(folder);
    setWindowTitle(folder.isEmpty() ? base : QStringLiteral("%1 %2").arg(base, QDir::toNativeSeparators(folder)));
}

// A key that was never stored gives an invalid QVariant, so callers can tell it from an empty
// value.
QVariant TilvaneWindow::settingValue(const QString& key) const
{
    settings::SettingsIO& io = settings::AppSettings::instance().io();
    QVariant v = io.value(m_options.settingsScope, key, QVariant());
    if (m_options.settingsScope == 0 && key == kDigitisingLastSavedKey && v.isValid()) {
        const QString text = v.toString().trimmed();
        // An empty stored path is returned unresolved, so the constructor still reads it as no
        // last save.
        if (!text.isEmpty())
            v = settings::resolveProjectPath(io.projectFolder(), text);
    }
    return v;
}

// The counterpart of settingValue. Other keys are written as given, so a caller storing a
// different path must make it project-relative itself, as saveGridRecordsToSettings does.
void TilvaneWindow::setSettingValue(const QString& key, const QVariant& value)
{
    settings::SettingsIO& io = settings::AppSettings::instance().io();
    if (m_options.settingsScope == 0 && key == kDigitisingLastSavedKey) {
        io.setValue(m_options.settingsScope, key, settings::toProjectRelativePath(io.projectFolder(), value.toString()));
        return;
    }
    io.setValue(m_options.settingsScope, key, value);
}

void TilvaneWindow::ensureInitialised()
{
    if (m_initialised)
        return;
    // Set before any grid is opened, so a nested call returns at once and saves requested on the
    // way are not refused by saveGridRecordsToSettings.
    m_initialised = true;
    restoreOrOpenStartFolder();
    const QString initial = m_options.initialGridPath.trimmed();
    if (!initial.isEmpty())
        openGridPath(initial);
    if (!m_records.isEmpty()) {
        // Opening the grids may already have made one current. If not, the first selected row is
        // taken, or record 0 when nothing is selected.
        if (m_currentIndex < 0) {
            const QList<int> selected = selectedRecordIndices();
            setCurrentGridIndex(selected.isEmpty() ? 0 : selected.first());
        }
    } else {
        showEmptyViews();
    }
    updateWindowTitle();
}

void TilvaneWindow::showEmptyViews()
{
    const QString message = QStringLiteral("Add a grid file to begin");
    setPanelCount(1);
    setCursorMarkerOnViews(std::nullopt, nullptr);
    for (heatmap::PlanMapRasterWidget* view : std::as_const(m_mapViews)) {
        // isHidden is true only for a view hidden in its own right. isVisible would also rule out
        // views whose window has not been shown yet, as when the constructor initialises the
        // window, and they would miss the message.
        if (view->isHidden())
            continue;
        view->clear();
        view->clearPoints();
        view->setValueLabel(QString());
        view->setTitle(message);
    }
    if (m_infoLabel)
        m_infoLabel->setText(message);
    updateWindowTitle();
}

void TilvaneWindow::saveGridRecordsToSettings()
{
    // Before initialisation the record list is still empty, and saving it would replace the stored
    // list with nothing.
    if (!m_options.persistState || !m_initialised)
        return;
    // The scope decides both key names and path form: the first record's path goes to
    // "tilvane/grid1/path" as it is, or to "grid/grid1/path" relative to the project folder.
    const bool application = m_options.settingsScope == 1;
    const QString prefix = application ? QStringLiteral("tilvane/") : QStringLiteral("grid/");
    const QString listKey = application ? QStringLiteral("tilvane/gridRecords") : QStringLiteral("project/gridRecords");
    const QString projectFolder = settings::AppSettings::instance().io().projectFolder();
    auto stored = [&](const QString& path) {
        return application ? path : settings::toProjectRelativePath(projectFolder, path);
    };
    QStringList names;
    for (const GridRecord& r : std::as_const(m_records)) {
        if (r.generated)
            continue;
        // Numbered by records written, not by list position, so skipped generated grids leave no
        // gap: a file, a generated grid and another file become grid1 and grid2.
        const QString name = QStringLiteral("grid%1").arg(names.size() + 1);
        auto key = [&](const char* k) { return prefix + name + QLatin1Char('/') + QLatin1String(k); };
        setSettingValue(key("path"), stored(r.path));
        setSettingValue(key("visible"), r.visible);
        // NaN is tested first because std::clamp would pass it through. A NaN is stored as 0, and
        // 1.4 as 1.
        setSettingValue(key("transparency"), std::isnan(r.transparency) ? 0.0 : std::clamp(r.transparency, 0.0, 1.0));
        const QString lut = r.lutPath.trimmed();
        // An empty palette path stays empty instead of going through the path conversion, so it
        // still means that no palette was chosen.
        setSettingValue(key("lutPath"), lut.isEmpty() ? lut : stored(lut));
        setSettingValue(key("invert"), r.invert);
        setSettingValue(key("equalize"), r.equalize);
        setSettingValue(key("rangeMin"), r.rangeMin);
        setSettingValue(key("rangeMax"), r.rangeMax);
        setSettingValue(key("autoRange"), r.autoRange);
        // For a rectangle of positive height top() is the smaller y, so it is stored as the
        // minimum although the name suggests the upper edge.
        const QRectF v = r.viewRect;
        setSettingValue(key("viewMinX"), v.left());
        setSettingValue(key("viewMaxX"), v.right());
        setSettingValue(key("viewMinY"), v.top());
        setSettingValue(key("viewMaxY"), v.bottom());
        // The four bounds are written even when there is no usable view, and this flag tells a
        // reader whether they count. A default rectangle stores zeros and false.
        setSettingValue(key("viewStateValid"), r.viewStateValid && v.isValid() && v.width() > 0 && v.height() > 0);
        names.append(name);
    }
    // Written last, so it names exactly the entries this pass stored.
    setSettingValue(listKey, names);
}

void TilvaneWindow::cancelGridRecordSave()
{
    m_recordSaveTimer->stop();
}

// The timer is stopped first so that the same changes are not written a second time when it would
// have fired.
void TilvaneWindow::flushGridRecordSettings()
{
    m_recordSaveTimer->stop();
    saveGridRecordsToSettings();
}

void TilvaneWindow::showStatus(const QString& text, int timeoutMs)
{
    statusBar()->showMessage(text, timeoutMs);
}

// While maximised, geometry() is the screen-filling rectangle. normalGeometry() gives the one the
// window returns to, which is what a host needs to restore it.
QRect TilvaneWindow::normalOrCurrentGeometry() const
{
    return isMaximized() ? normalGeometry() : geometry();
}

// Runs for each move and resize event without any delay, so a listener gets many signals during
// one drag.
void TilvaneWindow::emitGeometryChanged()
{
    emit geometryChanged(normalOrCurrentGeometry(), isMaximized());
}

void TilvaneWindow::moveEvent(QMoveEvent* event)
{
    QMainWindow::moveEvent(event);
    emitGeometryChanged();
}

void TilvaneWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    emitGeometryChanged();
}

void TilvaneWindow::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Space && m_gridTable) {
        QWidget* focus = focusWidget();
        // Focus may sit on a child of the table, such as a cell editor, hence the ancestor test.
        // With focus elsewhere, Space goes on to the base class.
        if (focus && (focus == m_gridTable || m_gridTable->isAncestorOf(focus))) {
            toggleSelectedRowsVisibility();
            event->accept();
            return;
        }
    }
    QMainWindow::keyPressEvent(event);
}

void TilvaneWindow::closeEvent(QCloseEvent* event)
{
    // Only raises the flag that the running transform polls; closing does not wait for it to stop.
    // The pointer is null when none runs.
    if (m_transformCancel)
        *m_transformCancel = true;
    // A save still waiting on its timer could be lost once the window has closed, so it is written
    // now. With nothing pending, the settings are left untouched.
    if (m_recordSaveTimer->isActive())
        flushGridRecordSettings();
    saveAutoHideState();
    emit windowClosed(normalOrCurrentGeometry(), isMaximized());
    QMainWindow::closeEvent(event);
}

// Null brings back the window's own digitising handlers. Any other object is only borrowed, so its
// owner must pass null here before destroying it.
void TilvaneWindow::setViewHandlers(grid::GridViewHandlers* handlers)
{
    m_viewHandlers = handlers ? handlers : m_digitisingHandlers.get();
}
